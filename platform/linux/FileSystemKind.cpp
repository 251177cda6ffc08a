/*
 * Tells network and user-space file systems from the rest by the type number that fstatfs reports.
 * The walk's variant looks in the thread's walk state first and keeps each new answer there under
 * its device, a failed query counting as false like a remote one.
 */
#include "FileSystemKind.h"

#include <sys/vfs.h>

#include <cerrno>

#include "SystemCalls.h"
#include "WalkState.h"

namespace platform::linux_os {

bool AnswersStatusLocally(int fd)
{
    struct statfs fs {};
    // errno is put back, so asking never hides an earlier error from the caller.
    const int saved = errno;
    const bool known = Sys().fstatfs(fd, &fs) == 0;
    errno = saved;
    if (!known)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
        return false;
    default:
        return true;
    }
}

bool AnswersStatusLocallyInWalk(int fd, dev_t device)
{
    auto& answers = WalkState::OfThisThread().fileSystems;
    for (const auto& [known, answer] : answers) {
        if (known == device)
            return answer;
    }
    const bool answer = AnswersStatusLocally(fd);
    answers.emplace_back(device, answer);
    return answer;
}

} // namespace platform::linux_os
