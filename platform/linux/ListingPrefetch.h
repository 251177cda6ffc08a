#pragma once
// File statuses taken ahead of a walk. In an up-to-date tree the walk is two
// file-status calls per entry (the entry in its listing, the probe of the
// same name in the target folder), each a wait for the kernel, one after the
// other on one thread. A listing with a prefetch reads its names a window
// ahead and hands both calls of each name to a small pool of threads, so
// that the walk finds them made when it gets there; the call in the target
// folder of a name that is a folder there also reads that folder for what
// killed copies left in it, which the walk's sweep then only removes.
//
// The rule that makes this safe: the walk must not see anything it would
// not have seen making the calls itself. So a result taken ahead, a status
// or a folder read, is used only
// - for exactly the call it stands for: the listed name in the listing's own
//   folder; the probe of exactly <target folder>/<name> for the entry the
//   listing has just made current; the sweep of exactly that folder; once;
// - if it succeeded (a failure is made again by the walk's own call, which
//   then fails or not as it would have);
// - if no call that changes the file system has returned since it was made
//   (ChangeCount): the walk's own folder creations and copies, and anything
//   else done through the system-call table, are all seen as the walk's own
//   call would see them.
// Anything else is left to the walk's own call.
//
// The target folder is not given to the listing: it learns it from the first
// probe that follows a Step for the entry's name. The walk always probes the
// name it has just stepped to before it does anything else with it, so this
// costs the walk nothing; a test checks that the probes and the sweeps find
// their results taken ahead (StatPrefetchTest's figures), so that a walk
// that stopped doing so would be seen.
//
// The statuses also tell which names ahead the walk will copy: those copies
// are written ahead too, and taken by the walk's copy under the same rule
// (CopyAhead.h).
//
// The listing belongs to the walk's thread: only the tasks it hands out are
// touched by the workers, and only while they are Queued or Running
// (StatPool.h).
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FolderId.h"
#include "ListingSlot.h"
#include "ReadAheadWindow.h"
#include "StatPool.h"
#include "WalkState.h"

namespace platform::linux_os {

class ListingPrefetch final : public SteppedListing {
public:
    // dir is the listing's open stream, dirFd its descriptor, folderText the
    // folder by its resolved text, firstName the name already read from it
    // and not yet delivered.
    ListingPrefetch(StatPool& pool, DIR* dir, int dirFd, const FolderId& folder, std::string folderText,
                    std::string firstName);
    ~ListingPrefetch();
    ListingPrefetch(const ListingPrefetch&) = delete;
    ListingPrefetch& operator=(const ListingPrefetch&) = delete;

    int DirFd() const { return m_dirFd; }

    // Makes the next name current and returns it; reads further names and
    // hands out further calls as the window moves.
    const std::string& Advance();
    // Whether a name read after the current one is waiting.
    bool HasNext() const { return m_nNext < m_nTail; }
    // The errno of the read that broke the listing off, once every name
    // read before it has been delivered; else 0.
    int ReadError() const { return HasNext() ? 0 : m_nReadError; }

    // The current name's status in the listing's folder, if taken ahead and
    // still good; once.
    bool TakeSourceStatus(struct stat* st);

    // SteppedListing.
    bool TakeTargetStatus(const std::string& path, struct stat* st) override;
    bool TakeTemporaryNames(const std::string& folder, std::vector<std::string>* names) override;
    bool TakePreparedCopy(const std::string& source, const std::string& target, PreparedCopy* copy) override;
    void ReleaseTarget() override;

private:
    static constexpr std::size_t kRing = 256; // names held: current and ahead
    static_assert(ReadAheadWindow::kMaxAhead < kRing && ReadAheadWindow::kMaxLeft <= kRing / 2);
    static_assert(kCopiesLookAhead < kRing / 2);
    static constexpr std::size_t kSpareRings = 8;

    ListingSlot& At(std::uint64_t index) { return m_ring[index % kRing]; }
    const ListingSlot& At(std::uint64_t index) const { return m_ring[index % kRing]; }
    ListingSlot& Current() { return At(m_nNext - 1); }
    void ReadNames();
    void HandOut();
    void PrepareTarget(ListingSlot& slot);
    bool Take(StatTask& task, const FolderId& folder, const std::string& name, bool bTarget, struct stat* st);
    bool StillGood(const StatTask& task, const FolderId& folder, const std::string& name) const;
    static void Release(StatTask& task);
    void HandOutCopies();
    bool WillBeCopied(const ListingSlot& slot) const;
    bool InARunOfCopies() const;
    static void ReleaseCopy(CopyAheadTask& task);
    void DropCopiesAhead();
    static void ReadTemporaryNames(StatTask& task);
    // The target folder: asked for by the first probe, opened again when
    // the walk comes back from below.
    void OpenTargetFrom(const std::string& path);
    static DIR* OpenFolder(const std::string& folder, struct stat* st);
    void ReopenTarget();
    bool IsCurrentInTarget(const std::string& path) const;

    StatPool& m_pool;
    DIR* m_dir;
    int m_dirFd;
    std::unique_ptr<ListingSlot[]> m_ring;
    std::uint64_t m_nNext = 0;      // index of the next name to deliver
    std::uint64_t m_nTail = 0;      // one past the last name read
    std::uint64_t m_nHandedOut = 0;        // statuses handed out for names before this index
    std::uint64_t m_nTargetsHandedOut = 0; // likewise in the target folder
    std::uint64_t m_nCopiesHandedOut = 0;  // names before this one decided for copies ahead
    ReadAheadWindow m_window;
    ReadAheadWindow m_targetWindow;
    FolderId m_sourceId;
    std::uint64_t m_nChangesAtLastStep; // ChangeCount() at the last Advance
    bool m_bAtEnd = false;
    int m_nReadError = 0;

    // The target folder, once a probe has named it: m_bTargetAsked then,
    // whether or not it could be opened; m_strTarget when it could, and was
    // on a local file system.
    bool m_bTargetAsked = false;
    std::string m_strTarget;
    FolderId m_targetId{};
    DIR* m_targetDir = nullptr; // null while released
    int m_targetFd = -1;
    bool m_bTargetReleased = false;

    StatTaskOwner m_owner;       // the statuses in the listing's own folder
    StatTaskOwner m_targetOwner; // those in the target folder, and its reads
    StatTaskOwner m_copyOwner;   // the copies written ahead
    std::string m_strSource;     // the listing's folder, by its resolved text
    StatPool* m_pWriter;         // who writes the copies ahead; null: nobody
};

} // namespace platform::linux_os
