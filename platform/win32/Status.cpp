#include <windows.h>

#include "platform/Status.h"

namespace platform {

std::string Status::Describe() const
{
    if (m_nCode == 0)
        return "OK";
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(m_nCode), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length ? std::string(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    // The system's texts end with a line break (and sometimes a full stop
    // before it); a description goes on one line.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = "error " + std::to_string(m_nCode);
    return text;
}

} // namespace platform
