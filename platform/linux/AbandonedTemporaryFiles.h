#pragma once
// Finding what killed copies left in a folder, apart from removing it, so that
// the file layer's workers can read a folder ahead of the walk
// (ListingPrefetch.h) and the walk's own sweep removes what they found.
#include <string>
#include <vector>

namespace platform::linux_os {

// Reads the folder (by its resolved text) to its end and gives the names of
// the temporary form in it; false, with errno, when it cannot be read whole.
bool FindTemporaryNames(const std::string& folder, std::vector<std::string>* names);

} // namespace platform::linux_os
