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
#include "FilePathLexical.h"
#include "FolderId.h"
#include "SystemCalls.h"
#include "TemporaryFile.h"
#include "WalkChanges.h"
#include "WalkState.h"

namespace platform {

namespace {

using linux_os::Sys;
using linux_os::TemporaryFile;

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

private:
    int m_fd;
};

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

// Copies the whole source into the temporary file, from the current offsets.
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
Status CopyOnce(const std::string& source, const std::string& target);
}

Status CopyFileOver(const std::string& source, const std::string& target)
{
    const Status copied = CopyOnce(source, target);
    // A failed copy left the target as it was: with the descriptors that the
    // walk holds beyond the serial walk's given back, it is tried once more.
    if (!copied && (copied.Code() == EMFILE || copied.Code() == ENFILE) &&
        linux_os::WalkState::OfThisThread().GiveBackDescriptors())
        return CopyOnce(source, target);
    return copied;
}

namespace {

Status CopyOnce(const std::string& source, const std::string& target)
{
    // Links are followed: a link to a regular file is copied as its
    // contents. O_NONBLOCK makes the open of a FIFO return at once instead
    // of waiting for a writer; the type test below then refuses it, and
    // anything else that is not a regular file, before anything is read.
    const OwnedFd sourceFd(Sys().open(linux_os::LexicallyNormal(source).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    struct stat sourceStat {};
    const Status opened =
        sourceFd.Get() >= 0 && Sys().fstat(sourceFd.Get(), &sourceStat) == 0 ? Status::Ok() : LastError();

    // Every copy is announced (to the window, which paints what it has not
    // painted yet when the copy may take long); the source's size tells. A
    // source that cannot be opened moves nothing.
    linux_os::AnnounceCopy(opened && S_ISREG(sourceStat.st_mode) ? static_cast<std::uint64_t>(sourceStat.st_size) : 0);
    if (!opened)
        return opened;
    if (S_ISDIR(sourceStat.st_mode))
        return Status::Failure(EISDIR);
    if (!S_ISREG(sourceStat.st_mode))
        return Status::Failure(EINVAL);

    const std::string normalTarget = linux_os::LexicallyNormal(target);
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
    if (const Status created = temporary.Create(); !created)
        return created;
    if (const Status copied = CopyContents(sourceFd.Get(), temporary.Fd(), sourceStat.st_size); !copied)
        return copied;
    if (Sys().fchmod(temporary.Fd(), sourceStat.st_mode & kCopiedModeBits) != 0)
        return LastError();
    // Last, after every write, which would move the time again.
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (Sys().futimens(temporary.Fd(), times) != 0)
        return LastError();
    return temporary.Commit(bTargetIsFile ? targetStat.st_ino : 0);
}

} // namespace

} // namespace platform
