#include "CopyAhead.h"

#include <algorithm>

#include "FileVersions.h"
#include "FindCalls.h"
#include "LockGuard.h"
#include "TemporaryFiles.h"
#include "WindowsPath.h"
#include "platform/Path.h"

namespace platform::win32 {

namespace {

std::uint64_t LengthOf(const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return Length(data.nFileSizeHigh, data.nFileSizeLow);
}

// Whether the walk's probe of the target will find it up to date, or a
// folder there, which no copy replaces: either way the walk has no copy
// for the worker to make. The probe is the walk's own call, made through
// the system's functions rather than the find functions' table, whose
// faults a test means for the walk's calls.
bool WalkMakesNoCopy(const std::string& target, std::int64_t sourceSeconds, std::uint64_t sourceLength)
{
    WIN32_FIND_DATAA there{};
    const HANDLE h = FindStart(DefaultFindCalls(), target.c_str(), &there);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DefaultFindCalls().findClose(h);
    if ((there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return true;
    return WholeSeconds(there.ftLastWriteTime) == sourceSeconds &&
           Length(there.nFileSizeHigh, there.nFileSizeLow) == sourceLength;
}

} // namespace

CCopyAhead& CCopyAhead::Instance()
{
    static CCopyAhead s_instance;
    return s_instance;
}

CCopyAhead::CCopyAhead() = default;

CCopyAhead::~CCopyAhead()
{
    // The process ends with a walk under way (it never does in the
    // program): the worker is not left running into the statics' end.
    StopWorker();
}

bool CCopyAhead::IsInnermost(const std::string& folder) const
{
    return GetCurrentThreadId() == m_dwWalkThread && !m_vecListings.empty() &&
           m_vecListings.back().strSource == folder;
}

bool CCopyAhead::CopiesAheadFor(const std::string& folder) const
{
    return m_bCopiesAhead && IsInnermost(folder) && !m_vecListings.back().strTarget.empty();
}

bool CCopyAhead::ListingOpened(const std::string& folder)
{
    const DWORD thread = GetCurrentThreadId();
    {
        CLockGuard guard(m_lock);
        if (m_vecListings.empty()) {
            m_dwWalkThread = thread;
            m_settings = CurrentCopyAheadSettings();
            m_figures = {};
            m_bCopiesAhead = m_settings.bCopiesAhead;
            m_figures.bCopiesAhead = m_bCopiesAhead;
            m_vecListings.push_back({folder, {}, false});
            return true;
        }
        if (thread != m_dwWalkThread)
            return false;
    }
    EndRun();
    CLockGuard guard(m_lock);
    m_vecListings.push_back({folder, {}, false});
    return true;
}

void CCopyAhead::ListingClosed(const std::string& folder)
{
    EndRun();
    {
        CLockGuard guard(m_lock);
        // Listings end innermost first.
        std::size_t level = m_vecListings.size();
        while (level > 0 && m_vecListings[level - 1].strSource != folder)
            --level;
        if (level > 0)
            m_vecListings.resize(level - 1);
        if (!m_vecListings.empty())
            return;
    }
    StopWorker();
    CLockGuard guard(m_lock);
    m_vecListings.clear();
    m_lastFigures = m_figures;
    m_bCopiesAhead = false;
    m_dwWalkThread = 0;
}

void CCopyAhead::TargetSwept(const std::string& folder)
{
    CLockGuard guard(m_lock);
    if (!m_bCopiesAhead || GetCurrentThreadId() != m_dwWalkThread || m_vecListings.empty())
        return;
    Listing& listing = m_vecListings.back();
    // A folder copied into itself has no copy to make.
    if (listing.bStepped || !listing.strTarget.empty() || folder == listing.strSource)
        return;
    listing.strTarget = folder;
}

std::size_t CCopyAhead::EntriesAhead(const std::string& folder)
{
    CLockGuard guard(m_lock);
    return CopiesAheadFor(folder) ? kMaxPrepared : 1;
}

void CCopyAhead::Expect(const std::string& folder, std::uint64_t nEntry, const WIN32_FIND_DATAA& entry)
{
    const std::uint64_t length = Length(entry.nFileSizeHigh, entry.nFileSizeLow);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || length > kLargestCopiedAhead)
        return;
    CLockGuard guard(m_lock);
    if (!CopiesAheadFor(folder))
        return;
    auto copy = std::make_shared<Copy>();
    copy->nEntry = nEntry;
    // The paths exactly as the walk joins them for its copy.
    copy->strSource = JoinPath(folder, entry.cFileName);
    copy->strTarget = JoinPath(m_vecListings.back().strTarget, entry.cFileName);
    copy->nListedSeconds = WholeSeconds(entry.ftLastWriteTime);
    copy->nListedLength = length;
    m_pending.push_back(std::move(copy));
    Fill();
}

void CCopyAhead::Reached(const std::string& folder, std::uint64_t nEntry)
{
    std::vector<std::string> unused;
    {
        CLockGuard guard(m_lock);
        if (!IsInnermost(folder))
            return;
        m_vecListings.back().bStepped = true;
        GiveUpBefore(nEntry, unused);
        Fill();
    }
    for (const std::string& path : unused)
        RemoveTemporaryFile(path);
}

// Under the lock. The copies of the entries before nEntry, which the walk
// has passed by: what is made goes to unused, for the caller to delete
// without the lock; what is being made, the worker deletes when done.
void CCopyAhead::GiveUpBefore(std::uint64_t nEntry, std::vector<std::string>& unused)
{
    while (!m_pending.empty() && m_pending.front()->nEntry < nEntry)
        m_pending.pop_front();
    while (!m_held.empty() && m_held.front()->nEntry < nEntry) {
        const CopyPtr copy = m_held.front();
        m_held.pop_front();
        copy->bGivenUp = true;
        if (copy->state == CopyState::Done && copy->bPrepared) {
            copy->bPrepared = false;
            unused.push_back(copy->strTemporary);
            ++m_figures.nUnused;
        }
    }
}

// Every copy ahead of the innermost listing is given up, and gone when this
// returns: the walk is about to open or close a listing.
void CCopyAhead::EndRun()
{
    std::vector<std::string> unused;
    {
        CLockGuard guard(m_lock);
        GiveUpBefore(UINT64_MAX, unused);
        while (m_pRunning)
            SleepConditionVariableSRW(&m_cvDone, &m_lock, INFINITE, 0);
    }
    for (const std::string& path : unused)
        RemoveTemporaryFile(path);
}

// Under the lock.
std::size_t CCopyAhead::Held() const
{
    const bool bRunningGivenUp = m_pRunning && m_pRunning->bGivenUp;
    return m_held.size() + (bRunningGivenUp ? 1 : 0);
}

// Under the lock: hands the next files named to the worker, as far as the
// bound allows.
void CCopyAhead::Fill()
{
    if (m_pending.empty() || Held() >= kMaxPrepared || !StartWorker())
        return;
    while (!m_pending.empty() && Held() < kMaxPrepared) {
        m_held.push_back(std::move(m_pending.front()));
        m_pending.pop_front();
        ++m_figures.nAsked;
    }
    WakeConditionVariable(&m_cvWork);
}

bool CCopyAhead::TakePrepared(const std::string& source, const std::string& target, std::string& temporary)
{
    CopyPtr copy;
    std::vector<std::string> unused;
    {
        CLockGuard guard(m_lock);
        if (!m_bCopiesAhead || GetCurrentThreadId() != m_dwWalkThread)
            return false;
        const auto isThisCopy = [&](const CopyPtr& c) { return c->strSource == source && c->strTarget == target; };
        const auto held = std::find_if(m_held.begin(), m_held.end(), isThisCopy);
        const auto pending = std::find_if(m_pending.begin(), m_pending.end(), isThisCopy);
        if (held == m_held.end() && pending == m_pending.end())
            return false;
        // What is named before it, the walk has passed by.
        GiveUpBefore(held != m_held.end() ? (*held)->nEntry : (*pending)->nEntry, unused);
        if (!m_held.empty() && isThisCopy(m_held.front())) {
            copy = m_held.front();
            m_held.pop_front();
        } else {
            m_pending.pop_front();
        }
        if (!copy || copy->state == CopyState::Queued) {
            // Not started: made by the walk, it costs no more than it would
            // have.
            if (copy)
                copy->bGivenUp = true;
            copy.reset();
            ++m_figures.nUnstarted;
        } else {
            // The worker makes the very copy the walk would make now.
            while (copy->state != CopyState::Done)
                SleepConditionVariableSRW(&m_cvDone, &m_lock, INFINITE, 0);
        }
        Fill();
    }
    for (const std::string& path : unused)
        RemoveTemporaryFile(path);
    if (!copy || !copy->bPrepared)
        return false;
    WIN32_FILE_ATTRIBUTE_DATA now{};
    if (!GetFileAttributesExA(source.c_str(), GetFileExInfoStandard, &now) || !IsSameVersion(now, copy->seen)) {
        // Written since (or gone): the walk copies what is there now.
        RemoveTemporaryFile(copy->strTemporary);
        CLockGuard guard(m_lock);
        ++m_figures.nChanged;
        return false;
    }
    temporary = copy->strTemporary;
    CLockGuard guard(m_lock);
    ++m_figures.nTaken;
    return true;
}

CopyAheadFigures CCopyAhead::LastWalkFigures()
{
    CLockGuard guard(m_lock);
    return m_lastFigures;
}

// Under the lock.
bool CCopyAhead::StartWorker()
{
    if (m_hWorker)
        return true;
    if (m_figures.bWorkerStartFailed)
        return false;
    if (!m_settings.bWorkerStartFails)
        m_hWorker = CreateThread(nullptr, 256 * 1024, WorkerMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!m_hWorker) {
        // The walk makes every copy itself from here on, as a walk that
        // does not copy ahead.
        m_figures.bWorkerStartFailed = true;
        m_bCopiesAhead = false;
        m_pending.clear();
        return false;
    }
    return true;
}

// On the walk's thread, without the lock, with no copy under way (EndRun).
void CCopyAhead::StopWorker()
{
    {
        CLockGuard guard(m_lock);
        if (!m_hWorker)
            return;
        m_bStopping = true;
        WakeConditionVariable(&m_cvWork);
    }
    WaitForSingleObject(m_hWorker, INFINITE);
    CloseHandle(m_hWorker);
    CLockGuard guard(m_lock);
    m_hWorker = nullptr;
    m_bStopping = false;
}

DWORD WINAPI CCopyAhead::WorkerMain(void* self)
{
    static_cast<CCopyAhead*>(self)->Work();
    return 0;
}

void CCopyAhead::Work()
{
    CLockGuard guard(m_lock);
    for (;;) {
        CopyPtr next;
        while (!m_bStopping) {
            for (const CopyPtr& copy : m_held) {
                if (copy->state == CopyState::Queued) {
                    next = copy;
                    break;
                }
            }
            if (next)
                break;
            SleepConditionVariableSRW(&m_cvWork, &m_lock, INFINITE, 0);
        }
        if (m_bStopping)
            return;
        next->state = CopyState::Running;
        m_pRunning = next;
        const CopyAheadSettings settings = m_settings;
        ReleaseSRWLockExclusive(&m_lock);
        const bool bFailed = !Prepare(*next, settings);
        AcquireSRWLockExclusive(&m_lock);
        if (bFailed)
            ++m_figures.nFailed;
        if (next->bPrepared) {
            ++m_figures.nPrepared;
            if (next->bGivenUp) {
                ReleaseSRWLockExclusive(&m_lock);
                RemoveTemporaryFile(next->strTemporary);
                AcquireSRWLockExclusive(&m_lock);
                next->bPrepared = false;
                ++m_figures.nUnused;
            }
        }
        next->state = CopyState::Done;
        m_pRunning.reset();
        WakeAllConditionVariable(&m_cvDone);
    }
}

// The copy the walk would make, made now; false when something failed on
// the way. Nothing of a failure is reported: the walk, finding no copy made
// for it, makes the copy itself, and fails or not as it would have.
bool CCopyAhead::Prepare(Copy& copy, const CopyAheadSettings& settings)
{
    if (WalkMakesNoCopy(copy.strTarget, copy.nListedSeconds, copy.nListedLength))
        return true;
    WIN32_FILE_ATTRIBUTE_DATA before{};
    if (!GetFileAttributesExA(copy.strSource.c_str(), GetFileExInfoStandard, &before))
        return false;
    // Grown past the bound since it was listed: the walk's own.
    if (LengthOf(before) > kLargestCopiedAhead)
        return true;
    std::string temporary;
    if (!CreateTemporaryFileBeside(FolderOf(copy.strTarget), temporary))
        return false;
    if (!CopyIntoTemporaryFile(copy.strSource, temporary)) {
        RemoveTemporaryFile(temporary);
        return false;
    }
    // The same version before and after: the copy is of that version.
    WIN32_FILE_ATTRIBUTE_DATA after{};
    if (!GetFileAttributesExA(copy.strSource.c_str(), GetFileExInfoStandard, &after) || !IsSameVersion(before, after)) {
        RemoveTemporaryFile(temporary);
        return false;
    }
    copy.strTemporary = std::move(temporary);
    copy.seen = after;
    copy.bPrepared = true;
    if (settings.pfnPrepared)
        settings.pfnPrepared(copy.strSource, copy.strTarget);
    return true;
}

} // namespace platform::win32
