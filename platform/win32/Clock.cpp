/*
 * Wraps the runtime's 64-bit time calls, turning their failures into an empty optional.
 */
#include <time.h>

#include "../common/SystemClock.h"
#include "platform/Clock.h"

namespace platform {

std::optional<std::int64_t> SystemCurrentTime()
{
    const __time64_t now = _time64(nullptr);
    if (now == static_cast<__time64_t>(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(now);
}

std::optional<CalendarTime> ToLocalTime(std::int64_t value)
{
    const __time64_t t = static_cast<__time64_t>(value);
    tm local{};
    if (_localtime64_s(&local, &t) != 0)
        return std::nullopt;
    // The year stays as the runtime counts it, from 1900: 2024 is handed on as 124.
    return CalendarTime{local.tm_year};
}

} // namespace platform
