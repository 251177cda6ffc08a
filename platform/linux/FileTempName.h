#pragma once
#include <string>
#include <string_view>

namespace platform::linux_os {

// A fresh name for the temporary file that a copy writes beside its target:
// "." + the target's name + "." + six random letters or digits. The target's
// name is shortened so that the whole stays within the 255 bytes that Linux
// file systems allow for one name, even for a target name of that length.
std::string TemporaryNameFor(std::string_view targetName);

inline constexpr std::size_t kMaxNameLength = 255;

} // namespace platform::linux_os
