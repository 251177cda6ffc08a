// A share whose server goes away while the launcher walks it: the server
// killed, and the server frozen so that no request is ever answered. The
// source tree is served by an sshd of the test's own and mounted with sshfs
// (share-server, beside this file); the built launcher, headless, mirrors it
// into a local installation whose files are all out of date. Once it has
// shown a few files, the test cuts the share off, and then expects the first
// error, the summary and the main application's start within a bound, a
// target in which every file is whole (its old content or the complete new
// one), and, once the server is back, a second run that brings everything up
// to date and leaves none of the launcher's temporary files behind.
//
// Where the cut meets a copy matters: sshfs answers a read that is under way
// when its connection goes with fewer bytes than asked, even none, and the
// kernel's FUSE layer takes a short read for the end of the file, so that
// the next read returns 0 before the file's length. A cut just as a copy has
// opened its source meets the first read so; a cut halfway through a copy
// meets a later one.
//
// What the bounds rest on (measured here, 2 ms of delay in the relay, a
// machine with a load of 7 on 15 processors):
// - killed: the sessions' sockets close at once, ssh ends, sshfs answers
//   what waits (with an error; a read, with what it had) and ends (it then
//   unmounts the share lazily, so that paths below the mount point name the
//   empty folder beneath while descriptors opened on the share fail with
//   ENOTCONN). The first error
//   followed the kill within 13 to 30 ms, the launcher ended 10.02 to
//   10.05 s after it (its two pauses of 5 s, real sleeps in the console
//   view), also beside 20 busy processes. Bounds: 3 s and 14 s.
// - frozen: nothing answers, and nothing but ssh's own keep-alive notices:
//   with ServerAliveInterval=1 and ServerAliveCountMax=3, ssh sends a probe
//   after each second of silence and gives up after the third goes
//   unanswered, 3 to 4 s after the last answer. The first error came 3.3 to
//   4.0 s after the freeze, the end 13.3 to 14.0 s after it. Bounds: 7 s
//   and 18 s.
//
// With sshfs's and ssh's defaults a frozen server is never given up on:
// ssh's ServerAliveInterval is 0 (no probes), and its TCPKeepAlive sees
// nothing wrong while the server's machine still acknowledges the segments
// (here the relay's socket, with the relay stopped; elsewhere a server
// process that hangs). sshfs sets no time limit of its own, nor does the
// kernel's FUSE layer (fs.fuse.default_request_timeout is 0). A request that
// sshfs has taken waits until it is answered or the mount is torn down; not
// even SIGKILL ends the waiting process (request_wait_answer waits out a
// request already in user space). Measured: a read under a frozen relay
// with the default options still waited after 186 s, killed at 120 s, and
// was let go only when the relay went on again. Only a lost network, not a
// hung server, ends the connection by the kernel's own rules: about 15 min
// of retransmissions (tcp_retries2 = 15) with data unacknowledged, or
// 2 h 11 min of keep-alive (7200 s + 9 x 75 s) on an idle connection.
//
// The launcher could not bound its whole wait by itself without giving false
// errors: a blocked call cannot be cancelled, and a call on a slow but live
// server looks, from above the file system, exactly like one on a dead
// server until it returns. It would take running every call on the share in
// a worker the walk can abandon (a thread that stays blocked until the
// process ends; the copy's temporary file would then be left for the next
// run's sweep, its lock gone with the process), and a sign of life that is
// not the call itself: only the transport has one (ssh's keep-alive, SMB's
// echo), which is why the bound belongs in the mount's options. A fixed
// deadline per call would misjudge a large read or listing on a slow link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CaseNames.h"
#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::InstallStandIn;
using testing_support::MakeInstallation;
using testing_support::PrintTo;
using testing_support::ReceivedArguments;
using testing_support::TempTree;
using testing_support::kCreateFailedPrefix;
using testing_support::kNoSource;
using testing_support::kProgressPrefix;
using testing_support::kSuccess;
using testing_support::kSyncFailedPrefix;
using testing_support::kWait;
using testing_support::kWarning;

// The file-error message box on the console: the listing of a folder of the
// share that broke off, with the system's reason.
const std::string kFolderReadPrefix = "No se pudo leer la carpeta ";

