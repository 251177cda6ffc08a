/*
 * Puts a status code into words, zero meaning success.
 */
#include "SystemText.h"
#include "platform/Status.h"

namespace platform {

std::string Status::Describe() const
{
    if (m_nCode == 0)
        return "OK";
    std::string text = SystemText(static_cast<DWORD>(m_nCode), 0);
    // A code without system text still shows its number, as "error 12345".
    if (text.empty())
        text = "error " + std::to_string(m_nCode);
    return text;
}

} // namespace platform
