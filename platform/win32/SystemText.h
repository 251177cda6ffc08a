#pragma once
#include <windows.h>

#include <string>

namespace platform {

// The system's own text for an error code in one language (0: the system's
// choice), on one line: the line break and blanks it ends with taken off.
// Empty when the system has no text for it in that language.
std::string SystemText(DWORD code, WORD language);

} // namespace platform
