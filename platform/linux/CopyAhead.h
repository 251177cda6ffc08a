#pragma once
// Copies written ahead of the walk. Where the walk copies file after file (a
// fresh installation, a folder of changed files), a writer thread of its own
// writes the next copies' new contents into unnamed files (O_TMPFILE) in the
// target folder, with the source's mode and times, while the walk is still
// at earlier names. The walk's own thread, when its copy of exactly that
// source to exactly that name comes, only looks at the target and puts the
// file in its place (the link, or the exchange with the old version:
// TemporaryFile), so every name appears or changes in the target in the
// walk's order, with the walk's texts, and nothing of a copy is visible
// before the walk gets there.
//
// What makes it the walk's own copy:
// - it is taken only for the call it stands for, once, and only if the
//   source cannot have changed since it was opened: no change through the
//   system-call table since that the walk's records do not account for
//   (WalkChanges.h), and the source's status is still the same when the walk
//   takes it (another process writing the file meanwhile changes its times);
// - a link is never opened ahead (O_NOFOLLOW): what it leads to is the
//   walk's to open;
// - a failure of the source's opening or status is reported as the walk's
//   own call would report it, before the target is looked at; a failure of
//   the writing after the walk has looked at the target, as in the copy made
//   by the walk. A descriptor limit, a file system without unnamed files, or
//   a file above kLargestCopiedAhead leave the copy to the walk;
// - the unnamed file has no name until the walk links it, so writing it
//   changes no status anything could take (ScopedUnnamedFileWrites).
//
// A copy ahead that is not used (the walk decides otherwise, the source
// changed, the listing ends or gives its descriptors back) is closed, and
// with it goes the file: it never had a name.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "FolderId.h"
#include "StatPool.h"

namespace platform::linux_os {

// Files up to this size are copied ahead; a larger one is copied by the
// walk itself, so that neither its bytes nor its descriptors wait.
inline constexpr off_t kLargestCopiedAhead = off_t{1} << 20;
// Copies ahead waiting for one listing's walk, and names ahead looked at.
inline constexpr std::size_t kMaxCopiesWaiting = 8;
inline constexpr std::size_t kCopiesLookAhead = 16;
// Copies being written at once, by the process's one writer
// (StatPool::CopyWriter): writers in parallel in one folder slowed each
// other more than they gained (bench/README.md).
inline constexpr std::size_t kMaxCopiesUnderWay = 1;

// What a copy ahead left for the walk.
struct PreparedCopy {
    int sourceFd = -1;     // the source, open; -1 when its opening failed
    struct stat source {}; // its status when it was opened
    int fileFd = -1;       // the unnamed file with the new contents, or -1
    FolderId folder{};     // the target folder it was made in
    // The failure of the source's opening or status (errno), reported
    // before the target is looked at, or of the writing, after; 0: none.
    int sourceFailure = 0;
    int writeFailure = 0;
};

// One name's copy ahead, as a task of the pool: the follow-up alone, with
// dirFd the target folder.
struct CopyAheadTask : StatTask {
    // The source's folder, by its resolved text, and the entry's name; set
    // before it is handed out.
    const std::string* pSourceFolder = nullptr;
    const char* entryName = nullptr;
    enum class Outcome { LeftToTheWalk, Prepared };
    Outcome outcome = Outcome::LeftToTheWalk;
    PreparedCopy copy;
};

// The follow-up, on a worker.
void PrepareCopy(StatTask& task);
// Closes what a copy ahead holds; the file goes with it.
void DropPreparedCopy(PreparedCopy& copy);

} // namespace platform::linux_os
