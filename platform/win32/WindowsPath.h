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

// The folder that a full path (as GetFullPathNameA gives it: "C:\a\b" or
// "\\server\share\a") lies in, or "" when the path is a root ("C:\",
// "\\server\share") or not a full path.
inline std::string ParentOfFullPath(std::string path)
{
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    while (path.size() > 1 && isSeparator(path.back()))
        path.pop_back();
    std::size_t rootLength = 0;
    if (path.size() >= 2 && path[1] == ':') {
        rootLength = 2; // "C:", written "C:\" as a folder
    } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        const std::size_t server = path.find_first_of("\\/", 2);
        rootLength = server == std::string::npos ? path.size() : path.find_first_of("\\/", server + 1);
        if (rootLength == std::string::npos)
            rootLength = path.size();
    } else {
        return {};
    }
    const std::size_t at = path.find_last_of("\\/");
    if (path.size() <= rootLength || at == std::string::npos || at < rootLength)
        return {};
    if (at == rootLength && rootLength == 2)
        return path.substr(0, 3);
    return path.substr(0, at);
}

} // namespace platform
