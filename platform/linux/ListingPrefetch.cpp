#include "ListingPrefetch.h"

#include <algorithm>
#include <cerrno>

#include "AbandonedTemporaryFiles.h"
#include "FileContents.h"
#include "FilePathLexical.h"
#include "FileSystemKind.h"
#include "StatPrefetchSettings.h"
#include "SystemCalls.h"
#include "platform/Path.h"

namespace platform::linux_os {

ListingPrefetch::ListingPrefetch(StatPool& pool, DIR* dir, int dirFd, const FolderId& folder, std::string folderText,
                                 std::string firstName)
    : m_pool(pool), m_dir(dir), m_dirFd(dirFd), m_sourceId(folder), m_nChangesAtLastStep(ChangeCount()),
      m_strSource(std::move(folderText)),
      m_pWriter(CurrentStatPrefetchSettings().bCopiesAhead ? StatPool::CopyWriter() : nullptr)
{
    WalkState& walk = WalkState::OfThisThread();
    if (!walk.spareRings.empty()) {
        m_ring = std::move(walk.spareRings.back());
        walk.spareRings.pop_back();
        for (std::size_t i = 0; i < kRing; ++i) {
            m_ring[i].source.state.store(StatTask::Idle, std::memory_order_relaxed);
            m_ring[i].target.state.store(StatTask::Idle, std::memory_order_relaxed);
            m_ring[i].target.bRead = false;
            m_ring[i].copy.state.store(StatTask::Idle, std::memory_order_relaxed);
        }
    } else {
        m_ring = std::make_unique<ListingSlot[]>(kRing);
    }
    m_window = walk.window.ForNextListing();
    m_targetWindow = walk.targetWindow.ForNextListing();
    m_nHandedOut = m_window.LeftToTheWalk();
    m_nTargetsHandedOut = m_targetWindow.LeftToTheWalk();
    ListingSlot& first = At(0);
    first.bDots = IsDotsName(firstName);
    first.type = DT_UNKNOWN;
    first.name = std::move(firstName);
    m_nTail = 1;
}

ListingPrefetch::~ListingPrefetch()
{
    // No worker touches the ring or the descriptors after this.
    m_pool.Forget(m_owner);
    m_pool.Forget(m_targetOwner);
    DropCopiesAhead();
    WalkState& walk = WalkState::OfThisThread();
    if (walk.pStepped == this)
        walk.pStepped = nullptr;
    walk.window = m_window;
    walk.targetWindow = m_targetWindow;
    if (m_targetDir != nullptr) {
        walk.DropTarget(this);
        Sys().closedir(m_targetDir);
    }
    if (walk.spareRings.size() < kSpareRings)
        walk.spareRings.push_back(std::move(m_ring));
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
        ListingSlot& slot = At(m_nTail);
        slot.name = entry->d_name;
        slot.target.bRead = false;
        slot.bDots = IsDotsName(slot.name);
        slot.type = entry->d_type;
        ++m_nTail;
    }
}

// The follow-up of a target status, on the worker: a folder is read for the
// temporary names in it.
void ListingPrefetch::ReadTemporaryNames(StatTask& task)
{
    auto& target = static_cast<TargetStatusTask&>(task);
    target.bRead = S_ISDIR(target.st.st_mode) &&
                   FindTemporaryNames(JoinPath(*target.pTargetFolder, target.name), &target.temporaryNames);
}

void ListingPrefetch::PrepareTarget(ListingSlot& slot)
{
    slot.target.dirFd = m_targetFd;
    slot.target.name = slot.name.c_str();
    slot.target.followUp = &ReadTemporaryNames;
    slot.target.pTargetFolder = &m_strTarget;
    slot.target.bRead = false;
}

