/*
 * Scoped objects swap one global hook pointer, which AnnounceCopy calls when set.
 */
#include "BeforeCopyHook.h"

namespace platform::linux_os {

namespace {
BeforeCopyHook g_pHook = nullptr;
}

ScopedBeforeCopyHook::ScopedBeforeCopyHook(BeforeCopyHook hook) : m_pPrevious(g_pHook)
{
    g_pHook = hook;
}

// Nested scopes must end in reverse order, or an outdated hook returns.
ScopedBeforeCopyHook::~ScopedBeforeCopyHook()
{
    g_pHook = m_pPrevious;
}

void AnnounceCopy(std::uint64_t bytes)
{
    if (g_pHook)
        g_pHook(bytes);
}

} // namespace platform::linux_os
