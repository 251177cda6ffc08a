// The dialog as a Qt window. The dialog's own code was written for a window
// system that lets a paint handler repaint the window and wait inside it;
// Qt refuses a repaint from inside a paint event. So a paint of the window
// posts the call of the dialog's paint handling (OnPaint) to just after the
// paint, and from there the handler may repaint and pause as it likes: its
// repaints are synchronous and call it again nested, as Windows would.
#include "QtDialogBackend.h"

#include <chrono>
#include <map>
#include <set>
#include <string>

#include <QEventLoop>
#include <QGroupBox>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "DialogUnits.h"
#include "DialogWindow.h"
#include "DisplayApplication.h"
#include "QtResourceData.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A text set within one display frame of the last paint waits for the next
// paint: painting each of thousands of progress texts would make the window,
// not the disk, the cost of a large tree.
constexpr auto kDisplayFrame = std::chrono::milliseconds(16);

// A copy at least this large may take longer than a frame (on a slow disk or
// a network share), so the text that announces it is painted before it
// starts. A smaller one is over long before the next frame: its text waits
// like any other, so that a tree of small files is not painted file by file.
constexpr std::uint64_t kLongCopyBytes = std::uint64_t{1} << 20;

// Window styles of the template that the Qt controls follow.
constexpr std::uint32_t kSsHorizontalMask = 0x3; // SS_LEFT, SS_CENTER, SS_RIGHT
constexpr std::uint32_t kSsCenterImage = 0x200;  // text centred vertically
constexpr std::uint32_t kWsExStaticEdge = 0x20000;
constexpr std::uint32_t kWsExClientEdge = 0x200;

