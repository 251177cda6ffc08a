#pragma once
// The window's caption for what the clock says, one table for every layer
// that shows it (the recording back end, the Qt window).
#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

struct CaptionCase {
    const char* name;
    std::optional<std::int64_t> now; // seconds since the epoch; none: the clock fails
    std::string caption;
};

// 2025-07-01 12:00 UTC is in 2025 in every time zone.
inline const CaptionCase kCaptionCases[] = {
    {"Year2025", 1751371200, "D U D I Z O D O  \u00AE - \u00A9 2008-2025 MERONVAL - Sincronizador de Versiones"},
    {"ClockFails", std::nullopt, "D U D I Z O D O  \u00AE - \u00A9 2008-0 MERONVAL - Sincronizador de Versiones"},
};

} // namespace testing_support
