#pragma once
#include <string>
#include <string_view>

#include "platform/PathSeparator.h" // kPathSeparator: chosen per platform by the build

namespace platform {

// "%s<sep>%s": a folder path and an entry name joined with exactly one
// separator, whatever the folder path already ends with.
inline std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined.append(folder);
    joined.push_back(kPathSeparator);
    joined.append(name);
    return joined;
}

// A path component written between two separators, e.g. "/Lib/".
inline std::string EnclosedComponent(std::string_view component)
{
    std::string text(1, kPathSeparator);
    text.append(component);
    text.push_back(kPathSeparator);
    return text;
}

} // namespace platform
