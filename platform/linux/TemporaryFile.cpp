#include "TemporaryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio> // renameat2
#include <random>
#include <string>

#include "SystemCalls.h"

namespace platform::linux_os {

namespace {

constexpr int kNameAttempts = 100;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kMaxInodeDigits = 2 * sizeof(ino_t);
constexpr std::size_t kCheckDigits = 16;
// The leading full stop, the three separating ones, the widest numbers and
// the hyphen and check value, whatever the numbers are, so that whether a
// name is kept whole depends on the name alone.
constexpr std::size_t kMaxStemLength = kMaxNameLength - 4 - kRandomLength - 2 * kMaxInodeDigits - 1 - kCheckDigits;

// The launcher's own constant: the check value of a name is known only to
// code that has it, so no name comes out right but by one chance in 2^64.
constexpr std::uint64_t kCheckKey = 0x4d53594e43d1ab5eull;
constexpr std::string_view kHexDigits = "0123456789abcdef";

// A keyed hash (FNV-1a from the key, then a full mix of the 64 bits): not a
// defence against someone who means it, but no accident, typo or rename
// makes a name whose check value is right.
std::uint64_t CheckValue(std::string_view text)
{
    std::uint64_t h = kCheckKey;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// The check value as exactly kCheckDigits lower-case digits, or nothing.
std::optional<std::uint64_t> ReadCheck(std::string_view digits)
{
    std::uint64_t value = 0;
    for (const char c : digits) {
        const std::size_t digit = kHexDigits.find(c);
        if (digit == std::string_view::npos)
            return std::nullopt;
        value = (value << 4) | digit;
    }
    return value;
}

Status LastError()
{
    return Status::Failure(errno);
}

void AppendHex(std::string& text, ino_t value)
{
    char digits[kMaxInodeDigits];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    text.append(digits, end);
}

// The hexadecimal number after the last full stop of text, which then ends
// before that full stop.
std::optional<ino_t> TakeHex(std::string_view& text)
{
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = text.substr(dot + 1);
    if (digits.empty() || digits.size() > kMaxInodeDigits || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    ino_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    for (const char c : digits) {
        if (c >= 'A' && c <= 'F')
            return std::nullopt;
    }
    text = text.substr(0, dot);
    return value;
}

} // namespace

std::string TemporaryNameFor(std::string_view targetName, ino_t newInode, ino_t oldInode)
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);

    std::string name(".");
    name.append(targetName.substr(0, kMaxStemLength));
    name.push_back('.');
    for (std::size_t i = 0; i < kRandomLength; ++i)
        name.push_back(kAlphabet[pick(generator)]);
    name.push_back('.');
    AppendHex(name, newInode);
    name.push_back('.');
    AppendHex(name, oldInode);
    const std::uint64_t check = CheckValue(name);
    name.push_back('-');
    for (std::size_t shift = kCheckDigits * 4; shift > 0; shift -= 4)
        name.push_back(kHexDigits[(check >> (shift - 4)) & 0xf]);
    return name;
}

std::optional<TemporaryName> ParseTemporaryName(std::string_view name)
{
    if (name.size() < 2 + kCheckDigits || name[0] != '.' || name[name.size() - kCheckDigits - 1] != '-')
        return std::nullopt;
    const std::optional<std::uint64_t> check = ReadCheck(name.substr(name.size() - kCheckDigits));
    if (!check)
        return std::nullopt;
    const std::string_view checked = name.substr(0, name.size() - kCheckDigits - 1);
    std::string_view rest = checked.substr(1);
    const std::optional<ino_t> oldInode = TakeHex(rest);
    if (!oldInode)
        return std::nullopt;
    // Only a first name says no new file, and it says no old one either.
    const std::optional<ino_t> newInode = TakeHex(rest);
    if (!newInode || (*newInode == 0 && *oldInode != 0))
        return std::nullopt;
    if (rest.size() < kRandomLength + 2 || rest[rest.size() - kRandomLength - 1] != '.')
        return std::nullopt;
    for (const char c : rest.substr(rest.size() - kRandomLength)) {
        if (kAlphabet.find(c) == std::string_view::npos)
            return std::nullopt;
    }
    const std::string_view target = rest.substr(0, rest.size() - kRandomLength - 1);
    if (target.empty() || target.size() > kMaxStemLength)
        return std::nullopt;
    // Last: only names of the form get as far as the hash.
    if (CheckValue(checked) != *check)
        return std::nullopt;
    return TemporaryName{target, *newInode, *oldInode};
}

TemporaryFile::~TemporaryFile()
{
    // The name goes before the lock: a name whose lock can be taken is a
    // dead writer's.
    if (!m_strLinkedName.empty())
        Sys().unlinkat(m_dirFd, m_strLinkedName.c_str(), 0);
    if (m_fd >= 0)
        Sys().close(m_fd);
    if (m_lockFd >= 0)
        Sys().close(m_lockFd);
    if (m_targetFd >= 0)
        Sys().close(m_targetFd);
}

// The unnamed file's lock, held from before it has a name until it has none
// but the target's. Nobody else can reach a file without a name, so a
// refusal is an error of the file system.
Status TemporaryFile::Lock(int fd)
{
    if (Sys().flock(fd, LOCK_EX | LOCK_NB) != 0)
        return LastError();
    m_bLocked = true;
    struct stat st {};
    if (Sys().fstat(fd, &st) != 0)
        return LastError();
    m_inode = st.st_ino;
    return Status::Ok();
}

Status TemporaryFile::Create()
{
    // An unnamed file in the target's folder: nothing of a failed copy is
    // left behind, and no other user can open it meanwhile.
    // It is locked only if it is to get a temporary name (Commit): a file
    // that goes straight to a free target name never has one, and its copy
    // spares the two calls of the lock.
    m_fd = Sys().openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
        m_bAnonymous = true;
        return Status::Ok();
    }
    // Older kernels and some file systems refuse O_TMPFILE. Anything else
    // (no space, no permission) is the answer.
    if (!IsUnnamedFileRefused(errno))
        return LastError();

