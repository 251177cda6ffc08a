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
    // Copies written ahead made a fresh copy of 100,000 small files faster
    // with 1 or 2 workers (5.9-7.6 s against 7.5-7.8 s with 2) and slower
    // with 4 (9.2-11.4 s against 7.1-8.5 s) on our 15-core machine
    // (bench/README.md): they are written only by a pool of at most 2.
    settings.bCopiesAhead = settings.nWorkers <= 2;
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
