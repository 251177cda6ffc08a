#pragma once
#include <memory>
#include <string>

#include "platform/Status.h"

namespace platform {

// Whether a folder is another folder or lies anywhere below it, decided by
// what the two paths name on disk rather than by their texts: two spellings
// of one folder, or a link to it, are the same folder. False when either
// cannot be examined (missing, not accessible); whoever goes on to use such
// a folder then meets that failure itself.
bool IsSameOrInside(const std::string& folder, const std::string& ancestorFolder);

// Folders kept by what they are on disk, not by their texts: a folder added
// under one spelling is found under any other, and through a link to it.
class FolderSet {
public:
    FolderSet();
    ~FolderSet();
    FolderSet(const FolderSet&) = delete;
    FolderSet& operator=(const FolderSet&) = delete;

    // Adds the folder; a failure, and nothing added, when it cannot be
    // examined or is no folder.
    Status Add(const std::string& folder);
    // Whether the folder is one of those added; false when it cannot be
    // examined. Costs nothing while the set is empty.
    bool Contains(const std::string& folder) const;
    void Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace platform
