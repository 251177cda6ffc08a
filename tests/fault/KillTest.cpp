// The built launcher killed (SIGKILL) at random moments while it replaces
// large and small files with newer versions. After every kill each target
// file must be its old version or its new one, whole, with the time and mode
// that version has; after the last, a normal run brings the target fully up
// to date. Several installations are worked on in parallel to get many kills
// in little time. Temporary files a kill leaves behind are counted; they
// must not be mirrored back, nor hinder a later run, and the closing run
// removes them all.
//
// Sizes come from the environment (scripts/kill-test sets larger ones):
// MERONVAL_KILLS (200), MERONVAL_KILL_WORKERS (up to 8), MERONVAL_KILL_LARGE_MB
// (8: the largest file), MERONVAL_KILL_SMALL_FILES (240), MERONVAL_KILL_SEED.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"
#include "TreeSnapshot.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::MakeInstallation;
using testing_support::TempTree;
using testing_support::TreeSnapshot;
using testing_support::kProgressPrefix;
using testing_support::kSuccess;
namespace fs = std::filesystem;

constexpr std::int64_t kOldSec = 1500000000;
constexpr std::int64_t kNewSec = 1700000000;
constexpr long kNewNsec = 123456789;

long EnvNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// Contents that differ in every byte position between files and versions.
std::string Pattern(std::uint64_t seed, std::size_t size)
{
    std::string text(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (std::size_t b = 0; b < 8 && i + b < size; ++b)
            text[i + b] = static_cast<char>(x >> (8 * b));
    }
    return text;
}

struct Version {
    std::string contents;
    std::int64_t sec;
    long nsec;
    mode_t mode;
};

struct TreeFile {
    std::string rel;
    Version oldVersion;
    Version newVersion;
};

