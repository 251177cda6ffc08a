#include "SeamHooks.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string_view>
#include <type_traits>
#include <utility>

namespace fault_testing {

namespace {

using platform::linux_os::SystemCalls;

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

template <typename R>
R FailureValue()
{
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(-1);
}

// Shows the call to the hook, then makes it for real unless the hook fails
// it; a failure sets errno and gives the call's failure value.
template <typename Make>
auto Through(CallSite site, Make make) -> decltype(make())
{
    if (const int error = g_pActive->Enter(site)) {
        errno = error;
        return FailureValue<decltype(make())>();
    }
    return make();
}

// close and closedir release what they are given even when they fail, as
// on Linux.
template <typename Make>
int Releasing(CallSite site, Make make)
{
    if (const int error = g_pActive->Enter(site)) {
        make();
        errno = error;
        return -1;
    }
    return make();
}

// One wrapper for each call of the list, named as its Call: each tells the
// hook what it knows of its call.
namespace wrappers {

int Open(const char* path, int flags, mode_t mode)
{
    const int fd = Through({.call = Call::Open, .path = Text(path), .flags = flags, .mode = mode},
                           [&] { return Real().open(path, flags, mode); });
    if (fd >= 0 && (flags & O_PATH) == 0)
        g_pActive->NoteOpened(fd);
    return fd;
}

int Openat(int dirFd, const char* path, int flags, mode_t mode)
{
    return Through({.call = Call::Openat, .path = Text(path), .fd = dirFd, .flags = flags, .mode = mode},
                   [&] { return Real().openat(dirFd, path, flags, mode); });
}

int Close(int fd)
{
    return Releasing({.call = Call::Close, .fd = fd}, [&] { return Real().close(fd); });
}

int Dup(int fd)
{
    return Through({.call = Call::Dup, .fd = fd}, [&] { return Real().dup(fd); });
}

int Flock(int fd, int operation)
{
    return Through({.call = Call::Flock, .fd = fd, .flags = operation}, [&] { return Real().flock(fd, operation); });
}

int Fstat(int fd, struct stat* st)
{
    return Through({.call = Call::Fstat, .fd = fd}, [&] { return Real().fstat(fd, st); });
}

int Fstatat(int dirFd, const char* path, struct stat* st, int flags)
{
    return Through({.call = Call::Fstatat, .path = Text(path), .fd = dirFd, .flags = flags},
                   [&] { return Real().fstatat(dirFd, path, st, flags); });
}

int Fstatfs(int fd, struct statfs* st)
{
    return Through({.call = Call::Fstatfs, .fd = fd}, [&] { return Real().fstatfs(fd, st); });
}

DIR* Opendir(const char* path)
{
    return Through({.call = Call::Opendir, .path = Text(path)}, [&] {
        DIR* dir = Real().opendir(path);
        if (dir)
            g_pActive->NoteListing(dir, path);
        return dir;
    });
}

dirent* Readdir(DIR* dir)
{
    CallSite site{
        .call = Call::Readdir, .path = g_pActive->ListingPath(dir), .nthInListing = g_pActive->NoteRead(dir)};
    return Through(std::move(site), [&] {
        dirent* entry = Real().readdir(dir);
        if (entry)
            g_pActive->NoteName(dir, entry->d_name);
        return entry;
    });
}

int Closedir(DIR* dir)
{
    CallSite site{.call = Call::Closedir, .path = g_pActive->ListingPath(dir)};
    g_pActive->EndListing(dir);
    return Releasing(std::move(site), [&] { return Real().closedir(dir); });
}

int Dirfd(DIR* dir)
{
    return Through({.call = Call::Dirfd, .path = g_pActive->ListingPath(dir)},
                   [&] { return Real().dirfd(dir); });
}

int Mkdir(const char* path, mode_t mode)
{
    return Through({.call = Call::Mkdir, .path = Text(path), .mode = mode},
                   [&] { return Real().mkdir(path, mode); });
}

ssize_t CopyFileRange(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t length,
                      unsigned int flags)
{
    return Through({.call = Call::CopyFileRange, .fd = outFd, .count = &length},
                   [&] { return Real().copy_file_range(inFd, inOffset, outFd, outOffset, length, flags); });
}

ssize_t Read(int fd, void* buffer, size_t count)
{
    return Through({.call = Call::Read, .fd = fd, .count = &count},
                   [&] { return Real().read(fd, buffer, count); });
}

ssize_t Write(int fd, const void* buffer, size_t count)
{
    return Through({.call = Call::Write, .fd = fd, .count = &count},
                   [&] { return Real().write(fd, buffer, count); });
}

int Fchmod(int fd, mode_t mode)
{
    return Through({.call = Call::Fchmod, .fd = fd, .mode = mode}, [&] { return Real().fchmod(fd, mode); });
}

int Futimens(int fd, const struct timespec times[2])
{
    return Through({.call = Call::Futimens, .fd = fd}, [&] { return Real().futimens(fd, times); });
}

int Linkat(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int flags)
{
    return Through(
        {.call = Call::Linkat, .path = Text(newPath), .fd = newDirFd, .fromFd = oldDirFd, .flags = flags},
        [&] { return Real().linkat(oldDirFd, oldPath, newDirFd, newPath, flags); });
}

int Renameat(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath)
{
    return Through({.call = Call::Renameat, .path = Text(newPath), .fd = newDirFd, .fromFd = oldDirFd},
                   [&] { return Real().renameat(oldDirFd, oldPath, newDirFd, newPath); });
}

int Renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned int flags)
{
    return Through({.call = Call::Renameat2,
                    .path = Text(newPath),
                    .fd = newDirFd,
                    .fromFd = oldDirFd,
                    .flags = static_cast<int>(flags)},
                   [&] { return Real().renameat2(oldDirFd, oldPath, newDirFd, newPath, flags); });
}

int Unlinkat(int dirFd, const char* path, int flags)
{
    return Through({.call = Call::Unlinkat, .path = Text(path), .fd = dirFd, .flags = flags},
                   [&] { return Real().unlinkat(dirFd, path, flags); });
}

} // namespace wrappers

} // namespace

