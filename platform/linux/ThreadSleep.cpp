/*
 * Sleeps with nanosleep, which writes the time still left into rest, so an interrupted sleep
 * continues.
 */
#include "ThreadSleep.h"

#include <cerrno>
#include <ctime>

namespace platform {

void SleepThread(std::uint32_t milliseconds)
{
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

} // namespace platform
