// NOTE: the folder is named by its text, as everywhere in this layer, and its
// own place is then followed upward through the file system's "..", which
// goes to where a linked folder really lies, not to where its link was.
#include "platform/FolderRelation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "FilePathLexical.h"
#include "SystemCalls.h"

namespace platform {

namespace {

bool SameFolder(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool IsSameOrInside(const std::string& folder, const std::string& ancestorFolder)
{
    using linux_os::Sys;
    struct stat ancestor {};
    if (Sys().fstatat(AT_FDCWD, linux_os::LexicallyNormal(ancestorFolder).c_str(), &ancestor, 0) != 0)
        return false;
    // Each step up appends one "..", which the kernel resolves on disk: one
    // call a level, until the root, whose ".." is itself.
    std::string path = linux_os::LexicallyNormal(folder);
    struct stat current {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &current, 0) != 0 || !S_ISDIR(current.st_mode))
        return false;
    for (;;) {
        if (SameFolder(current, ancestor))
            return true;
        path += "/..";
        struct stat parent {};
        if (Sys().fstatat(AT_FDCWD, path.c_str(), &parent, 0) != 0 || SameFolder(parent, current))
            return false;
        current = parent;
    }
}

} // namespace platform
