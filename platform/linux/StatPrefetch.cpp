#include "StatPrefetch.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "FolderId.h"
#include "SystemCalls.h"

namespace platform::linux_os {

namespace {

// Measured on the up-to-date 100,000-file tree (16 cores): the walk took
// 330 ms alone, 220 ms with 1 worker, 158 with 3, 154 with 4, 145-155 with
// 6, each added worker costing more processor time for less; a bare walk
// was slowest again with 15. The walk's own thread makes calls too (those
// no worker has started yet), so one core is left to it: a machine with 2
// cores gets 1 worker, one with a single core walks alone.
StatPrefetchSettings DefaultStatPrefetchSettings()
{
    const unsigned cores = std::thread::hardware_concurrency();
    StatPrefetchSettings settings;
    settings.nWorkers = cores < 2 ? 0 : std::min(cores - 1, 4u);
    // A tree this small is walked in a few milliseconds by its own calls.
    settings.nStartAfter = 1000;
    return settings;
}

StatPrefetchSettings g_settings = DefaultStatPrefetchSettings();

bool IsDotsName(const std::string& name)
{
    return name == "." || name == "..";
}

} // namespace

bool AnswersStatusLocally(int fd)
{
    struct statfs fs {};
    const int saved = errno;
    const bool known = Sys().fstatfs(fd, &fs) == 0;
    errno = saved;
    if (!known)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
        return false;
    default:
        return true;
    }
}

namespace {
// The walk runs on one thread; its answers stay with it.
thread_local std::vector<std::pair<dev_t, bool>> t_fileSystemAnswers;
} // namespace

bool AnswersStatusLocallyOnce(int fd, dev_t device)
{
    for (const auto& [known, answer] : t_fileSystemAnswers) {
        if (known == device)
            return answer;
    }
    const bool answer = AnswersStatusLocally(fd);
    t_fileSystemAnswers.emplace_back(device, answer);
    return answer;
}

void ForgetFileSystemAnswers()
{
    t_fileSystemAnswers.clear();
}

StatPrefetchSettings CurrentStatPrefetchSettings()
{
    return g_settings;
}

ScopedStatPrefetchSettings::ScopedStatPrefetchSettings(const StatPrefetchSettings& settings)
    : m_previous(g_settings)
{
    g_settings = settings;
}

ScopedStatPrefetchSettings::~ScopedStatPrefetchSettings()
{
    g_settings = m_previous;
}

namespace {
thread_local ListingPrefetch* t_pStepped = nullptr;
} // namespace

void ListingPrefetch::SetStepped(ListingPrefetch* listing)
{
    t_pStepped = listing;
}

ListingPrefetch* ListingPrefetch::Stepped()
{
    return t_pStepped;
}

bool TakeFolderScan(const std::string& folder, std::vector<std::string>* names)
{
    ListingPrefetch* listing = ListingPrefetch::Stepped();
    return listing != nullptr && listing->TakeScan(folder, names);
}

ListingPrefetch::Window& ListingPrefetch::LastWindow()
{
    thread_local Window t_window{kMaxAhead, 0};
    return t_window;
}

// Rings of listings that have closed, for the next listings of the thread:
// a walk opens one listing per folder.
std::vector<std::unique_ptr<ListingPrefetch::Slot[]>>& ListingPrefetch::SpareRings()
{
    thread_local std::vector<std::unique_ptr<Slot[]>> t_rings;
    return t_rings;
}

ListingPrefetch::ListingPrefetch(StatPool& pool, DIR* dir, int dirFd, std::string firstName)
    : m_pool(pool), m_dir(dir), m_dirFd(dirFd)
{
    if (!SpareRings().empty()) {
        m_ring = std::move(SpareRings().back());
        SpareRings().pop_back();
        for (std::size_t i = 0; i < kRing; ++i) {
            m_ring[i].source.state.store(StatTask::Idle, std::memory_order_relaxed);
            m_ring[i].target.state.store(StatTask::Idle, std::memory_order_relaxed);
            m_ring[i].target.scanned = false;
        }
    } else {
        m_ring = std::make_unique<Slot[]>(kRing);
    }
    // A walk that writes all the time does so in every folder: the window
    // starts as the last listing of the thread left it.
    m_nAhead = LastWindow().nAhead;
    m_nStale = LastWindow().nStale;
    m_nHandedOut = m_nStale;
    Slot& first = At(0);
    first.bDots = IsDotsName(firstName);
    first.name = std::move(firstName);
    m_nTail = 1;
}

