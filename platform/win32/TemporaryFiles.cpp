#include "TemporaryFiles.h"

#include <vector>

#include "ChangingCalls.h"
#include "TemporaryName.h"
#include "platform/FileSystem.h"

namespace platform::win32 {

namespace {

Status LastError()
{
    return Status::Failure(static_cast<int>(GetLastError()));
}

std::uint64_t Ticks(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t CurrentProcessCreation()
{
    FILETIME creation{}, exit{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    return Ticks(creation);
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

// The file index of the file at path (a link is not followed), or nothing.
bool FileIdOf(const std::string& path, std::uint64_t& id)
{
    const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return false;
    id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

void RemoveFile(const std::string& path)
{
    // CopyFileA carries the source's attributes over: a read-only temporary
    // file must be made writable before it can be deleted.
    CountedSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    CountedDeleteFile(path.c_str());
}

} // namespace

Status CreateTemporaryFileIn(const std::string& folder, std::string& path)
{
    static const std::uint64_t s_creation = CurrentProcessCreation();
    static std::uint64_t s_number = 0;
    const DWORD processId = GetCurrentProcessId();

    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string first = Join(folder, FirstTemporaryFileName(processId, s_creation, ++s_number));
        const HANDLE h = CountedCreateNewFile(first.c_str());
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return LastError();
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const BOOL ok = GetFileInformationByHandle(h, &info);
        const Status failure = ok ? Status::Ok() : LastError();
        CloseHandle(h);
        if (!ok) {
            RemoveFile(first);
            return failure;
        }
        const std::uint64_t id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        const std::string named = Join(folder, TemporaryFileName({processId, s_creation, id}));
        // No replacing: the name is the file's own.
        if (!CountedMoveFile(first.c_str(), named.c_str(), 0)) {
            const Status moveFailure = LastError();
            RemoveFile(first);
            return moveFailure;
        }
        path = named;
        return Status::Ok();
    }
    return Status::Failure(ERROR_FILE_EXISTS);
}

bool ProcessIsRunning(DWORD processId, std::uint64_t processCreation)
{
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!h)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    FILETIME creation{}, exit{}, kernel{}, user{};
    const BOOL known = GetProcessTimes(h, &creation, &exit, &kernel, &user);
    DWORD code = 0;
    const BOOL coded = GetExitCodeProcess(h, &code);
    CloseHandle(h);
    if (!known || !coded)
        return true;
    // The same id on a later process: the writer is gone.
    if (Ticks(creation) != processCreation)
        return false;
    return code == STILL_ACTIVE;
}

} // namespace platform::win32

namespace platform {

Status RemoveAbandonedTemporaryFiles(const std::string& folder)
{
    // Only names of the temporary form are listed at all; the file system
    // picks them.
    WIN32_FIND_DATAA data{};
    const HANDLE hFind = FindFirstFileA(win32::Join(folder, win32::kTemporaryPattern).c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Status::Ok() : Status::Failure(static_cast<int>(error));
    }
    std::vector<std::string> candidates;
    do {
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            win32::ParseTemporaryFileName(data.cFileName))
            candidates.emplace_back(data.cFileName);
    } while (FindNextFileA(hFind, &data));
    const DWORD ended = GetLastError();
    FindClose(hFind);
    Status result = ended == ERROR_NO_MORE_FILES ? Status::Ok() : Status::Failure(static_cast<int>(ended));

    for (const std::string& name : candidates) {
        const win32::TemporaryName said = *win32::ParseTemporaryFileName(name);
        if (win32::ProcessIsRunning(said.processId, said.processCreation))
            continue;
        const std::string path = win32::Join(folder, name);
        // A first name says no file id: its check value makes it ours, and
        // its writer is gone.
        std::uint64_t id = 0;
        if (!said.bFirstName && (!win32::FileIdOf(path, id) || id != said.fileId))
            continue;
        // Made writable first: the copy gave it the source's attributes.
        win32::CountedSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!win32::CountedDeleteFile(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && result)
            result = win32::LastError();
    }
    return result;
}

} // namespace platform
