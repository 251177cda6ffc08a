#pragma once
// The temporary file a copy writes beside its target, and the removal of
// those that a killed copy left behind.
//
// A name alone would not tell a person's file from ours, and the copy
// (CopyFileA) opens and closes the file itself, so no handle of ours can
// stand for the writer while it runs (a handle held open would also make the
// copy and the move fail on sharing). So the name carries what is needed:
// the writing process, by id and creation time, which OpenProcess and
// GetProcessTimes check, and the file's own id, which ties the name to the
// file it was given to (TemporaryName.h).
//
// Creating, writing and removing a file under a name of this process's own
// are not counted as changes (ChangingCalls.h): a listing read ahead that
// shows such a name is refused for it (ListingReadAhead.h), and one that
// does not show it is not changed by it. The short names of the deepest
// folders say nothing of their writer, and every call on them counts.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform::win32 {

// Creates an empty file under a temporary name in folder, for the calling
// process; its path is put in path. Safe on any thread.
Status CreateTemporaryFileIn(const std::string& folder, std::string& path);

// The temporary file of a copy into folder: a name of CreateTemporaryFileIn,
// or, in a folder so deep that such a name would not fit in a path, the
// short name of GetTempFileNameA ("msyXXXX.tmp"), so that every target that
// fits in a path can still be copied; such a file is not recognised by a
// later run if this process is killed before the move.
Status CreateTemporaryFileBeside(const std::string& folder, std::string& path);

// CopyFileA of source over the temporary file; its result and last error.
// CopyFileA keeps the source's last-write time, which is what the next run
// compares.
BOOL CopyIntoTemporaryFile(const std::string& source, const std::string& temporary);

// Deletes a temporary file of a copy, whatever its attributes.
void RemoveTemporaryFile(const std::string& path);

// Whether a file name (without its folder) is one that
// CreateTemporaryFileIn gives in this process.
bool IsOwnTemporaryName(std::string_view name);

// Whether the process with that id and creation time still runs. A process
// that cannot be asked counts as running.
bool ProcessIsRunning(DWORD processId, std::uint64_t processCreation);

// RemoveAbandonedTemporaryFiles (platform/FileSystem.h) for one folder.
Status SweepAbandonedTemporaryFiles(const std::string& folder);

} // namespace platform::win32
