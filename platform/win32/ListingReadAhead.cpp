#include "ListingReadAhead.h"

#include <string_view>

#include "ChangingCalls.h"
#include "LockGuard.h"
#include "TemporaryFiles.h"
#include "WindowsPath.h"
#include "platform/Path.h"

namespace platform::win32 {

namespace {

// A folder below folder, by their texts as the walk joins them.
bool IsBelow(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '\\';
}

bool IsSubfolder(const WIN32_FIND_DATAA& entry)
{
    const std::string_view name = entry.cFileName;
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && name != "." && name != "..";
}

// Whether a folder lies on a share: named by its server, or on a drive the
// system calls remote (a mapped network drive). A folder whose full path
// cannot be had is taken as local: it is listed as it always was.
bool IsOnShare(const std::string& folder)
{
    if (IsSharePath(folder))
        return true;
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return false;
    if (IsSharePath(full))
        return true;
    const char drive = DriveLetterOf(full);
    if (drive == 0)
        return false;
    const char root[] = {drive, ':', '\\', '\0'};
    return GetDriveTypeA(root) == DRIVE_REMOTE;
}

// The value that marks a read given up or too large to keep; never a
// system error code of a listing (those are below 2^29).
constexpr DWORD kNotKept = 0xE0000001;

} // namespace

CListingReadAhead& CListingReadAhead::Instance()
{
    static CListingReadAhead s_instance;
    return s_instance;
}

CListingReadAhead::CListingReadAhead() = default;

CListingReadAhead::~CListingReadAhead()
{
    // The process ends with a walk under way (it never does in the
    // program): the worker is not left running into the tables' end.
    StopWorker();
}

bool CListingReadAhead::DecidesToReadAhead(const std::string& root) const
{
    switch (m_settings.walks) {
    case ListingReadAheadSettings::Walks::None:
        return false;
    case ListingReadAheadSettings::Walks::All:
        return true;
    case ListingReadAheadSettings::Walks::OnShares:
        break;
    }
    return IsOnShare(root);
}

bool CListingReadAhead::ListingOpened(const std::string& folder)
{
    const DWORD thread = GetCurrentThreadId();
    CLockGuard guard(m_lock);
    if (m_nOpenListings > 0) {
        if (thread != m_dwWalkThread)
            return false;
        ++m_nOpenListings;
        m_vecLevels.push_back({folder, {}});
        return true;
    }
    m_dwWalkThread = thread;
    m_nOpenListings = 1;
    m_vecLevels.push_back({folder, {}});
    m_settings = CurrentListingReadAheadSettings();
    m_figures = {};
    m_bReadAhead = DecidesToReadAhead(folder);
    m_figures.bReadAhead = m_bReadAhead;
    return true;
}

void CListingReadAhead::ListingClosed(const std::string& folder)
{
    {
        CLockGuard guard(m_lock);
        // Listings end innermost first; the walk goes depth first, so once
        // a folder's listing is over it lists nothing below it any more.
        std::size_t level = m_vecLevels.size();
        while (level > 0 && m_vecLevels[level - 1].strFolder != folder)
            --level;
        if (level > 0) {
            for (std::size_t inner = m_vecLevels.size(); inner >= level; --inner)
                GiveUpLevel(inner - 1);
            m_vecLevels.resize(level - 1);
        }
        for (std::size_t i = 0; i < m_vecSlots.size();) {
            if (IsBelow(m_vecSlots[i]->strFolder, folder))
                GiveUp(i, i + 1);
            else
                ++i;
        }
        if (--m_nOpenListings > 0) {
            Fill();
            return;
        }
    }
    StopWorker();
    CLockGuard guard(m_lock);
    m_vecLevels.clear();
    m_lastFigures = m_figures;
    m_bReadAhead = false;
    m_dwWalkThread = 0;
}

void CListingReadAhead::GiveUp(std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        m_vecSlots[i]->bGivenUp.store(true, std::memory_order_relaxed);
        ++m_figures.nGivenUp;
    }
    m_vecSlots.erase(m_vecSlots.begin() + static_cast<std::ptrdiff_t>(from),
                     m_vecSlots.begin() + static_cast<std::ptrdiff_t>(to));
}

