#pragma once
#include <string>

namespace platform {

// Whether a folder is another folder or lies anywhere below it, decided by
// what the two paths name on disk rather than by their texts: two spellings
// of one folder, or a link to it, are the same folder. False when either
// cannot be examined (missing, not accessible); whoever goes on to use such
// a folder then meets that failure itself.
bool IsSameOrInside(const std::string& folder, const std::string& ancestorFolder);

} // namespace platform
