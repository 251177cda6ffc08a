#include "SeamHooks.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace fault_testing {

namespace {

using platform::posix::SystemCalls;

SeamHooks* g_pActive = nullptr;

std::string LastComponent(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Text(const char* path)
{
    return path ? std::string(path) : std::string();
}

// Runs the hook; on a failure sets errno and gives the failure value.
template <typename R>
bool Refused(CallSite& site, R& failure, R failureValue)
{
    if (const int error = g_pActive->Enter(site)) {
        errno = error;
        failure = failureValue;
        return true;
    }
    return false;
}

int Open(const char* path, int flags, mode_t mode)
{
    CallSite site{Call::Open, Text(path), -1, flags, mode};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().open(path, flags, mode);
}

int Openat(int dirFd, const char* path, int flags, mode_t mode)
{
    CallSite site{Call::Openat, Text(path), dirFd, flags, mode};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().openat(dirFd, path, flags, mode);
}

int Close(int fd)
{
    CallSite site{Call::Close, {}, fd};
    int r;
    if (Refused(site, r, -1)) {
        // A failed close still releases the descriptor, as on Linux.
        Real().close(fd);
        return r;
    }
    return Real().close(fd);
}

int Fstat(int fd, struct stat* st)
{
    CallSite site{Call::Fstat, {}, fd};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().fstat(fd, st);
}

int Fstatat(int dirFd, const char* path, struct stat* st, int flags)
{
    CallSite site{Call::Fstatat, Text(path), dirFd, flags};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().fstatat(dirFd, path, st, flags);
}

DIR* Opendir(const char* path)
{
    CallSite site{Call::Opendir, Text(path)};
    DIR* r;
    if (Refused(site, r, static_cast<DIR*>(nullptr)))
        return r;
    DIR* dir = Real().opendir(path);
    if (dir)
        g_pActive->NoteListing(dir, path);
    return dir;
}

dirent* Readdir(DIR* dir)
{
    CallSite site{Call::Readdir, g_pActive->ListingPath(dir)};
    dirent* r;
    if (Refused(site, r, static_cast<dirent*>(nullptr)))
        return r;
    dirent* entry = Real().readdir(dir);
    if (entry)
        g_pActive->NoteName(dir, entry->d_name);
    return entry;
}

int Closedir(DIR* dir)
{
    CallSite site{Call::Closedir, g_pActive->ListingPath(dir)};
    g_pActive->EndListing(dir);
    int r;
    if (Refused(site, r, -1)) {
        Real().closedir(dir);
        return r;
    }
    return Real().closedir(dir);
}

int Dirfd(DIR* dir)
{
    CallSite site{Call::Dirfd, g_pActive->ListingPath(dir)};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().dirfd(dir);
}

int Mkdir(const char* path, mode_t mode)
{
    CallSite site{Call::Mkdir, Text(path), -1, 0, mode};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().mkdir(path, mode);
}

ssize_t CopyFileRange(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t length,
                      unsigned int flags)
{
    CallSite site{Call::CopyFileRange, {}, outFd};
    site.count = &length;
    ssize_t r;
    if (Refused(site, r, static_cast<ssize_t>(-1)))
        return r;
    return Real().copy_file_range(inFd, inOffset, outFd, outOffset, length, flags);
}

ssize_t Read(int fd, void* buffer, size_t count)
{
    CallSite site{Call::Read, {}, fd};
    site.count = &count;
    ssize_t r;
    if (Refused(site, r, static_cast<ssize_t>(-1)))
        return r;
    return Real().read(fd, buffer, count);
}

ssize_t Write(int fd, const void* buffer, size_t count)
{
    CallSite site{Call::Write, {}, fd};
    site.count = &count;
    ssize_t r;
    if (Refused(site, r, static_cast<ssize_t>(-1)))
        return r;
    return Real().write(fd, buffer, count);
}

int Fchmod(int fd, mode_t mode)
{
    CallSite site{Call::Fchmod, {}, fd, 0, mode};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().fchmod(fd, mode);
}

int Futimens(int fd, const struct timespec times[2])
{
    CallSite site{Call::Futimens, {}, fd};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().futimens(fd, times);
}

int Linkat(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int flags)
{
    CallSite site{Call::Linkat, Text(newPath), newDirFd, flags};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().linkat(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int Renameat(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath)
{
    CallSite site{Call::Renameat, Text(newPath), newDirFd};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().renameat(oldDirFd, oldPath, newDirFd, newPath);
}

int Renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned int flags)
{
    CallSite site{Call::Renameat2, Text(newPath), newDirFd, static_cast<int>(flags)};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().renameat2(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int Unlinkat(int dirFd, const char* path, int flags)
{
    CallSite site{Call::Unlinkat, Text(path), dirFd, flags};
    int r;
    if (Refused(site, r, -1))
        return r;
    return Real().unlinkat(dirFd, path, flags);
}

} // namespace

const SystemCalls& Real()
{
    return platform::posix::DefaultSystemCalls();
}

const char* CallName(Call call)
{
    static const char* const kNames[] = {
        "open", "openat", "close", "fstat", "fstatat", "opendir", "readdir", "closedir", "dirfd",
        "mkdir", "copy_file_range", "read", "write", "fchmod", "futimens",
        "linkat", "renameat", "renameat2", "unlinkat"};
    return kNames[static_cast<std::size_t>(call)];
}

SeamHooks::SeamHooks(Hook hook) : m_hook(std::move(hook))
{
    if (g_pActive)
        std::abort(); // one at a time
    g_pActive = this;
    m_calls = SystemCalls{
        .open = Open,
        .openat = Openat,
        .close = Close,
        .fstat = Fstat,
        .fstatat = Fstatat,
        .opendir = Opendir,
        .readdir = Readdir,
        .closedir = Closedir,
        .dirfd = Dirfd,
        .mkdir = Mkdir,
        .copy_file_range = CopyFileRange,
        .read = Read,
        .write = Write,
        .fchmod = Fchmod,
        .futimens = Futimens,
        .linkat = Linkat,
        .renameat = Renameat,
        .renameat2 = Renameat2,
        .unlinkat = Unlinkat,
    };
    m_scope.emplace(m_calls);
}

SeamHooks::~SeamHooks()
{
    m_scope.reset();
    g_pActive = nullptr;
}

int SeamHooks::Enter(CallSite& site)
{
    // A copy starts when it opens its source (the only open without
    // O_PATH); it is over once the walk reads its listing again.
    switch (site.call) {
    case Call::Open:
        if ((site.flags & O_PATH) == 0) {
            m_strCopying = LastComponent(site.path);
            m_callsInCopy.clear();
        }
        break;
    case Call::Opendir:
    case Call::Readdir:
    case Call::Closedir:
    case Call::Dirfd:
    case Call::Mkdir:
        m_strCopying.clear();
        m_callsInCopy.clear();
        break;
    default:
        break;
    }
    site.copying = m_strCopying;
    site.nthInCopy = m_strCopying.empty() ? 0 : ++m_callsInCopy[site.call];
    const int error = m_hook ? m_hook(site) : 0;
    if (error)
        ++m_nFailed;
    return error;
}

void SeamHooks::NoteListing(DIR* dir, const char* path)
{
    m_listings[dir] = path;
}

std::string SeamHooks::ListingPath(DIR* dir) const
{
    const auto it = m_listings.find(dir);
    return it == m_listings.end() ? std::string() : it->second;
}

void SeamHooks::NoteName(DIR* dir, const char* name)
{
    m_namesRead[ListingPath(dir)].push_back(name);
}

void SeamHooks::EndListing(DIR* dir)
{
    m_listings.erase(dir);
}

} // namespace fault_testing
