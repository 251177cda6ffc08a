/*
 * Routes searches through one process-wide pointer, which scoped objects redirect and put back.
 */
#include "FindCalls.h"

namespace platform::win32 {

namespace {

const FindCalls kSystemCalls = {FindFirstFileExA, FindNextFileA, FindClose};
const FindCalls* g_pFindCalls = &kSystemCalls;

} // namespace

const FindCalls& DefaultFindCalls()
{
    return kSystemCalls;
}

const FindCalls& Find()
{
    return *g_pFindCalls;
}

ScopedFindCalls::ScopedFindCalls(const FindCalls& calls) : m_pPrevious(g_pFindCalls)
{
    // Only the address is kept, so the table must outlive this object.
    g_pFindCalls = &calls;
}

ScopedFindCalls::~ScopedFindCalls()
{
    // Nested scopes must end in reverse order, or a stale table returns.
    g_pFindCalls = m_pPrevious;
}

} // namespace platform::win32
