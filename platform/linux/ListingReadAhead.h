#pragma once
// Listings read ahead on file systems whose cost is the request, not the
// work (a share: FileSystemKind.h). There the walk waits for the server once
// or more for every folder it lists, one folder after the other; the
// workers list the next folders of the walk meanwhile, a few at a time, and
// the walk takes each listing when it comes to that folder.
//
// The rule that makes this safe is the one of the statuses taken ahead
// (ListingPrefetch.h): a folder's listing read ahead is used only
// - for exactly that folder (its resolved text), once;
// - if it was read without a failure (a listing that failed or broke off
//   is read again by the walk, which then fails or not as it would have);
// - if no call that changes the file system has returned through the
//   system-call table since it was read, other than the walk's own writes
//   elsewhere than in that folder (WalkChanges.h);
// - if the folder, asked again when the walk takes it, is still the one
//   read, not removed, and not changed since (its inode, links, last-write
//   and change times): a folder that someone else changed or removed
//   meanwhile is read by the walk itself.
// The names are delivered as the walk's own reading would have delivered
// them, in the listing's order, "." and ".." included where the listing has
// them.
//
// Bounded: at most kMaxFolderReads folders are read ahead or held at once
// (each an open descriptor and its names), fewer while the walk's writes
// keep outdating them (WalkState::nFolderReadsAhead), and at most kMaxNames
// names of each; the rest of a larger folder the walk reads itself from the same
// open folder. Reads asked for by a listing that closes are dropped with it.
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "FolderRead.h"
#include "StatPool.h"

namespace platform::linux_os {

constexpr std::size_t kMaxNames = 4096;

using ListedNames = std::vector<std::pair<std::string, unsigned char>>;

// A listing read ahead and taken by the walk.
struct TakenListing {
    DIR* dir = nullptr; // the walk's from now on
    struct stat folder {};
    ListedNames names;
    bool bAtEnd = false; // else the walk goes on reading dir after names
};

// Takes the listing of the folder (resolved) if it was read ahead and may
// be used; false: the walk lists the folder itself. Either way the read is
// gone afterwards.
bool TakeListingReadAhead(const std::string& folder, TakenListing* taken);

// Hands out reads of the folders named in names[*nextToHandOut...] (the
// entries of the listing of parent, by their types) while fewer than
// kMaxFolderReads are under way or held; *nextToHandOut moves past what was
// considered.
void HandOutFolderReads(StatPool& pool, const std::string& parent, const ListedNames& names,
                        std::size_t* nextToHandOut);

// Drops the reads that the listing of parent asked for.
void DropFolderReadsOf(const std::string& parent);

// Reads names from an open folder, as the walk's listing reads them, up to
// kMaxNames: false, with errno, when a read failed.
bool ReadNames(DIR* dir, ListedNames* names, bool* bAtEnd);

} // namespace platform::linux_os
