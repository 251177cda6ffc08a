// The file finder on FindFirstFileExA / FindNextFileA. Like the class
// library's finder it keeps one entry ahead: a start fetches the first entry,
// and each Step makes the fetched entry current and fetches the next one.
//
// A listing of a walk that reads ahead (ListingReadAhead.h) takes its entries
// from the read-ahead when they are there and good, and then steps through
// them exactly as through the server's answers; either way it names the
// subfolders it meets to the read-ahead, so that the worker lists them
// before the walk gets there.
#include <windows.h>

#include <vector>

#include "FindCalls.h"
#include "ListingReadAhead.h"
#include "WindowsPath.h"
#include "platform/FileFind.h"

namespace platform {

struct FileFind::Impl {
    HANDLE hFind = INVALID_HANDLE_VALUE;
    std::string strFolder;   // the listed folder, or the folder part of a probe
    WIN32_FIND_DATAA next{};
    WIN32_FIND_DATAA current{};
    bool bHasCurrent = false;
    Status lastStatus;
    // FindNextFileA failed while fetching the entry after the current one;
    // the next Step throws.
    DWORD dwPendingError = 0;
    // A listing counted in its thread's walk, until it is closed.
    bool bInWalk = false;
    // The entries read ahead, when the listing took them: the next one to
    // deliver is readAhead[nReadAheadNext].
    bool bFromReadAhead = false;
    std::vector<WIN32_FIND_DATAA> readAhead;
    std::size_t nReadAheadNext = 0;

    // Starts the search; folder is what the entries' full paths begin with.
    bool Start(const std::string& pattern, std::string folder)
    {
        strFolder = std::move(folder);
        hFind = win32::FindStart(win32::Find(), pattern.c_str(), &next);
        if (hFind == INVALID_HANDLE_VALUE) {
            lastStatus = Status::Failure(static_cast<int>(GetLastError()));
            return false;
        }
        lastStatus = Status::Ok();
        return true;
    }
};

namespace {

// FILETIME counts 100 ns steps since 1601; whole seconds since 1970, the
// fraction dropped (toward the earlier second, also before 1970).
std::int64_t ToWholeSeconds(const FILETIME& time)
{
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    constexpr std::int64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kEpochDifference = 11644473600LL; // 1601 to 1970, in seconds
    std::int64_t seconds = ticks / kTicksPerSecond;
    if (ticks % kTicksPerSecond < 0)
        --seconds;
    return seconds - kEpochDifference;
}

} // namespace

FileFind::FileFind() : m_pImpl(std::make_unique<Impl>()) {}

FileFind::~FileFind()
{
    Close();
}

void FileFind::Close()
{
    if (m_pImpl->hFind != INVALID_HANDLE_VALUE) {
        win32::Find().findClose(m_pImpl->hFind);
        m_pImpl->hFind = INVALID_HANDLE_VALUE;
    }
    m_pImpl->bHasCurrent = false;
    m_pImpl->dwPendingError = 0;
    m_pImpl->bFromReadAhead = false;
    m_pImpl->readAhead.clear();
    if (m_pImpl->bInWalk) {
        m_pImpl->bInWalk = false;
        win32::CListingReadAhead::Instance().ListingClosed(m_pImpl->strFolder);
    }
}

bool FileFind::StartListing(const std::string& folder)
{
    Close();
    Impl& d = *m_pImpl;
    win32::CListingReadAhead& readAhead = win32::CListingReadAhead::Instance();
    d.strFolder = folder;
    d.bInWalk = readAhead.ListingOpened(folder);
    if (d.bInWalk && readAhead.Take(folder, d.readAhead)) {
        // A listing read to its end has at least its first entry.
        d.bFromReadAhead = true;
        d.nReadAheadNext = 0;
        d.lastStatus = Status::Ok();
        for (const WIN32_FIND_DATAA& entry : d.readAhead)
            readAhead.Expect(folder, entry);
        return true;
    }
    // "%s\*.*": every entry, names without a full stop and hidden ones too.
    if (!d.Start(folder + "\\*.*", folder)) {
        Close();
        return false;
    }
    if (d.bInWalk)
        readAhead.Expect(folder, d.next);
    return true;
}

bool FileFind::StartProbe(const std::string& path)
{
    Close();
    return m_pImpl->Start(path, FolderOf(path));
}

bool FileFind::Step()
{
    Impl& d = *m_pImpl;
    if (d.dwPendingError != 0) {
        // The listing broke off while the entry after the current one was
        // being fetched. It is raised here, when that entry is wanted, so
        // that every entry fetched before the failure has been delivered and
        // handled; the Linux finder does the same.
        const DWORD error = d.dwPendingError;
        d.dwPendingError = 0;
        d.lastStatus = Status::Failure(static_cast<int>(error));
        throw FileException(d.lastStatus, d.strFolder);
    }
    if (d.bFromReadAhead) {
        if (d.nReadAheadNext == d.readAhead.size())
            return false;
        d.current = d.readAhead[d.nReadAheadNext++];
        d.bHasCurrent = true;
        return d.nReadAheadNext < d.readAhead.size();
    }
    if (d.hFind == INVALID_HANDLE_VALUE)
        return false;
    d.current = d.next;
    d.bHasCurrent = true;
    if (win32::Find().findNextFile(d.hFind, &d.next)) {
        if (d.bInWalk)
            win32::CListingReadAhead::Instance().Expect(d.strFolder, d.next);
        return true;
    }
    const DWORD error = GetLastError();
    // The entry just made current stays readable; the search itself is over.
    win32::Find().findClose(d.hFind);
    d.hFind = INVALID_HANDLE_VALUE;
    if (error == ERROR_NO_MORE_FILES)
        return false;
    // Something may follow: the next Step reports the failure.
    d.dwPendingError = error == 0 ? ERROR_GEN_FAILURE : error;
    return true;
}

bool FileFind::IsDirectory() const
{
    return m_pImpl->bHasCurrent && (m_pImpl->current.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileFind::IsDots() const
{
    if (!m_pImpl->bHasCurrent)
        return false;
    const std::string_view name = m_pImpl->current.cFileName;
    return name == "." || name == "..";
}

std::string FileFind::Name() const
{
    return m_pImpl->bHasCurrent ? std::string(m_pImpl->current.cFileName) : std::string();
}

std::string FileFind::FullPath() const
{
    if (!m_pImpl->bHasCurrent)
        return {};
    return m_pImpl->strFolder + "\\" + m_pImpl->current.cFileName;
}

std::int64_t FileFind::LastWriteSeconds() const
{
    return m_pImpl->bHasCurrent ? ToWholeSeconds(m_pImpl->current.ftLastWriteTime) : 0;
}

std::uint64_t FileFind::Length() const
{
    if (!m_pImpl->bHasCurrent)
        return 0;
    return (static_cast<std::uint64_t>(m_pImpl->current.nFileSizeHigh) << 32) | m_pImpl->current.nFileSizeLow;
}

Status FileFind::LastStatus() const
{
    return m_pImpl->lastStatus;
}

} // namespace platform
