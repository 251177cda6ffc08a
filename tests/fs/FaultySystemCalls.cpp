/*
 * Puts a layer between the file code and the system: building the object fills a table with
 * replacement functions and installs it, destroying it takes the table out again. The replacements
 * are plain functions with no state of their own, so they reach the one living object through a
 * pointer shared in this file and ask it whether the call should fail. If so, they set errno and
 * return the failure value without touching the system; otherwise the call goes on to the default
 * table. Faults armed on the object affect only calls made after that.
 */
#include "FaultySystemCalls.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace fs_testing {

namespace {

using platform::posix::DefaultSystemCalls;
using platform::posix::SystemCalls;

// Not owned. It is set before the table is installed and cleared after the table is removed, so
// the replacement functions use it without a null check.
FaultySystemCalls* g_pActive = nullptr;

// The default table, not the installed one: a replacement that called the installed table would
// call itself. The object's own fstat and fstatat checks use it too, so they are neither counted
// nor made to fail.
const SystemCalls& Real()
{
    return DefaultSystemCalls();
}

// Failing calls report null where they return a pointer and -1 where they return a number.
template <typename R>
R FailureValue()
{
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(-1);
}

// The plain interposition: count, maybe fail, otherwise call the real one.
template <Call C, auto Member, typename Signature>
struct Interposed;

// Takes the member's function pointer type apart so that Fn has exactly the same type and can be
// stored in the table.
template <Call C, auto Member, typename R, typename... A>
struct Interposed<C, Member, R (*)(A...)> {
    static R Fn(A... args)
    {
        if (const int error = g_pActive->Decide(C)) {
            errno = error;
            return FailureValue<R>();
        }
        return (Real().*Member)(args...);
    }
};

// INTERPOSE(Read, read), for example, gives a function that counts as Call::Read and forwards to
// the default table's read.
#define INTERPOSE(call, member) \
    Interposed<Call::call, &SystemCalls::member, decltype(SystemCalls::member)>::Fn

// O_TMPFILE is several bits, among them O_DIRECTORY, so the whole mask is compared. A test for any
// common bit would take plainly opening a folder for creating a file.
bool Creates(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int Openat(int dirFd, const char* path, int flags, mode_t mode)
{
    // Comes before Decide, so a refused O_TMPFILE does not use up an nth-call rule: the first
    // Openat counted is the one after the refusal.
    if ((flags & O_TMPFILE) == O_TMPFILE && g_pActive->m_bNoTmpfile) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (const int error = g_pActive->Decide(Call::Openat)) {
        errno = error;
        return -1;
    }
    // O_TMPFILE names the folder itself, O_CREAT an entry of it: either way
    // the change is in dirFd.
    if (Creates(flags) && g_pActive->RefusesChangeAt(dirFd)) {
        errno = EACCES;
        return -1;
    }
    return Real().openat(dirFd, path, flags, mode);
}

int Open(const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && g_pActive->m_bNoTmpfile) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (const int error = g_pActive->Decide(Call::Open)) {
        errno = error;
        return -1;
    }
    if (Creates(flags) && g_pActive->RefusesChangeOfPath(path)) {
        errno = EACCES;
        return -1;
    }
    return Real().open(path, flags, mode);
}

DIR* Opendir(const char* path)
{
    if (const int error = g_pActive->Decide(Call::Opendir)) {
        errno = error;
        return nullptr;
    }
    DIR* dir = Real().opendir(path);
    if (dir)
        g_pActive->NoteOpenedListing(dir, path);
    return dir;
}

dirent* Readdir(DIR* dir)
{
    // The general rules come first, and a read they fail does not advance the listing's own count.
    // readdir also returns null at the end of a folder, so errno is what tells the failure from
    // the end.
    int error = g_pActive->Decide(Call::Readdir);
    if (!error)
        error = g_pActive->ListingReadFailure(dir);
    if (error) {
        errno = error;
        return nullptr;
    }
    return Real().readdir(dir);
}

int Closedir(DIR* dir)
{
    // Forgotten before the real close, since a later opendir may get the same address and would
    // inherit the fault.
    g_pActive->NoteClosedListing(dir);
    if (const int error = g_pActive->Decide(Call::Closedir)) {
        errno = error;
        return -1;
    }
    return Real().closedir(dir);
}

int Mkdir(const char* path, mode_t mode)
{
    if (const int error = g_pActive->Decide(Call::Mkdir)) {
        errno = error;
        return -1;
    }
    if (g_pActive->RefusesChangeOfPath(path)) {
        errno = EACCES;
        return -1;
    }
    return Real().mkdir(path, mode);
}

ssize_t Write(int fd, const void* buffer, size_t count)
{
    if (const int error = g_pActive->Decide(Call::Write)) {
        errno = error;
        return -1;
    }
    // Zero means no limit. With a limit of 1000, a request for 4096 bytes writes at most 1000 and
    // returns that, so the caller has to loop.
    if (g_pActive->m_nMaxWrite != 0 && count > g_pActive->m_nMaxWrite)
        count = g_pActive->m_nMaxWrite;
    return Real().write(fd, buffer, count);
}

int Fchmod(int fd, mode_t mode)
{
    // Runs before the count and the decision, so it also sees an fchmod that is then made to fail.
    if (g_pActive->m_beforeFchmod)
        g_pActive->m_beforeFchmod(fd);
    if (const int error = g_pActive->Decide(Call::Fchmod)) {
        errno = error;
        return -1;
    }
    return Real().fchmod(fd, mode);
}

int Linkat(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int flags)
{
    if (const int error = g_pActive->Decide(Call::Linkat)) {
        errno = error;
        return -1;
    }
    // A new link adds an entry only to the new folder; the old one is not changed.
    if (g_pActive->RefusesChangeAt(newDirFd)) {
        errno = EACCES;
        return -1;
    }
    return Real().linkat(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int Renameat(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath)
{
    if (const int error = g_pActive->Decide(Call::Renameat)) {
        errno = error;
        return -1;
    }
    // A rename changes both folders, so either one refuses it. The check stops at the first match,
    // so a rename within the refused folder counts as one injection.
    if (g_pActive->RefusesChangeAt(oldDirFd) || g_pActive->RefusesChangeAt(newDirFd)) {
        errno = EACCES;
        return -1;
    }
    return Real().renameat(oldDirFd, oldPath, newDirFd, newPath);
}

int Renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned int flags)
{
    if (const int error = g_pActive->Decide(Call::Renameat2)) {
        errno = error;
        return -1;
    }
    if (g_pActive->RefusesChangeAt(oldDirFd) || g_pActive->RefusesChangeAt(newDirFd)) {
        errno = EACCES;
        return -1;
    }
    return Real().renameat2(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int Unlinkat(int dirFd, const char* path, int flags)
{
    if (const int error = g_pActive->Decide(Call::Unlinkat)) {
        errno = error;
        return -1;
    }
    if (g_pActive->RefusesChangeAt(dirFd)) {
        errno = EACCES;
        return -1;
    }
    return Real().unlinkat(dirFd, path, flags);
}

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".".
std::string ParentOf(const char* path)
{
    const std::string text(path);
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : text.substr(0, slash);
}

} // namespace

const char* CallName(Call call)
{
    // Indexed by the enum's value, so the order must stay that of Call. kCount has no name here
    // and must not be passed.
    static const char* const kNames[] = {
        "open", "openat", "close", "fstat", "fstatat", "opendir", "readdir", "closedir", "dirfd",
        "mkdir", "copy_file_range", "read", "write", "fchmod", "futimens",
        "linkat", "renameat", "renameat2", "unlinkat"};
    return kNames[static_cast<std::size_t>(call)];
}

FaultySystemCalls::FaultySystemCalls()
{
    if (g_pActive)
        std::abort(); // one at a time
    g_pActive = this;
    m_calls = SystemCalls{
        .open = Open,
        .openat = Openat,
        .close = INTERPOSE(Close, close),
        .fstat = INTERPOSE(Fstat, fstat),
        .fstatat = INTERPOSE(Fstatat, fstatat),
        .opendir = Opendir,
        .readdir = Readdir,
        .closedir = Closedir,
        .dirfd = INTERPOSE(Dirfd, dirfd),
        .mkdir = Mkdir,
        .copy_file_range = INTERPOSE(CopyFileRange, copy_file_range),
        .read = INTERPOSE(Read, read),
        .write = Write,
        .fchmod = Fchmod,
        .futimens = INTERPOSE(Futimens, futimens),
        .linkat = Linkat,
        .renameat = Renameat,
        .renameat2 = Renameat2,
        .unlinkat = Unlinkat,
    };
    m_scope.emplace(m_calls);
}

FaultySystemCalls::~FaultySystemCalls()
{
    // The table goes first: with the pointer cleared earlier, a call still coming through it would
    // use null.
    m_scope.reset();
    g_pActive = nullptr;
}

void FaultySystemCalls::FailNth(Call call, int nth, int error)
{
    // Turns "from now on" into an absolute call number: after 3 calls, nth 2 is stored as 5. nth
    // starts at 1, because a stored 0 means every call.
    m_rules.push_back({call, Count(call) + nth, error});
}

void FaultySystemCalls::FailAlways(Call call, int error)
{
    m_rules.push_back({call, 0, error});
}

void FaultySystemCalls::RefuseChangesIn(const std::string& folder)
{
    // Kept as device and inode, so the folder is recognised by descriptor as well as by any path
    // to it. It must already exist, and a later call replaces the folder chosen before.
    struct stat st {};
    if (Real().fstatat(AT_FDCWD, folder.c_str(), &st, 0) != 0)
        std::abort();
    m_refusedFolder = std::make_pair(st.st_dev, st.st_ino);
}

void FaultySystemCalls::FailListingRead(const std::string& folder, int nth, int error)
{
    m_listingFaults.push_back({folder, nth, error});
}

int FaultySystemCalls::ChangingCalls() const
{
    int total = 0;
    for (Call c : {Call::Mkdir, Call::CopyFileRange, Call::Write, Call::Fchmod, Call::Futimens,
                   Call::Linkat, Call::Renameat, Call::Renameat2, Call::Unlinkat, Call::Openat})
        total += Count(c);
    return total;
}

int FaultySystemCalls::Decide(Call call)
{
    // Counted before the rules are read, so the first call is number 1 and failed calls count too.
    // If several rules match, the one added first gives the error.
    const int n = ++m_counts[static_cast<std::size_t>(call)];
    for (const Rule& rule : m_rules) {
        if (rule.call == call && (rule.at == 0 || rule.at == n)) {
            ++m_nInjected;
            return rule.error;
        }
    }
    return 0;
}

bool FaultySystemCalls::RefusesChangeAt(int dirFd)
{
    if (!m_refusedFolder)
        return false;
    struct stat st {};
    // A descriptor that cannot be examined is not refused; the real call then gives its own
    // answer.
    if (Real().fstat(dirFd, &st) != 0 || std::make_pair(st.st_dev, st.st_ino) != *m_refusedFolder)
        return false;
    ++m_nInjected;
    return true;
}

bool FaultySystemCalls::RefusesChangeOfPath(const char* path)
{
    if (!m_refusedFolder)
        return false;
    struct stat st {};
    if (Real().fstatat(AT_FDCWD, ParentOf(path).c_str(), &st, 0) != 0 ||
        std::make_pair(st.st_dev, st.st_ino) != *m_refusedFolder)
        return false;
    ++m_nInjected;
    return true;
}

void FaultySystemCalls::NoteOpenedListing(DIR* dir, const char* path)
{
    // Paths are compared as text, so the folder must be spelled as the caller opens it. Each
    // opening starts the count again, so the fault fires once per opening.
    for (ListingFault& fault : m_listingFaults) {
        if (fault.folder == path) {
            fault.dir = dir;
            fault.reads = 0;
        }
    }
}

void FaultySystemCalls::NoteClosedListing(DIR* dir)
{
    for (ListingFault& fault : m_listingFaults)
        if (fault.dir == dir)
            fault.dir = nullptr;
}

int FaultySystemCalls::ListingReadFailure(DIR* dir)
{
    for (ListingFault& fault : m_listingFaults) {
        // Only reads of the matching listing advance the count: with nth 3, two reads pass and the
        // third fails. The fault then lets go of the listing, and later reads reach the system.
        if (fault.dir == dir && ++fault.reads == fault.nth) {
            fault.dir = nullptr;
            ++m_nInjected;
            return fault.error;
        }
    }
    return 0;
}

} // namespace fs_testing
