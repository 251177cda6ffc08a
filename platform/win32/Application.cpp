#include <windows.h>

#include "CommandLineText.h"
#include "platform/Application.h"

namespace platform {

const std::string& Application::CommandLine() const
{
    // Taken once: the process's command line does not change while it runs.
    static const std::string text(SkipProgramName(GetCommandLineA()));
    return text;
}

} // namespace platform
