#pragma once
#include <string>

#include "platform/Status.h"

namespace platform {

// Starts a program by its exact path, with one argument text, without a
// command interpreter and without waiting for it. The new process inherits the
// working folder and the environment and runs on independently.
Status StartProgram(const std::string& programPath, const std::string& argumentText);

} // namespace platform
