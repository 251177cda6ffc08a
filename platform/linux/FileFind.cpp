// The file finder on Linux: a folder listing over opendir/readdir, a probe
// over stat. Both follow symbolic links, as the Windows finder reports what a
// link points to.
#include "platform/FileFind.h"

#include <cerrno>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FilePathLexical.h"
#include "SystemCalls.h"
#include "platform/Path.h"

namespace platform {

namespace {

// NOTE: Windows cannot loop through its folder tree (junctions aside), but a
// symbolic link on Linux can point at a folder above itself. A listing of a
// folder that an open FileFind of this thread is still listing (same device
// and inode) is therefore not read: it yields only "." and "..", so a walk
// that follows links ends instead of descending for ever. The mirroring
// keeps every level's listing open while it descends, so this set is exactly
// the chain of folders of the current walk.
using FolderId = std::pair<dev_t, ino_t>;
thread_local std::vector<FolderId> t_openListings;

bool IsListedHigherUp(const FolderId& id)
{
    return std::find(t_openListings.begin(), t_openListings.end(), id) != t_openListings.end();
}

void ForgetListing(const FolderId& id)
{
    const auto it = std::find(t_openListings.begin(), t_openListings.end(), id);
    if (it != t_openListings.end())
        t_openListings.erase(it);
}

bool IsDotsName(const std::string& name)
{
    return name == "." || name == "..";
}

// The folders of the last probed absolute paths, kept open, so that probing
// the entries of one folder in turn makes the kernel look up only each
// entry's name instead of walking the whole path every time: in an up-to-date
// tree the probe is half of all the work. Two folders, because a walk probes
// in a folder, descends into a subfolder, and comes back to probe in the
// first one again. The cache belongs to the thread, not to a finder, so that
// a deep walk holds no more descriptors than it did without it; it is closed
// when the thread's last finder goes. Opened with opendir, the call that
// listing a folder makes anyway, so that a probe never opens a file.
struct ProbeFolder {
    std::string path;
    DIR* dir = nullptr;
};
struct ProbeFolderCache {
    ProbeFolder slots[2];
    unsigned nextVictim = 0;
    int liveFinders = 0;
};
thread_local ProbeFolderCache t_probeFolders;

void CloseProbeFolder(ProbeFolder& slot)
{
    if (slot.dir != nullptr)
        linux_os::Sys().closedir(slot.dir);
    slot.dir = nullptr;
    slot.path.clear();
}

// The open folder for a probe, or -1: then the path is looked up whole.
int ProbeFolderFd(std::string_view folder)
{
    ProbeFolderCache& cache = t_probeFolders;
    for (ProbeFolder& slot : cache.slots) {
        if (slot.dir != nullptr && slot.path == folder)
            return linux_os::Sys().dirfd(slot.dir);
    }
    const std::string path(folder);
    DIR* dir = linux_os::Sys().opendir(path.c_str());
    if (dir == nullptr)
        return -1; // missing, not a folder, not readable: the whole path says why
    ProbeFolder& slot = cache.slots[cache.nextVictim];
    cache.nextVictim ^= 1u;
    CloseProbeFolder(slot);
    slot.path = path;
    slot.dir = dir;
    return linux_os::Sys().dirfd(dir);
}

// A folder removed while it was cached answers "not found" for every name;
// the probe then looks again by the whole path, which finds what is there now.
bool ProbeFolderRemoved(int dirFd)
{
    struct stat st {};
    if (linux_os::Sys().fstat(dirFd, &st) == 0 && st.st_nlink > 0)
        return false;
    for (ProbeFolder& slot : t_probeFolders.slots) {
        if (slot.dir != nullptr && linux_os::Sys().dirfd(slot.dir) == dirFd)
            CloseProbeFolder(slot);
    }
    return true;
}

// Metadata of an absolute path through the cached folder, or of the path as
// given.
int ProbeStat(const std::string& path, struct stat* st)
{
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos || slash + 1 == path.size())
        return linux_os::Sys().fstatat(AT_FDCWD, path.c_str(), st, 0);
    const int dirFd = ProbeFolderFd(std::string_view(path).substr(0, slash == 0 ? 1 : slash));
    if (dirFd < 0)
        return linux_os::Sys().fstatat(AT_FDCWD, path.c_str(), st, 0);
    if (linux_os::Sys().fstatat(dirFd, path.c_str() + slash + 1, st, 0) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    if (!ProbeFolderRemoved(dirFd)) {
        errno = ENOENT;
        return -1;
    }
    return linux_os::Sys().fstatat(AT_FDCWD, path.c_str(), st, 0);
}

} // namespace

struct FileFind::Impl {
    enum class Mode { None, Listing, Probe };

