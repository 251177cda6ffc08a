#include "DialogWindow.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

namespace platform {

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
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void StaticPicture::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    if (PaintsOnWindow(*this, painter))
        m_observer.ControlPainted(*this);
}

} // namespace platform