// A file of the tree as the version is: its contents, time and mode.
void WriteFile(const TempTree& tree, const std::string& rel, const Version& v)
{
    tree.File(rel, v.contents, v.sec, v.nsec);
    ::chmod((tree / rel).c_str(), v.mode);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A launcher run whose standard error comes through a pipe, read as it
// comes so that the launcher never waits on a full pipe.
class LauncherProcess {
public:
    LauncherProcess(const std::string& program, const std::vector<std::string>& args)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv = testing_support::CStrings(argv);
        // Headless: the console status view, whatever display the tests have.
        std::vector<std::string> env = testing_support::HeadlessEnvironment();
        std::vector<char*> cenv = testing_support::CStrings(env);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~LauncherProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // Reads standard error until a line starts with prefix, the deadline
    // passes or the stream ends; true when the line came.
    bool ReadUntilLine(const std::string& prefix, Clock::time_point deadline)
    {
        while (!HasLine(prefix)) {
            if (!ReadSome(deadline))
                return false;
        }
        return true;
    }
    // Reads (and keeps) whatever comes until the deadline or the end.
    void DrainUntil(Clock::time_point deadline)
    {
        while (Clock::now() < deadline && ReadSome(deadline)) {
        }
    }
    void DrainToEnd(Clock::time_point deadline)
    {
        while (ReadSome(deadline)) {
        }
    }
    // True when the launcher was killed by the signal, false when it had
    // ended by itself before.
    bool Kill()
    {
        ::kill(m_pid, SIGKILL);
        const int status = Wait();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(m_strOutput);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    Clock::time_point LineTime(const std::string& prefix) const
    {
        const auto it = m_lineTimes.find(prefix);
        return it == m_lineTimes.end() ? Clock::time_point{} : it->second;
    }

private:
    bool HasLine(const std::string& prefix)
    {
        if (m_lineTimes.count(prefix))
            return true;
        const std::size_t at = m_strOutput.rfind("\n" + prefix);
        if (m_strOutput.rfind(prefix, 0) == 0 || at != std::string::npos) {
            m_lineTimes[prefix] = Clock::now();
            return true;
        }
        return false;
    }
    bool ReadSome(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0)
            return Clock::now() < deadline;
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_strOutput.append(buffer, static_cast<std::size_t>(n));
        // The times at which the lines of interest arrived.
        for (const std::string& prefix : {kProgressPrefix, kSuccess})
            HasLine(prefix);
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_strOutput;
    std::map<std::string, Clock::time_point> m_lineTimes;
};

struct Figures {
    std::atomic<int> runs{0};
    std::atomic<int> kills{0};
    std::atomic<int> endedBeforeKill{0};
    std::atomic<int> checks{0};
    std::atomic<int> killedMidTree{0}; // some files new, some still old
    std::atomic<int> torn{0};
    std::atomic<int> wrongMetadata{0};
    std::mutex mutex;
    std::vector<std::string> problems;
    std::map<std::string, std::string> leftovers; // path -> what it holds

    void Problem(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (problems.size() < 50)
            problems.push_back(text);
    }
};

class KillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_nKills = static_cast<int>(EnvNumber("MERONVAL_KILLS", 200));
        const long hw = std::max(2u, std::thread::hardware_concurrency());
        m_nWorkers = static_cast<int>(EnvNumber("MERONVAL_KILL_WORKERS", std::min(8L, hw)));
        const std::size_t largest = static_cast<std::size_t>(EnvNumber("MERONVAL_KILL_LARGE_MB", 8)) << 20;
        const int small = static_cast<int>(EnvNumber("MERONVAL_KILL_SMALL_FILES", 240));
        m_nSeed = static_cast<unsigned>(EnvNumber("MERONVAL_KILL_SEED", std::random_device{}()));

        std::mt19937 random(m_nSeed);
        std::uint64_t seed = 1;
        auto add = [&](const std::string& rel, std::size_t oldSize, std::size_t newSize, mode_t mode) {
            const std::int64_t sec = kNewSec + static_cast<std::int64_t>(m_files.size());
            m_files.push_back({rel, {Pattern(seed, oldSize), kOldSec, 0, 0644},
                               {Pattern(seed + 1, newSize), sec, kNewNsec, mode}});
            seed += 2;
        };
        // Large files, replaced by versions of another length, and small
        // ones in several folders.
        for (int i = 1; i <= 4; ++i)
            add("big/b" + std::to_string(i) + ".dll", largest * i / 4 - 4096 * i, largest * i / 4, 0755);
        std::uniform_int_distribution<std::size_t> size(0, 64 * 1024);
        for (int i = 0; i < small; ++i)
            add("mod" + std::to_string(i % 6) + "/f" + std::to_string(i) + ".dll", size(random), size(random),
                i % 3 == 0 ? 0755 : 0644);

        for (const TreeFile& f : m_files) {
            WriteFile(m_tree, "src/" + f.rel, f.newVersion);
            WriteFile(m_tree, "old/" + f.rel, f.oldVersion);
        }
        m_sourcePaths = TreeSnapshot(m_tree.Root() / "src");
    }

    // Each worker's installation, and its library folder.
    static std::string InstallationOf(int worker) { return "w" + std::to_string(worker) + "/inst"; }
    fs::path Target(int worker) const { return m_tree.Root() / InstallationOf(worker) / "DLL"; }

    std::vector<std::string> Arguments(int worker) const
    {
        return {"/SOURCEDLL-" + (m_tree / "src"), "/TARGETDLL-" + Target(worker).string()};
    }

    // The target back to the old versions: links to the kept old files,
    // which no copy ever writes into (it always writes a new file).
    void ResetTarget(int worker) const
    {
        for (const TreeFile& f : m_files) {
            const fs::path target = Target(worker) / f.rel;
            fs::create_directories(target.parent_path());
            ::unlink(target.c_str());
            fs::create_hard_link(m_tree.Root() / "old" / f.rel, target);
        }
    }

    // Every target file old or new, whole, with that version's time and
    // mode; returns how many are new.
    int CheckTarget(int worker, Figures& figures, const std::string& when) const
    {
        int fresh = 0;
        for (const TreeFile& f : m_files) {
            const fs::path target = Target(worker) / f.rel;
            struct stat st {};
            if (::stat(target.c_str(), &st) != 0) {
                ++figures.torn;
                figures.Problem(when + ": " + f.rel + " is missing");
                continue;
            }
            const Version* version = nullptr;
            if (static_cast<std::size_t>(st.st_size) == f.newVersion.contents.size() && ReadFile(target) == f.newVersion.contents)
                version = &f.newVersion;
            else if (static_cast<std::size_t>(st.st_size) == f.oldVersion.contents.size() &&
                     ReadFile(target) == f.oldVersion.contents)
                version = &f.oldVersion;
            if (!version) {
                ++figures.torn;
                figures.Problem(when + ": " + f.rel + " is torn (" + std::to_string(st.st_size) + " bytes)");
                continue;
            }
            if (st.st_mtim.tv_sec != version->sec || st.st_mtim.tv_nsec != version->nsec ||
                (st.st_mode & 07777) != version->mode) {
                ++figures.wrongMetadata;
                figures.Problem(when + ": " + f.rel + " has the contents of one version but not its time or mode");
            }
            fresh += version == &f.newVersion;
        }
        return fresh;
    }

    // Entries in the target that are neither mirrored files, their folders,
    // nor the installation's own file: left over by a kill.
    void CountLeftovers(int worker, Figures& figures) const
    {
        const fs::path root = Target(worker);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string rel = fs::relative(entry.path(), root).string();
            if (m_sourcePaths.count(rel) || rel == "local.cfg")
                continue;
            // ".<name>.XXXXXX.<inode>.<inode>" beside the file it was for.
            const std::string name = entry.path().filename().string();
            std::string holds = "something else";
            std::string stem = name;
            for (int field = 0; field < 3 && stem.rfind('.') != std::string::npos; ++field)
                stem.erase(stem.rfind('.'));
            if (name[0] == '.' && stem.size() > 1) {
                const std::string base = (fs::path(rel).parent_path() / stem.substr(1)).string();
                for (const TreeFile& f : m_files) {
                    if (f.rel != base)
                        continue;
                    const std::string contents = ReadFile(entry.path());
                    holds = contents == f.oldVersion.contents   ? "old version"
                            : contents == f.newVersion.contents ? "new version"
                                                                : "part of a version";
                }
            }
            std::lock_guard<std::mutex> lock(figures.mutex);
            figures.leftovers.emplace(entry.path().string(), holds);
        }
    }

    void Worker(int worker, int kills, Figures& figures) const
    {
        std::mt19937 random(m_nSeed + static_cast<unsigned>(worker) * 7919u);
        MakeInstallation(m_tree, "BIN", InstallationOf(worker));
        std::ofstream(Target(worker) / "local.cfg") << "installation's own";
        ResetTarget(worker);

        // A whole run first: how long the mirroring takes here, now, with
        // the other installations busy too.
        std::chrono::microseconds span{0};
        {
            LauncherProcess run(m_strProgram, Arguments(worker));
            if (!run.Started()) {
                figures.Problem("the launcher could not be started");
                return;
            }
            ++figures.runs;
            run.DrainToEnd(Clock::now() + 120s);
            run.Wait();
            span = std::chrono::duration_cast<std::chrono::microseconds>(run.LineTime(kSuccess) -
                                                                         run.LineTime(kProgressPrefix));
            if (run.Lines().empty() || run.Lines().back() != kSuccess)
                figures.Problem("worker " + std::to_string(worker) + ": the first run did not succeed");
            if (CheckTarget(worker, figures, "after a whole run") != static_cast<int>(m_files.size()))
                figures.Problem("worker " + std::to_string(worker) + ": a whole run left old files");
            ResetTarget(worker);
        }
        if (span <= 0us)
            span = 200ms;

        // Most kills fall inside the mirroring; a few just after it.
        std::uniform_int_distribution<long long> delay(0, span.count() * 21 / 20);
        int round = 0;
        while (figures.kills.load() < m_nKills && round < kills * 3) {
            ++round;
            LauncherProcess run(m_strProgram, Arguments(worker));
            ++figures.runs;
            if (!run.Started()) {
                figures.Problem("worker " + std::to_string(worker) + ": the launcher could not be started");
                return;
            }
            if (!run.ReadUntilLine(kProgressPrefix, Clock::now() + 60s)) {
                const bool killed = run.Kill();
                std::string said;
                for (const std::string& line : run.Lines())
                    said += " [" + line + "]";
                figures.Problem("worker " + std::to_string(worker) + ": no file was mirrored " +
                                (killed ? "within a minute" : "before the launcher ended") + "; it wrote" + said);
                return;
            }
            run.DrainUntil(run.LineTime(kProgressPrefix) + std::chrono::microseconds(delay(random)));
            if (run.Kill())
                ++figures.kills;
            else
                ++figures.endedBeforeKill;
            ++figures.checks;
            const int fresh = CheckTarget(worker, figures, "kill " + std::to_string(round) + " of worker " +
                                                               std::to_string(worker));
            if (fresh > 0 && fresh < static_cast<int>(m_files.size()))
                ++figures.killedMidTree;
            CountLeftovers(worker, figures);
            // The last kill's state is what the closing run starts from.
            if (figures.kills.load() < m_nKills)
                ResetTarget(worker);
        }
    }

    // A normal run over what the kills left: everything up to date, the
    // leftovers ignored (not copied back, not in the way), and a second run
    // copies nothing (every file keeps its inode).
    void ClosingRuns(int worker, Figures& figures) const
    {
        const std::string who = "closing run of worker " + std::to_string(worker);
        for (int pass = 0; pass < 2; ++pass) {
            std::map<std::string, ino_t> inodes;
            for (const auto& entry : fs::recursive_directory_iterator(Target(worker))) {
                struct stat st {};
                if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    inodes[entry.path().string()] = st.st_ino;
            }
            LauncherProcess run(m_strProgram, Arguments(worker));
            ++figures.runs;
            run.DrainToEnd(Clock::now() + 120s);
            const int status = run.Wait();
            const auto lines = run.Lines();
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lines.empty() || lines.back() != kSuccess)
                figures.Problem(who + ": did not end with the success text");
            for (const std::string& line : lines)
                if (line.rfind("ERROR", 0) == 0)
                    figures.Problem(who + ": " + line);
            if (CheckTarget(worker, figures, who) != static_cast<int>(m_files.size()))
                figures.Problem(who + ": the target is not up to date");
            if (ReadFile(Target(worker) / "local.cfg") != "installation's own")
                figures.Problem(who + ": the installation's own file changed");
            if (pass == 1) {
                for (const auto& [path, inode] : inodes) {
                    struct stat st {};
                    if (::lstat(path.c_str(), &st) != 0 || st.st_ino != inode)
                        figures.Problem(who + ": the up-to-date run rewrote " + path);
                }
            }
        }
    }

    TempTree m_tree;
    std::string m_strProgram = MERONVAL_PROGRAM;
    std::vector<TreeFile> m_files;
    std::set<std::string> m_sourcePaths;
    int m_nKills = 0;
    int m_nWorkers = 0;
    unsigned m_nSeed = 0;
};