const SystemCalls& Real()
{
    return platform::linux_os::DefaultSystemCalls();
}

const char* CallName(Call call)
{
    static const char* const kNames[] = {
#define MERONVAL_SYSTEM_CALL(name, Name, returnType, ...) #name,
#include "SystemCallList.h"
    };
    return kNames[static_cast<std::size_t>(call)];
}

SeamHooks::SeamHooks(Hook hook) : m_hook(std::move(hook))
{
    if (g_pActive)
        std::abort(); // one at a time
    g_pActive = this;
    m_walkThread = std::this_thread::get_id();
    // A call of the list without its wrapper does not compile.
    m_calls = SystemCalls{
#define MERONVAL_SYSTEM_CALL(name, Name, returnType, ...) .name = wrappers::Name,
#include "SystemCallList.h"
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
    // The file layer's worker threads make status calls while the walk goes
    // on; the hook sees one call at a time.
    const std::lock_guard lock(m_mutex);
    // A copy starts when it opens its source (the only open without
    // O_PATH), on whichever thread. It goes on on another thread that uses
    // its source's descriptor (a copy written ahead on a worker and put in
    // place by the walk). It is over on the walk's thread once the walk reads
    // a listing or makes a folder again, on a worker once the worker takes a
    // status or reads a folder: the calls of other tasks are not its own.
    const std::thread::id thread = std::this_thread::get_id();
    std::shared_ptr<Copy>& current = m_copyOfThread[thread];
    const auto ofFd = m_copyOfFd.find(site.fd);
    switch (site.call) {
    case Call::Open:
        if ((site.flags & O_PATH) == 0)
            current = std::make_shared<Copy>(Copy{LastComponent(site.path), ++m_nCopies, {}});
        break;
    case Call::Opendir:
    case Call::Readdir:
    case Call::Closedir:
    case Call::Dirfd:
    case Call::Mkdir:
        current.reset();
        break;
    case Call::Fstatat:
        if (thread != m_walkThread)
            current.reset();
        break;
    default:
        if (ofFd != m_copyOfFd.end())
            current = ofFd->second;
        break;
    }
    if (site.call == Call::Close && ofFd != m_copyOfFd.end())
        m_copyOfFd.erase(ofFd);
    if (current) {
        site.copying = current->name;
        site.nthInCopy = ++current->calls[site.call];
        site.copyId = current->id;
    }
    const int error = m_hook ? m_hook(site) : 0;
    if (error)
        ++m_nFailed;
    return error;
}

void SeamHooks::NoteOpened(int fd)
{
    const std::lock_guard lock(m_mutex);
    if (const std::shared_ptr<Copy>& current = m_copyOfThread[std::this_thread::get_id()])
        m_copyOfFd[fd] = current;
}

void SeamHooks::NoteListing(DIR* dir, const char* path)
{
    const std::lock_guard lock(m_mutex);
    m_listings[dir] = Listing{path};
}

std::string SeamHooks::ListingPath(DIR* dir) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_listings.find(dir);
    return it == m_listings.end() ? std::string() : it->second.path;
}

int SeamHooks::NoteRead(DIR* dir)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_listings.find(dir);
    return it == m_listings.end() ? 0 : ++it->second.reads;
}

void SeamHooks::NoteName(DIR* dir, const char* name)
{
    const std::lock_guard lock(m_mutex);
    m_namesRead[ListingPath(dir)].push_back(name);
}

void SeamHooks::EndListing(DIR* dir)
{
    const std::lock_guard lock(m_mutex);
    m_listings.erase(dir);
}

} // namespace fault_testing
