#pragma once
#include <string>

namespace platform {
// Takes the process's arguments, as main received them.
void SetProcessArguments(int argc, char** argv);
// The arguments after the program's name, joined into one text by the
// Windows quoting rules.
const std::string& ProcessCommandLine();
}
