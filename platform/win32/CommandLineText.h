#pragma once
// Pure text rule, kept free of Windows headers so that it is tested natively.
#include <string_view>

namespace platform {

// The process's command line without the program's name and the white space
// behind it, by the rule of the C runtime that computes WinMain's command
// line: a name that starts with a double quote runs to the next double quote
// (blanks included) and ends right behind it; any other name ends at the
// first white-space character (any code up to the blank, 0x20). The white
// space behind the name is skipped too.
std::string_view SkipProgramName(std::string_view commandLine);

} // namespace platform
