#include "FileContents.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace platform::linux_os {

namespace {

// copy_file_range lets the kernel move the data (or share it, where the file
// system can); large requests keep the number of calls small.
constexpr std::size_t kRangeChunk = std::size_t{1} << 30;
constexpr std::size_t kBufferSize = std::size_t{256} << 10;

// The mode bits the copy takes from its source. The set-user-ID and
// set-group-ID bits are left out: the copy belongs to whoever runs the
// launcher, not to the source's owner.
constexpr mode_t kCopiedModeBits = S_IRWXU | S_IRWXG | S_IRWXO;

Status LastError()
{
    return Status::Failure(errno);
}

// The source's end, met after copied bytes. A source that ends before the
// length it has was cut off while it was read (a share whose server went
// away answers a read in progress with nothing, which reads as the end of
// the file): what was copied is not the file, and is not put in place. One
// that someone shortened meanwhile is copied as it now is, as before.
Status EndOfSource(int sourceFd, std::uint64_t copied)
{
    struct stat now {};
    if (Sys().fstat(sourceFd, &now) != 0)
        return LastError();
    return copied < static_cast<std::uint64_t>(now.st_size) ? Status::Failure(EIO) : Status::Ok();
}

} // namespace

Status CopyContents(int sourceFd, int targetFd, off_t sourceLength)
{
    bool bUseRange = true;
    std::uint64_t copied = 0;
    while (bUseRange) {
        const ssize_t n = Sys().copy_file_range(sourceFd, nullptr, targetFd, nullptr, kRangeChunk, 0);
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) {
            // Some file systems report nothing to copy for a file that has
            // data (files that show no length until read); read those.
            if (copied == 0 && sourceLength > 0) {
                bUseRange = false;
                continue;
            }
            return EndOfSource(sourceFd, copied);
        }
        if (errno == EINTR)
            continue;
        // Not possible between these two files (other file systems on
        // older kernels, file systems without the call): read and write.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            bUseRange = false;
            continue;
        }
        return LastError();
    }

    const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;) {
        const ssize_t got = Sys().read(sourceFd, buffer.get(), kBufferSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (got == 0)
            return EndOfSource(sourceFd, copied);
        copied += static_cast<std::uint64_t>(got);
        const char* p = buffer.get();
        std::size_t left = static_cast<std::size_t>(got);
        while (left > 0) {
            const ssize_t put = Sys().write(targetFd, p, left);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return LastError();
            }
            // A write of nothing would repeat for ever.
            if (put == 0)
                return Status::Failure(EIO);
            p += put;
            left -= static_cast<std::size_t>(put);
        }
    }
}

Status WriteNewFile(int sourceFd, const struct stat& source, int targetFd)
{
    if (const Status copied = CopyContents(sourceFd, targetFd, source.st_size); !copied)
        return copied;
    if (Sys().fchmod(targetFd, source.st_mode & kCopiedModeBits) != 0)
        return LastError();
    // Last, after every write, which would move the time again.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (Sys().futimens(targetFd, times) != 0)
        return LastError();
    return Status::Ok();
}

} // namespace platform::linux_os
