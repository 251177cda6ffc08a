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

// Where a full path's volume is named by a drive letter ("C:\a",
// "\\?\C:\a"), the letter; else 0 (a share, a device, a relative path).
inline char DriveLetterOf(const std::string& path)
{
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::size_t at = 0;
    if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
        path[2] == '?' && (path[3] == '\\' || path[3] == '/'))
        at = 4;
    return path.size() >= at + 2 && isLetter(path[at]) && path[at + 1] == ':' ? path[at] : 0;
}

// Whether a path names a share by its server: "\\server\share\...", or the
// long form "\\?\UNC\server\share\...". The device forms ("\\.\",
// "\\?\C:\") are not shares.
inline bool IsSharePath(const std::string& path)
{
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]))
        return false;
    if ((path[2] == '?' || path[2] == '.') && (path.size() == 3 || isSeparator(path[3]))) {
        if (path[2] == '.' || path.size() < 8)
            return false;
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        return upper(path[4]) == 'U' && upper(path[5]) == 'N' && upper(path[6]) == 'C' && isSeparator(path[7]) &&
               path.size() > 8 && !isSeparator(path[8]);
    }
    return !isSeparator(path[2]);
}

} // namespace platform