ListingPrefetch::~ListingPrefetch()
{
    // No worker touches the ring or the descriptors after this.
    m_pool.Forget(m_owner);
    m_pool.Forget(m_targetOwner);
    if (t_pStepped == this)
        t_pStepped = nullptr;
    LastWindow() = {m_nAhead, m_nStale};
    if (m_targetDir != nullptr)
        Sys().closedir(m_targetDir);
    if (SpareRings().size() < kSpareRings)
        SpareRings().push_back(std::move(m_ring));
}

void ListingPrefetch::ReadNames()
{
    const std::uint64_t oldest = m_nNext == 0 ? 0 : m_nNext - 1;
    while (!m_bAtEnd && m_nReadError == 0 && m_nTail - oldest < kRing) {
        errno = 0;
        const dirent* entry = Sys().readdir(m_dir);
        if (entry == nullptr) {
            if (errno != 0)
                m_nReadError = errno;
            else
                m_bAtEnd = true;
            return;
        }
        // The slot's last name was delivered and released long ago.
        Slot& slot = At(m_nTail);
        slot.name = entry->d_name;
        slot.target.scanned = false;
        slot.bDots = IsDotsName(slot.name);
        ++m_nTail;
    }
}

void ListingPrefetch::HandOut()
{
    m_nHandedOut = std::max(m_nHandedOut, m_nNext);
    // Handed out in batches, so that the pool's lock is taken once for many
    // calls.
    if (m_nHandedOut > m_nNext + m_nAhead / 2)
        return;
    const std::uint64_t end = std::min(m_nTail, m_nNext + m_nAhead);
    if (m_nHandedOut >= end)
        return;
    StatTask* sources[kMaxAhead];
    StatTask* targets[kMaxAhead];
    std::size_t nSources = 0;
    std::size_t nTargets = 0;
    const std::uint64_t now = ChangeCount();
    const auto want = [&](StatTask& task, int dirFd, const std::string& name, const std::string* scanIn) {
        const int state = task.state.load(std::memory_order_acquire);
        // Queued or running: its result will be taken after now.
        if (state != StatTask::Idle && !(state == StatTask::Done && task.changes != now))
            return false;
        task.dirFd = dirFd;
        task.name = name.c_str();
        task.scanIn = scanIn;
        task.scanned = false;
        return true;
    };
    for (std::uint64_t i = m_nHandedOut; i < end; ++i) {
        Slot& slot = At(i);
        if (want(slot.source, m_dirFd, slot.name, nullptr))
            sources[nSources++] = &slot.source;
        if (m_targetFd >= 0 && !slot.bDots && want(slot.target, m_targetFd, slot.name, &m_strTarget))
            targets[nTargets++] = &slot.target;
    }
    m_nHandedOut = end;
    m_pool.Submit(m_owner, sources, nSources);
    m_pool.Submit(m_targetOwner, targets, nTargets);
}

// The serial walk holds one descriptor per open level, its listing. The
// target folder's descriptor is a second one, needed only by the listing the
// walk steps through: so a listing gives it up while the walk is below it,
// and a tree as deep as the descriptors allow the serial walk is walked here
// too. Statuses of its own folder go on being taken meanwhile.
void ListingPrefetch::ReleaseTarget()
{
    if (m_targetDir == nullptr)
        return;
    m_pool.Forget(m_targetOwner);
    // What the pool gave back was never started: the walk makes that call,
    // or it is handed out again when the walk comes back.
    for (std::uint64_t i = m_nNext == 0 ? 0 : m_nNext - 1; i < m_nTail; ++i) {
        StatTask& task = At(i).target;
        int queued = StatTask::Queued;
        task.state.compare_exchange_strong(queued, StatTask::Idle, std::memory_order_relaxed);
    }
    Sys().closedir(m_targetDir);
    m_targetDir = nullptr;
    m_targetFd = -1;
    m_bTargetReleased = true;
}

// Back from below: the target folder is opened again (through the table, as
// the probe would), if it is still the same folder. Failing that (a
// descriptor limit reached meanwhile, the folder replaced), the probes make
// their own calls.
void ListingPrefetch::RetakeTarget()
{
    m_bTargetReleased = false;
    const int saved = errno;
    DIR* dir = Sys().opendir(m_strTarget.c_str());
    struct stat folderStat {};
    const bool same = dir != nullptr && Sys().fstat(Sys().dirfd(dir), &folderStat) == 0 &&
                      IdOf(folderStat) == m_targetId;
    errno = saved;
    if (!same) {
        if (dir != nullptr)
            Sys().closedir(dir);
        return;
    }
    m_targetDir = dir;
    m_targetFd = Sys().dirfd(dir);
    m_nHandedOut = m_nNext;
}

