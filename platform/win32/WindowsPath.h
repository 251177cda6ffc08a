#pragma once
// Pure text rules of Windows paths, kept free of Windows headers so that they
// are tested natively.
#include <string>

namespace platform {

// The folder a path lies in: everything before its last separator (either
// kind), or "." for a bare name, which lies in the current folder.
inline std::string FolderOf(const std::string& path)
{
    const std::size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

} // namespace platform
