#pragma once
#include <cstdint>

namespace platform {

// Blocks the calling thread for the given number of milliseconds. The window
// stays painted meanwhile, but no input is served.
void Pause(std::uint32_t milliseconds);

} // namespace platform
