#pragma once
#include <string>

#include "platform/Status.h"

namespace platform {

// Creates one folder, not its parents.
Status MakeDirectory(const std::string& path);

// Copies a regular file over the target, keeping the source's last-write
// time. The target name holds either its old contents or the whole new file
// at every moment: a failed or interrupted copy leaves the old target as it was
// and no temporary file behind.
Status CopyFileOver(const std::string& source, const std::string& target);

} // namespace platform
