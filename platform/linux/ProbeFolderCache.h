#pragma once
// The folders of the last probed absolute paths, kept open, so that probing
// the entries of one folder in turn makes the kernel look up only each
// entry's name instead of walking the whole path every time: in an up-to-date
// tree the probe is half of all the work. Two folders, because a walk probes
// in a folder, descends into a subfolder, and comes back to probe in the
// first one again. The cache belongs to the thread, not to a finder, so that
// a deep walk holds no more descriptors than it did without it; it is closed
// when the thread's last finder goes. Folders are opened with opendir, the
// call that listing a folder makes anyway, so that a probe never opens a file.
#include <sys/stat.h>

#include <string>

namespace platform::linux_os {

// The metadata of a path, following links, as fstatat(AT_FDCWD, path) gives
// it (0, or -1 with errno), through the cached folder when the path is
// absolute. The path must already be resolved by its text.
int ProbeStat(const std::string& path, struct stat* st);

// Held by each finder: the thread's cache lives while one is held.
class ProbeFolderCacheUser {
public:
    ProbeFolderCacheUser();
    ~ProbeFolderCacheUser();
    ProbeFolderCacheUser(const ProbeFolderCacheUser&) = delete;
    ProbeFolderCacheUser& operator=(const ProbeFolderCacheUser&) = delete;
};

} // namespace platform::linux_os
