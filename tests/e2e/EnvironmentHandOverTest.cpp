// The main application inherits the environment the launcher was started
// with, entry for entry, whether the window was shown or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "CaseNames.h"
#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

using namespace std::chrono_literals;
using testing_support::MakeInstallation;
using testing_support::PrintTo;
using testing_support::RunLauncher;
using testing_support::TempTree;

// A stand-in that writes down the environment it was started with, as the
// kernel handed it over (NUL-separated), into "environment" beside itself.
void InstallEnvironmentStandIn(const std::filesystem::path& folder)
{
    const auto path = folder / "MERONVAL.exe";
    std::ofstream(path) << "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/environment\"\n"
                           "cat /proc/$$/environ > \"$out.part\"\n"
                           "mv \"$out.part\" \"$out\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::optional<std::set<std::string>> ReceivedEnvironment(const std::filesystem::path& folder)
{
    const auto file = folder / "environment";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    std::ifstream in(file, std::ios::binary);
    std::set<std::string> entries;
    for (std::string entry; std::getline(in, entry, '\0');)
        entries.insert(entry);
    return entries;
}

// What the launcher is started with, besides what its display needs. The
// start-up notification's token is what the toolkit takes away. The
// sanitizers' settings, where the suite runs under them, are passed on too:
// the launcher is built with them then.
std::vector<std::string> Given()
{
    std::vector<std::string> given = {
        "PATH=/usr/bin:/bin",
        "LANG=C.UTF-8",
        "DESKTOP_STARTUP_ID=meronval-test-1_TIME12345",
        "MERONVAL_TEST_VALUE=two words=and a sign",
        "MERONVAL_TEST_EMPTY=",
    };
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            given.push_back(std::string(name) + "=" + value);
    return given;
}

struct EnvironmentCase {
    const char* name;
    bool window;
};

const EnvironmentCase kCases[] = {{"headless", false}, {"window", true}};

class EnvironmentHandOverTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentHandOverTest, MainApplicationGetsTheLaunchersEnvironmentUnchanged)
{
    const EnvironmentCase& c = GetParam();
    if (c.window && system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    TempTree tree;
    tree.File("src/a.dll", "x");
    const auto inst = MakeInstallation(tree, "TMP");
    InstallEnvironmentStandIn(inst.dll);

    // env -i: the launcher gets exactly the given entries, and with the
    // window also the display made for it.
    const std::vector<std::string> given = Given();
    std::string start = "exec env -i";
    for (const std::string& entry : given)
        start += " '" + entry + "'";
    if (c.window)
        start += " DISPLAY=\"$DISPLAY\"";
    start += " \"$0\" \"$@\"";
    std::vector<std::string> prefix;
    if (c.window)
        prefix = {MERONVAL_WITH_XVFB};
    prefix.insert(prefix.end(), {"sh", "-c", start});

    const auto run = RunLauncher(MERONVAL_PROGRAM, {"/SOURCEDLL-" + (tree / "src"), "/TARGETDLL-" + inst.dll.string()},
                                 tree.Root(), true, prefix);
    ASSERT_EQ(run.exitStatus, 0);

    const auto received = ReceivedEnvironment(inst.dll);
    ASSERT_TRUE(received.has_value()) << "the main application was not started";
    std::set<std::string> expected(given.begin(), given.end());
    std::set<std::string> rest = *received;
    if (c.window) {
        // The display's name is the display's to choose; it must be there.
        const auto it = std::find_if(rest.begin(), rest.end(),
                                     [](const std::string& entry) { return entry.rfind("DISPLAY=", 0) == 0; });
        ASSERT_NE(it, rest.end());
        rest.erase(it);
    }
    EXPECT_EQ(rest, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentHandOverTest, ::testing::ValuesIn(kCases), testing_support::ByName());

} // namespace
