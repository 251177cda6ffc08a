#include <windows.h>

#include "platform/Pause.h"

namespace platform {

// A plain Sleep: the thread serves no messages meanwhile, so the window shows
// what it last painted.
void Pause(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}

} // namespace platform