void ListingPrefetch::HandOut()
{
    m_nHandedOut = std::max(m_nHandedOut, m_nNext);
    m_nTargetsHandedOut = std::max(m_nTargetsHandedOut, m_nNext);
    StatPool::Handout batch[2 * ReadAheadWindow::kMaxAhead];
    std::size_t count = 0;
    const std::uint64_t now = ChangeCount();
    // Idle, or done before the last change: queued or running, its result
    // will be taken after now.
    const auto wanted = [now](const StatTask& task) {
        const int state = task.state.load(std::memory_order_acquire);
        return state == StatTask::Idle || (state == StatTask::Done && task.changes != now);
    };
    // Where the walk copies entry after entry and the copies are written
    // ahead, no statuses are taken meanwhile: the walk's own look-ups cost
    // it less than the workers' competing with the writer.
    const bool bCopying = m_pWriter != nullptr && m_targetFd >= 0 && InARunOfCopies();
    // Each side in batches, so that the pool's lock is taken once for many
    // calls.
    if (!bCopying && m_nHandedOut <= m_nNext + m_window.Ahead() / 2) {
        const std::uint64_t end = std::min(m_nTail, m_nNext + m_window.Ahead());
        for (std::uint64_t i = m_nHandedOut; i < end; ++i) {
            ListingSlot& slot = At(i);
            if (wanted(slot.source)) {
                slot.source.dirFd = m_dirFd;
                slot.source.name = slot.name.c_str();
                batch[count++] = {&slot.source, &m_owner};
            }
        }
        m_nHandedOut = std::max(m_nHandedOut, end);
    }
    if (!bCopying && m_targetFd >= 0 && m_nTargetsHandedOut <= m_nNext + m_targetWindow.Ahead() / 2) {
        const std::uint64_t end = std::min(m_nTail, m_nNext + m_targetWindow.Ahead());
        for (std::uint64_t i = m_nTargetsHandedOut; i < end; ++i) {
            ListingSlot& slot = At(i);
            if (!slot.bDots && wanted(slot.target)) {
                PrepareTarget(slot);
                batch[count++] = {&slot.target, &m_targetOwner};
            }
        }
        m_nTargetsHandedOut = std::max(m_nTargetsHandedOut, end);
    }
    m_pool.Submit(batch, count);
    HandOutCopies();
}

// The walk has written for two entries or more one after the other (a fresh
// copy, a folder of changed files), not now and then.
bool ListingPrefetch::InARunOfCopies() const
{
    return m_targetWindow.LeftToTheWalk() >= 2;
}

// Whether the walk is about to copy the name, as far as the statuses taken
// so far tell: missing in the target, or another version there; and where
// no status says, a file in the listing. Only in a run of copies: a copy
// now and then, written ahead, saved the walk less than it cost to hand it
// out and wait for it (bench/README.md). A wrong guess costs the writer a
// look; the walk decides by its own statuses all the same.
bool ListingPrefetch::WillBeCopied(const ListingSlot& slot) const
{
    if (!InARunOfCopies() || slot.bDots || (slot.type != DT_REG && slot.type != DT_UNKNOWN))
        return false;
    const TargetStatusTask& target = slot.target;
    if (target.state.load(std::memory_order_acquire) != StatTask::Done)
        return true;
    if (target.error == ENOENT)
        return true;
    if (target.error != 0 || !S_ISREG(target.st.st_mode))
        return false;
    const StatTask& source = slot.source;
    if (source.state.load(std::memory_order_acquire) != StatTask::Done || source.error != 0)
        return true;
    return S_ISREG(source.st.st_mode) && !IsSameVersion(source.st, target.st);
}

