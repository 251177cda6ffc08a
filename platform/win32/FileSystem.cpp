#include <windows.h>

#include "TemporaryFiles.h"
#include "WindowsPath.h"
#include "platform/FileSystem.h"

namespace platform {

namespace {

Status LastError()
{
    return Status::Failure(static_cast<int>(GetLastError()));
}

void RemoveTemporary(const std::string& path)
{
    // CopyFileA carries the source's attributes over: a read-only temporary
    // file must be made writable before it can be deleted.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// The longest name CreateTemporaryFileIn gives: "msy", three hexadecimal
// numbers of at most 8, 16 and 16 digits, two hyphens and ".tmp".
constexpr std::size_t kLongestTemporaryName = 3 + 8 + 1 + 16 + 1 + 16 + 4;

// A temporary file beside the target. In a folder so deep that a name that
// says who wrote it would not fit in a path, the short name of
// GetTempFileNameA ("msyXXXX.tmp") is taken instead, so that every target
// that fits in a path can still be copied; such a file is not recognised by
// a later run if this process is killed before the move.
Status CreateTemporaryFile(const std::string& folder, std::string& path)
{
    if (folder.size() + 1 + kLongestTemporaryName < MAX_PATH)
        return win32::CreateTemporaryFileIn(folder, path);
    // GetTempFileNameA writes the folder, a separator and a name of its own
    // into the buffer of MAX_PATH below, and is made for folders of at most
    // MAX_PATH - 14 characters: a longer one would overrun the buffer.
    if (folder.size() > MAX_PATH - 14)
        return Status::Failure(ERROR_FILENAME_EXCED_RANGE);
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(folder.c_str(), "msy", 0, temporary))
        return LastError();
    path = temporary;
    return Status::Ok();
}

} // namespace

Status MakeDirectory(const std::string& path)
{
    if (CreateDirectoryA(path.c_str(), nullptr))
        return Status::Ok();
    const Status failure = LastError();
    // Another launcher on the same installation may have made the folder
    // since the probe found nothing: a folder there is the folder asked for.
    // Anything else in the way is still a failure.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (failure.Code() == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Status::Ok();
    return failure;
}

Status CopyFileOver(const std::string& source, const std::string& target)
{
    // The copy goes to a new name beside the target first and then replaces
    // the target in one move, so the target name never holds half a file.
    // The name says who wrote it, so that a later run can remove it if this
    // process is killed before the move (TemporaryFiles.h).
    std::string temporary;
    if (const Status created = CreateTemporaryFile(FolderOf(target), temporary); !created)
        return created;
    // CopyFileA keeps the source's last-write time, which is what the next
    // run compares.
    if (!CopyFileA(source.c_str(), temporary.c_str(), FALSE)) {
        const Status failure = LastError();
        RemoveTemporary(temporary);
        return failure;
    }
    // NOTE: a folder at the target name makes the move fail, as the plain
    // copy would.
    if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const Status failure = LastError();
        RemoveTemporary(temporary);
        return failure;
    }
    return Status::Ok();
}

} // namespace platform
