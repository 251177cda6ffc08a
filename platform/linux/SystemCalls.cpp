#include "SystemCalls.h"

#include <cstdio> // renameat2

namespace platform::linux_os {

namespace {

int OpenWithMode(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int OpenAtWithMode(int dirFd, const char* path, int flags, mode_t mode)
{
    return ::openat(dirFd, path, flags, mode);
}

const SystemCalls kLibraryCalls = {
    .open = OpenWithMode,
    .openat = OpenAtWithMode,
    .close = ::close,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .dirfd = ::dirfd,
    .mkdir = ::mkdir,
    .copy_file_range = ::copy_file_range,
    .read = ::read,
    .write = ::write,
    .fchmod = ::fchmod,
    .futimens = ::futimens,
    .linkat = ::linkat,
    .renameat = ::renameat,
    .renameat2 = ::renameat2,
    .unlinkat = ::unlinkat,
};

} // namespace

namespace detail {
const SystemCalls* g_pSystemCalls = &kLibraryCalls;
}

const SystemCalls& DefaultSystemCalls()
{
    return kLibraryCalls;
}

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls) : m_pPrevious(detail::g_pSystemCalls)
{
    detail::g_pSystemCalls = &calls;
}

ScopedSystemCalls::~ScopedSystemCalls()
{
    detail::g_pSystemCalls = m_pPrevious;
}

} // namespace platform::linux_os