TEST_F(KillTest, EveryFileIsOldOrNewWholeAndTheNextRunCompletesTheTree)
{
    Figures figures;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < m_nWorkers; ++w)
        threads.emplace_back([&, w] { Worker(w, (m_nKills + m_nWorkers - 1) / m_nWorkers, figures); });
    for (auto& t : threads)
        t.join();
    threads.clear();
    const std::size_t leftoversBefore = figures.leftovers.size();
    for (int w = 0; w < m_nWorkers; ++w)
        threads.emplace_back([&, w] { ClosingRuns(w, figures); });
    for (auto& t : threads)
        t.join();

    // Left-over files stay where they were, and nothing went back into
    // the source.
    std::size_t leftoversStayed = 0;
    std::map<std::string, int> leftoverKinds;
    for (const auto& [path, holds] : figures.leftovers) {
        leftoversStayed += fs::exists(fs::symlink_status(path));
        ++leftoverKinds[holds];
    }
    EXPECT_EQ(TreeSnapshot(m_tree.Root() / "src"), m_sourcePaths) << "the source tree changed";
    for (const TreeFile& f : m_files)
        EXPECT_TRUE(ReadFile(m_tree.Root() / "old" / f.rel) == f.oldVersion.contents)
            << "an old version was written into: " << f.rel;

    std::ostringstream kinds;
    for (const auto& [holds, n] : leftoverKinds)
        kinds << (kinds.tellp() > 0 ? ", " : "") << n << " " << holds;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << "kill test: " << m_files.size() << " files (largest " << (m_files[3].newVersion.contents.size() >> 20)
              << " MiB), " << m_nWorkers << " installations in parallel, seed " << m_nSeed << "\n"
              << "kill test: runs " << figures.runs << ", kills " << figures.kills << " (" << figures.killedMidTree
              << " with the tree part old, part new; " << figures.endedBeforeKill << " runs ended before their kill)"
              << ", torn files " << figures.torn << ", wrong time or mode " << figures.wrongMetadata
              << ", left-over temporary files " << leftoversBefore
              << (leftoversBefore ? " (" + kinds.str() + ")" : std::string()) << ", still there after the closing runs "
              << leftoversStayed << ", " << seconds << " s" << std::endl;
    for (const std::string& p : figures.problems)
        ADD_FAILURE() << p;
    EXPECT_GE(figures.kills.load(), m_nKills);
    EXPECT_EQ(figures.torn.load(), 0);
    EXPECT_EQ(figures.wrongMetadata.load(), 0);
    // Kills that fall between the first and the last file are what this
    // test is about; too few would mean the timing missed the mirroring.
    EXPECT_GE(figures.killedMidTree.load(), m_nKills / 4);
    // What the kills left, the closing runs removed.
    EXPECT_EQ(leftoversStayed, 0u);
    RecordProperty("kills", figures.kills.load());
    RecordProperty("torn", figures.torn.load());
    RecordProperty("leftovers", static_cast<int>(leftoversBefore));
}