void CListingReadAhead::GiveUpLevel(std::size_t level)
{
    for (std::size_t i = 0; i < m_vecSlots.size();) {
        if (m_vecSlots[i]->nLevel == level)
            GiveUp(i, i + 1);
        else
            ++i;
    }
}

std::size_t CListingReadAhead::Held() const
{
    const bool bReadingGivenUp = m_pReading && m_pReading->bGivenUp.load(std::memory_order_relaxed);
    return m_vecSlots.size() + (bReadingGivenUp ? 1 : 0);
}

void CListingReadAhead::Expect(const std::string& listed, const WIN32_FIND_DATAA& entry)
{
    if (!IsSubfolder(entry))
        return;
    CLockGuard guard(m_lock);
    if (!m_bReadAhead || GetCurrentThreadId() != m_dwWalkThread || m_vecLevels.empty() ||
        m_vecLevels.back().strFolder != listed)
        return;
    m_vecLevels.back().pending.push_back(JoinPath(listed, entry.cFileName));
    Fill();
}

// Under the lock. Holds the nearest folders the walk will list: the
// innermost listing's subfolders first, then those of the listing around it.
void CListingReadAhead::Fill()
{
    bool bQueued = false;
    for (;;) {
        std::size_t level = m_vecLevels.size();
        while (level > 0 && m_vecLevels[level - 1].pending.empty())
            --level;
        if (level == 0)
            break;
        Level& from = m_vecLevels[level - 1];
        // After what is held below that listing's folder (nearer), before
        // what is held of the listings around it (farther).
        std::size_t at = 0;
        for (std::size_t i = 0; i < m_vecSlots.size(); ++i)
            if (IsBelow(m_vecSlots[i]->strFolder, from.strFolder))
                at = i + 1;
        if (Held() >= kMaxFolders) {
            // Only a farther folder that the worker has not started makes
            // room; it goes back to wait among its listing's subfolders.
            // What has been read is kept until the walk passes it.
            if (m_vecSlots.empty() || m_vecSlots.size() - 1 < at || m_vecSlots.back()->state != SlotState::Queued)
                break;
            const SlotPtr farther = m_vecSlots.back();
            m_vecSlots.pop_back();
            m_vecLevels[farther->nLevel].pending.push_front(farther->strFolder);
            continue;
        }
        if (!StartWorker())
            return;
        auto slot = std::make_shared<Slot>();
        slot->strFolder = std::move(from.pending.front());
        from.pending.pop_front();
        slot->nLevel = level - 1;
        // The worker calls through the table the walk has in force now.
        slot->pCalls = &Find();
        m_vecSlots.insert(m_vecSlots.begin() + static_cast<std::ptrdiff_t>(at), std::move(slot));
        ++m_figures.nAsked;
        bQueued = true;
    }
    if (bQueued)
        WakeConditionVariable(&m_cvWork);
}

bool CListingReadAhead::Take(const std::string& folder, std::vector<WIN32_FIND_DATAA>& entries)
{
    CLockGuard guard(m_lock);
    if (!m_bReadAhead || GetCurrentThreadId() != m_dwWalkThread || m_vecLevels.size() < 2)
        return false;
    std::size_t at = 0;
    while (at < m_vecSlots.size() && m_vecSlots[at]->strFolder != folder)
        ++at;
    if (at == m_vecSlots.size()) {
        // Not held: the walk lists it itself, and what its listing named
        // before it the walk has passed by (a folder it does not descend
        // into), whether held or not.
        const std::size_t parent = m_vecLevels.size() - 2;
        std::deque<std::string>& pending = m_vecLevels[parent].pending;
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (*it == folder) {
                pending.erase(pending.begin(), it + 1);
                GiveUpLevel(parent);
                break;
            }
        }
        Fill();
        return false;
    }
    // What is held before it, the walk has passed by.
    GiveUp(0, at);
    const SlotPtr slot = m_vecSlots.front();
    m_vecSlots.erase(m_vecSlots.begin());
    if (slot->state == SlotState::Queued) {
        // Listing it here costs the walk no more than it would have.
        slot->bGivenUp.store(true, std::memory_order_relaxed);
        ++m_figures.nUnread;
        Fill();
        return false;
    }
    Fill();
    // The worker makes exactly the calls the walk would make now.
    while (slot->state != SlotState::Done)
        SleepConditionVariableSRW(&m_cvDone, &m_lock, INFINITE, 0);
    if (slot->dwEnd != ERROR_NO_MORE_FILES) {
        ++m_figures.nFailed;
        return false;
    }
    if (slot->nChanges != ChangeCount() || slot->bShowsOwnTemporary || slot->pCalls != &Find()) {
        ++m_figures.nChanged;
        return false;
    }
    entries = std::move(slot->entries);
    ++m_figures.nTaken;
    return true;
}