// The copies of the next names the walk will copy are written ahead, a few
// at a time (CopyAhead.h); each name is decided once, when its statuses
// taken ahead are there or none are coming.
void ListingPrefetch::HandOutCopies()
{
    if (m_pWriter == nullptr || m_targetFd < 0)
        return;
    m_nCopiesHandedOut = std::max(m_nCopiesHandedOut, m_nNext);
    std::size_t waiting = 0;
    std::size_t underWay = 0;
    for (std::uint64_t i = m_nNext; i < m_nCopiesHandedOut; ++i) {
        const int state = At(i).copy.state.load(std::memory_order_relaxed);
        waiting += state != StatTask::Idle ? 1 : 0;
        underWay += state == StatTask::Queued || state == StatTask::Running ? 1 : 0;
    }
    StatPool::Handout batch[kMaxCopiesUnderWay];
    std::size_t count = 0;
    const std::uint64_t end = std::min(m_nTail, m_nNext + kCopiesLookAhead);
    for (; m_nCopiesHandedOut < end && waiting < kMaxCopiesWaiting && underWay < kMaxCopiesUnderWay;
         ++m_nCopiesHandedOut) {
        ListingSlot& slot = At(m_nCopiesHandedOut);
        const int targetState = slot.target.state.load(std::memory_order_acquire);
        if (targetState == StatTask::Queued || targetState == StatTask::Running)
            break; // decided when its status is there
        if (!WillBeCopied(slot))
            continue;
        CopyAheadTask& copy = slot.copy;
        copy.dirFd = m_targetFd;
        copy.name = nullptr;
        copy.followUp = &PrepareCopy;
        copy.pSourceFolder = &m_strSource;
        copy.copy = PreparedCopy{};
        copy.copy.folder = m_targetId;
        copy.entryName = slot.name.c_str();
        batch[count++] = {&copy, &m_copyOwner};
        ++waiting;
        ++underWay;
    }
    m_pWriter->Submit(batch, count);
}

// A copy ahead that the walk did not take.
void ListingPrefetch::ReleaseCopy(CopyAheadTask& task)
{
    if (!StatPool::Claim(task))
        return;
    DropPreparedCopy(task.copy);
    task.state.store(StatTask::Idle, std::memory_order_relaxed);
}

// Every copy ahead of the listing, given back: none is written after this.
void ListingPrefetch::DropCopiesAhead()
{
    if (m_pWriter == nullptr)
        return;
    m_pWriter->Forget(m_copyOwner);
    for (std::uint64_t i = m_nNext == 0 ? 0 : m_nNext - 1; i < m_nCopiesHandedOut; ++i)
        ReleaseCopy(At(i).copy);
    m_nCopiesHandedOut = m_nNext;
}

bool ListingPrefetch::TakePreparedCopy(const std::string& source, const std::string& target, PreparedCopy* copy)
{
    if (!IsCurrentInTarget(target) || source != JoinPath(m_strSource, Current().name))
        return false;
    CopyAheadTask& task = Current().copy;
    if (!StatPool::Claim(task))
        return false;
    // The source's status when it was opened: still what the walk's own
    // opening would find, unless a change since may have touched it. A
    // source that could not be opened is judged by its name alone.
    struct stat seen = task.copy.source;
    if (task.copy.sourceFd < 0)
        seen.st_mode = 0;
    const bool bGood = task.outcome == CopyAheadTask::Outcome::Prepared &&
                       WalkState::OfThisThread().changes.CannotHaveChanged(m_sourceId, Current().name, seen, false,
                                                                           task.changes, ChangeCount());
    if (bGood) {
        ++WalkState::OfThisThread().figures.copiesTakenAhead;
        *copy = task.copy;
        task.copy = PreparedCopy{};
    } else {
        DropPreparedCopy(task.copy);
    }
    task.state.store(StatTask::Idle, std::memory_order_relaxed);
    return bGood;
}

const std::string& ListingPrefetch::Advance()
{
    if (m_nNext > 0) {
        ListingSlot& done = Current();
        Release(done.source);
        Release(done.target);
        ReleaseCopy(done.copy);
    }
    const std::uint64_t current = m_nNext++;
    // The walk wrote something for the entry before (a copy, a folder).
    // Where it writes entry after entry (a fresh copy, a folder of changed
    // files), statuses ahead save it little beside its copies, and the
    // workers' calls only compete with them: the names after a run of
    // writes, as many as the run is long (doubling), are left to the walk.
    // Where it writes now and then, the statuses handed out already stay
    // good (WalkChanges.h) and the windows grow back as they are used.
    const std::uint64_t now = ChangeCount();
    if (now != m_nChangesAtLastStep) {
        m_nChangesAtLastStep = now;
        m_window.Outdated();
        m_targetWindow.Outdated();
        m_nHandedOut = std::max(m_nHandedOut, m_nNext + m_window.LeftToTheWalk());
        m_nTargetsHandedOut = std::max(m_nTargetsHandedOut, m_nNext + m_targetWindow.LeftToTheWalk());
    } else if (m_nNext > 1) {
        // An entry without a write: the run is over, whatever comes next.
        m_window.RunEnded();
        m_targetWindow.RunEnded();
    }
    if (m_nTail - m_nNext < kRing / 2)
        ReadNames();
    if (m_bTargetReleased)
        ReopenTarget();
    HandOut();
    return At(current).name;
}

