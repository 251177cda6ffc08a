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
    // Copies written ahead (CopyAhead.h): a fresh copy of 16,500 small
    // files took 507-543 ms with them against 713-733 without, changes
    // spread one per folder and clustered in whole folders the same within
    // the noise (bench/README.md).
    settings.bCopiesAhead = true;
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