std::chrono::milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// ---- processes, by their id ------------------------------------------------

// The parent of a process, or nothing when it is gone.
std::optional<pid_t> ParentOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name, in parentheses, may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (state == "Z" || state == "X")
        return std::nullopt;
    return parent;
}

std::vector<pid_t> RunningProcesses()
{
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit))
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// Every process below pid.
std::vector<pid_t> Descendants(pid_t pid)
{
    std::multimap<pid_t, pid_t> children;
    for (const pid_t p : RunningProcesses())
        if (const auto parent = ParentOf(p))
            children.emplace(*parent, p);
    std::vector<pid_t> out;
    std::vector<pid_t> queue = {pid};
    while (!queue.empty() && out.size() < 10000) {
        const pid_t next = queue.back();
        queue.pop_back();
        const auto [from, to] = children.equal_range(next);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
            queue.push_back(it->second);
        }
    }
    return out;
}

// Whether a running process's command line holds the text (the share's own
// folder names each of its processes: sshd's and ssh's configurations, the
// relay's port file).
bool Mentions(pid_t pid, const std::string& text)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(in), {}};
    return ParentOf(pid) && cmdline.find(text) != std::string::npos;
}

std::vector<pid_t> ProcessesMentioning(const std::string& text)
{
    std::vector<pid_t> out;
    for (const pid_t p : RunningProcesses())
        if (p != getpid() && Mentions(p, text))
            out.push_back(p);
    return out;
}

bool Mounted(const fs::path& mountPoint)
{
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        if (field == mountPoint.string())
            return true;
    }
    return false;
}

