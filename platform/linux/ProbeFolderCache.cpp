#include "ProbeFolderCache.h"

#include <cerrno>
#include <string_view>

#include "FilePathLexical.h"
#include "SystemCalls.h"

namespace platform::linux_os {

namespace {

struct ProbeFolder {
    std::string path;
    DIR* dir = nullptr;
};

struct Cache {
    ProbeFolder slots[2];
    unsigned nextVictim = 0;
    int users = 0;
};
thread_local Cache t_cache;

void CloseSlot(ProbeFolder& slot)
{
    if (slot.dir != nullptr)
        Sys().closedir(slot.dir);
    slot.dir = nullptr;
    slot.path.clear();
}

// The open folder for a probe, or -1: then the path is looked up whole.
int FolderFd(std::string_view folder)
{
    for (ProbeFolder& slot : t_cache.slots) {
        if (slot.dir != nullptr && slot.path == folder)
            return Sys().dirfd(slot.dir);
    }
    const std::string path(folder);
    DIR* dir = Sys().opendir(path.c_str());
    if (dir == nullptr)
        return -1; // missing, not a folder, not readable: the whole path says why
    ProbeFolder& slot = t_cache.slots[t_cache.nextVictim];
    t_cache.nextVictim ^= 1u;
    CloseSlot(slot);
    slot.path = path;
    slot.dir = dir;
    return Sys().dirfd(dir);
}

// A folder removed while it was cached answers "not found" for every name;
// the probe then looks again by the whole path, which finds what is there now.
bool FolderRemoved(int dirFd)
{
    struct stat st {};
    if (Sys().fstat(dirFd, &st) == 0 && st.st_nlink > 0)
        return false;
    for (ProbeFolder& slot : t_cache.slots) {
        if (slot.dir != nullptr && Sys().dirfd(slot.dir) == dirFd)
            CloseSlot(slot);
    }
    return true;
}

} // namespace

int ProbeStat(const std::string& path, struct stat* st)
{
    const FolderAndName split = SplitAtLastSeparator(path);
    if (path.empty() || path.front() != '/' || split.name.empty())
        return Sys().fstatat(AT_FDCWD, path.c_str(), st, 0);
    const int dirFd = FolderFd(split.folder);
    if (dirFd < 0)
        return Sys().fstatat(AT_FDCWD, path.c_str(), st, 0);
    // The name ends the path's text, so its data is a C string.
    if (Sys().fstatat(dirFd, split.name.data(), st, 0) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    if (!FolderRemoved(dirFd)) {
        errno = ENOENT;
        return -1;
    }
    return Sys().fstatat(AT_FDCWD, path.c_str(), st, 0);
}

ProbeFolderCacheUser::ProbeFolderCacheUser()
{
    ++t_cache.users;
}

ProbeFolderCacheUser::~ProbeFolderCacheUser()
{
    if (--t_cache.users == 0) {
        for (ProbeFolder& slot : t_cache.slots)
            CloseSlot(slot);
    }
}

} // namespace platform::linux_os
