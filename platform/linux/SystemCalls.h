#pragma once
// Every system call of the file layer goes through one table of function
// pointers, so that a test can put its own in place and make any of them fail
// (ENOSPC, EIO), write short, or fail at the Nth call, without touching the
// file system. The default table holds the C library's functions; the cost on
// the normal path is one pointer indirection per call.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <ctime>

namespace platform::linux_os {

struct SystemCalls {
    // open and openat are variadic in the C library; here the mode is always
    // passed, so that a replacement can be a plain function.
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    int (*fstatat)(int dirFd, const char* path, struct stat* st, int flags);

    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*dirfd)(DIR* dir);

    int (*mkdir)(const char* path, mode_t mode);

    ssize_t (*copy_file_range)(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset,
                               size_t length, unsigned int flags);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*fchmod)(int fd, mode_t mode);
    int (*futimens)(int fd, const struct timespec times[2]);

    int (*linkat)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int flags);
    int (*renameat)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath);
    int (*renameat2)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                     unsigned int flags);
    int (*unlinkat)(int dirFd, const char* path, int flags);
};

// The C library's functions.
const SystemCalls& DefaultSystemCalls();

namespace detail {
extern const SystemCalls* g_pSystemCalls;
}

// The table in force; the file layer calls through it.
inline const SystemCalls& Sys()
{
    return *detail::g_pSystemCalls;
}

// Puts a table in place for the lifetime of the object and restores the one
// before it afterwards. Not thread-safe: meant for tests, which run the file
// layer on one thread.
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
