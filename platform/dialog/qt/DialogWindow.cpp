/*
 * Turns a dialog template into Qt widgets and reports their paints to a WindowObserver.
 * BuildFromTemplate works out the font first, because the units that size the window and its
 * controls are measured from it, then creates each control as a child of the window. The widgets
 * keep no dialog state of their own: a paint that lands in the window's backing store is passed to
 * the observer, and a close request or Esc goes through only if the observer agrees.
 */
#include "DialogWindow.h"

#include <cstdint>

#include <QBackingStore>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include "DialogUnits.h"

namespace platform {

namespace {

// Window styles of the template that the Qt controls follow.
constexpr std::uint32_t kSsHorizontalMask = 0x3; // SS_LEFT, SS_CENTER, SS_RIGHT
constexpr std::uint32_t kSsCenterImage = 0x200;  // text centred vertically
constexpr std::uint32_t kWsExStaticEdge = 0x20000;
constexpr std::uint32_t kWsExClientEdge = 0x200;

// Combines the horizontal code in the low two bits with the vertical flag: 0x201 gives
// AlignHCenter with AlignVCenter, and the unlisted code 3 falls back to left.
Qt::Alignment TextAlignment(std::uint32_t style)
{
    Qt::Alignment alignment;
    switch (style & kSsHorizontalMask) {
    case 1: alignment = Qt::AlignHCenter; break;
    case 2: alignment = Qt::AlignRight; break;
    default: alignment = Qt::AlignLeft; break;
    }
    return alignment | (style & kSsCenterImage ? Qt::AlignVCenter : Qt::AlignTop);
}

// The new widget belongs to the window and has no geometry yet. A new kind needs its own case,
// since BuildFromTemplate uses the result without checking for null.
QWidget* BuildControl(TemplateDialog& window, const DialogControlTemplate& control, WindowObserver& observer)
{
    switch (control.kind) {
    case DialogControlTemplate::Kind::StaticText: {
        auto* text = new StaticText(&window, observer);
        text->setAlignment(TextAlignment(control.dwStyle));
        if (control.dwExStyle & (kWsExStaticEdge | kWsExClientEdge)) {
            text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            // With both edge styles set, the client edge wins and the frame is 2 pixels wide.
            text->setLineWidth(control.dwExStyle & kWsExClientEdge ? 2 : 1);
        }
        text->setText(FromText(control.strText));
        return text;
    }
    case DialogControlTemplate::Kind::GroupBox:
        return new QGroupBox(FromText(control.strText), &window);
    case DialogControlTemplate::Kind::StaticBitmap:
        return new StaticPicture(&window, observer);
    }
    return nullptr;
}

} // namespace

QString FromText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

DialogControls BuildFromTemplate(TemplateDialog& window, const DialogTemplate& tmpl, WindowObserver& observer)
{
    const QFont font = DialogFont(tmpl);
    window.setFont(font);
    const DialogBaseUnits units = BaseUnitsOf(font);
    window.setWindowTitle(FromText(tmpl.strCaption));
    // Only the size is taken from the scaled rectangle; the template's position has no effect
    // here.
    window.setFixedSize(MapDialogRect(units, tmpl.x, tmpl.y, tmpl.cx, tmpl.cy).size());

    DialogControls controls;
    for (const DialogControlTemplate& control : tmpl.controls) {
        QWidget* widget = BuildControl(window, control, observer);
        widget->setGeometry(MapDialogRect(units, control.x, control.y, control.cx, control.cy));
        // A control with id -1 stays in the window but gets no name and no map entry. If two
        // labels share an id, the later one takes the entry.
        if (control.nId == -1)
            continue;
        widget->setObjectName(QStringLiteral("control%1").arg(control.nId));
        // Group boxes are only drawn; the dialog never addresses them.
        if (auto* label = qobject_cast<QLabel*>(widget))
            controls[control.nId] = label;
    }
    return controls;
}

bool PaintsOnWindow(QWidget& widget, QPainter& painter)
{
    QBackingStore* store = widget.window()->backingStore();
    return store && painter.paintEngine() && painter.paintEngine()->paintDevice() == store->paintDevice();
}

TemplateDialog::TemplateDialog(WindowObserver& observer)
    // A title bar with the caption and nothing else where the window manager
    // honours the hints: no close, minimize or maximize button.
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_observer(observer)
{
}

void TemplateDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The paint was whole if nothing of the window's rectangle is left after taking away the
    // painted region: in a 300 by 200 window, a region of 300 by 100 leaves the other half, so
    // whole is false.
    if (PaintsOnWindow(*this, painter))
        m_observer.DialogPainted(painter, QRegion(rect()).subtracted(event->region()).isEmpty());
}

void TemplateDialog::closeEvent(QCloseEvent* event)
{
    if (m_observer.MayClose())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TemplateDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject on Esc.
    if (event->key() == Qt::Key_Escape && !m_observer.MayClose()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

StaticText::StaticText(QWidget* parent, WindowObserver& observer) : QLabel(parent), m_observer(observer)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void StaticText::paintEvent(QPaintEvent*)
{
    // QLabel would let a long text run over its own frame; the text is kept
    // inside it, as the edge of a Windows static control is outside its
    // client area.
    QPainter painter(this);
    // The frame is drawn before the clip is set, because the clip to the contents rectangle would
    // cut it away.
    drawFrame(&painter);
    const QRect inside = contentsRect();
    painter.setClipRect(inside);
    style()->drawItemText(&painter, inside, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          text(), foregroundRole());
    if (PaintsOnWindow(*this, painter))
        m_observer.ControlPainted(*this);
}

StaticPicture::StaticPicture(QWidget* parent, WindowObserver& observer) : QLabel(parent), m_observer(observer)
{
    // QLabel centres vertically by default, which would shift a picture smaller than its control
    // down from the top.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void StaticPicture::paintEvent(QPaintEvent* event)
{
    // QLabel's own painter has finished when this returns, so a second one can be opened on the
    // widget, here only to find out where the paint went.
    QLabel::paintEvent(event);
    QPainter painter(this);
    if (PaintsOnWindow(*this, painter))
        m_observer.ControlPainted(*this);
}

} // namespace platform