// Two launchers on one installation at the same moment (two sessions of one
// workstation, say): both replace the same files, each clears the other's
// temporary files only once their writer is gone, and both end well with
// every file whole and nothing else left.
TEST_F(KillTest, TwoLaunchersOnOneInstallationBothFinishWithEveryFileWhole)
{
    Figures figures;
    MakeInstallation(m_tree, "BIN", InstallationOf(0));
    std::ofstream(Target(0) / "local.cfg") << "installation's own";
    for (int round = 0; round < 5; ++round) {
        ResetTarget(0);
        std::vector<std::unique_ptr<LauncherProcess>> runs;
        for (int i = 0; i < 2; ++i)
            runs.push_back(std::make_unique<LauncherProcess>(m_strProgram, Arguments(0)));
        for (auto& run : runs) {
            ASSERT_TRUE(run->Started());
            run->DrainToEnd(Clock::now() + 120s);
            const int status = run->Wait();
            const auto lines = run->Lines();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), kSuccess) << "round " << round;
            for (const std::string& line : lines)
                EXPECT_NE(line.rfind("ERROR", 0), 0u) << "round " << round << ": " << line;
        }
        EXPECT_EQ(CheckTarget(0, figures, "round " + std::to_string(round)), static_cast<int>(m_files.size()));
        CountLeftovers(0, figures);
    }
    for (const std::string& p : figures.problems)
        ADD_FAILURE() << p;
    for (const auto& [path, holds] : figures.leftovers)
        ADD_FAILURE() << "left behind: " << path << " (" << holds << ")";
}

