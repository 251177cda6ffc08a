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
#include <windows.h>

#include <string>

#include "platform/Status.h"

namespace platform::win32 {

// Creates an empty file under a temporary name in folder, for the calling
// process; its path is put in path.
Status CreateTemporaryFileIn(const std::string& folder, std::string& path);

// Whether the process with that id and creation time still runs. A process
// that cannot be asked counts as running.
bool ProcessIsRunning(DWORD processId, std::uint64_t processCreation);

} // namespace platform::win32
