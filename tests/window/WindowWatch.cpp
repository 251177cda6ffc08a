/*
 * Puts a recording layer between a dialog and the Qt back end. While a ScopedWatch lives, the
 * factory it installs wraps the Qt back end in a WatchedBackend, which forwards the calls and
 * fills the caller's RunWatch. Pauses arrive through the wait option, flushes and bitmaps through
 * the overridden back end calls, and paints through a wrapper around the dialog's events. The
 * RunWatch is held by reference throughout, so it must outlive the dialog run.
 */
#include "WindowWatch.h"

#include <memory>

#include <QScreen>

#include "ForwardingDialogBackend.h"
#include "QtDialogBackend.h"

namespace window_tests {

namespace {

// Gives an empty text when the window has no status control, and takes 0 for ms where the look
// belongs to no pause.
PauseSeen Look(QDialog& window, std::uint32_t ms)
{
    QLabel* status = StatusControl(window);
    return {ms, status ? status->text().toStdString() : std::string(), ShowsCurrentState(window)};
}

// Passes everything to the Qt back end and notes what the dialog does with it.
class WatchedBackend final : public platform::ForwardingDialogBackend {
public:
    WatchedBackend(std::unique_ptr<platform::DialogBackend> inner, RunWatch& watch)
        : ForwardingDialogBackend(std::move(inner)), m_watch(watch)
    {
    }

    int RunModal(const platform::DialogTemplate& tmpl, platform::DialogEvents& events) override
    {
        CountingEvents counting(*this, events);
        return ForwardingDialogBackend::RunModal(tmpl, counting);
    }
    void SetControlBitmap(int id, platform::BitmapHandle bitmap) override
    {
        ++m_watch.bitmapHandOvers;
        ForwardingDialogBackend::SetControlBitmap(id, bitmap);
    }
    void BeforeLongOperation(std::uint64_t bytes) override
    {
        // Forwarding comes first, so the look records the screen as the flush left it.
        ForwardingDialogBackend::BeforeLongOperation(bytes);
        if (QDialog* window = platform::QtDialogWindow(Inner()))
            m_watch.flushes.push_back(Look(*window, 0));
    }

private:
    struct CountingEvents final : platform::DialogEvents {
        CountingEvents(WatchedBackend& backend, platform::DialogEvents& inner) : m_backend(backend), m_inner(inner) {}
        void InitDialog() override { m_inner.InitDialog(); }
        void Paint() override
        {
            RunWatch& watch = m_backend.m_watch;
            // The first paint is recorded before the dialog handles it, so nothing that handling
            // changes gets into the record.
            if (++watch.paints == 1) {
                if (QDialog* window = platform::QtDialogWindow(m_backend.Inner())) {
                    const PauseSeen seen = Look(*window, 0);
                    watch.firstPaintOnScreen = seen.onScreen;
                    watch.firstPaintStatus = seen.statusText;
                    watch.firstPaintTitle = window->windowTitle();
                    if (watch.atFirstPaint)
                        watch.atFirstPaint(*window);
                }
            }
            m_inner.Paint();
        }
        platform::IconHandle QueryDragIcon() override { return m_inner.QueryDragIcon(); }
        WatchedBackend& m_backend;
        platform::DialogEvents& m_inner;
    };

    RunWatch& m_watch;
};

} // namespace

ScopedWatch::ScopedWatch(RunWatch& watch)
{
    platform::SetDialogBackendFactoryForTesting([&watch]() -> std::unique_ptr<platform::DialogBackend> {
        platform::QtDialogOptions options;
        // Returns without sleeping. The pause is recorded before the test's hook runs, so changes
        // the hook makes don't show in it; a hook that causes another pause is entered again,
        // nested.
        options.wait = [&watch](QDialog& window, std::uint32_t ms) {
            watch.pauses.push_back(Look(window, ms));
            if (watch.inPause)
                watch.inPause(window, ms);
        };
        auto qt = platform::CreateQtDialogBackend(std::move(options));
        if (!qt)
            return nullptr;
        return std::make_unique<WatchedBackend>(std::move(qt), watch);
    });
}

ScopedWatch::~ScopedWatch()
{
    platform::SetDialogBackendFactoryForTesting({});
}

QImage OnScreen(QDialog& window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool ShowsCurrentState(QDialog& window)
{
    const QImage rendered = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Two null images compare equal, so a failed rendering has to be ruled out first.
    return !rendered.isNull() && OnScreen(window) == rendered;
}

QLabel* StatusControl(QDialog& window)
{
    return window.findChild<QLabel*>(QStringLiteral("control1001"));
}

QLabel* PictureControl(QDialog& window)
{
    return window.findChild<QLabel*>(QStringLiteral("control1004"));
}

} // namespace window_tests
