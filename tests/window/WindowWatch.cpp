#include "WindowWatch.h"

#include <ctime>
#include <memory>

#include <QScreen>

#include "DialogBackend.h"
#include "QtDialogBackend.h"

namespace window_tests {

namespace {

PauseSeen Look(QDialog& window, std::uint32_t ms)
{
    QLabel* status = StatusControl(window);
    return {ms, status ? status->text().toStdString() : std::string(), ShowsCurrentState(window)};
}

// Passes everything to the Qt back end and notes what the dialog does with it.
class WatchedBackend final : public platform::DialogBackend {
public:
    WatchedBackend(std::unique_ptr<platform::DialogBackend> inner, RunWatch& watch)
        : m_pInner(std::move(inner)), m_watch(watch)
    {
    }

    int RunModal(const platform::DialogTemplate& tmpl, platform::DialogEvents& events) override
    {
        CountingEvents counting(*this, events);
        return m_pInner->RunModal(tmpl, counting);
    }
    void EndDialog(int result) override { m_pInner->EndDialog(result); }
    void SetCaption(const std::string& caption) override { m_pInner->SetCaption(caption); }
    void SetIcon(platform::IconHandle icon, bool big) override { m_pInner->SetIcon(icon, big); }
    void SetControlText(int id, const std::string& text) override { m_pInner->SetControlText(id, text); }
    std::string ControlText(int id) const override { return m_pInner->ControlText(id); }
    void SetControlBitmap(int id, platform::BitmapHandle bitmap) override
    {
        ++m_watch.bitmapHandOvers;
        m_pInner->SetControlBitmap(id, bitmap);
    }
    void DefaultPaint() override { m_pInner->DefaultPaint(); }
    void RedrawNow() override { m_pInner->RedrawNow(); }
    void UpdateNow() override { m_pInner->UpdateNow(); }
    bool IsMinimized() const override { return m_pInner->IsMinimized(); }
    platform::Size ClientSize() const override { return m_pInner->ClientSize(); }
    void EraseIconBackground() override { m_pInner->EraseIconBackground(); }
    void DrawIcon(int x, int y, platform::IconHandle icon) override { m_pInner->DrawIcon(x, y, icon); }
    void ShowMessageBox(const std::string& text) override { m_pInner->ShowMessageBox(text); }
    void Pause(std::uint32_t ms) override { m_pInner->Pause(ms); }
    void FlushPendingPaint() override
    {
        m_pInner->FlushPendingPaint();
        if (QDialog* window = platform::QtDialogWindow(*m_pInner))
            m_watch.flushes.push_back(Look(*window, 0));
    }

private:
    struct CountingEvents final : platform::DialogEvents {
        CountingEvents(WatchedBackend& backend, platform::DialogEvents& inner) : m_backend(backend), m_inner(inner) {}
        void InitDialog() override { m_inner.InitDialog(); }
        void Paint() override
        {
            RunWatch& watch = m_backend.m_watch;
            if (++watch.paints == 1) {
                if (QDialog* window = platform::QtDialogWindow(*m_backend.m_pInner)) {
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

    std::unique_ptr<platform::DialogBackend> m_pInner;
    RunWatch& m_watch;
};

} // namespace

ScopedWatch::ScopedWatch(RunWatch& watch)
{
    platform::SetDialogBackendFactoryForTesting([&watch]() -> std::unique_ptr<platform::DialogBackend> {
        platform::QtDialogOptions options;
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

std::int64_t MidYear(int year)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

} // namespace window_tests