// Waits for a child of ours, up to the wait; its exit status, or nothing.
std::optional<int> WaitChild(pid_t pid, std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (got < 0)
            return -1;
        if (Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Why a share cannot be served and mounted here, or nothing.
std::string WhyNoShare()
{
    for (const char* tool : {"sshfs", "fusermount3", "ssh", "ssh-keygen", "python3"})
        if (FindProgram(tool).empty())
            return std::string(tool) + " is not installed (Debian packages sshfs, fuse3, openssh-client, python3)";
    if (access("/usr/sbin/sshd", X_OK) != 0)
        return "/usr/sbin/sshd is not installed (Debian package openssh-server)";
    if (access("/usr/lib/openssh/sftp-server", X_OK) != 0)
        return "/usr/lib/openssh/sftp-server is not installed (Debian package openssh-sftp-server)";
    if (access("/dev/fuse", F_OK) != 0)
        return "/dev/fuse is missing (no FUSE in this system or container)";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse cannot be opened by this user";
    return {};
}

// ---- the share ---------------------------------------------------------------

// The source folder served by an sshd of its own and mounted with sshfs
// through the relay, for as long as the object lives (share-server). The
// server is cut off by its process ids.
class Share {
public:
    Share(const fs::path& folder, const fs::path& source, const fs::path& mountPoint, int delayMs,
          const std::vector<std::string>& sshfsOptions)
        : m_folder(folder.string()), m_mountPoint(mountPoint)
    {
        fs::create_directories(folder);
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            m_failure = "no pipe";
            return;
        }
        // The server runs for as long as this end stays open: it closes when
        // the test ends, however it ends.
        m_keepAlive = pipeFds[1];
        std::vector<std::string> argv = {MERONVAL_SHARE_SERVER, m_folder, source.string(), mountPoint.string(),
                                         std::to_string(delayMs)};
        argv.insert(argv.end(), sshfsOptions.begin(), sshfsOptions.end());
        std::vector<char*> cargv = testing_support::CStrings(argv);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        const std::string log = m_folder + "/share-server.log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawn(&m_script, cargv[0], &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[0]);
        if (spawned != 0) {
            m_script = 0;
            m_failure = "share-server could not be started";
            return;
        }

        // Keys, server, relay and mount take about a second; much more on a
        // loaded machine.
        const auto deadline = Clock::now() + 30s;
        while (!fs::exists(m_folder + "/ready")) {
            if (fs::exists(m_folder + "/failed") || WaitChild(m_script, 0ms) || Clock::now() > deadline) {
                m_failure = "the share did not come up: " + Read("failed") + Read("share-server.log");
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::istringstream ready(Read("ready"));
        std::string role;
        pid_t pid = 0;
        while (ready >> role >> pid)
            m_pids[role] = pid;
        if (!m_pids.count("sshd") || !m_pids.count("relay") || !m_pids.count("sshfs"))
            m_failure = "share-server's ready file is incomplete: " + Read("ready");
    }

    ~Share() { Stop(); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Empty when the share is up.
    const std::string& Failure() const { return m_failure; }

    // The server and its sessions end at once, as on a crash or a power cut
    // of the server's machine that resets the connection.
    void KillServer()
    {
        const pid_t sshd = m_pids.at("sshd");
        ASSERT_TRUE(Mentions(sshd, m_folder)) << "sshd " << sshd << " is not ours";
        // Stopped, the server starts no new session while its own are found.
        kill(sshd, SIGSTOP);
        std::set<pid_t> sessions;
        for (int round = 0; round < 3; ++round)
            for (const pid_t p : Descendants(sshd))
                if (sessions.insert(p).second)
                    kill(p, SIGSTOP);
        ASSERT_FALSE(sessions.empty()) << "the mount's session is not below sshd " << sshd;
        for (const pid_t p : sessions)
            kill(p, SIGKILL);
        kill(sshd, SIGKILL);
    }

    // Nothing more comes back: the relay stops taking and passing on bytes,
    // while its sockets stay open.
    void FreezeRelay()
    {
        const pid_t relay = m_pids.at("relay");
        ASSERT_TRUE(Mentions(relay, m_folder)) << "relay " << relay << " is not ours";
        kill(relay, SIGSTOP);
    }

    // Takes everything down; says what stayed behind, if anything did.
    std::string Stop()
    {
        if (m_script == 0)
            return {};
        if (m_keepAlive >= 0) {
            close(m_keepAlive);
            m_keepAlive = -1;
        }
        std::string problems;
        if (!WaitChild(m_script, 20s)) {
            problems += "share-server did not stop; ";
            kill(m_script, SIGKILL);
            WaitChild(m_script, 5s);
            // Its children, by what they are: ours name our folder.
            for (const pid_t p : ProcessesMentioning(m_folder)) {
                for (const pid_t session : Descendants(p))
                    kill(session, SIGKILL);
                kill(p, SIGCONT);
                kill(p, SIGKILL);
            }
        }
        m_script = 0;
        if (Mounted(m_mountPoint)) {
            problems += "the share was still mounted; ";
            const std::string unmount = "fusermount3 -uz '" + m_mountPoint.string() + "' 2>/dev/null";
            [[maybe_unused]] const int ignored = system(unmount.c_str());
        }
        // sshfs's ssh is no child of sshfs's: it goes once it reads the end
        // of its input or of its connection.
        std::vector<pid_t> left;
        for (int i = 0; i < 150 && !(left = ProcessesMentioning(m_folder)).empty(); ++i)
            std::this_thread::sleep_for(20ms);
        for (const pid_t p : left) {
            std::ifstream in("/proc/" + std::to_string(p) + "/cmdline");
            std::string cmdline{std::istreambuf_iterator<char>(in), {}};
            std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
            problems += "left running: " + std::to_string(p) + " " + cmdline + "; ";
            kill(p, SIGCONT);
            kill(p, SIGKILL);
        }
        if (const auto it = m_pids.find("sshd"); it != m_pids.end() && Mentions(it->second, m_folder))
            problems += "sshd still runs; ";
        return problems;
    }

private:
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_folder + "/" + name);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string m_folder;
    fs::path m_mountPoint;
    pid_t m_script = 0;
    int m_keepAlive = -1;
    std::map<std::string, pid_t> m_pids;
    std::string m_failure;
};

// ---- the launcher, watched as it runs -----------------------------------------

struct ShownLine {
    std::string text;
    std::chrono::milliseconds at; // since the launcher's start, when it was read
};

struct WatchedRun {
    int exitStatus = -1;
    bool killed = false; // it ran past the limit
    std::vector<ShownLine> lines;
    std::chrono::milliseconds ended{0};
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const ShownLine& l : lines)
            out.push_back(l.text);
        return out;
    }
};

// Runs the launcher headless and reads its status lines as they come; every
// 5 ms watch() sees the lines so far, the launcher's process id and the
// time since its start. Past the
// limit the launcher is killed; when even that does not end it (a call
// blocked on the share), release() is called, which must take the share down.
WatchedRun RunWatched(const std::vector<std::string>& args, const fs::path& workDir, std::chrono::milliseconds limit,
                      const std::function<void(const std::vector<ShownLine>&, pid_t, std::chrono::milliseconds)>& watch,
                      const std::function<void()>& release)
{
    // Made empty here and opened before the launcher starts, so that what is
    // read is this run's, from its first byte.
    const std::string errFile = (workDir / "launcher.stderr").string();
    fs::remove(errFile);
    std::ofstream{errFile};
    const int in = open(errFile.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> argv = {MERONVAL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());

    WatchedRun run;
    const auto start = Clock::now();
    const pid_t pid =
        testing_support::SpawnWithErrorsTo(argv, testing_support::HeadlessEnvironment(), errFile, O_WRONLY | O_APPEND);
    if (pid <= 0) {
        if (in >= 0)
            close(in);
        return run;
    }

    std::string partial;
    const auto readLines = [&] {
        char buffer[4096];
        for (ssize_t got; in >= 0 && (got = read(in, buffer, sizeof buffer)) > 0;) {
            partial.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
                run.lines.push_back({partial.substr(0, end), Since(start)});
                partial.erase(0, end + 1);
            }
        }
    };
    std::optional<int> status;
    while (!(status = WaitChild(pid, 0ms))) {
        readLines();
        watch(run.lines, pid, Since(start));
        if (Since(start) > limit) {
            run.killed = true;
            kill(pid, SIGKILL);
            status = WaitChild(pid, 2s);
            if (!status) {
                release();
                status = WaitChild(pid, 20s);
            }
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    run.ended = Since(start);
    readLines();
    if (in >= 0)
        close(in);
    run.exitStatus = status.value_or(-1);
    return run;
}

// The file of the share that the launcher has open to copy it, below the
// mount point, and how far it has read it; nothing between copies.
struct OpenSource {
    std::string rel;
    long long offset = 0;
};

std::optional<OpenSource> SourceBeingCopied(pid_t launcher, const fs::path& share)
{
    const std::string proc = "/proc/" + std::to_string(launcher);
    const std::string below = share.string() + "/";
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
        const fs::path target = fs::read_symlink(fd.path(), ec);
        if (ec || target.string().rfind(below, 0) != 0 || target.extension() != ".dll")
            continue;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        std::string key;
        long long pos = -1;
        if (info >> key >> pos && key == "pos:")
            return OpenSource{target.string().substr(below.size()), pos};
    }
    return std::nullopt;
}

// ---- the tree ----------------------------------------------------------------

constexpr int kFolders = 4;
constexpr int kFilesPerFolder = 8;
constexpr std::int64_t kOldTime = 1600000000;

// A file of the tree, in both its versions: the one the installation has
// (none, for a file new on the share) and the one on the share. Each
// version's bytes say which file and which version they are, so that any
// mix of the two, a piece of either or a file cut short reads as neither.
struct TreeFile {
    std::string rel;   // below the library folder
    std::string name;  // its last part, as the status line shows it
    bool inInstallation;
    std::string oldContents;
    std::string newContents;
    std::int64_t newTime;
};

std::string Contents(const std::string& rel, int version, std::size_t size)
{
    const std::string unit = rel + " version " + std::to_string(version) + "\n";
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    out.resize(size);
    return out;
}

// Four folders of eight files of 256 KiB to 976 KiB, 19 MB in all: a walk
// through the relay takes several seconds, long enough to be cut off after
// its first files, and each copy (100 to 300 ms) long enough to be caught
// in its middle.
// The installation has old versions (another length, an older time) of the
// first six files of the first three folders; the last folder is new.
std::vector<TreeFile> TheTree()
{
    std::vector<TreeFile> files;
    for (int d = 0; d < kFolders; ++d)
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const int k = d * kFilesPerFolder + f;
            const std::string name = "f" + std::to_string(f) + ".dll";
            const std::string rel = "m" + std::to_string(d) + "/" + name;
            const std::size_t size = (256u << 10) + static_cast<std::size_t>(k * 37 % 16) * (48u << 10);
            files.push_back({rel, name, d < kFolders - 1 && f < 6, Contents(rel, 1, size - 1000 + k),
                             Contents(rel, 2, size), 1700000000 + k});
        }
    return files;
}

// ---- what the runs must leave and show ---------------------------------------------

// Every target file is its old version, untouched, or the complete new one
// with its source's time; a file new on the share is there whole or not at
// all; nothing was removed. Returns how many files are up to date.
int ExpectNothingTorn(const TempTree& tree, const std::vector<TreeFile>& files)
{
    int upToDate = 0;
    for (const TreeFile& f : files) {
        SCOPED_TRACE(f.rel);
        const std::string target = "inst/DLL/" + f.rel;
        if (!tree.Exists(target)) {
            EXPECT_FALSE(f.inInstallation) << "removed";
            continue;
        }
        const std::string now = tree.Read(target);
        const auto time = tree.MTime(target).tv_sec;
        if (now == f.newContents) {
            EXPECT_EQ(time, f.newTime) << "new contents without the source's time";
            ++upToDate;
        } else if (f.inInstallation && now == f.oldContents) {
            EXPECT_EQ(time, kOldTime) << "old contents with another time";
        } else {
            ADD_FAILURE() << "torn: " << now.size() << " bytes, neither version (old " << f.oldContents.size()
                          << ", new " << f.newContents.size() << ")" << (now.empty() ? ", empty" : "");
        }
    }
    return upToDate;
}

// Nothing in the target but the tree's own folders and files, the main
// application and its record: none of the launcher's temporary files.
void ExpectNoLeftovers(const TempTree& tree, const std::vector<TreeFile>& files)
{
    std::set<std::string> known = {"MERONVAL.exe", "received"};
    for (const TreeFile& f : files) {
        known.insert(f.rel);
        known.insert(fs::path(f.rel).parent_path().string());
    }
    const fs::path dll = tree.Root() / "inst/DLL";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dll, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dll).string();
        EXPECT_TRUE(known.count(rel)) << "left behind in the target: " << rel;
    }
    EXPECT_FALSE(ec) << ec.message();
}

