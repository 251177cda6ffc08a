#pragma once
// A folder by what it is on disk: its file system and inode. Two spellings of
// one folder, or a link to it, have the same identity.
#include <sys/stat.h>
#include <sys/types.h>

#include <utility>

namespace platform::linux_os {

using FolderId = std::pair<dev_t, ino_t>;

inline FolderId IdOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

} // namespace platform::linux_os
