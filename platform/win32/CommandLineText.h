#pragma once
// Pure text rule, kept free of Windows headers so that it is tested natively.
#include <string_view>

namespace platform {

// The process's command line without the program's name and the white space
// behind it, by the rule with which the C runtime computes WinMain's command
// line: the name runs up to the first white-space character (any code up to
// the blank, 0x20) that stands outside double quotes, so a quoted name may
// hold blanks; then the white space behind the name is skipped.
std::string_view SkipProgramName(std::string_view commandLine);

} // namespace platform
