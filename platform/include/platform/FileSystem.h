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

// Removes from one folder the temporary files that copies into it left
// behind when their process ended in the middle (killed, switched off): only
// the copy's own temporary files, and of those only the ones whose writer is
// no longer running. Everything else in the folder stays as it is. Costs one
// listing of the folder, and no look at an entry whose name is not one that
// a copy gives its temporary file. The first failure is the result; the
// other files are still looked at.
Status RemoveAbandonedTemporaryFiles(const std::string& folder);

} // namespace platform
