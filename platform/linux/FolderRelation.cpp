// NOTE: the folder is named by its text, as everywhere in this layer, and its
// own place is then followed upward through the file system's "..", which
// goes to where a linked folder really lies, not to where its link was.
#include "platform/FolderRelation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "FilePathLexical.h"
#include "FolderId.h"
#include "SystemCalls.h"
#include "WalkState.h"

namespace platform {

namespace {

using linux_os::FolderId;
using linux_os::IdOf;

bool SameFolder(const struct stat& a, const struct stat& b)
{
    return IdOf(a) == IdOf(b);
}

// A walk asks this for every folder it meets, and the folders of one source
// folder share every level above it: so the folders found to lie outside the
// ancestor, on their way up to the root, are kept for the rest of the walk
// (WalkState.h; its own folders do not move while it runs: a walk writes
// files and makes folders, it moves none). Asked outside a walk, nothing is
// kept.
//
// Enough for the levels above the source and a few hundred of its folders;
// beyond it the list starts again.
constexpr std::size_t kMaxKnown = 256;

bool IsKnownOutside(const linux_os::WalkState& walk, const FolderId& folder)
{
    return std::find(walk.outside.begin(), walk.outside.end(), folder) != walk.outside.end();
}

void KeepOutside(linux_os::WalkState& walk, const std::vector<FolderId>& chain)
{
    if (walk.outside.size() + chain.size() > kMaxKnown)
        walk.outside.clear();
    walk.outside.insert(walk.outside.end(), chain.begin(), chain.end());
}

} // namespace

bool IsSameOrInside(const std::string& folder, const std::string& ancestorFolder)
{
    using linux_os::Sys;
    struct stat ancestor {};
    if (Sys().fstatat(AT_FDCWD, linux_os::LexicallyNormal(ancestorFolder).c_str(), &ancestor, 0) != 0)
        return false;
    // Each step up appends one "..", which the kernel resolves on disk: one
    // call a level, until the root, whose ".." is itself, or until a folder
    // already known to lie outside.
    std::string path = linux_os::LexicallyNormal(folder);
    struct stat current {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &current, 0) != 0 || !S_ISDIR(current.st_mode))
        return false;

    linux_os::WalkState& walk = linux_os::WalkState::OfThisThread();
    const bool bKeep = walk.InWalk();
    if (bKeep && walk.outsideOf != IdOf(ancestor)) {
        walk.outsideOf = IdOf(ancestor);
        walk.outside.clear();
    }
    std::vector<FolderId> chain;
    for (;;) {
        if (SameFolder(current, ancestor))
            return true;
        if (bKeep && IsKnownOutside(walk, IdOf(current))) {
            KeepOutside(walk, chain);
            return false;
        }
        chain.push_back(IdOf(current));
        path += "/..";
        struct stat parent {};
        if (Sys().fstatat(AT_FDCWD, path.c_str(), &parent, 0) != 0)
            return false;
        if (SameFolder(parent, current)) {
            if (bKeep)
                KeepOutside(walk, chain);
            return false;
        }
        current = parent;
    }
}

struct FolderSet::Impl {
    std::set<FolderId> folders;
};

FolderSet::FolderSet() : m_pImpl(std::make_unique<Impl>()) {}
FolderSet::~FolderSet() = default;

namespace {

bool FolderIdOf(const std::string& folder, FolderId& id)
{
    struct stat st {};
    if (linux_os::Sys().fstatat(AT_FDCWD, linux_os::LexicallyNormal(folder).c_str(), &st, 0) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    id = IdOf(st);
    return true;
}

} // namespace

Status FolderSet::Add(const std::string& folder)
{
    FolderId id;
    if (!FolderIdOf(folder, id))
        return Status::Failure(errno);
    m_pImpl->folders.insert(id);
    return Status::Ok();
}

bool FolderSet::Contains(const std::string& folder) const
{
    if (m_pImpl->folders.empty())
        return false;
    FolderId id;
    return FolderIdOf(folder, id) && m_pImpl->folders.count(id) != 0;
}

void FolderSet::Clear()
{
    m_pImpl->folders.clear();
}

} // namespace platform
