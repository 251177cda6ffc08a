#include "TemporaryFile.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio> // renameat2
#include <random>
#include <string>

#include "SystemCalls.h"

namespace platform::linux_os {

namespace {

constexpr int kNameAttempts = 100;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 6;
// The leading and the separating full stop.
constexpr std::size_t kMaxStemLength = kMaxNameLength - kRandomLength - 2;

Status LastError()
{
    return Status::Failure(errno);
}

} // namespace

std::string TemporaryNameFor(std::string_view targetName)
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);

    std::string name(".");
    name.append(targetName.substr(0, kMaxStemLength));
    name.push_back('.');
    for (std::size_t i = 0; i < kRandomLength; ++i)
        name.push_back(kAlphabet[pick(generator)]);
    return name;
}

TemporaryFile::~TemporaryFile()
{
    if (m_fd >= 0)
        Sys().close(m_fd);
    if (!m_strLinkedName.empty())
        Sys().unlinkat(m_dirFd, m_strLinkedName.c_str(), 0);
}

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
        const std::string name = TemporaryNameFor(m_strTargetName);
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
        const std::string name = TemporaryNameFor(m_strTargetName);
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

} // namespace platform::linux_os
