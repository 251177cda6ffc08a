// The clock that tests may replace, over the platform's own.
#include "platform/Clock.h"

#include "SystemClock.h"

namespace platform {

namespace {
std::function<std::optional<std::int64_t>()>& TestClock()
{
    static std::function<std::optional<std::int64_t>()> clock;
    return clock;
}
} // namespace

void SetClockForTesting(std::function<std::optional<std::int64_t>()> clock)
{
    TestClock() = std::move(clock);
}

std::optional<std::int64_t> CurrentTime()
{
    if (TestClock())
        return TestClock()();
    return SystemCurrentTime();
}

} // namespace platform
