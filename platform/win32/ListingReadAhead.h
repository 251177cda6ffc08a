#pragma once
// Listings read ahead of a walk over a share. Over a share every listing is
// a wait for the server, several requests each, one listing after the other
// on the walk's thread. While the walk lists a folder and mirrors its files,
// one worker thread lists the folders the walk will list next (the
// subfolders of the folder being listed, in its order, before those of the
// folders around it, as the walk goes depth first), each to its end, and
// keeps their entries until the walk gets there.
//
// The rule that makes this safe: the walk must not see anything it would
// not have seen listing the folder itself. So a listing read ahead is used
// only
// - for exactly the folder it was read for, by the same path text, once;
// - if it was read to its end (a listing that failed, broke off, or was too
//   large to keep is made again by the walk itself, which then fails, breaks
//   off or succeeds as it would have);
// - if no call that changes the file system has returned since it was
//   started (ChangingCalls.h): a folder the walk's own copies or creations
//   may have changed (a source inside its target) is listed again;
// - if it shows no temporary file of this process's own: a copy was under
//   way in that folder while it was read, which counts as no change;
// - with the find functions' table the walk has in force.
// Anything else is listed by the walk itself. Every event of the walk (its
// texts, errors, copies, folders made, the message box of a listing that
// breaks off) therefore comes from the walk's own thread in the order the
// walk that lists every folder itself gives them. A change that someone else
// makes on the share between the read and the walk's arrival is seen as by
// a walk that listed the folder a moment earlier.
//
// Bounds: at most kMaxFolders folders are held at once (waiting, being read
// or read, a folder given up while the worker still reads it included), each
// with at most kMaxEntries entries; a larger folder is listed by the walk.
//
// A walk lasts from its first listing's start to its last listing's end on
// one thread (FileFind tells both); whether it reads ahead is decided once,
// from its first folder. The worker is started when the walk first needs it,
// and stopped and waited for when the walk ends (or at the latest when the
// process ends): it is never left running past the walk, nor past the table
// it calls through. A worker that cannot be started leaves the walk to list
// every folder itself; that is no error of the run.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FindCalls.h"
#include "ListingReadAheadSettings.h"

namespace platform::win32 {

// What one walk's read-ahead did, for tests.
struct ListingReadAheadFigures {
    bool bReadAhead = false;         // the walk read ahead
    bool bWorkerStartFailed = false; // and could not start its worker
    std::uint64_t nAsked = 0;        // folders handed to the worker
    std::uint64_t nTaken = 0;        // listings the walk took from it
    std::uint64_t nChanged = 0;      // refused: a change since the read started,
                                     // or a copy of ours under way in it
    std::uint64_t nFailed = 0;       // refused: failed, broke off, too large
    std::uint64_t nUnread = 0;       // wanted before the worker had started them
    std::uint64_t nGivenUp = 0;      // not wanted, or pushed out by a nearer one
};

class CListingReadAhead {
public:
    static constexpr std::size_t kMaxFolders = 4;
    static constexpr std::size_t kMaxEntries = 8192;

    static CListingReadAhead& Instance();
    ~CListingReadAhead();
    CListingReadAhead(const CListingReadAhead&) = delete;
    CListingReadAhead& operator=(const CListingReadAhead&) = delete;

    // A listing of folder starts on this thread; the first one starts a
    // walk. False when the listing is none of the walk's (another thread's
    // while a walk runs); it is then not closed here either.
    bool ListingOpened(const std::string& folder);
    // A listing ListingOpened counted has ended: what was read ahead below
    // its folder is given up; the last one ends the walk.
    void ListingClosed(const std::string& folder);

    // The entries of folder, read ahead and still good by the rule above;
    // false when the walk is to list it itself. Waits for a read under way.
    bool Take(const std::string& folder, std::vector<WIN32_FIND_DATAA>& entries);
    // A subfolder of the folder the walk lists now, which the walk will list
    // after the subfolders of that folder already named.
    void Expect(const std::string& listed, const WIN32_FIND_DATAA& entry);

    // The figures of the last walk that has ended.
    ListingReadAheadFigures LastWalkFigures();

private:
    enum class SlotState { Queued, Running, Done };
    struct Slot {
        std::string strFolder;
        std::size_t nLevel = 0; // the open listing it is a subfolder of
        const FindCalls* pCalls = nullptr;
        SlotState state = SlotState::Queued;
        std::atomic<bool> bGivenUp{false};
        // Set by the worker before Done, read by the walk after it.
        std::vector<WIN32_FIND_DATAA> entries;
        DWORD dwEnd = 0; // ERROR_NO_MORE_FILES: read to its end
        std::uint64_t nChanges = 0;
        bool bShowsOwnTemporary = false;
    };
    using SlotPtr = std::shared_ptr<Slot>;
    // An open listing of the walk, with the subfolders it has named that
    // are not held yet, in its order.
    struct Level {
        std::string strFolder;
        std::deque<std::string> pending;
    };

    CListingReadAhead();
    static DWORD WINAPI WorkerMain(void* self);
    void Work();
    static void Read(Slot& slot);
    bool DecidesToReadAhead(const std::string& root) const;
    bool StartWorker();
    void StopWorker();
    void GiveUp(std::size_t from, std::size_t to);
    void GiveUpLevel(std::size_t level);
    void Fill();
    std::size_t Held() const;

    // Guards everything below but the worker's handle, which only the walk's
    // thread touches.
    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_cvWork = CONDITION_VARIABLE_INIT; // a slot queued, or stop
    CONDITION_VARIABLE m_cvDone = CONDITION_VARIABLE_INIT; // a read done
    HANDLE m_hWorker = nullptr;
    bool m_bStopping = false;

    DWORD m_dwWalkThread = 0;
    int m_nOpenListings = 0;
    bool m_bReadAhead = false;
    ListingReadAheadSettings m_settings;
    // The walk's open listings, outermost first.
    std::vector<Level> m_vecLevels;
    // The listings held for the walk, in the order it will want them.
    std::vector<SlotPtr> m_vecSlots;
    // The slot the worker reads, while it does.
    SlotPtr m_pReading;
    ListingReadAheadFigures m_figures;
    ListingReadAheadFigures m_lastFigures;
};

} // namespace platform::win32
