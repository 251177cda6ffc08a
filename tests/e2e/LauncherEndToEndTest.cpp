#include <gtest/gtest.h>

#include "CaseNames.h"
#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

using namespace std::chrono_literals;
using testing_support::InstallStandIn;
using testing_support::MakeInstallation;
using testing_support::ReceivedArguments;
using testing_support::RunLauncher;
using testing_support::TempTree;
using testing_support::kLayoutError;
using testing_support::kNoSource;
using testing_support::kParamsError;
using testing_support::kSuccess;
using testing_support::kWait;
using testing_support::kWarning;
using testing_support::PrintTo;
using testing_support::Progress;


// "$" at the start of an argument stands for the temporary folder.
struct EndToEndCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> statusLines;
    // No value means that the main application must not be started at all, which differs from an
    // empty list: started without arguments.
    std::optional<std::vector<std::string>> started; // the main application's argv[1...]
    // A lower bound only, so a slow machine cannot fail the test.
    std::chrono::milliseconds atLeast;
    bool libraryCopied;
};

// Arguments that are not switches must arrive in their order, an empty one included, and the
// switches may stand between them. A parameter or layout error starts nothing; a mirroring error
// only adds a warning and still starts the main application.
const EndToEndCase kCases[] = {
    {"ok_starts_main_application_with_the_rest",
     {"/SOURCEDLL-$/src", "/TARGETDLL-$/inst/DLL", "-u", "Juan P\xc3\xa9rez", ""},
     {kWait, Progress("a.dll"), kSuccess},
     std::vector<std::string>{"-u", "Juan P\xc3\xa9rez", ""},
     2000ms,
     true},
    {"shell_text_arrives_as_plain_arguments",
     {"; rm -rf ~", "/SOURCEDLL-$/src", "$(id)", "/TARGETDLL-$/inst/DLL", "`id`", "*", "a\\\"b\\"},
     {kWait, Progress("a.dll"), kSuccess},
     std::vector<std::string>{"; rm -rf ~", "$(id)", "`id`", "*", "a\\\"b\\"},
     2000ms,
     true},
    {"parameters_missing_starts_nothing", {"/TARGETDLL-$/inst/DLL", "x"}, {kWait, kParamsError}, std::nullopt, 6000ms, false},
    {"layout_rejected_starts_nothing",
     {"/SOURCEDLL-$/src", "/TARGETDLL-$/bare/DLL"},
     {kWait, kLayoutError},
     std::nullopt,
     6000ms,
     false},
    {"mirroring_error_still_starts",
     {"/SOURCEDLL-$/nowhere", "/TARGETDLL-$/inst/DLL", "go"},
     {kWait, kNoSource, kWarning},
     std::vector<std::string>{"go"},
     11000ms,
     false},
};

// Replaces the "$" of the first "-$" in each argument, so "/SOURCEDLL-$/src" keeps its first 11
// characters, then gets the root and "/src". "$(id)" has no "-$" and passes through untouched, as
// the shell-text case needs.
std::vector<std::string> Expand(const std::vector<std::string>& args, const TempTree& tree)
{
    std::vector<std::string> out;
    for (const std::string& a : args) {
        const auto at = a.find("-$");
        out.push_back(at == std::string::npos ? a : a.substr(0, at + 1) + tree.Root().string() + a.substr(at + 2));
    }
    return out;
}

void LayOutInstallation(const TempTree& tree)
{
    tree.File("src/a.dll", "new library");
    InstallStandIn(MakeInstallation(tree).dll);
    tree.Dir("bare/DLL");
    InstallStandIn(tree.Root() / "bare/DLL");
}

class LauncherEndToEndTest : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(LauncherEndToEndTest, HeadlessRunShowsItsStatusAndHandsOver)
{
    const EndToEndCase& c = GetParam();
    TempTree tree;
    LayOutInstallation(tree);

    const auto run = RunLauncher(MERONVAL_PROGRAM, Expand(c.args, tree), tree.Root());

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.statusLines, c.statusLines);
    EXPECT_GE(run.elapsed, c.atLeast);
    EXPECT_EQ(tree.Exists("inst/DLL/a.dll"), c.libraryCopied);
    EXPECT_FALSE(tree.Exists("bare/DLL/a.dll"));
    // That nothing started can only be shown by waiting, so those cases wait a full second; the
    // others allow up to five.
    const auto started = ReceivedArguments(tree.Root() / "inst/DLL", c.started ? 5000ms : 1000ms);
    EXPECT_EQ(started, c.started);
    // No further wait is needed here, since the line above has already given a wrong start its
    // time.
    EXPECT_FALSE(ReceivedArguments(tree.Root() / "bare/DLL", 0ms));
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherEndToEndTest, ::testing::ValuesIn(kCases), testing_support::ByName());

