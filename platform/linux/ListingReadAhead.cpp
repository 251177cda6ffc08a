#include "ListingReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "FilePathLexical.h"
#include "FolderId.h"
#include "SystemCalls.h"
#include "WalkState.h"
#include "platform/Path.h"

namespace platform::linux_os {

namespace {

// The task, on the worker: no status call of its own (over a share each is
// a round trip, or three), the folder opened and read.
void ReadFolder(StatTask& task)
{
    auto& read = static_cast<FolderReadTask&>(task);
    DIR* dir = Sys().opendir(read.path.c_str());
    if (dir == nullptr)
        return;
    if (Sys().fstat(Sys().dirfd(dir), &read.folder) != 0 || !ReadNames(dir, &read.names, &read.bAtEnd)) {
        Sys().closedir(dir);
        read.names.clear();
        return;
    }
    read.dir = dir;
    read.bRead = true;
}

bool SameFolderUnchanged(const struct stat& then, const struct stat& now)
{
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_nlink > 0 &&
           now.st_nlink == then.st_nlink && same(now.st_mtim, then.st_mtim) && same(now.st_ctim, then.st_ctim);
}

} // namespace

bool ReadNames(DIR* dir, ListedNames* names, bool* bAtEnd)
{
    *bAtEnd = false;
    while (names->size() < kMaxNames) {
        errno = 0;
        const dirent* entry = Sys().readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                return false;
            *bAtEnd = true;
            return true;
        }
        names->emplace_back(entry->d_name, entry->d_type);
    }
    return true;
}

bool TakeListingReadAhead(const std::string& folder, TakenListing* taken)
{
    auto& reads = WalkState::OfThisThread().folderReads;
    const auto it = std::find_if(reads.begin(), reads.end(), [&](const auto& read) { return read->path == folder; });
    if (it == reads.end())
        return false;
    std::unique_ptr<FolderReadTask> read = std::move(*it);
    reads.erase(it);
    // One no worker has started is not waited for: the walk reads it itself.
    WithdrawFolderRead(*read);
    const bool bDone = read->state.load(std::memory_order_acquire) == StatTask::Done;
    // Only a change in that folder can have changed its names: the walk's
    // copies into the local target leave a share's listings as they were.
    const bool bChanged =
        !bDone || !read->bRead ||
        !WalkState::OfThisThread().changes.CannotHaveChanged(IdOf(read->folder), "", read->folder, false,
                                                             read->changes, ChangeCount());
    bool usable = bDone && read->error == 0 && read->bRead && !bChanged;
    // A walk that writes in every folder outdates every read it is handed:
    // then fewer are read ahead, more again as they are used.
    std::size_t& budget = WalkState::OfThisThread().nFolderReadsAhead;
    if (bDone && read->bRead && bChanged)
        budget = std::max<std::size_t>(1, budget / 2);
    else if (usable)
        budget = std::min(kMaxFolderReads, budget + 1);
    struct stat now {};
    if (usable) {
        const int saved = errno;
        usable = Sys().fstat(Sys().dirfd(read->dir), &now) == 0 && SameFolderUnchanged(read->folder, now);
        errno = saved;
    }
    if (!usable) {
        CloseFolderRead(*read);
        return false;
    }
    taken->dir = read->dir;
    read->dir = nullptr;
    taken->folder = now;
    taken->names = std::move(read->names);
    taken->bAtEnd = read->bAtEnd;
    return true;
}

void HandOutFolderReads(StatPool& pool, const std::string& parent, const ListedNames& names,
                        std::size_t* nextToHandOut)
{
    WalkState& walk = WalkState::OfThisThread();
    auto& reads = walk.folderReads;
    for (; *nextToHandOut < names.size() && reads.size() < walk.nFolderReadsAhead; ++*nextToHandOut) {
        const auto& [name, type] = names[*nextToHandOut];
        // Only what the listing shows as a folder: a link may lead to one,
        // but finding out would be a request of its own.
        if (type != DT_DIR || IsDotsName(name))
            continue;
        auto read = std::make_unique<FolderReadTask>();
        read->path = LexicallyNormal(JoinPath(parent, name));
        read->parent = parent;
        read->pPool = &pool;
        read->followUp = &ReadFolder;
        const StatPool::Handout handout{read.get(), &read->owner};
        reads.push_back(std::move(read));
        pool.Submit(&handout, 1);
    }
}

void DropFolderReadsOf(const std::string& parent)
{
    auto& reads = WalkState::OfThisThread().folderReads;
    std::erase_if(reads, [&](const std::unique_ptr<FolderReadTask>& read) {
        if (read->parent != parent)
            return false;
        DropFolderRead(*read);
        return true;
    });
}

} // namespace platform::linux_os
