#pragma once
// The Win32 calls by which the file layer changes the file system, each
// counted once it has returned, whether it succeeded or not. A listing read
// ahead while the count stood still (ListingReadAhead.h) saw every change
// the process had made through these calls before it; one taken with
// another count may have missed one, and is not used. Counting a call that
// failed costs at most a listing made again. The count never touches the
// thread's last error, which the callers read after the call.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace platform::win32 {

namespace detail {
inline std::atomic<std::uint64_t> g_nChanges{0};
}

// How many counted calls have returned so far, on any thread.
inline std::uint64_t ChangeCount()
{
    return detail::g_nChanges.load(std::memory_order_acquire);
}

inline void NoteChange()
{
    detail::g_nChanges.fetch_add(1, std::memory_order_acq_rel);
}

inline BOOL CountedCreateDirectory(const char* path)
{
    const BOOL ok = CreateDirectoryA(path, nullptr);
    NoteChange();
    return ok;
}

inline BOOL CountedCopyFile(const char* source, const char* target, BOOL failIfExists)
{
    const BOOL ok = CopyFileA(source, target, failIfExists);
    NoteChange();
    return ok;
}

inline BOOL CountedMoveFile(const char* from, const char* to, DWORD flags)
{
    const BOOL ok = MoveFileExA(from, to, flags);
    NoteChange();
    return ok;
}

inline BOOL CountedDeleteFile(const char* path)
{
    const BOOL ok = DeleteFileA(path);
    NoteChange();
    return ok;
}

inline BOOL CountedSetFileAttributes(const char* path, DWORD attributes)
{
    const BOOL ok = SetFileAttributesA(path, attributes);
    NoteChange();
    return ok;
}

// A file created by its name (CREATE_NEW), as a copy's first temporary name.
inline HANDLE CountedCreateNewFile(const char* path)
{
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    NoteChange();
    return h;
}

inline UINT CountedGetTempFileName(const char* folder, const char* prefix, char* name)
{
    const UINT unique = GetTempFileNameA(folder, prefix, 0, name);
    NoteChange();
    return unique;
}

} // namespace platform::win32
