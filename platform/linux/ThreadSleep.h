#pragma once
#include <cstdint>

namespace platform {
// A plain sleep of the calling thread, resumed after signals.
void SleepThread(std::uint32_t milliseconds);
}
