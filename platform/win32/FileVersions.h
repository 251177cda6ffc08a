#pragma once
// What the mirror tells versions of a file by: the last-write time in whole
// seconds and the length, as a listing or a status gives them.
#include <windows.h>

#include <cstdint>

namespace platform::win32 {

// FILETIME counts 100 ns steps since 1601; whole seconds since 1970, the
// fraction dropped (toward the earlier second, also before 1970).
inline std::int64_t WholeSeconds(const FILETIME& time)
{
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    constexpr std::int64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kEpochDifference = 11644473600LL; // 1601 to 1970, in seconds
    std::int64_t seconds = ticks / kTicksPerSecond;
    if (ticks % kTicksPerSecond < 0)
        --seconds;
    return seconds - kEpochDifference;
}

inline std::uint64_t Length(DWORD high, DWORD low)
{
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The same length and last-write time to the 100 ns tick: a file that
// nothing has written since it was looked at (writing moves the time on).
inline bool IsSameVersion(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b)
{
    return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
           CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

} // namespace platform::win32
