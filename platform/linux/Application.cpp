/*
 * Forwards the command-line query to ProcessCommandLine; the object stores no copy.
 */
#include "platform/Application.h"

#include "ProcessArguments.h"

namespace platform {

const std::string& Application::CommandLine() const
{
    return ProcessCommandLine();
}

} // namespace platform
