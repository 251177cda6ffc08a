/*
 * Wraps the C time calls, turning their error returns into empty optionals.
 */
#include <ctime>

#include "../common/SystemClock.h"
#include "platform/Clock.h"

namespace platform {

std::optional<std::int64_t> SystemCurrentTime()
{
    const time_t now = time(nullptr);
    if (now == static_cast<time_t>(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(now);
}

std::optional<CalendarTime> ToLocalTime(std::int64_t value)
{
    const time_t t = static_cast<time_t>(value);
    tm local{};
    // The result goes into the local buffer, not storage shared between threads.
    if (localtime_r(&t, &local) == nullptr)
        return std::nullopt;
    // tm_year already counts from 1900: 2024 gives 124.
    return CalendarTime{local.tm_year};
}

} // namespace platform