// The lines of a run that lost its share: the first text, the files it got
// to, exactly one error (the first; the rest of the walk fails silently),
// perhaps the message box of a listing that broke off, and the summary last.
// Returns the index of the first failure shown, or nothing.
std::optional<std::size_t> ExpectFailedRunLines(const std::vector<std::string>& lines,
                                                const std::vector<TreeFile>& files, const fs::path& share)
{
    std::set<std::string> fileNames, folderNames;
    for (const TreeFile& f : files) {
        fileNames.insert(f.name);
        folderNames.insert(fs::path(f.rel).parent_path().string());
    }
    const auto isError = [&](const std::string& t) {
        return t == kNoSource ||
               (t.rfind(kSyncFailedPrefix, 0) == 0 && fileNames.count(t.substr(kSyncFailedPrefix.size()))) ||
               (t.rfind(kCreateFailedPrefix, 0) == 0 && folderNames.count(t.substr(kCreateFailedPrefix.size())));
    };
    const auto isMessageBox = [&](const std::string& t) {
        return t.rfind(kFolderReadPrefix + share.string(), 0) == 0 && t.find(": ") != std::string::npos;
    };
    const auto isProgress = [&](const std::string& t) {
        return t.rfind(kProgressPrefix, 0) == 0 && fileNames.count(t.substr(kProgressPrefix.size()));
    };

    std::optional<std::size_t> firstFailure;
    EXPECT_GE(lines.size(), 3u);
    if (lines.size() < 3)
        return firstFailure;
    EXPECT_EQ(lines.front(), kWait);
    EXPECT_EQ(lines.back(), kWarning);
    int errors = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& t = lines[i];
        if (isError(t))
            ++errors;
        else
            EXPECT_TRUE(isProgress(t) || isMessageBox(t)) << "line " << i << ": " << t;
        if (!firstFailure && (isError(t) || isMessageBox(t)))
            firstFailure = i;
    }
    EXPECT_EQ(errors, 1) << "only the first error is shown";
    return firstFailure;
}