QString FromText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QIcon MakeIcon(IconHandle icon)
{
    QIcon result;
    if (icon) {
        for (const QImage& image : icon->images)
            result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

// Serves expose, repaint and the window manager's ping, never the user's
// input, until the time is up; so an uncovered window is repainted and the
// desktop does not take the program for hung.
void WaitServingNoInput(std::uint32_t milliseconds)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (auto left = deadline - SteadyClock::now(); left > SteadyClock::duration::zero();
         left = deadline - SteadyClock::now()) {
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(left));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

class QtDialogBackend final : public DialogBackend, private WindowObserver {
public:
    explicit QtDialogBackend(QtDialogOptions options) : m_options(std::move(options)) {}

    QDialog* Window() const { return m_pWindow.get(); }

    int RunModal(const DialogTemplate& tmpl, DialogEvents& events) override
    {
        m_bEnded = false;
        m_bShownWhole = false;
        m_nResult = -1;
        m_pWindow = std::make_unique<TemplateDialog>(static_cast<WindowObserver&>(*this));
        Build(tmpl);
        m_pEvents = &events;
        events.InitDialog();
        ApplyPendingTexts();
        // Shown by exec, centred on the screen (the template asks for
        // automatic placement); the first paint starts the dialog's work.
        if (!m_bEnded) {
            m_bInModalLoop = true;
            m_pWindow->exec();
            m_bInModalLoop = false;
        }
        m_pEvents = nullptr;
        m_controls.clear();
        m_pendingTexts.clear();
        m_dirty.clear();
        m_shownBitmaps.clear();
        m_pWindow.reset();
        return m_nResult;
    }

    void EndDialog(int result) override
    {
        PaintDirtyControls();
        m_bEnded = true;
        m_nResult = result;
        if (m_pWindow && m_bInModalLoop)
            m_pWindow->done(result);
    }

    void SetCaption(const std::string& caption) override
    {
        if (m_pWindow)
            m_pWindow->setWindowTitle(FromText(caption));
    }

    // Qt keeps one window icon with all its sizes: the big and the small
    // icon of Windows are the same call here.
    void SetIcon(IconHandle icon, bool /*bigIcon*/) override
    {
        if (m_pWindow)
            m_pWindow->setWindowIcon(MakeIcon(icon));
    }

    // The control is given its text only when it is painted: of the many
    // progress texts set within one frame only the last one is ever seen, and
    // setText (the conversion, the layout, the scheduling of a paint) would
    // cost more than the file-system work behind each text.
    void SetControlText(int id, const std::string& text) override
    {
        QLabel* control = Control(id);
        if (!control)
            return;
        m_texts[id] = text;
        m_pendingTexts.insert(id);
        m_dirty.insert(control);
    }

    void SetControlBitmap(int id, BitmapHandle bitmap) override
    {
        QLabel* control = Control(id);
        if (!control)
            return;
        // The dialog hands the same bitmap over on every paint; showing it
        // again would schedule another paint, and so on forever.
        auto [it, isNew] = m_shownBitmaps.try_emplace(id, nullptr);
        if (!isNew && it->second == bitmap)
            return;
        it->second = bitmap;
        if (bitmap) {
            control->setPixmap(QPixmap::fromImage(bitmap->image));
            control->resize(bitmap->image.size());
        } else {
            control->setPixmap(QPixmap());
        }
        m_dirty.insert(control);
    }

    // The window has already painted itself when the dialog's paint
    // handling runs; what is left is what was changed since.
    void DefaultPaint() override { PaintDirtyControls(); }

    void RedrawNow() override
    {
        if (!m_pWindow || !m_pWindow->isVisible())
            return;
        if (m_bShownWhole) {
            // The whole window is on screen as it was last painted (the run
            // begins right after the first paint), so what changed since is
            // all there is to paint; repainting the whole window and its
            // picture again would cost about 5 ms.
            PaintDirtyControls();
        } else {
            ApplyPendingTexts();
            {
                OwnRepaint own(*this);
                m_pWindow->repaint();
            }
            m_dirty.clear();
        }
        CallPaint();
    }

    void UpdateNow() override
    {
        if (SteadyClock::now() - m_lastPaint >= kDisplayFrame)
            PaintDirtyControls();
    }

    bool IsMinimized() const override { return m_pWindow && m_pWindow->isMinimized(); }

    Size ClientSize() const override
    {
        if (!m_pWindow)
            return {};
        return {m_pWindow->width(), m_pWindow->height()};
    }

    // The dialog's paint fills the background anyway.
    void EraseIconBackground() override {}

    void DrawIcon(int x, int y, IconHandle icon) override
    {
        if (!m_pWindow || (icon == m_hMinimizedIcon && QPoint(x, y) == m_minimizedIconAt))
            return;
        m_hMinimizedIcon = icon;
        m_minimizedIconAt = QPoint(x, y);
        m_bShownWhole = false;
        m_pWindow->update();
    }

    void ShowMessageBox(const std::string& text) override
    {
        PaintDirtyControls();
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), FromText(text),
                        QMessageBox::Ok, m_pWindow.get());
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    void Pause(std::uint32_t milliseconds) override
    {
        // The text that precedes a pause is on screen for the whole of it.
        PaintDirtyControls();
        if (m_options.wait && m_pWindow)
            m_options.wait(*m_pWindow, milliseconds);
        else
            WaitServingNoInput(milliseconds);
    }

    void BeforeLongOperation(std::uint64_t bytes) override
    {
        if (bytes >= kLongCopyBytes)
            PaintDirtyControls();
        else
            UpdateNow();
    }

private:
    // Marks the paints that the back end forces itself: they are part of a
    // paint handling already under way and must not post another.
    struct OwnRepaint {
        explicit OwnRepaint(QtDialogBackend& backend) : m_backend(backend) { ++m_backend.m_nOwnRepaints; }
        ~OwnRepaint() { --m_backend.m_nOwnRepaints; }
        QtDialogBackend& m_backend;
    };

    void Build(const DialogTemplate& tmpl)
    {
        TemplateDialog& window = *m_pWindow;
        const QFont font = DialogFont(tmpl);
        window.setFont(font);
        const DialogBaseUnits units = BaseUnitsOf(font);
        window.setWindowTitle(FromText(tmpl.strCaption));
        window.setFixedSize(MapDialogRect(units, tmpl.x, tmpl.y, tmpl.cx, tmpl.cy).size());

        for (const DialogControlTemplate& control : tmpl.controls) {
            QWidget* widget = nullptr;
            switch (control.kind) {
            case DialogControlTemplate::Kind::StaticText: {
                auto* text = new StaticText(&window, *this);
                text->setAlignment(TextAlignment(control.dwStyle));
                if (control.dwExStyle & (kWsExStaticEdge | kWsExClientEdge)) {
                    text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                    text->setLineWidth(control.dwExStyle & kWsExClientEdge ? 2 : 1);
                }
                text->setText(FromText(control.strText));
                m_texts[control.nId] = std::string(control.strText);
                Register(control.nId, text);
                widget = text;
                break;
            }
            case DialogControlTemplate::Kind::GroupBox:
                widget = new QGroupBox(FromText(control.strText), &window);
                break;
            case DialogControlTemplate::Kind::StaticBitmap: {
                auto* picture = new StaticPicture(&window, *this);
                Register(control.nId, picture);
                widget = picture;
                break;
            }
            }
            widget->setGeometry(MapDialogRect(units, control.x, control.y, control.cx, control.cy));
            if (control.nId != -1)
                widget->setObjectName(QStringLiteral("control%1").arg(control.nId));
        }
    }

    static Qt::Alignment TextAlignment(std::uint32_t style)
    {
        Qt::Alignment alignment;
        switch (style & kSsHorizontalMask) {
        case 1: alignment = Qt::AlignHCenter; break;
        case 2: alignment = Qt::AlignRight; break;
        default: alignment = Qt::AlignLeft; break;
        }
        return alignment | (style & kSsCenterImage ? Qt::AlignVCenter : Qt::AlignTop);
    }

    void Register(int id, QLabel* control)
    {
        if (id != -1)
            m_controls[id] = control;
    }

    QLabel* Control(int id) const
    {
        const auto it = m_controls.find(id);
        return it == m_controls.end() ? nullptr : it->second;
    }

    // Hands the latest texts to their controls. Every paint of the window
    // or of a control comes after this: the event loop runs only in pauses,
    // message boxes and around the run, and each of them paints first.
    void ApplyPendingTexts()
    {
        for (const int id : m_pendingTexts)
            m_controls.at(id)->setText(FromText(m_texts.at(id)));
        m_pendingTexts.clear();
    }

    void PaintDirtyControls()
    {
        ApplyPendingTexts();
        if (m_dirty.empty() || !m_pWindow || !m_pWindow->isVisible())
            return;
        OwnRepaint own(*this);
        // Each repaint clears its control from the set.
        const std::set<QWidget*> dirty = m_dirty;
        for (QWidget* control : dirty)
            control->repaint();
        m_dirty.clear();
    }

    void PostPaint()
    {
        if (m_nOwnRepaints > 0 || m_bEnded || m_bPaintPosted || !m_pEvents)
            return;
        m_bPaintPosted = true;
        QMetaObject::invokeMethod(
            m_pWindow.get(),
            [this] {
                m_bPaintPosted = false;
                CallPaint();
            },
            Qt::QueuedConnection);
    }

    void CallPaint()
    {
        if (m_pEvents && !m_bEnded)
            m_pEvents->Paint();
    }

    // WindowObserver
    void DialogPainted(QPainter& painter, bool whole) override
    {
        m_lastPaint = SteadyClock::now();
        if (whole)
            m_bShownWhole = true;
        if (m_pWindow->isMinimized() && m_hMinimizedIcon) {
            const Size size = SystemIconSize();
            painter.drawPixmap(m_minimizedIconAt, MakeIcon(m_hMinimizedIcon).pixmap(size.cx, size.cy));
        }
        PostPaint();
    }

    void ControlPainted(QWidget& control) override
    {
        m_lastPaint = SteadyClock::now();
        m_dirty.erase(&control);
    }

    bool MayClose() const override { return m_bEnded; }

    QtDialogOptions m_options;
    std::unique_ptr<TemplateDialog> m_pWindow;
    DialogEvents* m_pEvents = nullptr;
    std::map<int, QLabel*> m_controls; // owned by the window
    std::map<int, std::string> m_texts; // the latest text of each control
    std::set<int> m_pendingTexts;       // not yet handed to the control
    std::map<int, BitmapHandle> m_shownBitmaps;
    std::set<QWidget*> m_dirty; // changed, not yet painted
    SteadyClock::time_point m_lastPaint;
    IconHandle m_hMinimizedIcon = nullptr;
    QPoint m_minimizedIconAt;
    // Every part of the window has been painted, and nothing but the
    // controls in m_dirty has changed since.
    bool m_bShownWhole = false;
    int m_nOwnRepaints = 0;
    bool m_bPaintPosted = false;
    bool m_bInModalLoop = false;
    bool m_bEnded = false;
    int m_nResult = -1;
};

} // namespace

std::unique_ptr<DialogBackend> CreateQtDialogBackend(QtDialogOptions options)
{
    if (!DisplayApplication())
        return nullptr;
    return std::make_unique<QtDialogBackend>(std::move(options));
}

std::unique_ptr<DialogBackend> CreateQtDialogBackend()
{
    return CreateQtDialogBackend(QtDialogOptions{});
}

QDialog* QtDialogWindow(const DialogBackend& backend)
{
    const auto* qt = dynamic_cast<const QtDialogBackend*>(&backend);
    return qt ? qt->Window() : nullptr;
}

} // namespace platform
