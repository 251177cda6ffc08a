#pragma once
// How many workers take file statuses ahead of a walk, from when on, and
// whether they write copies ahead too.
#include <cstdint>

namespace platform::linux_os {

struct StatPrefetchSettings {
    // Worker threads of the pool; 0: no prefetch.
    unsigned nWorkers = 0;
    // Entries one walk lists before its listings take statuses ahead: a small
    // tree is walked by its own calls alone, and the pool is never started.
    std::uint64_t nStartAfter = 0;
    // Whether copies are also written ahead (CopyAhead.h).
    bool bCopiesAhead = true;
};

// What the machine gets: cores - 1 workers, at most 4 (StatPrefetchSettings.cpp).
StatPrefetchSettings CurrentStatPrefetchSettings();

// Other settings for the lifetime of the object (tests, benchmarks); set and
// restored while no walk runs. The pool keeps the number of workers it was
// started with.
class ScopedStatPrefetchSettings {
public:
    explicit ScopedStatPrefetchSettings(const StatPrefetchSettings& settings);
    ~ScopedStatPrefetchSettings();
    ScopedStatPrefetchSettings(const ScopedStatPrefetchSettings&) = delete;
    ScopedStatPrefetchSettings& operator=(const ScopedStatPrefetchSettings&) = delete;

private:
    StatPrefetchSettings m_previous;
};

} // namespace platform::linux_os
