#pragma once
// File statuses taken ahead of a walk. In an up-to-date tree the walk is two
// file-status calls per entry (the entry in its listing, the probe of the
// same name in the target folder), each a wait for the kernel, one after the
// other on one thread. A listing with a prefetch reads its names a window
// ahead and hands both calls of each name to a small pool of threads, so
// that the walk finds them made when it gets there.
//
// The walk must not see anything it would not have seen making the calls
// itself. So a status taken ahead is used only
// - for exactly the call it stands for: the listed name in the listing's own
//   folder, or the probe of exactly <target folder>/<name> for the entry the
//   listing has just made current, once;
// - if it succeeded (a failure is made again by the walk's own call, which
//   then fails or not as it would have);
// - if no call that changes the file system has returned since it was taken
//   (ChangeCount): the walk's own folder creations and copies, and anything
//   else done through the system-call table, are all seen as the walk's own
//   call would see them.
// Anything else is left to the walk's own call.
//
// The target folder is not given to the listing: the finder learns it from
// the first probe that follows a Step for the entry's name (FileFind.cpp).
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FolderId.h"
#include "StatPool.h"

namespace platform::linux_os {

struct StatPrefetchSettings {
    // Worker threads of the pool; 0: no prefetch.
    unsigned nWorkers = 0;
    // Entries one walk lists before its listings take statuses ahead: a small
    // tree is walked by its own calls alone, and the pool is never started.
    std::uint64_t nStartAfter = 0;
};

// Whether the folder open at fd is on a file system that answers status
// calls itself (a local disk), not over a network or through a process in
// user space (FUSE: sshfs and the like), whose cost is per request and per
// folder: parallel status calls made a walk over sshfs slower, so a listing
// or a target there is walked by its own calls, as before. A folder whose
// file system cannot be told counts as remote.
bool AnswersStatusLocally(int fd);

// The same answer asked once per file system (device) within one walk: over
// a share the question itself is a request to the server, and a walk asks it
// for every folder it lists. ForgetFileSystemAnswers starts a new walk.
bool AnswersStatusLocallyOnce(int fd, dev_t device);
void ForgetFileSystemAnswers();

// What the machine gets: see DefaultStatPrefetchSettings in StatPrefetch.cpp.
StatPrefetchSettings CurrentStatPrefetchSettings();

// Other settings for the lifetime of the object (tests, benchmarks); set and
// restored while no walk runs. The pool keeps the number of workers it was
// started with.
class ScopedStatPrefetchSettings {
public:
    explicit ScopedStatPrefetchSettings(const StatPrefetchSettings& settings);
    ~ScopedStatPrefetchSettings();
    ScopedStatPrefetchSettings(const ScopedStatPrefetchSettings&) = delete;
    ScopedStatPrefetchSettings& operator=(const ScopedStatPrefetchSettings&) = delete;

private:
    StatPrefetchSettings m_previous;
};

// The names of one listing read ahead, with their statuses.
class ListingPrefetch {
public:
    // dir is the listing's open stream, dirFd its descriptor, firstName the
    // name already read from it and not yet delivered.
    ListingPrefetch(StatPool& pool, DIR* dir, int dirFd, std::string firstName);
    ~ListingPrefetch();
    ListingPrefetch(const ListingPrefetch&) = delete;
    ListingPrefetch& operator=(const ListingPrefetch&) = delete;

    int DirFd() const { return m_dirFd; }

    // The listing whose Step() was the last on this thread (FileFind.cpp),
    // while it is open and if it takes statuses ahead; null otherwise. The
    // probe and the sweep of its current entry's name in the target folder
    // find their results taken ahead through it.
    static void SetStepped(ListingPrefetch* listing);
    static ListingPrefetch* Stepped();

    // Makes the next name current and returns it; reads further names and
    // hands out further calls as the window moves.
    const std::string& Advance();
    // Whether a name read after the current one is waiting.
    bool HasNext() const { return m_nNext < m_nTail; }
    // The errno of the read that broke the listing off, once every name
    // read before it has been delivered; else 0.
    int ReadError() const { return HasNext() ? 0 : m_nReadError; }

    // The current name's status in the listing's folder, if taken ahead and
    // still good.
    bool TakeSource(struct stat* st);

    // Whether a probe has told the listing its target folder (whose
    // statuses are then taken ahead only on a local file system).
    bool TargetLearnt() const { return m_bTargetTried; }
    // When path (absolute, resolved) is the current name in some folder:
    // opens that folder (through the table, as the probe would) as the
    // target, and takes the statuses of the names after the current one
    // there too.
    void LearnTargetFrom(const std::string& path);
    // Whether path (resolved) is the current name in the learnt target.
    bool IsCurrentInTarget(const std::string& path) const;
    // The current name's status in the target folder, if taken ahead and
    // still good; only once.
    bool TakeTarget(struct stat* st);
    // When the current name is a folder in the target: its temporary names,
    // if it was read ahead and nothing has been changed since; only once.
    // folder: the folder the sweep is about, by its resolved text.
    bool TakeScan(const std::string& folder, std::vector<std::string>* names);

    // The walk goes below the current entry: the target folder's descriptor
    // is closed until the walk steps here again.
    void ReleaseTarget();

private:
    static constexpr std::size_t kRing = 256;       // names held: current and ahead
    static constexpr std::size_t kMaxAhead = 128;   // names whose calls are handed out
    static constexpr std::size_t kMinAhead = 4;     // after a change, grows again
    static constexpr std::size_t kSpareRings = 8;

    struct Slot {
        std::string name;
        bool bDots = false;
        StatTask source;
        StatTask target;
    };

    struct Window {
        std::size_t nAhead;
        std::size_t nStale;
    };
    static Window& LastWindow();
    static std::vector<std::unique_ptr<Slot[]>>& SpareRings();
    Slot& At(std::uint64_t index) { return m_ring[index % kRing]; }
    void ReadNames();
    void HandOut();
    void RetakeTarget();
    bool Take(StatTask& task, struct stat* st);
    static void Release(StatTask& task);

    StatPool& m_pool;
    DIR* m_dir;
    int m_dirFd;
    std::unique_ptr<Slot[]> m_ring;
    std::uint64_t m_nNext = 0;      // index of the next name to deliver
    std::uint64_t m_nTail = 0;      // one past the last name read
    std::uint64_t m_nHandedOut = 0; // calls handed out for names before this index
    std::size_t m_nAhead = kMaxAhead;
    std::size_t m_nFresh = 0;       // statuses used since the window last shrank
    std::size_t m_nStale = 0;       // names left to the walk after the last old status
    bool m_bAtEnd = false;
    int m_nReadError = 0;

    bool m_bTargetTried = false;
    std::string m_strTarget;
    DIR* m_targetDir = nullptr;
    int m_targetFd = -1;
    FolderId m_targetId{};
    bool m_bTargetReleased = false;

    StatTaskOwner m_owner;       // the statuses in the listing's own folder
    StatTaskOwner m_targetOwner; // those in the target folder, and its reads
};

// The temporary names of a target folder (by its resolved text) as the
// workers read them ahead: the folder must be the current entry of the
// listing stepped last on this thread, in the target folder it learnt.
// False: the caller reads the folder itself.
bool TakeFolderScan(const std::string& folder, std::vector<std::string>* names);

} // namespace platform::linux_os