const std::string& ListingPrefetch::Advance()
{
    if (m_nNext > 0) {
        Slot& done = At(m_nNext - 1);
        Release(done.source);
        Release(done.target);
    }
    const std::uint64_t current = m_nNext++;
    if (m_nTail - m_nNext < kRing / 2)
        ReadNames();
    if (m_bTargetReleased)
        RetakeTarget();
    HandOut();
    return At(current).name;
}

void ListingPrefetch::Release(StatTask& task)
{
    if (!StatPool::Claim(task))
        return;
    task.state.store(StatTask::Idle, std::memory_order_relaxed);
}

bool ListingPrefetch::Take(StatTask& task, struct stat* st)
{
    if (!StatPool::Claim(task))
        return false;
    const bool fresh = task.changes == ChangeCount();
    const bool good = task.error == 0 && fresh;
    if (good)
        *st = task.st;
    task.state.store(StatTask::Idle, std::memory_order_relaxed);
    if (!fresh) {
        // Something was written since: every status handed out before it is
        // old. A walk that writes again and again (a fresh copy) would only
        // keep the workers busy for nothing, and their look-ups of missing
        // names in the folder being written slowed its copies fourfold: so
        // the next names, as many as writes came one after the other (up to
        // the window), are left to the walk's own calls, and then a small
        // window is handed out anew, growing while nothing is written.
        m_nStale = std::min<std::size_t>(m_nStale == 0 ? 1 : m_nStale * 2, kRing / 2);
        m_nAhead = kMinAhead;
        m_nFresh = 0;
        m_nHandedOut = m_nNext + m_nStale;
    } else if (good) {
        m_nStale = 0;
        if (++m_nFresh >= m_nAhead && m_nAhead < kMaxAhead) {
            m_nAhead *= 2;
            m_nFresh = 0;
        }
    }
    return good;
}

bool ListingPrefetch::TakeSource(struct stat* st)
{
    return Take(At(m_nNext - 1).source, st);
}

bool ListingPrefetch::TakeTarget(struct stat* st)
{
    return Take(At(m_nNext - 1).target, st);
}

bool ListingPrefetch::IsCurrentInTarget(const std::string& path) const
{
    if (m_nNext == 0 || m_strTarget.empty())
        return false;
    const std::string& name = m_ring[(m_nNext - 1) % kRing].name;
    const std::size_t nameAt = m_strTarget == "/" ? 1 : m_strTarget.size() + 1;
    return path.size() == nameAt + name.size() && path.compare(0, m_strTarget.size(), m_strTarget) == 0 &&
           path[nameAt - 1] == '/' && path.compare(nameAt, std::string::npos, name) == 0;
}

bool ListingPrefetch::TakeScan(const std::string& folder, std::vector<std::string>* names)
{
    if (!IsCurrentInTarget(folder))
        return false;
    StatTask& task = At(m_nNext - 1).target;
    // Done, but not taken by a probe of its own.
    if (StatPool::Claim(task))
        task.state.store(StatTask::Idle, std::memory_order_relaxed);
    if (!task.scanned || task.changes != ChangeCount())
        return false;
    task.scanned = false;
    names->swap(task.scanNames);
    return true;
}

void ListingPrefetch::LearnTargetFrom(const std::string& path)
{
    if (m_nNext == 0)
        return;
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos ||
        path.compare(slash + 1, std::string::npos, At(m_nNext - 1).name) != 0)
        return;
    const std::string folder = path.substr(0, slash == 0 ? 1 : slash);
    m_bTargetTried = true;
    const int saved = errno;
    DIR* dir = Sys().opendir(folder.c_str());
    errno = saved;
    if (dir == nullptr)
        return; // the probes make their own calls
    struct stat folderStat {};
    const int savedErrno = errno;
    const bool local = Sys().fstat(Sys().dirfd(dir), &folderStat) == 0 &&
                       AnswersStatusLocallyOnce(Sys().dirfd(dir), folderStat.st_dev);
    errno = savedErrno;
    if (!local) {
        Sys().closedir(dir);
        return;
    }
    m_targetDir = dir;
    m_targetFd = Sys().dirfd(dir);
    m_targetId = IdOf(folderStat);
    m_strTarget = folder;
    // The names read already get their target calls too.
    m_nHandedOut = m_nNext;
    HandOut();
}

} // namespace platform::linux_os
