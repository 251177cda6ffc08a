#pragma once
// The temporary file a copy writes into, in the target's own folder, and the
// way it takes the target's place. Preferably an unnamed file (O_TMPFILE):
// nothing of a failed copy is left behind, and no other user can open it
// meanwhile. Where the file system refuses that, a named file, created
// exclusively and readable by its owner only until it is complete.
//
// A copy killed after its file got a temporary name leaves that name behind.
// So that a later run can tell such a file from everything else in the
// folder:
// - the name ends in a check value over the rest of it, computed with a
//   constant of the launcher's own: a name that a person typed, or made by
//   renaming one of ours, fails the check;
// - the name says which file it may hold: the new file's inode number and,
//   when an existing file is exchanged with it, the old file's. A named
//   file's first name, given before its inode is known, says none;
// - the writer holds a lock (flock) on every file the name may hold: an
//   exclusive one on the new file, and a shared one on the old file before
//   it is exchanged (shared: two launchers may replace the same file at
//   once). The locks end with the process however it ends, so a lock that
//   can be taken means the writer is gone (AbandonedTemporaryFiles.cpp).
//   The one moment without a lock, between a named file's creation and its
//   lock, is the writer's to lose: a sweep that took the file meanwhile
//   holds its lock or has removed it, and the writer starts over under
//   another name.
#include <sys/types.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform::linux_os {

// The file the copy writes into. Until Commit() it is removed when the copy
// ends, whichever way it ends.
class TemporaryFile {
public:
    TemporaryFile(int dirFd, std::string targetName) : m_dirFd(dirFd), m_strTargetName(std::move(targetName)) {}
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    Status Create();
    // Takes an unnamed file already written (CopyAhead.h) instead; -1: none.
    void Adopt(int fd)
    {
        m_fd = fd;
        m_bAnonymous = true;
    }
    int Fd() const { return m_fd; }
    // Puts the finished file at the target name. targetInode: the inode of
    // the regular file that is there now, 0 when there is none (nothing, or
    // something that is neither a folder nor a regular file).
    Status Commit(ino_t targetInode);

private:
    Status Lock(int fd);
    Status LockCreatedFile(bool& bTakenBySweep);
    Status CloseChecked();
    Status LinkAnonymous(const std::string& name);
    Status LinkAnonymousUnderTemporaryName(ino_t targetInode);
    Status NameCreatedFile(ino_t targetInode);
    bool LockTarget(ino_t targetInode);
    Status Replace(bool bExchange);

    int m_dirFd;
    std::string m_strTargetName;
    int m_fd = -1;
    // The same open file as m_fd, kept after m_fd is closed: it holds the
    // lock until the temporary name is gone.
    int m_lockFd = -1;
    ino_t m_inode = 0; // known once locked
    bool m_bLocked = false;
    // The old file at the target name, locked before the exchange.
    int m_targetFd = -1;
    // O_TMPFILE: the file has no name until it is linked.
    bool m_bAnonymous = false;
    // The name the file has in the folder now, removed on failure.
    std::string m_strLinkedName;
};

// A fresh temporary name for a copy to targetName:
//   "." + the target's name + "." + six random letters or digits
//       + "." + the new file's inode + "." + the old file's inode (0: none)
//       + "-" + the check value of all that, 16 digits,
// inodes and check in lower-case hexadecimal. newInode and oldInode both 0
// make the first name of a file created under a name. The target's name is
// shortened so that the whole stays within the 255 bytes that Linux file
// systems allow for one name, even for a target name of that length.
std::string TemporaryNameFor(std::string_view targetName, ino_t newInode, ino_t oldInode);

// What a name of that form, with its check value right, says; nothing for
// any other name. Names that are not of the form are told apart without the
// check value being computed.
struct TemporaryName {
    std::string_view targetName; // shortened if it was too long
    ino_t newInode = 0;          // 0: a first name, which says no file
    ino_t oldInode = 0;
};
std::optional<TemporaryName> ParseTemporaryName(std::string_view name);

inline constexpr std::size_t kMaxNameLength = 255;

// Whether an open with O_TMPFILE failed because the kernel or the file
// system has no unnamed files, rather than for want of space or permission.
inline bool IsUnnamedFileRefused(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace platform::linux_os
