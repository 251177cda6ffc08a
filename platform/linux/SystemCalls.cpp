#include "SystemCalls.h"

#include <cstdio> // renameat2

namespace platform::linux_os {

namespace {

template <typename Signature>
struct LibraryCall;

// The C library's function for one member of the table: the function itself
// where its type is the member's, so that the normal path costs no more than
// the pointer; where the library's is variadic (open, openat), a plain
// function that passes the arguments on.
template <typename R, typename... Args>
struct LibraryCall<R(Args...)> {
    using Pointer = R (*)(Args...);

    template <auto pFunction>
    static R Forward(Args... args)
    {
        return pFunction(args...);
    }

    template <auto pFunction>
    static constexpr Pointer Get()
    {
        if constexpr (requires { static_cast<Pointer>(pFunction); })
            return pFunction;
        else
            return &Forward<pFunction>;
    }
};

} // namespace

namespace detail {
std::atomic<std::uint64_t> g_nChanges{0};
}

namespace {
// Kept in this file, behind the scope's functions: reached from other files
// through the header, it came out as a null pointer in the sanitizers'
// build.
thread_local bool t_bWritingUnnamed = false;
}

ScopedUnnamedFileWrites::ScopedUnnamedFileWrites()
{
    t_bWritingUnnamed = true;
}

ScopedUnnamedFileWrites::~ScopedUnnamedFileWrites()
{
    t_bWritingUnnamed = false;
}

namespace {

// The count goes up after the call has returned, so that a status taken
// after it saw the change.
template <typename R>
R Counted(R result)
{
    if (!t_bWritingUnnamed)
        detail::g_nChanges.fetch_add(1, std::memory_order_release);
    return result;
}

// O_TMPFILE includes O_DIRECTORY's bit: a folder opened to be read, or by
// its path alone, changes nothing, and is not counted.
bool IsChangingOpen(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

constexpr SystemCalls LibraryCalls()
{
    SystemCalls calls = {
#define MERONVAL_SYSTEM_CALL(name, Name, returnType, ...) \
    .name = LibraryCall<returnType(__VA_ARGS__)>::Get<&::name>(),
#include "SystemCallList.h"
    };
    // The calls that can change what a file status shows are counted; the
    // rest stay the library's own functions.
    calls.open = [](const char* path, int flags, mode_t mode) {
        const int fd = ::open(path, flags, mode);
        return IsChangingOpen(flags) ? Counted(fd) : fd;
    };
    calls.openat = [](int dirFd, const char* path, int flags, mode_t mode) {
        const int fd = ::openat(dirFd, path, flags, mode);
        return IsChangingOpen(flags) ? Counted(fd) : fd;
    };
    calls.mkdir = [](const char* path, mode_t mode) { return Counted(::mkdir(path, mode)); };
    calls.copy_file_range = [](int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t length,
                               unsigned int flags) {
        return Counted(::copy_file_range(inFd, inOffset, outFd, outOffset, length, flags));
    };
    calls.write = [](int fd, const void* buffer, size_t count) { return Counted(::write(fd, buffer, count)); };
    calls.fchmod = [](int fd, mode_t mode) { return Counted(::fchmod(fd, mode)); };
    calls.futimens = [](int fd, const struct timespec times[2]) { return Counted(::futimens(fd, times)); };
    calls.linkat = [](int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int flags) {
        return Counted(::linkat(oldDirFd, oldPath, newDirFd, newPath, flags));
    };
    calls.renameat = [](int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) {
        return Counted(::renameat(oldDirFd, oldPath, newDirFd, newPath));
    };
    calls.renameat2 = [](int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned int flags) {
        return Counted(::renameat2(oldDirFd, oldPath, newDirFd, newPath, flags));
    };
    calls.unlinkat = [](int dirFd, const char* path, int flags) { return Counted(::unlinkat(dirFd, path, flags)); };
    return calls;
}

constexpr SystemCalls kLibraryCalls = LibraryCalls();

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
