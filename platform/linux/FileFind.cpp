// The file finder on Linux: a folder listing over opendir/readdir, a probe
// over stat. Both follow symbolic links, as the Windows finder reports what a
// link points to.
#include "platform/FileFind.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FilePathLexical.h"
#include "FileSystemKind.h"
#include "ListingCycleGuard.h"
#include "ListingPrefetch.h"
#include "ListingReadAhead.h"
#include "ProbeFolderCache.h"
#include "StatPrefetchSettings.h"
#include "SystemCalls.h"
#include "WalkState.h"
#include "platform/Path.h"

namespace platform {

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
    linux_os::ListingCycleGuard cycleGuard;
    // "." and ".." alone stand in for the folder's entries (names below): it
    // is listed higher up, or it delivered none.
    bool substitute = false;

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

    // On a share: the names read at the start (or by a worker, ahead of the
    // walk: ListingReadAhead.h) and delivered from here, the rest, if any,
    // read from the folder after them; and the reads of the folders among
    // them handed out.
    bool namesListed = false;
    linux_os::ListedNames names;
    std::size_t nextName = 0;
    bool namesAtEnd = true;
    int namesError = 0; // the read after the last name failed
    bool readsAhead = false;
    std::string normalFolder;
    linux_os::StatPool* pool = nullptr;
    std::size_t nextToHandOut = 0;

    // Statuses taken ahead, once the walk is large enough (ListingPrefetch.h).
    std::unique_ptr<linux_os::ListingPrefetch> prefetch;
    // Whether to take them was decided, once for the listing.
    bool prefetchDecided = false;
    dev_t folderDevice = 0; // the listed folder's file system
    linux_os::FolderId folderId{};
    bool countedOpen = false;

    linux_os::ProbeFolderCacheUser probeCacheUser;

    void ReadAhead();
    void Fill(Entry& entry, const std::string& name, int dirFd);
    static void FillFrom(Entry& entry, const std::string& name, const struct stat& st);
    void StandIn();
    void MaybeStartPrefetch();
    void MaybeReadAhead();
    bool StepPrefetched();
    static bool TakeProbe(const std::string& path, struct stat* st);
};