void PrintLines(const WatchedRun& run)
{
    for (const ShownLine& l : run.lines)
        std::cout << "  " << l.at.count() << " ms  " << l.text << "\n";
}

// ---- the cases ---------------------------------------------------------------

// Where a copy stands when the share is cut off: its source just opened,
// nothing read yet, so that the cut meets its first read; or part read.
enum class Moment { CopyStarting, CopyHalfway };

struct LossCase {
    const char* name;
    void (Share::*cut)();
    Moment moment;
    // From the cut to the first error shown, and to the launcher's end
    // (see the measurements at the top).
    std::chrono::milliseconds errorWithin;
    std::chrono::milliseconds endWithin;
};

const LossCase kLossCases[] = {
    {"killed_as_a_copy_starts", &Share::KillServer, Moment::CopyStarting, 3000ms, 14000ms},
    {"killed_halfway_through_a_copy", &Share::KillServer, Moment::CopyHalfway, 3000ms, 14000ms},
    {"frozen_as_a_copy_starts", &Share::FreezeRelay, Moment::CopyStarting, 7000ms, 18000ms},
    {"frozen_halfway_through_a_copy", &Share::FreezeRelay, Moment::CopyHalfway, 7000ms, 18000ms},
};

// ssh gives up on a server that sends nothing for 3 to 4 s.
const std::vector<std::string> kMountOptions = {"-o", "ServerAliveInterval=1,ServerAliveCountMax=3"};
// Through the relay, each way: slow enough to cut the walk off in its middle.
constexpr int kWalkDelayMs = 2;
// Progress lines shown before the share is cut off, and how long the cut
// then waits for a copy to be caught in its middle.
constexpr std::size_t kShownBeforeCut = 3;
constexpr std::chrono::milliseconds kCopyCatchWait = 2000ms;

