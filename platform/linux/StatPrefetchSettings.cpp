#include "StatPrefetchSettings.h"

#include <algorithm>
#include <thread>

namespace platform::linux_os {

namespace {

// The walk's own thread makes calls too (those no worker has started yet),
// so one core is left to it: a machine with 2 cores gets 1 worker, one with
// a single core walks alone. Beyond 4 workers each one added cost more
// processor time than it saved (bench/README.md).
StatPrefetchSettings DefaultStatPrefetchSettings()
{
    const unsigned cores = std::thread::hardware_concurrency();
    StatPrefetchSettings settings;
    settings.nWorkers = cores < 2 ? 0 : std::min(cores - 1, 4u);
    // A tree this small is walked in a few milliseconds by its own calls.
    settings.nStartAfter = 1000;
    // Copies written ahead (CopyAhead.h) are not written by default: on our
    // 15-core machine they made a fresh copy of 100,000 small files faster
    // with 2 workers on a quiet machine (5.9-7.6 s against 7.5-7.8 s) but
    // slower with 4 (9.2-11.4 s against 7.1-8.5 s), and with 2 on a loaded
    // one (11.8-32 s against 8.8-9.4 s), where the walk waits for a worker
    // that is not running (bench/README.md).
    settings.bCopiesAhead = false;
    return settings;
}

StatPrefetchSettings g_settings = DefaultStatPrefetchSettings();

} // namespace

StatPrefetchSettings CurrentStatPrefetchSettings()
{
    return g_settings;
}

ScopedStatPrefetchSettings::ScopedStatPrefetchSettings(const StatPrefetchSettings& settings)
    : m_previous(g_settings)
{
    g_settings = settings;
}

ScopedStatPrefetchSettings::~ScopedStatPrefetchSettings()
{
    g_settings = m_previous;
}

} // namespace platform::linux_os
