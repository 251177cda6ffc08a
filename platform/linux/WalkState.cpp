#include "WalkState.h"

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
        lastFigures = figures;
        Forget();
    }
}

void WalkState::Forget()
{
    nEntries = 0;
    openFolders.clear();
    fileSystems.clear();
    pStepped = nullptr;
    window = ReadAheadWindow();
    spareRings.clear();
    outsideOf = {};
    outside.clear();
    figures = {};
}

} // namespace platform::linux_os
