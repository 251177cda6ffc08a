#pragma once
// Runs the Windows walk helper (helpers/ReadAheadWalk.cpp) under wine and
// reads what it said, and lists a folder tree for comparing the trees that
// walks leave; for the wine tests of the walk's listings read ahead and
// copies made ahead.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

namespace walk_fs = std::filesystem;

inline const walk_fs::path kWalker = walk_fs::path(MERONVAL_WINDOWS_BUILD) / "test-helpers" / "readahead-walk.exe";

// A Linux path as wine names it.
inline std::string WinPath(const walk_fs::path& path)
{
    std::string text = "Z:" + walk_fs::absolute(path).lexically_normal().string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

struct WalkRun {
    std::vector<std::string> events;
    std::map<std::string, unsigned long long> figures;
    std::vector<std::string> other; // anything else the helper said
    long ms = -1;
};

// One run of the helper under wine; root holds the case's folders, source
// and target are relative to it.
inline WalkRun RunWalk(const std::string& mode, const std::string& fault, const walk_fs::path& root,
                       const std::string& source, const std::string& target)
{
    const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
    const std::string command = quoted(MERONVAL_RUN_UNDER_WINE) + " " + quoted(MERONVAL_WINE_STATE) + " " +
                                quoted(kWalker.string()) + " " + mode + " " + quoted(fault) + " " +
                                quoted(WinPath(root)) + " " + quoted(WinPath(root / source)) + " " +
                                quoted(WinPath(root / target)) + " 2>&1";
    WalkRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.rfind("figures ", 0) == 0) {
            std::istringstream in(line.substr(8));
            for (std::string field; in >> field;) {
                const auto eq = field.find('=');
                run.figures[field.substr(0, eq)] = std::stoull(field.substr(eq + 1));
            }
        } else if (line.rfind("ms ", 0) == 0) {
            run.ms = std::stol(line.substr(3));
        } else if (line.rfind("progress:", 0) == 0 || line.rfind("error:", 0) == 0 ||
                   line.rfind("msgbox:", 0) == 0 || line.rfind("status:", 0) == 0) {
            run.events.push_back(line);
        } else {
            run.other.push_back(line);
        }
    }
    pclose(pipe);
    return run;
}

// Every folder ("name/") and file ("name=contents@seconds") below a folder;
// contents longer than a line stand as their length and a hash.
inline std::vector<std::string> Listing(const walk_fs::path& root)
{
    std::vector<std::string> entries;
    for (const auto& entry : walk_fs::recursive_directory_iterator(root)) {
        const std::string rel = walk_fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) {
            entries.push_back(rel + "/");
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (contents.size() > 200)
            contents =
                std::to_string(contents.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(contents));
        struct stat st {};
        stat(entry.path().c_str(), &st);
        entries.push_back(rel + "=" + contents + "@" + std::to_string(st.st_mtime));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace testing_support
