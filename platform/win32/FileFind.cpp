// The file finder on FindFirstFileExA / FindNextFileA. Like the class
// library's finder it keeps one entry ahead: a start fetches the first entry,
// and each Step makes the fetched entry current and fetches the next one.
//
// A listing of a walk that reads ahead (ListingReadAhead.h) takes its entries
// from the read-ahead when they are there and good, and then steps through
// them exactly as through the server's answers; either way it names the
// subfolders it meets to the read-ahead, so that the worker lists them
// before the walk gets there, each at the moment a listing that keeps one
// entry ahead would fetch it.
//
// While copies are made ahead for a listing (CopyAhead.h), it keeps a few
// entries ahead instead of one, and names the files among them to the
// copies ahead. An entry fetched early is the same entry: the walk writes
// only into the target folder while it is at this listing's files, and a
// failure of the fetch is still thrown by the Step after the last entry
// fetched before it.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "CopyAhead.h"
#include "FileVersions.h"
#include "FindCalls.h"
#include "ListingReadAhead.h"
#include "WindowsPath.h"
#include "platform/FileFind.h"

namespace platform {

struct FileFind::Impl {
    HANDLE hFind = INVALID_HANDLE_VALUE;
    std::string strFolder;   // the listed folder, or the folder part of a probe
    // The entries fetched and not delivered yet, in order: the next one,
    // and while copies are made ahead for the listing, a few more.
    std::deque<WIN32_FIND_DATAA> ahead;
    // How the fetching ended, once it has: ERROR_NO_MORE_FILES, or the
    // failure of the fetch after the last entry in ahead, which the Step
    // after that entry throws. 0 while there is more to fetch.
    DWORD dwEnd = 0;
    WIN32_FIND_DATAA current{};
    bool bHasCurrent = false;
    Status lastStatus;
    // A listing counted in its thread's walk by the read-ahead, and by the
    // copies ahead, until it is closed.
    bool bInWalk = false;
    bool bInCopyWalk = false;
    // The entries read ahead, when the listing took them: the next one to
    // fetch is readAhead[nReadAheadNext].
    bool bFromReadAhead = false;
    std::vector<WIN32_FIND_DATAA> readAhead;
    std::size_t nReadAheadNext = 0;
    // Entries delivered so far; the entries below nTold have been named to
    // the copies ahead, or passed by.
    std::uint64_t nDelivered = 0;
    std::uint64_t nTold = 0;

    // Starts the search; folder is what the entries' full paths begin with.
    bool Start(const std::string& pattern, std::string folder)
    {
        strFolder = std::move(folder);
        WIN32_FIND_DATAA first{};
        hFind = win32::FindStart(win32::Find(), pattern.c_str(), &first);
        if (hFind == INVALID_HANDLE_VALUE) {
            lastStatus = Status::Failure(static_cast<int>(GetLastError()));
            return false;
        }
        ahead.push_back(first);
        lastStatus = Status::Ok();
        return true;
    }

    // Fetches one more entry into ahead; false at the end or a failure,
    // which dwEnd then holds.
    bool FetchOne()
    {
        if (dwEnd != 0)
            return false;
        if (bFromReadAhead) {
            if (nReadAheadNext == readAhead.size()) {
                dwEnd = ERROR_NO_MORE_FILES;
                return false;
            }
            ahead.push_back(readAhead[nReadAheadNext++]);
            return true;
        }
        WIN32_FIND_DATAA data{};
        if (hFind != INVALID_HANDLE_VALUE && win32::Find().findNextFile(hFind, &data)) {
            ahead.push_back(data);
            return true;
        }
        const DWORD error = hFind == INVALID_HANDLE_VALUE ? ERROR_NO_MORE_FILES : GetLastError();
        // The entries fetched stay readable; the search itself is over.
        if (hFind != INVALID_HANDLE_VALUE) {
            win32::Find().findClose(hFind);
            hFind = INVALID_HANDLE_VALUE;
        }
        dwEnd = error == 0 ? ERROR_GEN_FAILURE : error;
        return false;
    }

    bool HasPendingFailure() const { return dwEnd != 0 && dwEnd != ERROR_NO_MORE_FILES; }

    static bool IsSubfolder(const WIN32_FIND_DATAA& entry)
    {
        const std::string_view name = entry.cFileName;
        return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && name != "." && name != "..";
    }

