// The dialog as a Qt window. The dialog's own code was written for a window
// system that lets a paint handler repaint the window and wait inside it;
// Qt refuses a repaint from inside a paint event. So a paint of the window
// posts the call of the dialog's paint handling (OnPaint) to just after the
// paint, and from there the handler may repaint and pause as it likes: its
// repaints are synchronous and call it again nested, as Windows would.
#include "QtDialogBackend.h"

#include <chrono>
#include <map>
#include <string>

#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "DialogWindow.h"
#include "DisplayApplication.h"
#include "PaintThrottle.h"
#include "QtResourceData.h"
#include "WindowPlacement.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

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
        auto& observer = static_cast<WindowObserver&>(*this);
        m_pWindow = std::make_unique<TemplateDialog>(observer);
        m_controls = BuildFromTemplate(*m_pWindow, tmpl, observer);
        m_pEvents = &events;
        events.InitDialog();
        m_throttle.ApplyTexts();
        // Shown by exec, centred on the screen (the template asks for
        // automatic placement); the first paint starts the dialog's work.
        if (!m_bEnded) {
            PlaceCentred(*m_pWindow);
            m_bInModalLoop = true;
            m_pWindow->exec();
            m_bInModalLoop = false;
        }
        m_pEvents = nullptr;
        m_controls.clear();
        m_throttle.ForgetControls();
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

    void SetControlText(int id, const std::string& text) override
    {
        if (QLabel* control = Control(id))
            m_throttle.SetText(*control, text);
    }

    void SetControlBitmap(int id, BitmapHandle bitmap) override
    {
        QLabel* control = Control(id);
        if (!control || !TakesNewBitmap(id, bitmap))
            return;
        if (bitmap) {
            control->setPixmap(QPixmap::fromImage(bitmap->image));
            control->resize(bitmap->image.size());
        } else {
            control->setPixmap(QPixmap());
        }
        m_throttle.Changed(*control);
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
            m_throttle.ApplyTexts();
            {
                OwnRepaint own(*this);
                m_pWindow->repaint();
            }
            m_throttle.AllRepainted();
        }
        CallPaint();
    }

    void UpdateNow() override
    {
        if (m_throttle.PaintDue())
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
        if (m_throttle.PaintDueBefore(bytes))
            PaintDirtyControls();
    }

private:
    // Marks the paints that the back end forces itself: they are part of a
    // paint handling already under way and must not post another.
    struct OwnRepaint {
        explicit OwnRepaint(QtDialogBackend& backend) : m_backend(backend) { ++m_backend.m_nOwnRepaints; }
        ~OwnRepaint() { --m_backend.m_nOwnRepaints; }
        QtDialogBackend& m_backend;
    };

    QLabel* Control(int id) const
    {
        const auto it = m_controls.find(id);
        return it == m_controls.end() ? nullptr : it->second;
    }

    // The dialog hands the same bitmap over on every paint; showing it
    // again would schedule another paint, and so on forever. Notes the
    // bitmap as the control's; false when it already was.
    bool TakesNewBitmap(int id, BitmapHandle bitmap)
    {
        auto [it, isNew] = m_shownBitmaps.try_emplace(id, bitmap);
        if (!isNew && it->second == bitmap)
            return false;
        it->second = bitmap;
        return true;
    }

    // The texts are handed over whether or not the window is shown yet:
    // every paint comes after this, as the event loop runs only in pauses,
    // message boxes and around the run, and each of them comes here first.
    void PaintDirtyControls()
    {
        m_throttle.ApplyTexts();
        if (!m_pWindow || !m_pWindow->isVisible())
            return;
        OwnRepaint own(*this);
        m_throttle.RepaintChanged();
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
        m_throttle.WindowPainted();
        if (whole)
            m_bShownWhole = true;
        if (m_pWindow->isMinimized() && m_hMinimizedIcon) {
            const Size size = SystemIconSize();
            painter.drawPixmap(m_minimizedIconAt, MakeIcon(m_hMinimizedIcon).pixmap(size.cx, size.cy));
        }
        PostPaint();
    }

    void ControlPainted(QWidget& control) override { m_throttle.ControlPainted(control); }

    bool MayClose() const override { return m_bEnded; }

    QtDialogOptions m_options;
    std::unique_ptr<TemplateDialog> m_pWindow;
    DialogEvents* m_pEvents = nullptr;
    DialogControls m_controls;
    PaintThrottle m_throttle;
    std::map<int, BitmapHandle> m_shownBitmaps;
    IconHandle m_hMinimizedIcon = nullptr;
    QPoint m_minimizedIconAt;
    // Every part of the window has been painted, and nothing but the
    // controls the throttle holds as changed has changed since.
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
