#pragma once
// When a status view shows what has changed. Showing each of thousands of
// progress texts would make the view, not the disk, the cost of a large tree:
// a change made within one display frame of the last showing waits for the
// next one, unless what comes next may take longer than a frame. Both views
// follow it: the window in its paints, the console view in its writes.
#include <chrono>
#include <cstdint>

namespace platform {

constexpr std::chrono::milliseconds kDisplayFrame{16};

// A copy at least this large may take longer than a frame (on a slow disk or
// a network share), so the text that announces it is shown before it starts.
// A smaller one is over long before the next frame: its text waits like any
// other, so that a tree of small files is not shown file by file.
constexpr std::uint64_t kLongOperationBytes = std::uint64_t{1} << 20;

} // namespace platform
