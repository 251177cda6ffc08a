#pragma once
// Everything the file layer remembers for the length of one walk, in one
// place. A walk keeps its outer listings open while it lists a subfolder, so
// on its thread it lasts from the opening of the first open listing to the
// closing of the last (FileFind tells the state both). All of it is
// forgotten when the walk ends, and so is clean when the next one starts.
// It belongs to the walk's thread: the pool's workers never touch it.
//
// Not kept here, because it is not the walk's: the probe's two open folders
// (ProbeFolderCache.h), which live while any finder of the thread does, and
// the process's pool of workers (StatPool.h).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FolderId.h"
#include "FolderRead.h"
#include "ListingSlot.h"
#include "ReadAheadWindow.h"
#include "WalkChanges.h"

namespace platform::linux_os {

// The listing the walk stepped last, when it takes statuses ahead
// (ListingPrefetch), as the rest of the layer asks it about its current
// entry's name in the target folder.
class SteppedListing {
public:
    // The status of path, when it is exactly the current entry's name in the
    // target folder and was taken ahead and is still good; once. The first
    // probe after a step tells the listing its target folder.
    virtual bool TakeTargetStatus(const std::string& path, struct stat* st) = 0;
    // The temporary names of that folder (by its resolved text), when it was
    // read ahead and nothing has changed since; once.
    virtual bool TakeTemporaryNames(const std::string& folder, std::vector<std::string>* names) = 0;
    // The copy of source (by its resolved text) to target written ahead
    // (CopyAhead.h), when it is exactly the current entry's, in its listing's
    // folder and the target folder, and the source cannot have changed
    // since; once. What it holds is the caller's then.
    virtual bool TakePreparedCopy(const std::string& source, const std::string& target, PreparedCopy* copy) = 0;
    // Closes the target folder until the walk steps in this listing again,
    // and with it the copies written ahead there.
    virtual void ReleaseTarget() = 0;

protected:
    ~SteppedListing() = default;
};

// How the walk's probes and sweeps met what its listings prepared for them
// (ListingPrefetch.h): each one, once a listing knows its target folder, is
// of the current entry's name there, or stray. Counted whatever the workers
// managed to do, so that a test can tell a walk whose calls come in the order
// the prefetch relies on.
struct WalkFigures {
    std::uint64_t targetProbes = 0;
    std::uint64_t strayProbes = 0;
    std::uint64_t targetSweeps = 0;
    std::uint64_t straySweeps = 0;
    // Copies the walk took written ahead (CopyAhead.h).
    std::uint64_t copiesTakenAhead = 0;
};

struct WalkState {
    // This thread's.
    static WalkState& OfThisThread();

    // A listing opened or closed on this thread: the first opened starts a
    // walk, the last closed ends it.
    void ListingOpened();
    void ListingClosed();
    bool InWalk() const { return nOpenListings > 0; }

    // The walk that makes every call itself holds one descriptor per open
    // level, its listing; a listing that takes statuses ahead also holds
    // its target folder open. So that a tree as deep as the descriptors
    // allow the one walk is walked by the other too, only the innermost
    // few listings hold theirs: a listing that opens its target folder
    // makes the outermost holder beyond that number release its own, which
    // it opens again when the walk comes back up to it.
    static constexpr std::size_t kMaxTargetHolders = 4;
    void HoldTarget(SteppedListing* listing);
    void DropTarget(SteppedListing* listing);
    // Closes every descriptor the walk holds beyond those of the walk that
    // makes every call itself (the target folders held, the folders read
    // ahead), for a call that failed for want of descriptors and is tried
    // once more; false when there was none.
    bool GiveBackDescriptors();

    int nOpenListings = 0;
    // Entries stepped so far: the listings take statuses ahead once the walk
    // is large enough (StatPrefetchSettings.h).
    std::uint64_t nEntries = 0;
    // The folders open for listing, outermost first (ListingCycleGuard.h).
    std::vector<FolderId> openFolders;
    // File systems asked whether they answer status calls locally
    // (FileSystemKind.h).
    std::vector<std::pair<dev_t, bool>> fileSystems;
    // The listing stepped last, while it is open and takes statuses ahead.
    SteppedListing* pStepped = nullptr;
    // The listings holding their target folders open, outermost first.
    std::vector<SteppedListing*> targetHolders;
    // The read-ahead windows the last listing left (ReadAheadWindow.h), for
    // the statuses in the listed folders and those in the target folders.
    ReadAheadWindow window;
    ReadAheadWindow targetWindow;
    // Rings of closed listings, for the next ones: a walk opens one listing
    // per folder.
    std::vector<std::unique_ptr<ListingSlot[]>> spareRings;
    // Folders of a share read ahead for the walk, or being read
    // (ListingReadAhead.h); each is dropped by the listing that asked for it
    // when it closes, so none outlives the walk.
    std::vector<std::unique_ptr<FolderReadTask>> folderReads;
    // How many may be under way or held at once, up to kMaxFolderReads.
    std::size_t nFolderReadsAhead = kMaxFolderReads;
    // Folders found to lie outside the folder last asked about, on their way
    // up to the root (FolderRelation.cpp): the walk moves no folders.
    FolderId outsideOf{};
    std::vector<FolderId> outside;
    // The walk's own copies and folder creations, by where they wrote.
    WalkChanges changes;
    WalkFigures figures;
    // The last walk's, once it has ended.
    WalkFigures lastFigures;

private:
    void Forget();
};

} // namespace platform::linux_os