// Reads the next name of the listing into the pending slot.
void FileFind::Impl::ReadAhead()
{
    hasPending = false;
    if (namesListed) {
        if (nextName < names.size()) {
            pendingName = names[nextName++].first;
            hasPending = true;
            return;
        }
        if (namesError != 0) {
            pendingReadError = namesError;
            lastError = namesError;
            namesError = 0;
            return;
        }
        if (namesAtEnd)
            return;
        // A folder larger than the names read at once: the rest as it comes.
        namesListed = false;
        names.clear();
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
    FillFrom(entry, name, st);
}

// NOTE: a folder's length is 0, as the Windows finder gives it; st_size of a
// folder is the size of its own index (4096 on ext4), which a same-named
// source file of that length would otherwise match.
void FileFind::Impl::FillFrom(Entry& entry, const std::string& name, const struct stat& st)
{
    entry.name = name;
    entry.isDirectory = S_ISDIR(st.st_mode);
    entry.lastWriteSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    entry.length = entry.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
}

// The names the Windows finder gives a folder that it lists empty.
void FileFind::Impl::StandIn()
{
    substitute = true;
    namesListed = true;
    names = {{".", DT_DIR}, {"..", DT_DIR}};
    nextName = 0;
    namesAtEnd = true;
    namesError = 0;
}

// A listing on a share reads its names at once and hands out the reads of
// the folders among them: the walk lists those next, one after the other,
// each a wait for the server (ListingReadAhead.h). The pool is started for
// it however small the walk: there every folder costs a round trip.
void FileFind::Impl::MaybeReadAhead()
{
    const linux_os::StatPrefetchSettings settings = linux_os::CurrentStatPrefetchSettings();
    if (substitute || settings.nWorkers == 0 || linux_os::AnswersStatusLocallyInWalk(linux_os::Sys().dirfd(dir), folderDevice))
        return;
    pool = linux_os::StatPool::Get(settings.nWorkers);
    if (pool == nullptr)
        return; // no worker could be started: the walk lists every folder itself
    if (!namesListed) {
        namesListed = true;
        if (!linux_os::ReadNames(dir, &names, &namesAtEnd))
            namesError = errno;
    }
    readsAhead = true;
    linux_os::HandOutFolderReads(*pool, normalFolder, names, &nextToHandOut);
}

// A listing takes statuses ahead once its walk has listed enough entries to
// be worth a pool of threads; a folder listed higher up (its stand-in names)
// never does, nor one whose names are read at once (on a share).
void FileFind::Impl::MaybeStartPrefetch()
{
    if (substitute || !hasPending || prefetchDecided || namesListed || readsAhead)
        return;
    const linux_os::StatPrefetchSettings settings = linux_os::CurrentStatPrefetchSettings();
    if (settings.nWorkers == 0 || linux_os::WalkState::OfThisThread().nEntries < settings.nStartAfter)
        return;
    prefetchDecided = true;
    const int dirFd = linux_os::Sys().dirfd(dir);
    if (!linux_os::AnswersStatusLocallyInWalk(dirFd, folderDevice))
        return;
    pool = linux_os::StatPool::Get(settings.nWorkers);
    if (pool == nullptr)
        return; // no worker could be started: the listing makes its own calls
    try {
        prefetch = std::make_unique<linux_os::ListingPrefetch>(*pool, dir, dirFd, folderId, normalFolder,
                                                                  pendingName);
    } catch (const std::bad_alloc&) {
        // Without memory for the names read ahead, the listing is read by
        // its own calls, as it would be without workers.
    }
}

// Step() with the names read ahead: the same entries, statuses and failures,
// in the same order, as the plain Step() gives.
bool FileFind::Impl::StepPrefetched()
{
    const std::string& name = prefetch->Advance();
    struct stat st {};
    if (prefetch->TakeSourceStatus(&st))
        FillFrom(current, name, st);
    else
        Fill(current, name, prefetch->DirFd());
    hasCurrent = true;
    hasPending = prefetch->HasNext();
    if (!hasPending && prefetch->ReadError() != 0) {
        pendingReadError = prefetch->ReadError();
        lastError = pendingReadError;
    }
    return hasPending || pendingReadError != 0;
}

// The probe of a path whose status the last stepped listing took ahead.
// False: the probe makes its own call.
bool FileFind::Impl::TakeProbe(const std::string& path, struct stat* st)
{
    linux_os::SteppedListing* stepped = linux_os::WalkState::OfThisThread().pStepped;
    return stepped != nullptr && stepped->TakeTargetStatus(path, st);
}

FileFind::FileFind() : m_pImpl(std::make_unique<Impl>()) {}

FileFind::~FileFind()
{
    Close();
}

void FileFind::Close()
{
    Impl& d = *m_pImpl;
    d.cycleGuard.Leave();
    // Before the listing's descriptor goes: the pool may still use it.
    d.prefetch.reset();
    if (d.readsAhead)
        linux_os::DropFolderReadsOf(d.normalFolder);
    if (d.countedOpen) {
        d.countedOpen = false;
        linux_os::WalkState::OfThisThread().ListingClosed();
    }
    if (d.dir != nullptr) {
        // closedir on a stream opened for reading fails only for a stream
        // that is not open, which cannot happen here; there is nothing to
        // report.
        linux_os::Sys().closedir(d.dir);
        d.dir = nullptr;
    }
    d.substitute = false;
    d.prefetchDecided = false;
    d.namesListed = false;
    d.names.clear();
    d.nextName = 0;
    d.namesAtEnd = true;
    d.namesError = 0;
    d.readsAhead = false;
    d.pool = nullptr;
    d.nextToHandOut = 0;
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

    // The folder as its text names it, as Windows lists it: "x/link/../DLL"
    // is x/DLL whatever link points to. The entries' full paths keep the
    // folder's text as given.
    d.normalFolder = linux_os::LexicallyNormal(folder);
    DIR* dir = nullptr;
    struct stat st {};
    linux_os::TakenListing taken;
    if (linux_os::TakeListingReadAhead(d.normalFolder, &taken)) {
        dir = taken.dir;
        st = taken.folder;
        d.namesListed = true;
        d.names = std::move(taken.names);
        d.namesAtEnd = taken.bAtEnd;
    } else {
        dir = linux_os::Sys().opendir(d.normalFolder.c_str());
        if (dir == nullptr && linux_os::IsDescriptorLimit(errno) &&
            linux_os::WalkState::OfThisThread().GiveBackDescriptors())
            dir = linux_os::Sys().opendir(d.normalFolder.c_str());
        if (dir == nullptr) {
            d.lastError = errno;
            return false;
        }
        if (linux_os::Sys().fstat(linux_os::Sys().dirfd(dir), &st) != 0) {
            d.lastError = errno;
            linux_os::Sys().closedir(dir);
            return false;
        }
    }
    d.dir = dir;
    d.mode = Impl::Mode::Listing;
    d.folderDevice = st.st_dev;
    d.folderId = linux_os::IdOf(st);
    linux_os::WalkState::OfThisThread().ListingOpened();
    d.countedOpen = true;
    if (!d.cycleGuard.Enter(d.folderId))
        d.StandIn(); // a folder listed higher up
    d.MaybeReadAhead();

    d.ReadAhead();
    if (!d.hasPending && d.pendingReadError == 0) {
        // Opened and read to its end without a single entry: an empty
        // folder whose file system lists no "." and ".." (some FUSE and
        // network file systems). It is listed as the Windows finder lists
        // an empty folder, with the two that the folder did not deliver.
        d.StandIn();
        d.ReadAhead();
    }
    if (!d.hasPending) {
        // The first read failed: a folder that cannot be listed.
        Close();
        return false;
    }
    d.MaybeStartPrefetch();
    return true;
}

bool FileFind::StartProbe(const std::string& path)
{
    Close();
    Impl& d = *m_pImpl;
    d.lastError = 0;
    // The text is resolved first, as Windows does: "/x/DLL/../BIN" names
    // /x/BIN even when /x/DLL does not exist, or is a link.
    d.probePath = linux_os::LexicallyNormal(path);

    struct stat st {};
    if (!d.TakeProbe(d.probePath, &st) && linux_os::ProbeStat(d.probePath, &st) != 0) {
        d.lastError = errno;
        return false;
    }
    d.mode = Impl::Mode::Probe;
    Impl::FillFrom(d.probeEntry, std::string(linux_os::LastComponent(d.probePath)), st);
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

    linux_os::WalkState& walk = linux_os::WalkState::OfThisThread();
    ++walk.nEntries;
    if (d.readsAhead) {
        // The entry the walk steps to now is listed, if at all, before any
        // read could help it; those after it are what to read next.
        d.nextToHandOut = std::max(d.nextToHandOut, d.nextName);
        linux_os::HandOutFolderReads(*d.pool, d.normalFolder, d.names, &d.nextToHandOut);
    }
    if (d.prefetch == nullptr)
        d.MaybeStartPrefetch();
    walk.pStepped = d.prefetch.get();
    if (d.prefetch != nullptr)
        return d.StepPrefetched();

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
    return m_pImpl->hasCurrent && linux_os::IsDotsName(m_pImpl->current.name);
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

} // namespace platform