void ListingPrefetch::Release(StatTask& task)
{
    if (!StatPool::Claim(task))
        return;
    task.state.store(StatTask::Idle, std::memory_order_relaxed);
}

bool ListingPrefetch::StillGood(const StatTask& task, const FolderId& folder, const std::string& name) const
{
    return WalkState::OfThisThread().changes.CannotHaveChanged(folder, name, task.st, task.bThroughLink,
                                                                task.changes, ChangeCount());
}

bool ListingPrefetch::Take(StatTask& task, const FolderId& folder, const std::string& name, bool bTarget,
                           struct stat* st)
{
    if (!StatPool::Claim(task))
        return false;
    const bool fresh = StillGood(task, folder, name);
    const bool good = task.error == 0 && fresh;
    if (good)
        *st = task.st;
    task.state.store(StatTask::Idle, std::memory_order_relaxed);
    ReadAheadWindow& window = bTarget ? m_targetWindow : m_window;
    std::uint64_t& handedOut = bTarget ? m_nTargetsHandedOut : m_nHandedOut;
    // A name missing in the target is one the walk is about to write there:
    // where that is every name (a fresh copy), the workers' look-ups only
    // get in the way of the copies, as outdated statuses do.
    const bool bMissingInTarget = bTarget && fresh && task.error == ENOENT;
    if (!fresh || bMissingInTarget) {
        window.Outdated();
        handedOut = m_nNext + window.LeftToTheWalk();
    } else if (good) {
        window.Used();
    }
    return good;
}

bool ListingPrefetch::TakeSourceStatus(struct stat* st)
{
    return Take(Current().source, m_sourceId, Current().name, false, st);
}

bool ListingPrefetch::IsCurrentInTarget(const std::string& path) const
{
    if (m_nNext == 0 || m_strTarget.empty())
        return false;
    const FolderAndName split = SplitAtLastSeparator(path);
    return split.folder == m_strTarget && split.name == At(m_nNext - 1).name;
}

bool ListingPrefetch::TakeTargetStatus(const std::string& path, struct stat* st)
{
    if (!m_bTargetAsked) {
        OpenTargetFrom(path);
        return false;
    }
    const bool bInTarget = IsCurrentInTarget(path);
    if (!m_strTarget.empty()) {
        WalkFigures& figures = WalkState::OfThisThread().figures;
        ++(bInTarget ? figures.targetProbes : figures.strayProbes);
    }
    return bInTarget && Take(Current().target, m_targetId, Current().name, true, st);
}

bool ListingPrefetch::TakeTemporaryNames(const std::string& folder, std::vector<std::string>* names)
{
    const bool bInTarget = IsCurrentInTarget(folder);
    if (!m_strTarget.empty()) {
        WalkFigures& figures = WalkState::OfThisThread().figures;
        ++(bInTarget ? figures.targetSweeps : figures.straySweeps);
    }
    if (!bInTarget)
        return false;
    TargetStatusTask& task = Current().target;
    // Done, but not taken by a probe of its own.
    if (StatPool::Claim(task))
        task.state.store(StatTask::Idle, std::memory_order_relaxed);
    // The folder's names: only a change in that folder matters.
    if (!task.bRead || !StillGood(task, m_targetId, Current().name) ||
        !WalkState::OfThisThread().changes.CannotHaveChanged(IdOf(task.st), "", task.st, task.bThroughLink,
                                                             task.changes, ChangeCount()))
        return false;
    task.bRead = false;
    names->swap(task.temporaryNames);
    return true;
}

