/*
 * Keeps one process-wide settings value, handed out by copy and replaced for a scope's lifetime.
 */
#include "ListingReadAheadSettings.h"

namespace platform::win32 {

namespace {
ListingReadAheadSettings g_settings;
}

ListingReadAheadSettings CurrentListingReadAheadSettings()
{
    return g_settings;
}

ScopedListingReadAheadSettings::ScopedListingReadAheadSettings(const ListingReadAheadSettings& settings)
    : m_previous(g_settings)
{
    g_settings = settings;
}

ScopedListingReadAheadSettings::~ScopedListingReadAheadSettings()
{
    // Nested scopes must end innermost first, or an outdated value stays in force.
    g_settings = m_previous;
}

} // namespace platform::win32
