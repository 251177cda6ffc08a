#include <windows.h>

#include <vector>

#include "platform/Process.h"

namespace platform {

Status StartProgram(const std::string& programPath, const std::string& argumentText)
{
    // The program by its exact path; its command line is the quoted path, a
    // blank and the argument text as it stands, which is what its runtime
    // takes apart again.
    std::string commandLine = "\"" + programPath + "\" " + argumentText;
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(programPath.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return Status::Failure(static_cast<int>(GetLastError()));
    // Not waited for: the main application runs on by itself.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return Status::Ok();
}

} // namespace platform
