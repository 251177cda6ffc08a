/*
 * Defines the path separator for Linux as a compile-time constant.
 */
#pragma once

namespace platform {
inline constexpr char kPathSeparator = '/';
}