// ---- the kill at each system call of the copy in turn

// The calls of a copy, and of the clearing of a folder, at which the
// launcher is killed; MERONVAL_KILL_CALLS chooses others.
const char* const kKillCalls = "openat,flock,copy_file_range,fchmod,utimensat,linkat,dup,close,renameat2,unlinkat,"
                               "getdents64";

std::string FindStrace()
{
    for (const char* path : {"/usr/bin/strace", "/bin/strace"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

// One small installation: a file replaced by a longer one, a file replaced
// by a shorter one, a new file in a new folder. Each kill point gets an
// installation of its own, so that several run at once.
class KillAtEachCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strStrace = FindStrace();
        if (m_strStrace.empty())
            GTEST_SKIP() << "strace is not installed";
        m_files = {
            {"a.dll", {Pattern(1, 3000), kOldSec, 0, 0644}, {Pattern(2, 300000), kNewSec, kNewNsec, 0755}},
            {"b.dll", {Pattern(3, 70000), kOldSec, 0, 0644}, {Pattern(4, 500), kNewSec + 1, kNewNsec, 0644}},
            {"mod/c.dll", {Pattern(5, 0), kOldSec, 0, 0644}, {Pattern(6, 9000), kNewSec + 2, kNewNsec, 0600}},
        };
        for (const TreeFile& f : m_files)
            WriteFile(m_tree, "src/" + f.rel, f.newVersion);
    }

    // Each kill point's installation, and its library folder.
    static std::string InstallationOf(const std::string& point) { return point + "/inst"; }
    fs::path Target(const std::string& point) const { return m_tree.Root() / InstallationOf(point) / "DLL"; }

    std::vector<std::string> Arguments(const std::string& point) const
    {
        return {"/SOURCEDLL-" + (m_tree / "src"), "/TARGETDLL-" + Target(point).string()};
    }

    // The old installation: the old versions of the files that it has.
    void Install(const std::string& point) const
    {
        MakeInstallation(m_tree, "BIN", InstallationOf(point));
        std::ofstream(Target(point) / "local.cfg") << "installation's own";
        for (const TreeFile& f : m_files)
            if (f.rel.find('/') == std::string::npos)
                WriteFile(m_tree, InstallationOf(point) + "/DLL/" + f.rel, f.oldVersion);
    }

    // The how-manyth calls of kind call, in the launcher's own process,
    // that name something in the installation's library folder.
    std::vector<int> PointsOf(const std::string& call) const
    {
        const std::string point = "dry-" + call;
        Install(point);
        const fs::path log = m_tree.Root() / (point + ".log");
        std::vector<std::string> args = {"-f", "-qq", "-y", "-o", log.string(), "-e", "trace=" + call, MERONVAL_PROGRAM};
        for (const std::string& a : Arguments(point))
            args.push_back(a);
        LauncherProcess run(m_strStrace, args);
        run.DrainToEnd(Clock::now() + 60s);
        run.Wait();

        std::vector<int> points;
        std::ifstream in(log);
        std::string mainPid;
        int nth = 0;
        for (std::string line; std::getline(in, line);) {
            const std::string pid = line.substr(0, line.find(' '));
            if (mainPid.empty())
                mainPid = pid;
            if (pid != mainPid || line.find(" " + call + "(") == std::string::npos)
                continue;
            ++nth;
            if (line.find(Target(point).string()) != std::string::npos)
                points.push_back(nth);
        }
        return points;
    }

    // The files of the installation after a normal run: every one new, with
    // its time and mode, and nothing else there.
    void ExpectWhole(const std::string& point, const std::string& when, bool bAllNew) const
    {
        for (const TreeFile& f : m_files) {
            const fs::path target = Target(point) / f.rel;
            struct stat st {};
            if (::stat(target.c_str(), &st) != 0) {
                EXPECT_FALSE(bAllNew || f.rel.find('/') == std::string::npos) << when << ": " << f.rel << " is missing";
                continue;
            }
            const std::string contents = ReadFile(target);
            const Version& v = contents == f.newVersion.contents ? f.newVersion : f.oldVersion;
            EXPECT_TRUE(contents == v.contents) << when << ": " << f.rel << " is torn";
            EXPECT_TRUE(&v == &f.newVersion || !bAllNew) << when << ": " << f.rel << " is still old";
            EXPECT_EQ(st.st_mtim.tv_sec, v.sec) << when << ": " << f.rel;
            EXPECT_EQ(st.st_mtim.tv_nsec, v.nsec) << when << ": " << f.rel;
            EXPECT_EQ(st.st_mode & 07777, v.mode) << when << ": " << f.rel;
        }
    }

    std::set<std::string> Expected() const
    {
        std::set<std::string> paths = {"local.cfg", "mod"};
        for (const TreeFile& f : m_files)
            paths.insert(f.rel);
        return paths;
    }

    // Killed at the nth call of its kind, then run normally.
    void KillAt(const std::string& call, int nth) const
    {
        const std::string point = call + "-" + std::to_string(nth);
        const std::string when = "killed at " + call + " #" + std::to_string(nth);
        Install(point);
        std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                         "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(nth),
                                         MERONVAL_PROGRAM};
        for (const std::string& a : Arguments(point))
            args.push_back(a);
        {
            LauncherProcess killed(m_strStrace, args);
            killed.DrainToEnd(Clock::now() + 60s);
            const int status = killed.Wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when << ": the launcher was not killed";
        }
        ExpectWhole(point, when, false);

        LauncherProcess run(MERONVAL_PROGRAM, Arguments(point));
        run.DrainToEnd(Clock::now() + 60s);
        run.Wait();
        const auto lines = run.Lines();
        EXPECT_TRUE(!lines.empty() && lines.back() == kSuccess) << when << ": the next run did not succeed";
        ExpectWhole(point, when + ", then a normal run", true);
        EXPECT_EQ(TreeSnapshot(Target(point)), Expected()) << when << ", then a normal run";
    }

    TempTree m_tree;
    std::string m_strStrace;
    std::vector<TreeFile> m_files;
};

