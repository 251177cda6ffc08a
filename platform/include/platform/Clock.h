#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

struct CalendarTime {
    int nYearsSince1900 = 0;
};

// The current time in seconds since the epoch, or nothing when unavailable.
std::optional<std::int64_t> CurrentTime();
// The local calendar time of a time value, or nothing when it cannot be converted.
std::optional<CalendarTime> ToLocalTime(std::int64_t time);

// Tests replace the clock; an empty function restores the real one.
void SetClockForTesting(std::function<std::optional<std::int64_t>()> clock);

} // namespace platform
