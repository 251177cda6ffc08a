/*
 * Turns a status code into readable text.
 */
#include <cstring>

#include "platform/Status.h"

namespace platform {

std::string Status::Describe() const
{
    if (m_nCode == 0)
        return "OK";
    // No errno is negative, so -5 becomes "error -5".
    if (m_nCode < 0)
        return "error " + std::to_string(m_nCode);
    return std::strerror(m_nCode);
}

} // namespace platform
