#pragma once
// The walk's own changes of the file system, by where they are: the folder
// and the name that each copy and each folder creation of the walk writes.
// A status taken ahead before such a change is still what the walk's own
// call would see when the change cannot have touched it: another name, in
// another folder, not reached through a link, and not the changed folder
// itself. A change that no record accounts for (any other call that changes
// something through the system-call table) leaves every earlier status
// outdated, as before.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "FolderId.h"

namespace platform::linux_os {

class WalkChanges {
public:
    // Whether the changes counted after since, up to now, all recorded,
    // cannot have changed the status st of name in folder (taken following
    // a link when bThroughLink). An empty name stands for the status of a
    // folder by itself (a folder read for its names): only changes in it
    // count.
    bool CannotHaveChanged(const FolderId& folder, std::string_view name, const struct stat& st, bool bThroughLink,
                           std::uint64_t since, std::uint64_t now) const;

    // One change of name in folder, and of the temporary names that go with
    // it there (names beginning with a dot), counted from before to after.
    void Record(std::uint64_t before, std::uint64_t after, const FolderId& folder, std::string_view name);
    void Forget() { m_changes.clear(); }

private:
    struct Change {
        std::uint64_t before;
        std::uint64_t after;
        FolderId folder;
        std::string name;
    };
    // The last ones; a status older than the oldest is outdated.
    static constexpr std::size_t kKept = 64;
    std::deque<Change> m_changes;
};

// Records, while it lives, the changes the walk's thread makes of name in
// folder (WalkState::changes). Made only where the folder is known.
class RecordedChange {
public:
    RecordedChange(const FolderId& folder, std::string_view name);
    ~RecordedChange();
    RecordedChange(const RecordedChange&) = delete;
    RecordedChange& operator=(const RecordedChange&) = delete;

private:
    FolderId m_folder;
    std::string_view m_name;
    std::uint64_t m_nBefore;
};

} // namespace platform::linux_os
