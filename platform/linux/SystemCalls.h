#pragma once
// Every system call of the file layer goes through one table of function
// pointers, so that a test can put its own in place and make any of them fail
// (ENOSPC, EIO), write short, or fail at the Nth call, without touching the
// file system. The default table holds the C library's functions (those that
// change the file system counted, see ChangeCount); the cost on the normal
// path is one pointer indirection per call. The calls are listed
// once, in SystemCallList.h; the table is expanded from that list.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace platform::linux_os {

// One member for each line of SystemCallList.h, in its order.
struct SystemCalls {
#define MERONVAL_SYSTEM_CALL(name, Name, returnType, ...) returnType (*name)(__VA_ARGS__);
#include "SystemCallList.h"
};

// The C library's functions.
const SystemCalls& DefaultSystemCalls();

namespace detail {
extern const SystemCalls* g_pSystemCalls;
extern std::atomic<std::uint64_t> g_nChanges;
}

// How many calls of the default table that can change the file system
// (creating, writing, replacing, removing, setting modes and times) have
// returned so far, on any thread. A file status taken while this count stood
// still saw every change the process had made through the table before it.
inline std::uint64_t ChangeCount()
{
    return detail::g_nChanges.load(std::memory_order_acquire);
}

// While it lives, the calls of this thread are not counted as changes: for
// a copy written ahead into an unnamed file (O_TMPFILE, CopyAhead.h), which
// no name leads to, so that no status of anything in the file system can
// show what is done to it until it is linked, and the link is counted.
class ScopedUnnamedFileWrites {
public:
    ScopedUnnamedFileWrites();
    ~ScopedUnnamedFileWrites();
    ScopedUnnamedFileWrites(const ScopedUnnamedFileWrites&) = delete;
    ScopedUnnamedFileWrites& operator=(const ScopedUnnamedFileWrites&) = delete;
};

// Whether a call failed for want of descriptors (the process's or the
// system's), which the walk can give back and try again.
inline bool IsDescriptorLimit(int error)
{
    return error == EMFILE || error == ENFILE;
}

// The table in force; the file layer calls through it.
inline const SystemCalls& Sys()
{
    return *detail::g_pSystemCalls;
}

// Puts a table in place for the lifetime of the object and restores the one
// before it afterwards. Not thread-safe: meant for tests, which swap tables
// only while no walk runs. The file layer's own worker threads (StatPool)
// read the table only for tasks of a listing, which are all finished before
// the listing closes, and every task is handed over under the pool's lock
// after the swap, so they always see the table in place.
class ScopedSystemCalls {
public:
    explicit ScopedSystemCalls(const SystemCalls& calls);
    ~ScopedSystemCalls();
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

private:
    const SystemCalls* m_pPrevious;
};

} // namespace platform::linux_os
