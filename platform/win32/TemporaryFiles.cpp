#include "TemporaryFiles.h"

#include <atomic>
#include <optional>
#include <vector>

#include "ChangingCalls.h"
#include "TemporaryName.h"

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

// Taken once: the process's creation time, as every name of its own says it.
std::uint64_t CurrentProcessCreation()
{
    static const std::uint64_t s_creation = [] {
        FILETIME creation{}, exit{}, kernel{}, user{};
        GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
        return Ticks(creation);
    }();
    return s_creation;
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

std::string NameOf(const std::string& path)
{
    const std::size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The longest name CreateTemporaryFileIn gives: "msy", three hexadecimal
// numbers of at most 8, 16 and 16 digits, two hyphens and ".tmp".
constexpr std::size_t kLongestTemporaryName = 3 + 8 + 1 + 16 + 1 + 16 + 4;

} // namespace

Status CreateTemporaryFileIn(const std::string& folder, std::string& path)
{
    // The walk's copies and those made ahead of it create files at the
    // same time.
    static std::atomic<std::uint64_t> s_number{0};
    const std::uint64_t creation = CurrentProcessCreation();
    const DWORD processId = GetCurrentProcessId();

    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string first = Join(folder, FirstTemporaryFileName(processId, creation, ++s_number));
        // Names of our own: not counted (see the header).
        const HANDLE h =
            CreateFileA(first.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
            RemoveTemporaryFile(first);
            return failure;
        }
        const std::uint64_t id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        const std::string named = Join(folder, TemporaryFileName({processId, creation, id}));
        // No replacing: the name is the file's own.
        if (!MoveFileExA(first.c_str(), named.c_str(), 0)) {
            const Status moveFailure = LastError();
            RemoveTemporaryFile(first);
            return moveFailure;
        }
        path = named;
        return Status::Ok();
    }
    return Status::Failure(ERROR_FILE_EXISTS);
}

Status CreateTemporaryFileBeside(const std::string& folder, std::string& path)
{
    if (folder.size() + 1 + kLongestTemporaryName < MAX_PATH)
        return CreateTemporaryFileIn(folder, path);
    // GetTempFileNameA writes the folder, a separator and a name of its own
    // into the buffer of MAX_PATH below, and is made for folders of at most
    // MAX_PATH - 14 characters: a longer one would overrun the buffer.
    if (folder.size() > MAX_PATH - 14)
        return Status::Failure(ERROR_FILENAME_EXCED_RANGE);
    char temporary[MAX_PATH];
    if (!CountedGetTempFileName(folder.c_str(), "msy", temporary))
        return LastError();
    path = temporary;
    return Status::Ok();
}

BOOL CopyIntoTemporaryFile(const std::string& source, const std::string& temporary)
{
    if (IsOwnTemporaryName(NameOf(temporary)))
        return CopyFileA(source.c_str(), temporary.c_str(), FALSE);
    return CountedCopyFile(source.c_str(), temporary.c_str(), FALSE);
}

void RemoveTemporaryFile(const std::string& path)
{
    // CopyFileA carries the source's attributes over: a read-only temporary
    // file must be made writable before it can be deleted.
    if (IsOwnTemporaryName(NameOf(path))) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // One that stays is a name a listing read before may lack.
        if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            NoteChange();
        return;
    }
    CountedSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    CountedDeleteFile(path.c_str());
}

bool IsOwnTemporaryName(std::string_view name)
{
    const std::optional<TemporaryName> said = ParseTemporaryFileName(name);
    return said && said->processId == GetCurrentProcessId() && said->processCreation == CurrentProcessCreation();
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

Status SweepAbandonedTemporaryFiles(const std::string& folder)
{
    // Only names of the temporary form are listed at all; the file system
    // picks them.
    WIN32_FIND_DATAA data{};
    const HANDLE hFind = FindFirstFileA(Join(folder, kTemporaryPattern).c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Status::Ok() : Status::Failure(static_cast<int>(error));
    }
    std::vector<std::string> candidates;
    do {
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            ParseTemporaryFileName(data.cFileName))
            candidates.emplace_back(data.cFileName);
    } while (FindNextFileA(hFind, &data));
    const DWORD ended = GetLastError();
    FindClose(hFind);
    Status result = ended == ERROR_NO_MORE_FILES ? Status::Ok() : Status::Failure(static_cast<int>(ended));

    for (const std::string& name : candidates) {
        const TemporaryName said = *ParseTemporaryFileName(name);
        if (ProcessIsRunning(said.processId, said.processCreation))
            continue;
        const std::string path = Join(folder, name);
        // A first name says no file id: its check value makes it ours, and
        // its writer is gone.
        std::uint64_t id = 0;
        if (!said.bFirstName && (!FileIdOf(path, id) || id != said.fileId))
            continue;
        // Made writable first: the copy gave it the source's attributes.
        CountedSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!CountedDeleteFile(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && result)
            result = LastError();
    }
    return result;
}

} // namespace platform::win32
