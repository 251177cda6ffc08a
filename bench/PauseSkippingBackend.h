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

#include "ForwardingDialogBackend.h"

namespace bench {

using BenchClock = std::chrono::steady_clock;

struct PauseRecord {
    std::uint32_t nMilliseconds = 0;
    BenchClock::time_point at;
    std::string strStatusText; // the last text set on a control before the pause
};

class PauseSkippingBackend final : public platform::ForwardingDialogBackend {
public:
    using PauseHook = std::function<void(const PauseRecord&)>;

    PauseSkippingBackend(std::unique_ptr<platform::DialogBackend> real, std::vector<PauseRecord>& pauses,
                         PauseHook onPause = {})
        : ForwardingDialogBackend(std::move(real)), m_pauses(pauses), m_onPause(std::move(onPause))
    {
    }

    void SetControlText(int id, const std::string& text) override
    {
        m_strLastText = text;
        ForwardingDialogBackend::SetControlText(id, text);
    }

    void Pause(std::uint32_t milliseconds) override
    {
        BeforeLongOperation(kUnknownLength);
        const PauseRecord record{milliseconds, BenchClock::now(), m_strLastText};
        m_pauses.push_back(record);
        if (m_onPause)
            m_onPause(record);
    }

private:
    std::vector<PauseRecord>& m_pauses;
    PauseHook m_onPause;
    std::string m_strLastText;
};

} // namespace bench
