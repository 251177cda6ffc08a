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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "BeforeCopyHook.h"
#include "FileTempName.h"
#include "SystemCalls.h"

namespace platform {

namespace {

using linux_os::Sys;

// copy_file_range lets the kernel move the data (or share it, where the file
// system can); large requests keep the number of calls small.
constexpr std::size_t kRangeChunk = std::size_t{1} << 30;
constexpr std::size_t kBufferSize = std::size_t{256} << 10;
constexpr int kNameAttempts = 100;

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

// The file the copy writes into. Until Commit() it is removed when the copy
// ends, whichever way it ends.
class TemporaryFile {
public:
    TemporaryFile(int dirFd, std::string targetName) : m_dirFd(dirFd), m_strTargetName(std::move(targetName)) {}
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            Sys().close(m_fd);
        if (!m_strLinkedName.empty())
            Sys().unlinkat(m_dirFd, m_strLinkedName.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    Status Create();
    int Fd() const { return m_fd; }
    Status CloseChecked();
    // Puts the finished file at the target name. targetIsFile: a regular
    // file is there now (otherwise nothing, or something that is neither a
    // folder nor a regular file).
    Status Commit(bool targetIsFile);

private:
    Status LinkAnonymous(const std::string& name);
    Status LinkAnonymousUnderTemporaryName();
    Status Replace(bool targetIsFile);

    int m_dirFd;
    std::string m_strTargetName;
    int m_fd = -1;
    // O_TMPFILE: the file has no name until it is linked.
    bool m_bAnonymous = false;
    // The name the file has in the folder now, removed on failure.
    std::string m_strLinkedName;
};

Status TemporaryFile::Create()
{
    // An unnamed file in the target's folder: nothing of a failed or killed
    // copy can be left behind, and no other user can open it meanwhile.
    m_fd = Sys().openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
        m_bAnonymous = true;
        return Status::Ok();
    }
    // Older kernels and some file systems refuse O_TMPFILE; these are the
    // codes for that. Anything else (no space, no permission) is the answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return LastError();

    // A named file, created exclusively and readable by its owner only until
    // it is complete.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = linux_os::TemporaryNameFor(m_strTargetName);
        m_fd = Sys().openat(m_dirFd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_strLinkedName = name;
            return Status::Ok();
        }
        if (errno != EEXIST)
            return LastError();
    }
    return Status::Failure(EEXIST);
}

// close can report a write error that the file system deferred (on network
// file systems), so the temporary file is closed, and checked, before it takes
// the target's place.
Status TemporaryFile::CloseChecked()
{
    const int fd = m_fd;
    m_fd = -1;
    if (Sys().close(fd) != 0)
        return LastError();
    return Status::Ok();
}

// Gives the unnamed file a name in the folder. AT_EMPTY_PATH links the
// descriptor itself, without a walk through /proc; the kernel refuses it
// (ENOENT) to a process that may not use it (before Linux 6.10, one without
// CAP_DAC_READ_SEARCH), and the refusal is kept for the process's later
// copies. The descriptor's entry under /proc does the same for anyone.
Status TemporaryFile::LinkAnonymous(const std::string& name)
{
    static std::atomic<bool> s_bEmptyPathRefused{false};
    if (!s_bEmptyPathRefused.load(std::memory_order_relaxed)) {
        if (Sys().linkat(m_fd, "", m_dirFd, name.c_str(), AT_EMPTY_PATH) == 0)
            return Status::Ok();
        if (errno != ENOENT)
            return LastError();
        s_bEmptyPathRefused.store(true, std::memory_order_relaxed);
    }
    const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd);
    if (Sys().linkat(AT_FDCWD, procPath.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return Status::Ok();
    return LastError();
}

Status TemporaryFile::LinkAnonymousUnderTemporaryName()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = linux_os::TemporaryNameFor(m_strTargetName);
        const Status linked = LinkAnonymous(name);
        if (linked) {
            m_strLinkedName = name;
            return linked;
        }
        if (linked.Code() != EEXIST)
            return linked;
    }
    return Status::Failure(EEXIST);
}

Status TemporaryFile::Commit(bool targetIsFile)
{
    if (m_bAnonymous) {
        if (!targetIsFile) {
            // Nothing at the target name: the file appears there whole, in
            // one step.
            const Status linked = LinkAnonymous(m_strTargetName);
            if (linked) {
                // Ours now; removed again if the close below fails.
                m_strLinkedName = m_strTargetName;
                if (const Status closed = CloseChecked(); !closed)
                    return closed;
                m_strLinkedName.clear();
                return linked;
            }
            // Something else is there now, or always was (not a regular
            // file): go through a temporary name, like a replacement.
            if (linked.Code() != EEXIST)
                return linked;
        }
        if (const Status linked = LinkAnonymousUnderTemporaryName(); !linked)
            return linked;
    }
    if (const Status closed = CloseChecked(); !closed)
        return closed;
    return Replace(targetIsFile);
}

Status TemporaryFile::Replace(bool targetIsFile)
{
    const char* temporary = m_strLinkedName.c_str();
    const char* target = m_strTargetName.c_str();
    if (targetIsFile) {
        // On ext4 a rename over an existing file makes the file system
        // write the new file's data out at once; exchanging the two names
        // does not, and keeps the target whole at every moment. Afterwards
        // the temporary name holds the old version.
        if (Sys().renameat2(m_dirFd, temporary, m_dirFd, target, RENAME_EXCHANGE) == 0) {
            if (Sys().unlinkat(m_dirFd, temporary, 0) == 0) {
                m_strLinkedName.clear();
                return Status::Ok();
            }
            const Status removal = LastError();
            // The old version could not be removed: put it back, so that the
            // failure leaves the target as it was; the temporary name then
            // holds the new file again and is removed with it.
            Sys().renameat2(m_dirFd, temporary, m_dirFd, target, RENAME_EXCHANGE);
            return removal;
        }
        // File systems without the exchange refuse it with these codes.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return LastError();
    }
    if (Sys().renameat(m_dirFd, temporary, m_dirFd, target) != 0)
        return LastError();
    m_strLinkedName.clear();
    return Status::Ok();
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
            return Status::Ok();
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
            return Status::Ok();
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

struct SplitPath {
    std::string folder;
    std::string name;
};

SplitPath SplitTarget(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return {".", target};
    if (slash == 0)
        return {"/", target.substr(1)};
    return {target.substr(0, slash), target.substr(slash + 1)};
}

} // namespace

Status MakeDirectory(const std::string& path)
{
    if (Sys().mkdir(path.c_str(), 0777) != 0)
        return LastError();
    return Status::Ok();
}

Status CopyFileOver(const std::string& source, const std::string& target)
{
    // Links are followed: a link to a regular file is copied as its
    // contents. O_NONBLOCK makes the open of a FIFO return at once instead
    // of waiting for a writer; the type test below then refuses it, and
    // anything else that is not a regular file, before anything is read.
    const OwnedFd sourceFd(Sys().open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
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

    const SplitPath split = SplitTarget(target);
    if (split.name.empty())
        return Status::Failure(EISDIR);
    const OwnedFd dirFd(Sys().open(split.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (dirFd.Get() < 0)
        return LastError();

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
    return temporary.Commit(bTargetIsFile);
}

} // namespace platform
