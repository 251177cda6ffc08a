#pragma once
// Whether a folder's file system answers status calls itself (a local disk),
// or over a network or through a process in user space (FUSE: sshfs and the
// like), whose cost is per request and per folder: parallel status calls
// made a walk over sshfs slower, so a listing or a target there is walked by
// its own calls. A file system that cannot be told counts as remote.
#include <sys/types.h>

namespace platform::linux_os {

// Asks the file system of the folder open at fd.
bool AnswersStatusLocally(int fd);

// The same answer, asked once per file system (device) within one walk and
// kept for the rest of it (WalkState.h): over a share the question itself is
// a request to the server, and a walk would ask it for every folder.
bool AnswersStatusLocallyInWalk(int fd, dev_t device);

} // namespace platform::linux_os
