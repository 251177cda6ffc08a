/*
 * Keeps one state per thread, counting open listings to find where a walk begins and ends, and
 * clearing what was learnt at both points. It also limits how many listings hold target folders
 * open, and gives up descriptors on request. ListingOpened and ListingClosed must come in pairs,
 * or the count no longer marks a walk's end.
 */
#include "WalkState.h"

#include <vector>

namespace platform::linux_os {

WalkState& WalkState::OfThisThread()
{
    thread_local WalkState t_state;
    return t_state;
}

void WalkState::ListingOpened()
{
    if (nOpenListings++ == 0)
        Forget();
}

void WalkState::ListingClosed()
{
    if (--nOpenListings == 0) {
        // Copied first, because Forget clears figures but leaves lastFigures alone.
        lastFigures = figures;
        Forget();
    }
}

void WalkState::HoldTarget(SteppedListing* listing)
{
    // With four holders already, a fifth makes the front one release first.
    while (targetHolders.size() >= kMaxTargetHolders) {
        SteppedListing* outermost = targetHolders.front();
        targetHolders.erase(targetHolders.begin());
        outermost->ReleaseTarget();
    }
    targetHolders.push_back(listing);
}

void WalkState::DropTarget(SteppedListing* listing)
{
    std::erase(targetHolders, listing);
}

bool WalkState::GiveBackDescriptors()
{
    const bool bAny = !targetHolders.empty() || !folderReads.empty();
    while (!targetHolders.empty()) {
        SteppedListing* holder = targetHolders.back();
        targetHolders.pop_back();
        holder->ReleaseTarget();
    }
    for (const std::unique_ptr<FolderReadTask>& read : folderReads)
        DropFolderRead(*read);
    folderReads.clear();
    return bAny;
}

void WalkState::Forget()
{
    nEntries = 0;
    openFolders.clear();
    fileSystems.clear();
    pStepped = nullptr;
    targetHolders.clear();
    nFolderReadsAhead = kMaxFolderReads;
    window = ReadAheadWindow();
    targetWindow = ReadAheadWindow();
    spareRings.clear();
    outsideOf = {};
    outside.clear();
    changes.Forget();
    figures = {};
}

} // namespace platform::linux_os