    // While the walk is at a file, the entries up to the next subfolder (a
    // few at most) are fetched and named to the copies ahead. Never beyond
    // a subfolder: the walk may write into the folders around this one
    // while it mirrors that subfolder, and this listing then goes on
    // exactly where the listing of a walk without copies ahead would; and
    // nothing is copied ahead for it while the walk is below it.
    void FetchForCopiesAhead(std::uint64_t nCurrent)
    {
        win32::CCopyAhead& copyAhead = win32::CCopyAhead::Instance();
        copyAhead.Reached(strFolder, nCurrent);
        if (IsSubfolder(current)) {
            nTold = nDelivered + ahead.size();
            return;
        }
        const std::size_t nWanted = copyAhead.EntriesAhead(strFolder);
        while (!ahead.empty() && ahead.size() < nWanted && !IsSubfolder(ahead.back()) && FetchOne()) {
        }
        nTold = std::max(nTold, nDelivered);
        for (; nTold < nDelivered + ahead.size(); ++nTold)
            copyAhead.Expect(strFolder, nTold, ahead[nTold - nDelivered]);
    }
};

FileFind::FileFind() : m_pImpl(std::make_unique<Impl>()) {}

FileFind::~FileFind()
{
    Close();
}

void FileFind::Close()
{
    Impl& d = *m_pImpl;
    if (d.hFind != INVALID_HANDLE_VALUE) {
        win32::Find().findClose(d.hFind);
        d.hFind = INVALID_HANDLE_VALUE;
    }
    d.ahead.clear();
    d.dwEnd = 0;
    d.bHasCurrent = false;
    d.bFromReadAhead = false;
    d.readAhead.clear();
    d.nDelivered = 0;
    d.nTold = 0;
    if (d.bInCopyWalk) {
        d.bInCopyWalk = false;
        win32::CCopyAhead::Instance().ListingClosed(d.strFolder);
    }
    if (d.bInWalk) {
        d.bInWalk = false;
        win32::CListingReadAhead::Instance().ListingClosed(d.strFolder);
    }
}

bool FileFind::StartListing(const std::string& folder)
{
    Close();
    Impl& d = *m_pImpl;
    win32::CListingReadAhead& readAhead = win32::CListingReadAhead::Instance();
    d.strFolder = folder;
    d.bInWalk = readAhead.ListingOpened(folder);
    // Before anything of the folder is read: what was copied ahead for the
    // listing around it is gone by now.
    d.bInCopyWalk = win32::CCopyAhead::Instance().ListingOpened(folder);
    if (d.bInWalk && readAhead.Take(folder, d.readAhead)) {
        // A listing read to its end has at least its first entry.
        d.bFromReadAhead = true;
        d.ahead.push_back(d.readAhead.front());
        d.nReadAheadNext = 1;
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
        readAhead.Expect(folder, d.ahead.front());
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
    if (d.ahead.empty()) {
        if (d.HasPendingFailure()) {
            // The listing broke off while the entry after the current one
            // was being fetched. It is raised here, when that entry is
            // wanted, so that every entry fetched before the failure has
            // been delivered and handled; the Linux finder does the same.
            const DWORD error = d.dwEnd;
            d.dwEnd = ERROR_NO_MORE_FILES;
            d.lastStatus = Status::Failure(static_cast<int>(error));
            throw FileException(d.lastStatus, d.strFolder);
        }
        return false;
    }
    d.current = d.ahead.front();
    d.ahead.pop_front();
    d.bHasCurrent = true;
    const std::uint64_t nCurrent = d.nDelivered++;
    // The next entry, as every listing keeps it: fetched now, and named to
    // the read-ahead now, as when it was the only one fetched ahead.
    if (d.ahead.empty())
        d.FetchOne();
    if (d.bInWalk && !d.bFromReadAhead && !d.ahead.empty())
        win32::CListingReadAhead::Instance().Expect(d.strFolder, d.ahead.front());
    if (d.bInCopyWalk)
        d.FetchForCopiesAhead(nCurrent);
    return !d.ahead.empty() || d.HasPendingFailure();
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
    return m_pImpl->bHasCurrent ? win32::WholeSeconds(m_pImpl->current.ftLastWriteTime) : 0;
}

std::uint64_t FileFind::Length() const
{
    if (!m_pImpl->bHasCurrent)
        return 0;
    return win32::Length(m_pImpl->current.nFileSizeHigh, m_pImpl->current.nFileSizeLow);
}

Status FileFind::LastStatus() const
{
    return m_pImpl->lastStatus;
}

} // namespace platform