TEST_F(KillAtEachCallTest, TheNextRunLeavesEveryFileWholeAndNothingElse)
{
    const char* chosen = std::getenv("MERONVAL_KILL_CALLS");
    std::vector<std::string> calls;
    std::istringstream list(chosen && *chosen ? chosen : kKillCalls);
    for (std::string call; std::getline(list, call, ',');)
        calls.push_back(call);

    std::vector<std::pair<std::string, int>> points;
    std::mutex mutex;
    {
        std::vector<std::thread> threads;
        for (const std::string& call : calls)
            threads.emplace_back([&, call] {
                const std::vector<int> found = PointsOf(call);
                std::lock_guard<std::mutex> lock(mutex);
                for (const int nth : found)
                    points.emplace_back(call, nth);
            });
        for (auto& t : threads)
            t.join();
    }
    ASSERT_FALSE(points.empty()) << "strace saw no call of the copy";

    const long hw = std::max(2u, std::thread::hardware_concurrency());
    const int workers = static_cast<int>(std::min<long>(EnvNumber("MERONVAL_KILL_WORKERS", std::min(8L, hw)),
                                                        static_cast<long>(points.size())));
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < points.size(); i = next++)
                KillAt(points[i].first, points[i].second);
        });
    for (auto& t : threads)
        t.join();
    std::map<std::string, int> perCall;
    for (const auto& [call, nth] : points)
        ++perCall[call];
    std::ostringstream summary;
    for (const auto& [call, n] : perCall)
        summary << " " << call << " " << n;
    std::cout << "kill at each call: " << points.size() << " kills," << summary.str() << std::endl;
}

} // namespace
