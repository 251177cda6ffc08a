// Folder creation and the file copy on Linux.
//
// The copy writes the whole new file under a temporary name in the target's
// folder and only then puts it in the target's place, so the target name
// holds either the whole old file or the whole new one at every moment, and a
// failure leaves the old target as it was. It does not fsync: like the
// Windows copy it stands in for, it leaves the data to the file system's own
// writeback, and a launcher that mirrors thousands of files cannot wait for
// each of them to reach the disk.
#include "platform/FileSystem.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "BeforeCopyHook.h"
#include "CopyAhead.h"
#include "FileContents.h"
#include "FilePathLexical.h"
#include "FolderId.h"
#include "SystemCalls.h"
#include "TemporaryFile.h"
#include "WalkChanges.h"
#include "WalkState.h"

namespace platform {

namespace {

using linux_os::OwnedFd;
using linux_os::Sys;
using linux_os::TemporaryFile;

Status LastError()
{
    return Status::Failure(errno);
}

// The target's folder and name, as texts of their own.
struct SplitPath {
    std::string folder;
    std::string name;
};

} // namespace

// NOTE: both operations take their paths by their text, as Windows does:
// "x/link/../DLL" is x/DLL whatever link points to, so a copy lands where the
// probe before it looked.
Status MakeDirectory(const std::string& path)
{
    const std::string normal = linux_os::LexicallyNormal(path);
    // For the statuses the walk took ahead: what this changes is this one
    // name in its folder.
    std::optional<linux_os::RecordedChange> change;
    const linux_os::FolderAndName parts = linux_os::SplitAtLastSeparator(normal);
    struct stat parent {};
    if (Sys().fstatat(AT_FDCWD, std::string(parts.folder).c_str(), &parent, 0) == 0)
        change.emplace(linux_os::IdOf(parent), parts.name);
    if (Sys().mkdir(normal.c_str(), 0777) == 0)
        return Status::Ok();
    const Status failure = LastError();
    // Another launcher on the same installation may have made the folder
    // since the probe found nothing: a folder there, or a link to one (the
    // probe follows links too), is the folder asked for. Anything else in
    // the way is still a failure.
    struct stat there {};
    if (failure.Code() == EEXIST && Sys().fstatat(AT_FDCWD, normal.c_str(), &there, 0) == 0 && S_ISDIR(there.st_mode))
        return Status::Ok();
    return failure;
}

namespace {
Status CopyOnce(const std::string& source, const std::string& target, bool bAnnounce);
}

Status CopyFileOver(const std::string& source, const std::string& target)
{
    const Status copied = CopyOnce(source, target, true);
    // A failed copy left the target as it was: with the descriptors that the
    // walk holds beyond the serial walk's given back, it is tried once more,
    // announced once.
    if (!copied && linux_os::IsDescriptorLimit(copied.Code()) &&
        linux_os::WalkState::OfThisThread().GiveBackDescriptors())
        return CopyOnce(source, target, false);
    return copied;
}

namespace {

// The source opened for the copy, with its status, or the failure of
// either.
struct OpenedSource {
    OwnedFd fd;
    struct stat st {};
    Status status = Status::Ok();
};

void OpenSource(const std::string& normalSource, OpenedSource& opened)
{
    // Links are followed: a link to a regular file is copied as its
    // contents. O_NONBLOCK makes the open of a FIFO return at once instead
    // of waiting for a writer; the type test below then refuses it, and
    // anything else that is not a regular file, before anything is read.
    opened.fd.Reset(Sys().open(normalSource.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    opened.status = opened.fd.Get() >= 0 && Sys().fstat(opened.fd.Get(), &opened.st) == 0 ? Status::Ok() : LastError();
}

bool IsSameStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The copy written ahead for exactly this copy (CopyAhead.h), if there is
// one and its source is still as it was when it was opened: a write by
// anyone since changes the source's times. Its descriptors are then the
// copy's; otherwise they are closed.
bool TakePrepared(const std::string& normalSource, const std::string& normalTarget, linux_os::PreparedCopy& copy,
                  OpenedSource& opened)
{
    linux_os::SteppedListing* pListing = linux_os::WalkState::OfThisThread().pStepped;
    if (pListing == nullptr || !pListing->TakePreparedCopy(normalSource, normalTarget, &copy))
        return false;
    opened.fd.Reset(copy.sourceFd);
    copy.sourceFd = -1;
    if (copy.sourceFailure != 0) {
        opened.status = Status::Failure(copy.sourceFailure);
        return true;
    }
    struct stat now {};
    if (Sys().fstat(opened.fd.Get(), &now) == 0 && IsSameStatus(now, copy.source)) {
        opened.st = copy.source;
        return true;
    }
    opened.fd.Reset();
    linux_os::DropPreparedCopy(copy);
    return false;
}

Status CopyOnce(const std::string& source, const std::string& target, bool bAnnounce)
{
    const std::string normalSource = linux_os::LexicallyNormal(source);
    const std::string normalTarget = linux_os::LexicallyNormal(target);
    OpenedSource opened;
    linux_os::PreparedCopy prepared;
    bool bPrepared = TakePrepared(normalSource, normalTarget, prepared, opened);
    if (!bPrepared)
        OpenSource(normalSource, opened);
    // Closed last, whatever happens.
    OwnedFd preparedFile(prepared.fileFd);
    prepared.fileFd = -1;
    const struct stat& sourceStat = opened.st;

    // Every copy is announced (to the window, which paints what it has not
    // painted yet when the copy may take long); the source's size tells. A
    // source that cannot be opened moves nothing.
    if (bAnnounce)
        linux_os::AnnounceCopy(opened.status && S_ISREG(sourceStat.st_mode)
                                   ? static_cast<std::uint64_t>(sourceStat.st_size)
                                   : 0);
    if (!opened.status)
        return opened.status;
    if (S_ISDIR(sourceStat.st_mode))
        return Status::Failure(EISDIR);
    if (!S_ISREG(sourceStat.st_mode))
        return Status::Failure(EINVAL);

    const linux_os::FolderAndName parts = linux_os::SplitAtLastSeparator(normalTarget);
    const SplitPath split{std::string(parts.folder), std::string(parts.name)};
    if (split.name.empty())
        return Status::Failure(EISDIR);
    const OwnedFd dirFd(Sys().open(split.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (dirFd.Get() < 0)
        return LastError();
    // For the statuses the walk took ahead: what the copy changes is the
    // target's name and its own temporary names in this folder.
    std::optional<linux_os::RecordedChange> change;
    struct stat folder {};
    if (Sys().fstat(dirFd.Get(), &folder) == 0)
        change.emplace(linux_os::IdOf(folder), split.name);
    // A file written ahead in another folder than the one the path leads
    // to now (someone moved folders meanwhile) is not this copy's.
    if (bPrepared && (!change || linux_os::IdOf(folder) != prepared.folder)) {
        bPrepared = false;
        OpenSource(normalSource, opened);
        if (!opened.status)
            return opened.status;
    }

    // What stands at the target name decides how it is replaced. A folder
    // there, or a link to one, makes the copy fail: it is never swapped away.
    bool bTargetIsFile = false;
    struct stat targetStat {};
    if (Sys().fstatat(dirFd.Get(), split.name.c_str(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0) {
        bool bFolder = S_ISDIR(targetStat.st_mode);
        if (S_ISLNK(targetStat.st_mode)) {
            struct stat pointed {};
            bFolder = Sys().fstatat(dirFd.Get(), split.name.c_str(), &pointed, 0) == 0 && S_ISDIR(pointed.st_mode);
        }
        if (bFolder)
            return Status::Failure(EISDIR);
        // Anything else but a regular file (a link to a file, a FIFO) is
        // replaced by the new file, not written through.
        bTargetIsFile = S_ISREG(targetStat.st_mode);
    } else if (errno != ENOENT) {
        return LastError();
    }

    TemporaryFile temporary(dirFd.Get(), split.name);
    if (bPrepared) {
        // Written ahead: its failure is reported here, where the copy made
        // now would have failed.
        if (prepared.writeFailure != 0)
            return Status::Failure(prepared.writeFailure);
        temporary.Adopt(preparedFile.Release());
    } else {
        if (const Status created = temporary.Create(); !created)
            return created;
        if (const Status written = linux_os::WriteNewFile(opened.fd.Get(), sourceStat, temporary.Fd()); !written)
            return written;
    }
    return temporary.Commit(bTargetIsFile ? targetStat.st_ino : 0);
}

} // namespace

} // namespace platform
