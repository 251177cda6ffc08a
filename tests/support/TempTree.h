#pragma once
// Real folders for tests: a fresh temporary folder per fixture, removed
// afterwards, with helpers to lay out files with given contents and times.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

class TempTree {
public:
    TempTree()
    {
        std::string pattern = (fs::temp_directory_path() / "meronval-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
    }
    ~TempTree()
    {
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const fs::path& Root() const { return m_root; }
    std::string operator/(const std::string& rel) const { return (m_root / rel).string(); }

    void Dir(const std::string& rel) const { fs::create_directories(m_root / rel); }

    // A file with the given contents and last-write time (seconds, nanoseconds).
    void File(const std::string& rel, const std::string& contents, std::int64_t sec = 1700000000,
              long nsec = 0) const
    {
        const fs::path p = m_root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << contents;
        SetTime(rel, sec, nsec);
    }

    // Its last-write (and last-access) time; false when it could not be set.
    bool SetTime(const std::string& rel, std::int64_t sec, long nsec = 0) const
    {
        const timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
        return utimensat(AT_FDCWD, (m_root / rel).c_str(), times, 0) == 0;
    }

    std::string Read(const std::string& rel) const
    {
        std::ifstream in(m_root / rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    bool Exists(const std::string& rel) const { return fs::exists(fs::symlink_status(m_root / rel)); }

    timespec MTime(const std::string& rel) const
    {
        struct stat st {};
        stat((m_root / rel).c_str(), &st);
        return st.st_mtim;
    }

private:
    fs::path m_root;
};

} // namespace testing_support
