#pragma once
// Copies made ahead of a walk. A copy is a CopyFileA into a temporary file
// beside the target and a move into place; over a share or a slow disk the
// CopyFileA is most of it, one after the other on the walk's thread. While
// the walk is at a file of a folder, one worker thread makes the copies of
// the next few files of the same listing whose target is missing or differs
// (as the walk will compare them: whole seconds and length), each into a
// temporary file of its own (TemporaryFiles.h: the name says who wrote it,
// so that a killed launcher's file is swept by the next run as any other).
// The walk's own thread, when its copy of exactly that source to exactly
// that target comes, only moves the file into place, in its own order.
//
// The rule that makes this safe: every name appears, changes or fails in
// the target in the walk's order and with the walk's results. So a copy
// made ahead is used only
// - by the call it was made for: the same source path and target path, on
//   the walk's thread, once;
// - if the source's length and last-write time as the copy saw them (the
//   same before and after CopyFileA) are what GetFileAttributesExA says
//   when the walk comes;
// and its move into place is the walk's own (MoveIntoPlace, with its
// retries), so it fails or not as the walk's would. A copy ahead that
// failed is not reported: the walk makes that copy itself, which fails or
// not as it would have. One the walk does not use (it found the target up
// to date after all, the source changed, the walk passed it, the listing
// ended) is deleted, and leaves no name.
//
// The copies ahead are those of one run of files: the entries of the
// listing the walk steps, up to its next subfolder (FileFind.cpp). When
// the walk gets to that subfolder, or opens or closes any listing, none is
// left: the walk takes no listing while a temporary file of ours is in a
// folder, which is what lets those files go uncounted (ChangingCalls.h).
//
// Bounds: at most kMaxPrepared copies are held at once (waiting, being
// made, made, one given up while the worker still makes it included); a
// file longer than kLargestCopiedAhead is copied by the walk itself.
//
// A walk lasts from its first listing's start to its last listing's end on
// one thread. The worker is started when the walk first has a copy for it,
// and stopped and waited for when the walk ends (or at the latest when the
// process ends). A worker that cannot be started leaves every copy to the
// walk; that is no error of the run.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CopyAheadSettings.h"

namespace platform::win32 {

// What one walk's copies ahead did, for tests.
struct CopyAheadFigures {
    bool bCopiesAhead = false;       // the walk copied ahead
    bool bWorkerStartFailed = false; // and could not start its worker
    std::uint64_t nAsked = 0;        // files handed to the worker
    std::uint64_t nPrepared = 0;     // copies it made
    std::uint64_t nTaken = 0;        // of those, moved into place by the walk
    std::uint64_t nChanged = 0;      // refused: the source changed since
    std::uint64_t nFailed = 0;       // its copy failed; left to the walk
    std::uint64_t nUnused = 0;       // made, and not asked for: deleted
    std::uint64_t nUnstarted = 0;    // asked for before the worker started it
};

class CCopyAhead {
public:
    static constexpr std::size_t kMaxPrepared = 4;
    // Files up to this length are copied ahead: a larger one would keep
    // the walk waiting for the worker, and fill the target folder's disk
    // ahead of it, for little gain over its own copy.
    static constexpr std::uint64_t kLargestCopiedAhead = std::uint64_t{1} << 20;

    static CCopyAhead& Instance();
    ~CCopyAhead();
    CCopyAhead(const CCopyAhead&) = delete;
    CCopyAhead& operator=(const CCopyAhead&) = delete;

    // A listing of folder starts on this thread; the first one starts a
    // walk, a later one ends the copies ahead of the listing around it.
    // False when the listing is none of the walk's (another thread's while
    // a walk runs); it is then not closed here either.
    bool ListingOpened(const std::string& folder);
    // A listing ListingOpened counted has ended; the last one ends the walk.
    void ListingClosed(const std::string& folder);
    // The walk has swept folder of what killed copies left (FileSystem.h)
    // right after opening its listing, before its first entry: the target
    // folder of that listing's files.
    void TargetSwept(const std::string& folder);

    // How many entries folder's listing is to keep fetched ahead of the
    // walk: one as always, or kMaxPrepared while copies are made ahead for
    // it.
    std::size_t EntriesAhead(const std::string& folder);
    // Entry number nEntry of folder's listing (counted from 0), fetched
    // ahead of the walk.
    void Expect(const std::string& folder, std::uint64_t nEntry, const WIN32_FIND_DATAA& entry);
    // The walk is at entry number nEntry of folder's listing: those before
    // it have been passed by.
    void Reached(const std::string& folder, std::uint64_t nEntry);

    // The temporary file made ahead for this copy and still good by the
    // rule above; false when the walk is to make the copy itself. Waits for
    // a copy under way.
    bool TakePrepared(const std::string& source, const std::string& target, std::string& temporary);

    // The figures of the last walk that has ended.
    CopyAheadFigures LastWalkFigures();

private:
    enum class CopyState { Queued, Running, Done };
    struct Copy {
        std::uint64_t nEntry = 0;
        std::string strSource;
        std::string strTarget;
        std::int64_t nListedSeconds = 0; // the source as the listing gave it
        std::uint64_t nListedLength = 0;
        CopyState state = CopyState::Queued;
        bool bGivenUp = false;
        // Set by the worker before Done, read by the walk after it.
        bool bPrepared = false;
        std::string strTemporary;
        WIN32_FILE_ATTRIBUTE_DATA seen{}; // the source, as the copy saw it
    };
    using CopyPtr = std::shared_ptr<Copy>;
    // An open listing of the walk, and the target folder of its files once
    // the walk has named it.
    struct Listing {
        std::string strSource;
        std::string strTarget;
        bool bStepped = false;
    };

    CCopyAhead();
    static DWORD WINAPI WorkerMain(void* self);
    void Work();
    // On the worker, without the lock.
    static bool Prepare(Copy& copy, const CopyAheadSettings& settings);
    bool IsInnermost(const std::string& folder) const;
    bool CopiesAheadFor(const std::string& folder) const;
    void GiveUpBefore(std::uint64_t nEntry, std::vector<std::string>& unused);
    void EndRun();
    void Fill();
    std::size_t Held() const;
    bool StartWorker();
    void StopWorker();

    // Guards everything below but the worker's handle, which only the walk's
    // thread touches.
    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_cvWork = CONDITION_VARIABLE_INIT; // a copy queued, or stop
    CONDITION_VARIABLE m_cvDone = CONDITION_VARIABLE_INIT; // a copy done
    HANDLE m_hWorker = nullptr;
    bool m_bStopping = false;

    DWORD m_dwWalkThread = 0;
    bool m_bCopiesAhead = false;
    CopyAheadSettings m_settings;
    // The walk's open listings, outermost first; the copies ahead are the
    // innermost one's.
    std::vector<Listing> m_vecListings;
    // The files named, not handed to the worker yet, in the listing's order.
    std::deque<CopyPtr> m_pending;
    // The copies held, in the listing's order.
    std::deque<CopyPtr> m_held;
    // The copy the worker makes, while it does.
    CopyPtr m_pRunning;
    CopyAheadFigures m_figures;
    CopyAheadFigures m_lastFigures;
};

} // namespace platform::win32
