/*
 * Holds the settings in one global, read by copy, that scoped objects replace and put back.
 */
#include "CopyAheadSettings.h"

namespace platform::win32 {

namespace {
CopyAheadSettings g_settings;
}

CopyAheadSettings CurrentCopyAheadSettings()
{
    return g_settings;
}

CScopedCopyAheadSettings::CScopedCopyAheadSettings(const CopyAheadSettings& settings) : m_previous(g_settings)
{
    g_settings = settings;
}

CScopedCopyAheadSettings::~CScopedCopyAheadSettings()
{
    // Nested scopes must end innermost first.
    g_settings = m_previous;
}

} // namespace platform::win32
