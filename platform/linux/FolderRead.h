#pragma once
// One folder of a share read ahead of the walk (ListingReadAhead.h): a task
// of the follow-up alone, which opens the folder and reads its names.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "StatPool.h"

namespace platform::linux_os {

// Folders read ahead or held at once, at most (ListingReadAhead.h).
constexpr std::size_t kMaxFolderReads = 8;

struct FolderReadTask : StatTask {
    // The folder by its resolved text, and the listing that asked for it.
    std::string path;
    std::string parent;
    StatPool* pPool = nullptr;
    StatTaskOwner owner;
    // Set by the follow-up: the folder open and read, its names (with
    // their types as the listing gives them) up to kMaxNames or its end.
    bool bRead = false;
    bool bAtEnd = false;
    DIR* dir = nullptr;
    struct stat folder {};
    std::vector<std::pair<std::string, unsigned char>> names;
};

// Takes the read back from the pool (one no worker has started is not waited
// for): no worker touches it afterwards, and it is the walk's to use.
void WithdrawFolderRead(FolderReadTask& read);
// Closes what the read opened.
void CloseFolderRead(FolderReadTask& read);
// Both: a read not to be used.
void DropFolderRead(FolderReadTask& read);

} // namespace platform::linux_os
