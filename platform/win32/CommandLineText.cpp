#include "CommandLineText.h"

namespace platform {

namespace {
// The runtime counts every control character as white space here.
bool IsWhite(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}
} // namespace

std::string_view SkipProgramName(std::string_view commandLine)
{
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    bool inQuotes = false;
    // NOTE: each double quote only switches the quoting on or off; there are
    // no escapes in the name, and text glued behind a closing quote still
    // belongs to it.
    for (; i < n && (inQuotes || !IsWhite(commandLine[i])); ++i) {
        if (commandLine[i] == '"')
            inQuotes = !inQuotes;
    }
    while (i < n && IsWhite(commandLine[i]))
        ++i;
    return commandLine.substr(i);
}

} // namespace platform
