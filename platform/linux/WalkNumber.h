#pragma once
// Which walk of the calling thread is under way. A walk keeps its outer
// listings open while it lists a subfolder, so it lasts from the opening of
// a thread's first open listing to the closing of its last (FileFind.cpp).
// Whatever is learnt about the file system for the length of one walk is
// kept under this number.
#include <cstdint>

namespace platform::linux_os {

// 0 while no listing is open on the thread; otherwise a number that no
// earlier walk of the thread had.
std::uint64_t CurrentWalkNumber();

} // namespace platform::linux_os
