#pragma once
// What a folder holds, one text per entry below it, for comparing trees:
// before and after a run, against what a case expects, or one walk's target
// against another's. By default an entry is its path relative to the folder;
// the options add what else a test compares.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace testing_support {

// How a link below the folder is shown. Either way it is not entered.
enum class Links {
    Followed, // as what it leads to: a folder, or a file with its contents
    Shown,    // "name->target", the text the link holds
};

struct SnapshotOptions {
    bool folderMarks = false; // "name/" for a folder
    bool contents = false;    // "name=contents" for a file
    bool seconds = false;     // a file's last-write time to the second after it: "@1700000000"
    bool modes = false;       // a file's permission bits after that, in octal: "#0644"
    Links links = Links::Followed;
    // With contents: a file whose contents this accepts is shown by its name
    // alone (a program, say).
    std::function<bool(const std::string& contents)> nameOnly = nullptr;
    // Entries whose names this accepts are left out, a folder with all it holds.
    std::function<bool(const std::string& name)> leaveOut = nullptr;
};

// Every entry below root in the form the options ask for; nothing when root
// does not exist.
inline std::set<std::string> TreeSnapshot(const std::filesystem::path& root, const SnapshotOptions& options = {})
{
    namespace fs = std::filesystem;
    std::set<std::string> entries;
    if (!fs::exists(root))
        return entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (options.leaveOut && options.leaveOut(path.filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        std::string text = path.lexically_relative(root).generic_string();
        if (options.links == Links::Shown && it->is_symlink()) {
            text += "->" + fs::read_symlink(path).string();
        } else if (it->is_directory()) {
            if (options.folderMarks)
                text += "/";
        } else {
            if (options.contents) {
                std::ifstream in(path, std::ios::binary);
                const std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                if (!options.nameOnly || !options.nameOnly(contents))
                    text += "=" + contents;
            }
            struct stat st {};
            if (options.seconds || options.modes)
                ::stat(path.c_str(), &st);
            if (options.seconds)
                text += "@" + std::to_string(st.st_mtim.tv_sec);
            if (options.modes) {
                char mode[16];
                std::snprintf(mode, sizeof mode, "#%04o", static_cast<unsigned>(st.st_mode & 07777));
                text += mode;
            }
        }
        entries.insert(text);
    }
    return entries;
}

} // namespace testing_support
