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
    if (n > 0 && commandLine[0] == '"') {
        // NOTE: no quote rules inside the name: it ends at the next quote,
        // and whatever stands glued behind that quote is already the rest.
        i = commandLine.find('"', 1);
        i = (i == std::string_view::npos) ? n : i + 1;
    } else {
        while (i < n && !IsWhite(commandLine[i]))
            ++i;
    }
    while (i < n && IsWhite(commandLine[i]))
        ++i;
    return commandLine.substr(i);
}

} // namespace platform