// The folder opened for listing (through the table, as the probe would) and
// its status; null when either fails. errno is left as it was: a failure
// here only means that the probes make their own calls.
DIR* ListingPrefetch::OpenFolder(const std::string& folder, struct stat* st)
{
    const int saved = errno;
    DIR* dir = Sys().opendir(folder.c_str());
    if (dir != nullptr && Sys().fstat(Sys().dirfd(dir), st) != 0) {
        Sys().closedir(dir);
        dir = nullptr;
    }
    errno = saved;
    return dir;
}

// path: absolute and resolved, the current name in some folder. That folder
// is opened (through the table, as the probe would) as the target, and the
// statuses of the names after the current one are taken there too.
void ListingPrefetch::OpenTargetFrom(const std::string& path)
{
    if (m_nNext == 0)
        return;
    const FolderAndName split = SplitAtLastSeparator(path);
    if (path.empty() || path.front() != '/' || split.name != Current().name)
        return;
    m_bTargetAsked = true;
    const std::string folder(split.folder);
    struct stat folderStat {};
    DIR* dir = OpenFolder(folder, &folderStat);
    if (dir != nullptr && !AnswersStatusLocallyInWalk(Sys().dirfd(dir), folderStat.st_dev)) {
        Sys().closedir(dir);
        dir = nullptr;
    }
    if (dir == nullptr)
        return; // the probes make their own calls
    m_targetDir = dir;
    m_targetFd = Sys().dirfd(dir);
    m_targetId = IdOf(folderStat);
    m_strTarget = folder;
    WalkState::OfThisThread().HoldTarget(this);
    // The names read already get their target calls too.
    m_nTargetsHandedOut = m_nNext;
    HandOut();
}

// Asked by the walk's state when deeper listings hold their target folders
// (WalkState::HoldTarget). Statuses of the listing's own folder go on being
// taken meanwhile.
void ListingPrefetch::ReleaseTarget()
{
    if (m_targetDir == nullptr)
        return;
    WalkState::OfThisThread().DropTarget(this);
    // What the pool gives back was never started: the walk makes that call,
    // or it is handed out again when the walk comes back. The copies ahead
    // go: each holds two descriptors.
    m_pool.Forget(m_targetOwner);
    DropCopiesAhead();
    Sys().closedir(m_targetDir);
    m_targetDir = nullptr;
    m_targetFd = -1;
    m_bTargetReleased = true;
}

// Back from below: the target folder is opened again, if it is still the
// same folder. Failing that (a descriptor limit reached meanwhile, the
// folder replaced), the probes make their own calls.
void ListingPrefetch::ReopenTarget()
{
    m_bTargetReleased = false;
    struct stat folderStat {};
    DIR* dir = OpenFolder(m_strTarget, &folderStat);
    if (dir != nullptr && IdOf(folderStat) != m_targetId) {
        Sys().closedir(dir);
        dir = nullptr;
    }
    if (dir == nullptr)
        return;
    m_targetDir = dir;
    m_targetFd = Sys().dirfd(dir);
    // The calls the pool gave back are handed out again; those it had made
    // are kept, outdated or not, as they would be without the release (an
    // outdated one is not made again: the window decides when the walk
    // writes so much that results taken ahead are of no use).
    StatPool::Handout batch[ReadAheadWindow::kMaxAhead];
    std::size_t count = 0;
    for (std::uint64_t i = m_nNext; i < m_nTargetsHandedOut && count < ReadAheadWindow::kMaxAhead; ++i) {
        ListingSlot& slot = At(i);
        if (!slot.bDots && slot.target.state.load(std::memory_order_acquire) == StatTask::Idle) {
            PrepareTarget(slot);
            batch[count++] = {&slot.target, &m_targetOwner};
        }
    }
    m_pool.Submit(batch, count);
    WalkState::OfThisThread().HoldTarget(this);
}

} // namespace platform::linux_os
