#pragma once
#include <cstdint>
#include <optional>

namespace platform {
// The platform's own clock, in seconds since the epoch; provided by each side.
std::optional<std::int64_t> SystemCurrentTime();
}
