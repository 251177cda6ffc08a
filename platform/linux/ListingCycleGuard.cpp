#include "ListingCycleGuard.h"

#include <algorithm>
#include <vector>

namespace platform::linux_os {

namespace {
thread_local std::vector<FolderId> t_openListings;
}

bool ListingCycleGuard::Enter(const FolderId& folder)
{
    Leave();
    if (std::find(t_openListings.begin(), t_openListings.end(), folder) != t_openListings.end())
        return false;
    t_openListings.push_back(folder);
    m_folder = folder;
    m_bEntered = true;
    return true;
}

void ListingCycleGuard::Leave()
{
    if (!m_bEntered)
        return;
    m_bEntered = false;
    const auto it = std::find(t_openListings.begin(), t_openListings.end(), m_folder);
    if (it != t_openListings.end())
        t_openListings.erase(it);
}

} // namespace platform::linux_os