    struct Entry {
        std::string name;
        bool isDirectory = false;
        std::int64_t lastWriteSeconds = 0;
        std::uint64_t length = 0;
    };

    Mode mode = Mode::None;
    int lastError = 0;

    // Listing.
    DIR* dir = nullptr;
    std::string folder;
    FolderId folderId{};
    bool registered = false;
    // A folder already listed higher up: these names stand in for its entries.
    bool substitute = false;
    std::vector<std::string> substituteNames;

    // The entry that the next Step() makes current, read ahead so that Step()
    // can tell whether another one follows.
    bool hasPending = false;
    std::string pendingName;
    // readdir failed while reading ahead; the next Step() throws.
    int pendingReadError = 0;

    // Probe: the path as resolved, and its metadata taken at the start.
    std::string probePath;
    Entry probeEntry;

    bool hasCurrent = false;
    Entry current;

    void ReadAhead();
    void Fill(Entry& entry, const std::string& name, int dirFd);
};

// Reads the next name of the listing into the pending slot.
void FileFind::Impl::ReadAhead()
{
    hasPending = false;
    if (substitute) {
        if (substituteNames.empty())
            return;
        pendingName = substituteNames.front();
        substituteNames.erase(substituteNames.begin());
        hasPending = true;
        return;
    }
    errno = 0;
    const dirent* entry = linux_os::Sys().readdir(dir);
    if (entry == nullptr) {
        if (errno != 0) {
            pendingReadError = errno;
            lastError = errno;
        }
        return;
    }
    pendingName = entry->d_name;
    hasPending = true;
}

// Metadata of a name, following links. A name that cannot be stat'ed (a
// dangling link, a name removed meanwhile, no permission on its target)
// counts as a plain file of length 0 written at time 0: its copy will then
// fail and be reported like any other failed copy.
void FileFind::Impl::Fill(Entry& entry, const std::string& name, int dirFd)
{
    entry.name = name;
    struct stat st {};
    if (linux_os::Sys().fstatat(dirFd, name.c_str(), &st, 0) != 0) {
        lastError = errno;
        entry.isDirectory = false;
        entry.lastWriteSeconds = 0;
        entry.length = 0;
        return;
    }
    entry.isDirectory = S_ISDIR(st.st_mode);
    entry.lastWriteSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    entry.length = static_cast<std::uint64_t>(st.st_size);
}

FileFind::FileFind() : m_pImpl(std::make_unique<Impl>())
{
    ++t_probeFolders.liveFinders;
}

FileFind::~FileFind()
{
    Close();
    if (--t_probeFolders.liveFinders == 0) {
        for (ProbeFolder& slot : t_probeFolders.slots)
            CloseProbeFolder(slot);
    }
}

void FileFind::Close()
{
    Impl& d = *m_pImpl;
    if (d.registered)
        ForgetListing(d.folderId);
    d.registered = false;
    if (d.dir != nullptr) {
        // closedir on a stream opened for reading fails only for a stream
        // that is not open, which cannot happen here; there is nothing to
        // report.
        linux_os::Sys().closedir(d.dir);
        d.dir = nullptr;
    }
    d.substitute = false;
    d.substituteNames.clear();
    d.hasPending = false;
    d.pendingReadError = 0;
    d.hasCurrent = false;
    d.mode = Impl::Mode::None;
}

bool FileFind::StartListing(const std::string& folder)
{
    Close();
    Impl& d = *m_pImpl;
    d.lastError = 0;
    d.folder = folder;

    DIR* dir = linux_os::Sys().opendir(folder.c_str());
    if (dir == nullptr) {
        d.lastError = errno;
        return false;
    }
    struct stat st {};
    if (linux_os::Sys().fstat(linux_os::Sys().dirfd(dir), &st) != 0) {
        d.lastError = errno;
        linux_os::Sys().closedir(dir);
        return false;
    }
    d.dir = dir;
    d.mode = Impl::Mode::Listing;
    d.folderId = {st.st_dev, st.st_ino};
    if (IsListedHigherUp(d.folderId)) {
        d.substitute = true;
        d.substituteNames = {".", ".."};
    } else {
        t_openListings.push_back(d.folderId);
        d.registered = true;
    }

    d.ReadAhead();
    if (!d.hasPending) {
        // An unreadable folder, or one whose listing holds nothing at all
        // (Linux file systems list "." and ".." in every folder, so this
        // is a folder that cannot be listed).
        if (d.lastError == 0)
            d.lastError = ENOENT;
        Close();
        return false;
    }
    return true;
}

bool FileFind::StartProbe(const std::string& path)
{
    Close();
    Impl& d = *m_pImpl;
    d.lastError = 0;
    // The text is resolved first, as Windows does: "/x/DLL/../BIN" names
    // /x/BIN even when /x/DLL does not exist.
    d.probePath = linux_os::LexicallyNormal(path);

    struct stat st {};
    if (ProbeStat(d.probePath, &st) != 0) {
        d.lastError = errno;
        return false;
    }
    d.mode = Impl::Mode::Probe;
    d.probeEntry.name = std::string(linux_os::LastComponent(d.probePath));
    d.probeEntry.isDirectory = S_ISDIR(st.st_mode);
    d.probeEntry.lastWriteSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    d.probeEntry.length = static_cast<std::uint64_t>(st.st_size);
    d.hasPending = true;
    return true;
}

bool FileFind::Step()
{
    Impl& d = *m_pImpl;
    if (d.mode == Impl::Mode::Probe) {
        if (d.hasPending) {
            d.current = d.probeEntry;
            d.hasCurrent = true;
            d.hasPending = false;
        }
        return false;
    }
    if (d.mode != Impl::Mode::Listing)
        return false;

    if (d.pendingReadError != 0) {
        // The listing broke off while the entry after the current one was
        // being read. This is the only failure of the finder that cannot be
        // answered by a result where it happens: the caller asked for the
        // next entry, and there is none to give nor an end to report. So it
        // is raised, and the mirroring ends just this folder level. It is
        // raised here, when that entry is wanted, so that every entry read
        // before the failure has been delivered and handled.
        const int error = d.pendingReadError;
        d.pendingReadError = 0;
        throw FileException(Status::Failure(error), d.folder);
    }
    if (!d.hasPending)
        return false;

    d.Fill(d.current, d.pendingName, linux_os::Sys().dirfd(d.dir));
    d.hasCurrent = true;
    d.ReadAhead();
    // A failed read-ahead says that something may follow: the next Step()
    // reports the failure.
    return d.hasPending || d.pendingReadError != 0;
}

bool FileFind::IsDirectory() const
{
    return m_pImpl->hasCurrent && m_pImpl->current.isDirectory;
}

bool FileFind::IsDots() const
{
    return m_pImpl->hasCurrent && IsDotsName(m_pImpl->current.name);
}

std::string FileFind::Name() const
{
    return m_pImpl->hasCurrent ? m_pImpl->current.name : std::string();
}

std::string FileFind::FullPath() const
{
    const Impl& d = *m_pImpl;
    if (!d.hasCurrent)
        return {};
    if (d.mode == Impl::Mode::Probe)
        return d.probePath;
    return JoinPath(d.folder, d.current.name);
}

std::int64_t FileFind::LastWriteSeconds() const
{
    return m_pImpl->hasCurrent ? m_pImpl->current.lastWriteSeconds : 0;
}

std::uint64_t FileFind::Length() const
{
    return m_pImpl->hasCurrent ? m_pImpl->current.length : 0;
}

Status FileFind::LastStatus() const
{
    return m_pImpl->lastError == 0 ? Status::Ok() : Status::Failure(m_pImpl->lastError);
}

std::string FileException::Description() const
{
    return m_strPath + ": " + m_cause.Describe();
}

} // namespace platform