// A main application that cannot be started changes neither the exit status nor the status lines:
// the run reads like any success.
TEST(LauncherEndToEndTest, AbsentMainApplicationEndsNormally)
{
    struct Case {
        const char* name;
        void (*prepare)(const TempTree&);
    };
    const Case cases[] = {
        {"missing", [](const TempTree&) {}},
        {"not_executable", [](const TempTree& t) { t.File("inst/DLL/MERONVAL.exe", "#!/bin/sh\n"); }},
        {"a_folder", [](const TempTree& t) { t.Dir("inst/DLL/MERONVAL.exe"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.File("src/a.dll", "x");
        const auto inst = MakeInstallation(tree, "CFG");
        // Has to follow MakeInstallation, because it changes what lies in the installation's DLL
        // folder.
        c.prepare(tree);
        const auto run = RunLauncher(MERONVAL_PROGRAM, {"/SOURCEDLL-" + (tree / "src"), "/TARGETDLL-" + inst.dll.string()},
                                     tree.Root());
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.statusLines, (std::vector<std::string>{kWait, Progress("a.dll"), kSuccess}));
    }
}

// One file of the 2000, d7/f42.dll with its 42 bytes, serves as the sample.
TEST(LauncherEndToEndTest, SecondRunOverAThousandFilesCopiesNothing)
{
    TempTree tree;
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 100; ++f)
            tree.File("src/d" + std::to_string(d) + "/f" + std::to_string(f) + ".dll", std::string(f, 'x'),
                      1700000000 + f, 123456789);
    const auto inst = MakeInstallation(tree, "TMP");
    const std::vector<std::string> args = {"/SOURCEDLL-" + (tree / "src"), "/TARGETDLL-" + inst.dll.string()};
    const auto first = RunLauncher(MERONVAL_PROGRAM, args, tree.Root());
    ASSERT_EQ(first.statusLines.back(), kSuccess);
    ASSERT_EQ(tree.Read("inst/DLL/d7/f42.dll"), std::string(42, 'x'));
    const auto before = tree.MTime("inst/DLL/d7/f42.dll");
    // Mark every copy so that a second copy would be seen.
    tree.SetTime("inst/DLL/d7/f42.dll", before.tv_sec, 5);
    // The mark keeps the seconds and changes only the nanoseconds, from the source's 123456789 to
    // 5. The run must still take the file as unchanged; a fresh copy would replace the 5.
    const auto second = RunLauncher(MERONVAL_PROGRAM, args, tree.Root());
    EXPECT_EQ(second.statusLines.back(), kSuccess);
    EXPECT_EQ(tree.MTime("inst/DLL/d7/f42.dll").tv_nsec, 5);
}

} // namespace

namespace {

// With a display the window is shown instead of the console view; the
// outcome is the same.
TEST(LauncherUnderXvfbTest, WindowRunEndsWithTheSameOutcome)
{
    if (system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    struct Case {
        const char* name;
        bool complete;
    };
    for (const Case c : {Case{"successful", true}, Case{"rejected", false}}) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        LayOutInstallation(tree);
        // Without the source switch the launcher lacks a parameter, which makes the rejected case.
        std::vector<std::string> args = {"/TARGETDLL-" + (tree / "inst/DLL"), "w"};
        if (c.complete)
            args.push_back("/SOURCEDLL-" + (tree / "src"));
        // With -a, xvfb-run picks a free display number, so a display already in use does not get
        // in the way.
        const auto run = RunLauncher(MERONVAL_PROGRAM, args, tree.Root(), false,
                                     {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"});
        EXPECT_EQ(run.exitStatus, 0);
        // Nothing goes to standard error when the window shows the texts.
        EXPECT_EQ(std::count(run.statusLines.begin(), run.statusLines.end(), kWait), 0);
        EXPECT_EQ(tree.Exists("inst/DLL/a.dll"), c.complete);
        const auto started = ReceivedArguments(tree.Root() / "inst/DLL", c.complete ? 5000ms : 500ms);
        EXPECT_EQ(started.has_value(), c.complete);
        EXPECT_GE(run.elapsed, c.complete ? 2000ms : 6000ms);
    }
}

} // namespace
