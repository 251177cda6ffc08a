// The status line and its error latch: the first error stays on the line and
// silences every later text until the run clears the latch for its summary.
#include "MeronvalSyncDlg.h"
#include "platform/Pause.h"

namespace {
constexpr std::uint32_t kErrorPauseMs = 5000;
}

void CMeronvalSyncDlg::ShowStatus(const std::string& text, std::uint32_t pauseMs)
{
    if (!m_bErrorShown) {
        m_stStatus.SetText(text);
        UpdateNow();
    }
    platform::Pause(pauseMs);
}

void CMeronvalSyncDlg::ShowError(const std::string& text)
{
    if (m_bErrorShown)
        return;
    m_bErrorShown = true;
    m_stStatus.SetText(text);
    UpdateNow();
    platform::Pause(kErrorPauseMs);
}

void CMeronvalSyncDlg::ShowProgress(const std::string& text)
{
    if (m_bErrorShown)
        return;
    m_stStatus.SetText(text);
    UpdateNow();
}
