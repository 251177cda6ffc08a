#pragma once

namespace linux_os {

// The environment the process was started with, as the main application
// inherits it. Toolkits edit the process's environment when they start (Qt
// on X11 removes DESKTOP_STARTUP_ID once it has read it), so the platform's
// main routine keeps a copy before anything else runs.
void KeepStartEnvironment(char** environment);

// The kept copy, or the process's environment as it is now when none was
// kept (code run outside the program's own main routine, such as tests).
char* const* StartEnvironment();

} // namespace linux_os
