#pragma once
// A dialog back end that wraps a real one (the console status view or the Qt
// window) and forwards every call to it except Pause: the run's fixed pauses
// (1 s after the first paint, 1 s or 5 s after the closing text, 5 s after an
// error) would otherwise be most of what a benchmark measures. A skipped
// pause is counted, and in its place whatever text the window has not painted
// yet is painted, as the real pause would have shown it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogBackend.h"

namespace bench {

using BenchClock = std::chrono::steady_clock;

struct PauseRecord {
    std::uint32_t nMilliseconds = 0;
    BenchClock::time_point at;
};

class PauseSkippingBackend final : public platform::DialogBackend {
public:
    using PauseHook = std::function<void(const PauseRecord&)>;

    PauseSkippingBackend(std::unique_ptr<platform::DialogBackend> real, std::vector<PauseRecord>& pauses,
                         PauseHook onPause = {})
        : m_pReal(std::move(real)), m_pauses(pauses), m_onPause(std::move(onPause))
    {
    }

    int RunModal(const platform::DialogTemplate& tmpl, platform::DialogEvents& events) override
    {
        return m_pReal->RunModal(tmpl, events);
    }
    void EndDialog(int result) override { m_pReal->EndDialog(result); }
    void SetCaption(const std::string& caption) override { m_pReal->SetCaption(caption); }
    void SetIcon(platform::IconHandle icon, bool bigIcon) override { m_pReal->SetIcon(icon, bigIcon); }
    void SetControlText(int id, const std::string& text) override { m_pReal->SetControlText(id, text); }
    std::string ControlText(int id) const override { return m_pReal->ControlText(id); }
    void SetControlBitmap(int id, platform::BitmapHandle bitmap) override { m_pReal->SetControlBitmap(id, bitmap); }
    void DefaultPaint() override { m_pReal->DefaultPaint(); }
    void RedrawNow() override { m_pReal->RedrawNow(); }
    void UpdateNow() override { m_pReal->UpdateNow(); }
    bool IsMinimized() const override { return m_pReal->IsMinimized(); }
    platform::Size ClientSize() const override { return m_pReal->ClientSize(); }
    void EraseIconBackground() override { m_pReal->EraseIconBackground(); }
    void DrawIcon(int x, int y, platform::IconHandle icon) override { m_pReal->DrawIcon(x, y, icon); }
    void ShowMessageBox(const std::string& text) override { m_pReal->ShowMessageBox(text); }
    void FlushPendingPaint() override { m_pReal->FlushPendingPaint(); }
    void BeforeCopy(std::uint64_t bytes) override { m_pReal->BeforeCopy(bytes); }

    void Pause(std::uint32_t milliseconds) override
    {
        m_pReal->FlushPendingPaint();
        const PauseRecord record{milliseconds, BenchClock::now()};
        m_pauses.push_back(record);
        if (m_onPause)
            m_onPause(record);
    }

private:
    std::unique_ptr<platform::DialogBackend> m_pReal;
    std::vector<PauseRecord>& m_pauses;
    PauseHook m_onPause;
};

} // namespace bench
