#include "CopyAhead.h"

#include <fcntl.h>

#include <cerrno>

#include "FileContents.h"
#include "SystemCalls.h"
#include "TemporaryFile.h"
#include "platform/Path.h"

namespace platform::linux_os {

namespace {

// The writing of the new contents, with its failure (errno) if any; false:
// left to the walk.
bool WriteAhead(CopyAheadTask& task, int& failure)
{
    PreparedCopy& copy = task.copy;
    const ScopedUnnamedFileWrites unnamed;
    copy.fileFd = Sys().openat(task.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (copy.fileFd < 0) {
        // Without unnamed files the walk copies through a named temporary
        // file of its own, in its order; without descriptors it copies too.
        if (IsUnnamedFileRefused(errno) || IsDescriptorLimit(errno))
            return false;
        failure = errno;
        return true;
    }
    if (const Status written = WriteNewFile(copy.sourceFd, copy.source, copy.fileFd); !written)
        failure = written.Code();
    return true;
}

} // namespace

void PrepareCopy(StatTask& task)
{
    auto& ahead = static_cast<CopyAheadTask&>(task);
    PreparedCopy& copy = ahead.copy;
    ahead.outcome = CopyAheadTask::Outcome::LeftToTheWalk;
    // The target as the walk's probe will see it: a file of the same
    // version there needs no copy, a folder makes the copy fail.
    struct stat target {};
    const bool bTargetThere = Sys().fstatat(task.dirFd, ahead.entryName, &target, 0) == 0;
    if (!bTargetThere && errno != ENOENT)
        return;
    if (bTargetThere && S_ISDIR(target.st_mode))
        return;

    const std::string source = JoinPath(*ahead.pSourceFolder, ahead.entryName);
    copy.sourceFd = Sys().open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (copy.sourceFd < 0) {
        if (errno == ELOOP || IsDescriptorLimit(errno))
            return;
        copy.sourceFailure = errno;
        ahead.outcome = CopyAheadTask::Outcome::Prepared;
        return;
    }
    if (Sys().fstat(copy.sourceFd, &copy.source) != 0) {
        copy.sourceFailure = errno;
        ahead.outcome = CopyAheadTask::Outcome::Prepared;
        return;
    }
    // Anything but a regular file fails in the walk's own copy, as it would
    // have; a large one is copied there; one of the same version is not.
    if (!S_ISREG(copy.source.st_mode) || copy.source.st_size > kLargestCopiedAhead ||
        (bTargetThere && IsSameVersion(copy.source, target))) {
        DropPreparedCopy(copy);
        return;
    }
    int failure = 0;
    if (!WriteAhead(ahead, failure)) {
        DropPreparedCopy(copy);
        return;
    }
    copy.writeFailure = failure;
    ahead.outcome = CopyAheadTask::Outcome::Prepared;
}

void DropPreparedCopy(PreparedCopy& copy)
{
    const int saved = errno;
    if (copy.fileFd >= 0)
        Sys().close(copy.fileFd);
    if (copy.sourceFd >= 0)
        Sys().close(copy.sourceFd);
    copy.fileFd = -1;
    copy.sourceFd = -1;
    copy.sourceFailure = 0;
    copy.writeFailure = 0;
    errno = saved;
}

} // namespace platform::linux_os
