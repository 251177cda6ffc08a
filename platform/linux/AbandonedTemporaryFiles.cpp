// The temporary files that killed copies left in a folder, found and removed.
//
// A file is removed only when
// - its name is of the temporary form with its check value right: a name
//   that only the launcher makes (TemporaryFile.h);
// - it is a regular file and, unless the name is a first name, its inode is
//   one its name says it may hold: the new file a copy was writing, or the
//   old one the copy exchanged with the target;
// - the lock that the writer held on that file can be taken: the writer is
//   gone, or had not locked its file yet (TemporaryFile::LockCreatedFile).
// Anything that does not fit, or cannot be looked at, is left alone. The
// folder's other entries cost nothing but their name's parse.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "AbandonedTemporaryFiles.h"
#include "FilePathLexical.h"
#include "WalkState.h"
#include "SystemCalls.h"
#include "TemporaryFile.h"
#include "platform/FileSystem.h"

namespace platform {

namespace {

using linux_os::Sys;

Status LastError()
{
    return Status::Failure(errno);
}

// The name's file, if it is the regular file with that inode, opened so
// that a lock can be taken on it; -1 otherwise (errno 0: not that file).
int OpenIfInode(int dirFd, const std::string& name, ino_t inode)
{
    // O_NONBLOCK: a FIFO that took the name meanwhile does not hang the open.
    const int fd = Sys().openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (Sys().fstat(fd, &st) != 0) {
        const int error = errno;
        Sys().close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_ino != inode) {
        Sys().close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

Status RemoveIfAbandoned(int dirFd, const std::string& name, const linux_os::TemporaryName& said)
{
    struct stat st {};
    if (Sys().fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Status::Ok() : LastError();
    if (!S_ISREG(st.st_mode))
        return Status::Ok();

    if (said.newInode != 0 && st.st_ino != said.newInode && (said.oldInode == 0 || st.st_ino != said.oldInode))
        return Status::Ok();

    errno = 0;
    const int fd = OpenIfInode(dirFd, name, st.st_ino);
    if (fd < 0)
        return errno == 0 || errno == ENOENT ? Status::Ok() : LastError();

    Status result = Status::Ok();
    if (Sys().flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The writer is gone. The name still holds the file looked at above
        // (nobody else gives out names of this form for a dead writer's
        // inodes, nor a first name once given), and while the lock is held no
        // new copy can lock it.
        struct stat now {};
        if (Sys().fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev && S_ISREG(now.st_mode)) {
            if (Sys().unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
                result = LastError();
        }
    } else if (errno != EWOULDBLOCK) {
        result = LastError();
    }
    Sys().close(fd);
    return result;
}

// Every name of the temporary form in the folder, read to its end; the
// errno of a read that broke off, else 0.
int ReadTemporaryNames(DIR* dir, std::vector<std::string>* names)
{
    for (;;) {
        errno = 0;
        const dirent* entry = Sys().readdir(dir);
        if (!entry)
            return errno;
        if (entry->d_name[0] == '.' && linux_os::ParseTemporaryName(entry->d_name))
            names->emplace_back(entry->d_name);
    }
}

} // namespace

Status RemoveAbandonedTemporaryFiles(const std::string& folder)
{
    const std::string normal = linux_os::LexicallyNormal(folder);
    // The folder may have been read ahead, while the walk was elsewhere;
    // then only its candidates, if any, are looked at now.
    std::vector<std::string> candidates;
    linux_os::SteppedListing* stepped = linux_os::WalkState::OfThisThread().pStepped;
    const bool bReadAhead = stepped != nullptr && stepped->TakeTemporaryNames(normal, &candidates);
    if (bReadAhead && candidates.empty())
        return Status::Ok();

    DIR* dir = Sys().opendir(normal.c_str());
    if (!dir)
        return LastError();

    // The names first, the removals after: a folder is not changed while it
    // is being read.
    Status result = Status::Ok();
    if (!bReadAhead && ReadTemporaryNames(dir, &candidates) != 0)
        result = LastError();

    const int dirFd = Sys().dirfd(dir);
    for (const std::string& name : candidates) {
        const Status removed = RemoveIfAbandoned(dirFd, name, *linux_os::ParseTemporaryName(name));
        if (!removed && result)
            result = removed;
    }
    if (Sys().closedir(dir) != 0 && result)
        result = LastError();
    return result;
}

bool linux_os::FindTemporaryNames(const std::string& folder, std::vector<std::string>* names)
{
    names->clear();
    DIR* dir = Sys().opendir(folder.c_str());
    if (!dir)
        return false;
    const int error = ReadTemporaryNames(dir, names);
    Sys().closedir(dir);
    errno = error;
    return error == 0;
}

} // namespace platform
