/*
 * Turns an argument vector into one static text that readers share by reference.
 */
#include "ProcessArguments.h"

#include <vector>

#include "WindowsArguments.h"

namespace platform {

namespace {
std::string& StoredCommandLine()
{
    static std::string text;
    return text;
}
} // namespace

void SetProcessArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    // Replaces the text in place, so references handed out earlier see the new value.
    StoredCommandLine() = QuoteArguments(arguments);
}

const std::string& ProcessCommandLine()
{
    return StoredCommandLine();
}

} // namespace platform
