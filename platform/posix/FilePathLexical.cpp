/*
 * Tidies paths as text alone, without asking the file system, so a link before .. is not followed
 * and the result may name another place.
 */
#include "FilePathLexical.h"

#include <vector>

namespace platform::posix {

// Splits at slashes and keeps the parts as a stack: /a/./b/../c becomes /a/c, and a trailing slash
// goes.
std::string LexicallyNormal(std::string_view path)
{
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
            // At the root .. is dropped, while a relative path keeps it: ../../a stays whole.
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

// For a/b/ the result is empty.
std::string_view LastComponent(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace platform::posix
