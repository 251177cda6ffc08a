#pragma once
#include <string>
#include <string_view>

namespace platform::linux_os {

// Resolves a path by its text alone, as Windows path handling does: "."
// components and repeated or trailing separators go, and ".." cancels the
// component written before it, whether or not that component exists on disk
// or is a symbolic link. A relative path stays relative ("" becomes "."), and
// ".." at its start is kept; at the root, ".." stays at the root.
std::string LexicallyNormal(std::string_view path);

// Whether a listed name is "." or "..", the folder itself or its parent.
inline bool IsDotsName(std::string_view name)
{
    return name == "." || name == "..";
}

// The last component of a path ("" for the root).
std::string_view LastComponent(std::string_view path);

// A path taken apart at its last separator: the folder before it ("/" when
// that is the root, "." when there is no separator) and the name after it
// (empty when the path ends in a separator). Both view the path's text.
struct FolderAndName {
    std::string_view folder;
    std::string_view name;
};
FolderAndName SplitAtLastSeparator(std::string_view path);

} // namespace platform::linux_os
