#pragma once
// NOTE: Windows cannot loop through its folder tree (junctions aside), but a
// symbolic link on Linux can point at a folder above itself. A listing of a
// folder that an open listing of this thread is still reading (same device
// and inode) is therefore not read: the finder yields only "." and "..", so
// a walk that follows links ends instead of descending for ever. The
// mirroring keeps every level's listing open while it descends, so the
// listings open on a thread are exactly the chain of folders of its walk.
#include "FolderId.h"

namespace platform::linux_os {

// One open listing's place in its thread's chain.
class ListingCycleGuard {
public:
    ListingCycleGuard() = default;
    ~ListingCycleGuard() { Leave(); }
    ListingCycleGuard(const ListingCycleGuard&) = delete;
    ListingCycleGuard& operator=(const ListingCycleGuard&) = delete;

    // Enters the folder into the chain; false, and nothing entered, when a
    // listing of this thread has it open already.
    bool Enter(const FolderId& folder);
    // Takes the folder out again; nothing when none was entered.
    void Leave();

private:
    FolderId m_folder{};
    bool m_bEntered = false;
};

} // namespace platform::linux_os