class ShareLossTest : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override
    {
        if (const std::string why = WhyNoShare(); !why.empty())
            GTEST_SKIP() << why;
        for (const TreeFile& f : m_files) {
            m_tree.File("src/" + f.rel, f.newContents, f.newTime);
            if (f.inInstallation)
                m_tree.File("inst/DLL/" + f.rel, f.oldContents, kOldTime);
        }
        m_inst = MakeInstallation(m_tree);
        InstallStandIn(m_inst.dll);
        m_tree.Dir("share");
    }

    // The source, served and mounted anew on the same mount point.
    Share& Serve(const std::string& folder, int delayMs)
    {
        m_share.emplace(m_tree.Root() / folder, m_tree.Root() / "src", MountPoint(), delayMs, kMountOptions);
        return *m_share;
    }

    std::string StopShare()
    {
        std::string problems = m_share ? m_share->Stop() : std::string();
        m_share.reset();
        return problems;
    }

    fs::path MountPoint() const { return m_tree.Root() / "share"; }

    std::vector<std::string> Args() const
    {
        return {"/SOURCEDLL-" + MountPoint().string(), "/TARGETDLL-" + m_inst.dll.string(), "tras-corte"};
    }

    const std::vector<TreeFile> m_files = TheTree();
    TempTree m_tree;
    testing_support::Installation m_inst;
    std::optional<Share> m_share; // after the tree: it is taken down first
};

