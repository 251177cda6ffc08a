#pragma once
// The Win32 calls by which the file layer changes the file system, each
// counted once it has returned, whether it succeeded or not. A listing read
// ahead while the count stood still (ListingReadAhead.h) saw every change
// the process had made through these calls before it; one taken with
// another count may have missed one, and is not used. Counting a call that
// failed costs at most a listing made again. The count never touches the
// thread's last error, which the callers read after the call.
//
// Not counted: what is done to a file under a temporary name of this
// process's own (TemporaryFiles.h), its creation, the copy into it and its
// deletion. Such a file is in a folder only between a copy's start and its
// move, and the copies made ahead of the walk (CopyAhead.h) keep several
// there while the walk goes on: counted, every one of them would refuse
// the listings read ahead meanwhile, in every folder, though only a listing
// of that one folder could show it. Instead a listing read ahead that shows
// one of our names is refused for that; and since none is left by the time
// the walk takes a listing (CopyAhead.h), one that does not show it missed
// nothing by it. A name of ours that cannot be deleted stays, and its
// deletion counts after all. What the copy puts in place, the move of the
// finished file to the target's name, changes a name the walk may list,
// and counts. The short names of GetTempFileNameA say nothing of their
// writer, and every call on them counts.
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

inline UINT CountedGetTempFileName(const char* folder, const char* prefix, char* name)
{
    const UINT unique = GetTempFileNameA(folder, prefix, 0, name);
    NoteChange();
    return unique;
}

} // namespace platform::win32