    // A named file, created exclusively and readable by its owner only until
    // it is complete. Its first name cannot say its inode; it is renamed to
    // one that does before anything is written into it.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryNameFor(m_strTargetName, 0, 0);
        m_fd = Sys().openat(m_dirFd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            if (errno != EEXIST)
                return LastError();
            continue;
        }
        m_strLinkedName = name;
        bool bTakenBySweep = false;
        if (const Status locked = LockCreatedFile(bTakenBySweep); !locked)
            return locked;
        if (!bTakenBySweep)
            return NameCreatedFile(0);
    }
    return Status::Failure(EEXIST);
}

// Until its lock is taken, a file under its first name cannot be told from
// a dead writer's, and another launcher's sweep may remove it: the sweep
// holds the lock while it removes the name, so the lock is refused then, or
// is granted on a file that has no name any more. The file is the sweep's
// in both cases (its name is left to it: it may already belong to another
// file) and, with nothing written into it, closed without a check.
Status TemporaryFile::LockCreatedFile(bool& bTakenBySweep)
{
    bTakenBySweep = false;
    if (Sys().flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_bLocked = true;
        struct stat st {};
        if (Sys().fstat(m_fd, &st) != 0)
            return LastError();
        m_inode = st.st_ino;
        bTakenBySweep = st.st_nlink == 0;
    } else if (errno == EWOULDBLOCK) {
        bTakenBySweep = true;
    } else {
        return LastError();
    }
    if (bTakenBySweep) {
        Sys().close(m_fd);
        m_fd = -1;
        m_bLocked = false;
        m_strLinkedName.clear();
    }
    return Status::Ok();
}

Status TemporaryFile::NameCreatedFile(ino_t targetInode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryNameFor(m_strTargetName, m_inode, targetInode);
        if (Sys().renameat2(m_dirFd, m_strLinkedName.c_str(), m_dirFd, name.c_str(), RENAME_NOREPLACE) == 0) {
            m_strLinkedName = name;
            return Status::Ok();
        }
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // Without RENAME_NOREPLACE a fresh random name is as good: a
            // name in use is one in a million million.
            if (Sys().renameat(m_dirFd, m_strLinkedName.c_str(), m_dirFd, name.c_str()) != 0)
                return LastError();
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
// the target's place. A lock lives on in a second descriptor of the same open
// file (closing one of them reports the deferred error all the same).
Status TemporaryFile::CloseChecked()
{
    if (m_bLocked) {
        m_lockFd = Sys().dup(m_fd);
        if (m_lockFd < 0)
            return LastError();
    }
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

Status TemporaryFile::LinkAnonymousUnderTemporaryName(ino_t targetInode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryNameFor(m_strTargetName, m_inode, targetInode);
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

// The exchange leaves the old file under the temporary name for a moment, so
// the writer locks it first. Where that cannot be done (a file the launcher
// may not read, a file that is no longer the one looked at, someone else
// holding a lock on it), the new file takes its place by a rename, which
// leaves nothing under the temporary name.
bool TemporaryFile::LockTarget(ino_t targetInode)
{
    if (targetInode == 0)
        return false;
    m_targetFd = Sys().openat(m_dirFd, m_strTargetName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (m_targetFd < 0)
        return false;
    struct stat st {};
    if (Sys().fstat(m_targetFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == targetInode &&
        Sys().flock(m_targetFd, LOCK_SH | LOCK_NB) == 0)
        return true;
    Sys().close(m_targetFd);
    m_targetFd = -1;
    return false;
}

Status TemporaryFile::Commit(ino_t targetInode)
{
    const bool bExchange = LockTarget(targetInode);
    const ino_t namedOld = bExchange ? targetInode : 0;
    if (m_bAnonymous) {
        if (targetInode == 0) {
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
        if (const Status locked = Lock(m_fd); !locked)
            return locked;
        if (const Status linked = LinkAnonymousUnderTemporaryName(namedOld); !linked)
            return linked;
    } else if (namedOld != 0) {
        if (const Status named = NameCreatedFile(namedOld); !named)
            return named;
    }
    if (const Status closed = CloseChecked(); !closed)
        return closed;
    return Replace(bExchange);
}

Status TemporaryFile::Replace(bool bExchange)
{
    const char* temporary = m_strLinkedName.c_str();
    const char* target = m_strTargetName.c_str();
    if (bExchange) {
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
