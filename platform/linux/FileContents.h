#pragma once
// A copy's contents: the whole source file written into the file that is to
// take the target's place, whichever thread writes it (the walk's own, or a
// worker writing ahead, CopyAhead.h).
#include <sys/stat.h>
#include <sys/types.h>

#include "SystemCalls.h"
#include "platform/Status.h"

namespace platform::linux_os {

// Closes a descriptor it owns. Only descriptors that were read from, or whose
// close cannot lose data, are closed here; the temporary file's descriptor is
// closed and checked on its own (TemporaryFile::CloseChecked).
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : m_fd(fd) {}
    ~OwnedFd()
    {
        if (m_fd >= 0)
            Sys().close(m_fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int Get() const { return m_fd; }
    // Gives the descriptor up, to be closed by another owner.
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes what it held and takes fd.
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            Sys().close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Copies the whole source into the target file, from the current offsets.
// A source that ends before the length it has when its end is met (cut off
// while it was read) is a failure (EIO).
Status CopyContents(int sourceFd, int targetFd, off_t sourceLength);

// The new file whole: the source's contents, then its mode and, last, its
// times. source is the source's status when it was opened.
Status WriteNewFile(int sourceFd, const struct stat& source, int targetFd);

// Whether a target file of that status holds the source's version, as the
// walk compares them: the same last-write second and length.
inline bool IsSameVersion(const struct stat& source, const struct stat& target)
{
    return S_ISREG(target.st_mode) && source.st_mtim.tv_sec == target.st_mtim.tv_sec &&
           source.st_size == target.st_size;
}

} // namespace platform::linux_os
