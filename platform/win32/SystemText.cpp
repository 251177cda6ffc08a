/*
 * Has the system allocate the message text, copies it into a string and trims its end.
 */
#include "SystemText.h"

namespace platform {

std::string SystemText(DWORD code, WORD language)
{
    char* buffer = nullptr;
    // Inserts such as %1 stay in the text, as no arguments are given to fill them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        language, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length ? std::string(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    // "Denied. \r\n" loses three characters.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace platform
