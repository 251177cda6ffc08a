#include "FilePathLexical.h"

#include <vector>

namespace platform::linux_os {

namespace {

// True when the text has nothing to resolve: no empty, "." or ".."
// component and no separator at its end. Every path that the mirroring
// probes is of this kind, so this saves taking it apart and building it anew.
// A "." or ".." component either starts the text or follows a separator;
// names that merely begin with a dot take the long way, which is as right.
bool IsAlreadyNormal(std::string_view path)
{
    if (path.empty() || path.back() == '/' || path.front() == '.')
        return false;
    return path.find("//") == std::string_view::npos && path.find("/.") == std::string_view::npos;
}

} // namespace

std::string LexicallyNormal(std::string_view path)
{
    if (IsAlreadyNormal(path))
        return std::string(path);
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }

    std::string normal = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            normal.push_back('/');
        normal.append(parts[i]);
    }
    return normal.empty() ? std::string(".") : normal;
}

std::string_view LastComponent(std::string_view path)
{
    return SplitAtLastSeparator(path).name;
}

FolderAndName SplitAtLastSeparator(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", path};
    return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace platform::linux_os
