#pragma once
// The Windows rules for one command-line text, used on Linux so that the
// launcher takes its switches from one text, and hands its remaining text on
// as separate arguments, exactly as it does on Windows.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// argv -> one text, quoting where needed (the rules CommandLineToArgvW and
// the Microsoft C runtime undo): an argument that is empty or holds a blank,
// tab, newline or double quote is put in double quotes, with backslashes
// doubled before a quote and at the end.
std::string QuoteArguments(const std::vector<std::string>& arguments);

// One text -> argv, by the Microsoft C runtime's rules for arguments after
// the program name.
std::vector<std::string> SplitArguments(std::string_view text);

} // namespace platform
