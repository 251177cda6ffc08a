#include <windows.h>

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
    // GetTempFileNameA writes the folder, a separator and a name of its own
    // into the buffer of MAX_PATH below, and is made for folders of at most
    // MAX_PATH - 14 characters: a longer one would overrun the buffer.
    const std::string folder = FolderOf(target);
    if (folder.size() > MAX_PATH - 14)
        return Status::Failure(ERROR_FILENAME_EXCED_RANGE);
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(folder.c_str(), "msy", 0, temporary))
        return LastError();
    // CopyFileA keeps the source's last-write time, which is what the next
    // run compares.
    if (!CopyFileA(source.c_str(), temporary, FALSE)) {
        const Status failure = LastError();
        RemoveTemporary(temporary);
        return failure;
    }
    // NOTE: a folder at the target name makes the move fail, as the plain
    // copy would.
    if (!MoveFileExA(temporary, target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const Status failure = LastError();
        RemoveTemporary(temporary);
        return failure;
    }
    return Status::Ok();
}

} // namespace platform