ListingReadAheadFigures CListingReadAhead::LastWalkFigures()
{
    CLockGuard guard(m_lock);
    return m_lastFigures;
}

// Under the lock.
bool CListingReadAhead::StartWorker()
{
    if (m_hWorker)
        return true;
    if (m_figures.bWorkerStartFailed)
        return false;
    if (!m_settings.bWorkerStartFails)
        m_hWorker = CreateThread(nullptr, 64 * 1024, WorkerMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!m_hWorker) {
        // The walk lists every folder itself from here on, as a walk
        // that does not read ahead.
        m_figures.bWorkerStartFailed = true;
        m_bReadAhead = false;
        for (Level& level : m_vecLevels)
            level.pending.clear();
        return false;
    }
    return true;
}

// On the walk's thread, without the lock.
void CListingReadAhead::StopWorker()
{
    {
        CLockGuard guard(m_lock);
        GiveUp(0, m_vecSlots.size());
        if (!m_hWorker)
            return;
        m_bStopping = true;
        WakeConditionVariable(&m_cvWork);
    }
    // A read under way stops at its next entry; a request the server is
    // slow to answer is cancelled where the system can, else waited for as
    // the walk would have waited for its own.
    CancelSynchronousIo(m_hWorker);
    WaitForSingleObject(m_hWorker, INFINITE);
    CloseHandle(m_hWorker);
    CLockGuard guard(m_lock);
    m_hWorker = nullptr;
    m_bStopping = false;
}

DWORD WINAPI CListingReadAhead::WorkerMain(void* self)
{
    static_cast<CListingReadAhead*>(self)->Work();
    return 0;
}

void CListingReadAhead::Work()
{
    CLockGuard guard(m_lock);
    for (;;) {
        SlotPtr next;
        while (!m_bStopping) {
            for (const SlotPtr& slot : m_vecSlots) {
                if (slot->state == SlotState::Queued) {
                    next = slot;
                    break;
                }
            }
            if (next)
                break;
            SleepConditionVariableSRW(&m_cvWork, &m_lock, INFINITE, 0);
        }
        if (m_bStopping)
            return;
        next->state = SlotState::Running;
        m_pReading = next;
        ReleaseSRWLockExclusive(&m_lock);
        Read(*next);
        AcquireSRWLockExclusive(&m_lock);
        next->state = SlotState::Done;
        m_pReading.reset();
        WakeAllConditionVariable(&m_cvDone);
    }
}

// The whole listing, as the finder would make it: the same pattern and
// calls, to its end.
void CListingReadAhead::Read(Slot& slot)
{
    const FindCalls& calls = *slot.pCalls;
    slot.nChanges = ChangeCount();
    const std::string pattern = slot.strFolder + "\\*.*";
    WIN32_FIND_DATAA data{};
    const HANDLE hFind = FindStart(calls, pattern.c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        slot.dwEnd = GetLastError();
        return;
    }
    for (;;) {
        if (slot.entries.size() == kMaxEntries || slot.bGivenUp.load(std::memory_order_relaxed)) {
            slot.dwEnd = kNotKept;
            break;
        }
        slot.entries.push_back(data);
        // A copy of ours under way there, whose file is not counted as a
        // change (ChangingCalls.h) and is gone when the walk gets there.
        if (IsOwnTemporaryName(data.cFileName))
            slot.bShowsOwnTemporary = true;
        if (!calls.findNextFile(hFind, &data)) {
            slot.dwEnd = GetLastError();
            break;
        }
    }
    calls.findClose(hFind);
    if (slot.dwEnd != ERROR_NO_MORE_FILES)
        slot.entries.clear();
}

} // namespace platform::win32
