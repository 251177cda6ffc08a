#pragma once
// Runs the built launcher as a person would, and reads what it left behind:
// its status lines on standard error, how long it took, and what the
// stand-in main application was started with.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct LauncherResult {
    int exitStatus = -1;
    std::vector<std::string> statusLines; // standard error, line by line
    std::chrono::milliseconds elapsed{0};
};

// A null-terminated array of the strings, as exec and posix_spawn take it;
// valid while the strings live.
inline std::vector<char*> CStrings(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// This process's environment without anything that names a display or a Qt
// platform, so that the launcher runs with its console status view.
inline std::vector<std::string> HeadlessEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    return env;
}

// The stand-in main application: records its arguments, NUL-separated, in
// "received" beside itself.
inline void InstallStandIn(const std::filesystem::path& folder)
{
    const auto path = folder / "MERONVAL.exe";
    std::ofstream(path) << "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/received\"\n"
                           ": > \"$out.part\"\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                           "mv \"$out.part\" \"$out\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The contents of a file that a program started in the background writes,
// or nothing when it does not appear within the wait. The writer must put
// the file in place whole (a rename), or write it at once; a short grace
// lets a plain write finish.
inline std::optional<std::string> WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The arguments the stand-in received, or nothing when it was not started
// within the wait.
inline std::optional<std::vector<std::string>> ReceivedArguments(const std::filesystem::path& folder,
                                                                  std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto file = folder / "received";
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

// Starts argv[0] (searched in PATH unless it is a path) with the environment,
// standard input from /dev/null and standard error into errFile, opened with
// errFlags; the process id, or -1.
inline pid_t SpawnWithErrorsTo(std::vector<std::string> argv, std::vector<std::string> env,
                               const std::string& errFile, int errFlags)
{
    std::vector<char*> cargv = CStrings(argv);
    std::vector<char*> cenv = CStrings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), errFlags, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs program with the arguments; headless unless a prefix (such as
// xvfb-run) is given. Standard error goes to a file and is read back.
inline LauncherResult RunLauncher(const std::string& program, const std::vector<std::string>& args,
                                  const std::filesystem::path& workDir, bool headless = true,
                                  const std::vector<std::string>& prefix = {})
{
    const auto errFile = workDir / "launcher.stderr";
    std::vector<std::string> argv = prefix;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    if (headless) {
        env = HeadlessEnvironment();
    } else {
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
    }

    LauncherResult result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnWithErrorsTo(argv, env, errFile.string(), O_WRONLY | O_CREAT | O_TRUNC);
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    std::ifstream in(errFile);
    for (std::string line; std::getline(in, line);)
        result.statusLines.push_back(line);
    return result;
}

} // namespace testing_support