TEST_P(ShareLossTest, ErrorSummaryAndStartWithinTheBoundNothingTorn)
{
    const LossCase& c = GetParam();
    {
        Share& share = Serve("server-1", kWalkDelayMs);
        ASSERT_EQ(share.Failure(), "");
    }

    // The share is cut off once the launcher has shown a few files and a
    // copy stands where the case wants it; failing that within a while,
    // wherever the walk is.
    std::map<std::string, long long> sizes;
    for (const TreeFile& f : m_files)
        sizes[f.rel] = static_cast<long long>(f.newContents.size());
    std::optional<std::chrono::milliseconds> shownEnough, cutAt;
    std::optional<OpenSource> cutInCopy;
    const auto first = RunWatched(
        Args(), m_tree.Root(), c.endWithin + 15s,
        [&](const std::vector<ShownLine>& lines, pid_t launcher, std::chrono::milliseconds now) {
            if (cutAt)
                return;
            const auto shown = std::count_if(lines.begin(), lines.end(), [](const ShownLine& l) {
                return l.text.rfind(kProgressPrefix, 0) == 0;
            });
            if (static_cast<std::size_t>(shown) < kShownBeforeCut)
                return;
            if (!shownEnough)
                shownEnough = now;
            cutInCopy = SourceBeingCopied(launcher, MountPoint());
            const bool there = cutInCopy && sizes.count(cutInCopy->rel) &&
                               (c.moment == Moment::CopyStarting
                                    ? cutInCopy->offset == 0
                                    : cutInCopy->offset > 0 && cutInCopy->offset < sizes[cutInCopy->rel]);
            if (there || now - *shownEnough > kCopyCatchWait) {
                if (!there)
                    cutInCopy.reset();
                cutAt = now;
                ((*m_share).*c.cut)();
            }
        },
        [&] { m_share->Stop(); });

    ASSERT_TRUE(cutAt) << "the walk ended before it had shown " << kShownBeforeCut << " files";
    EXPECT_TRUE(cutInCopy) << "no copy was caught where the case wants it within " << kCopyCatchWait.count()
                           << " ms; the share was cut off wherever the walk was";
    EXPECT_FALSE(first.killed) << "still running " << (first.ended - *cutAt).count() << " ms after the cut";
    EXPECT_EQ(first.exitStatus, 0);
    const auto texts = first.Texts();
    const auto failure = ExpectFailedRunLines(texts, m_files, MountPoint());
    if (failure)
        EXPECT_LE(first.lines[*failure].at - *cutAt, c.errorWithin) << texts[*failure];
    else
        ADD_FAILURE() << "no error shown";
    EXPECT_LE(first.ended - *cutAt, c.endWithin);
    EXPECT_EQ(ReceivedArguments(m_inst.dll, 5000ms), std::vector<std::string>{"tras-corte"});
    std::cout << "cut " << cutAt->count() << " ms after the start, "
              << (cutInCopy ? "in the copy of " + cutInCopy->rel + " at byte " + std::to_string(cutInCopy->offset)
                            : std::string("not in a copy"))
              << "; first error "
              << (failure ? std::to_string((first.lines[*failure].at - *cutAt).count()) + " ms" : "none")
              << " and the end " << (first.ended - *cutAt).count() << " ms after the cut\n";
    {
        SCOPED_TRACE("after the share was lost");
        const int upToDate = ExpectNothingTorn(m_tree, m_files);
        EXPECT_LT(upToDate, static_cast<int>(m_files.size())) << "the walk was not cut off";
        ExpectNoLeftovers(m_tree, m_files);
    }
    if (HasFailure())
        PrintLines(first);
    EXPECT_EQ(StopShare(), "");

    // The server is back: the next run brings the rest up to date.
    ASSERT_EQ(Serve("server-2", 0).Failure(), "");
    fs::remove(m_inst.dll / "received");
    const auto second = RunWatched(
        Args(), m_tree.Root(), 60s, [](const std::vector<ShownLine>&, pid_t, std::chrono::milliseconds) {},
        [&] { m_share->Stop(); });
    EXPECT_FALSE(second.killed);
    const auto lines = second.Texts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), kWait);
    EXPECT_EQ(lines.back(), kSuccess);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(kProgressPrefix, 0), 0u) << lines[i];
    EXPECT_EQ(ReceivedArguments(m_inst.dll, 5000ms), std::vector<std::string>{"tras-corte"});
    {
        SCOPED_TRACE("after the second run");
        EXPECT_EQ(ExpectNothingTorn(m_tree, m_files), static_cast<int>(m_files.size()));
        ExpectNoLeftovers(m_tree, m_files);
    }
    EXPECT_EQ(StopShare(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShareLossTest, ::testing::ValuesIn(kLossCases), testing_support::ByName());

} // namespace
