/*
 * Keeps the folders open for listing in a list per thread; each guard removes its own by value, so
 * guards may leave in any order.
 */
#include "ListingCycleGuard.h"

#include <algorithm>
#include <vector>

#include "WalkState.h"

namespace platform::linux_os {

bool ListingCycleGuard::Enter(const FolderId& folder)
{
    // An earlier folder is given up first, even if the new one is then refused.
    Leave();
    std::vector<FolderId>& open = WalkState::OfThisThread().openFolders;
    if (std::find(open.begin(), open.end(), folder) != open.end())
        return false;
    open.push_back(folder);
    m_folder = folder;
    m_bEntered = true;
    return true;
}

void ListingCycleGuard::Leave()
{
    if (!m_bEntered)
        return;
    m_bEntered = false;
    std::vector<FolderId>& open = WalkState::OfThisThread().openFolders;
    const auto it = std::find(open.begin(), open.end(), m_folder);
    if (it != open.end())
        open.erase(it);
}

} // namespace platform::linux_os
