// The system calls of the file layer, one line each, in table order:
//
//     MERONVAL_SYSTEM_CALL(name, Name, return type, parameters...)
//
// name is the C library's function (and the table's member), Name the call's
// name in the system's own style (what the tests call it). The table, its
// default filling and the tests' list of calls are all expanded from here, so
// a call is added in one place. The includer defines MERONVAL_SYSTEM_CALL;
// the header undefines it again, so that it can be included once for each
// expansion and has no include guard.
//
// open and openat are variadic in the C library; here the mode is always
// passed, so that a replacement can be a plain function.
#ifndef MERONVAL_SYSTEM_CALL
#error "define MERONVAL_SYSTEM_CALL(name, Name, returnType, ...) before including SystemCallList.h"
#endif

MERONVAL_SYSTEM_CALL(open, Open, int, const char* path, int flags, mode_t mode)
MERONVAL_SYSTEM_CALL(openat, Openat, int, int dirFd, const char* path, int flags, mode_t mode)
MERONVAL_SYSTEM_CALL(close, Close, int, int fd)
MERONVAL_SYSTEM_CALL(dup, Dup, int, int fd)
MERONVAL_SYSTEM_CALL(flock, Flock, int, int fd, int operation)
MERONVAL_SYSTEM_CALL(fstat, Fstat, int, int fd, struct stat* st)
MERONVAL_SYSTEM_CALL(fstatat, Fstatat, int, int dirFd, const char* path, struct stat* st, int flags)
MERONVAL_SYSTEM_CALL(fstatfs, Fstatfs, int, int fd, struct statfs* st)

MERONVAL_SYSTEM_CALL(opendir, Opendir, DIR*, const char* path)
MERONVAL_SYSTEM_CALL(readdir, Readdir, struct dirent*, DIR* dir)
MERONVAL_SYSTEM_CALL(closedir, Closedir, int, DIR* dir)
MERONVAL_SYSTEM_CALL(dirfd, Dirfd, int, DIR* dir)

MERONVAL_SYSTEM_CALL(mkdir, Mkdir, int, const char* path, mode_t mode)

MERONVAL_SYSTEM_CALL(copy_file_range, CopyFileRange, ssize_t, int inFd, off64_t* inOffset, int outFd,
                     off64_t* outOffset, size_t length, unsigned int flags)
MERONVAL_SYSTEM_CALL(read, Read, ssize_t, int fd, void* buffer, size_t count)
MERONVAL_SYSTEM_CALL(write, Write, ssize_t, int fd, const void* buffer, size_t count)
MERONVAL_SYSTEM_CALL(fchmod, Fchmod, int, int fd, mode_t mode)
MERONVAL_SYSTEM_CALL(futimens, Futimens, int, int fd, const struct timespec times[2])

MERONVAL_SYSTEM_CALL(linkat, Linkat, int, int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                     int flags)
MERONVAL_SYSTEM_CALL(renameat, Renameat, int, int oldDirFd, const char* oldPath, int newDirFd,
                     const char* newPath)
MERONVAL_SYSTEM_CALL(renameat2, Renameat2, int, int oldDirFd, const char* oldPath, int newDirFd,
                     const char* newPath, unsigned int flags)
MERONVAL_SYSTEM_CALL(unlinkat, Unlinkat, int, int dirFd, const char* path, int flags)

#undef MERONVAL_SYSTEM_CALL
