// Standard error is the console status view's: a line on it is a status
// text, never a message of the toolkit's. With the window, nothing at all
// goes there.
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

using testing_support::InstallStandIn;
using testing_support::MakeInstallation;
using testing_support::PrintTo;
using testing_support::Progress;
using testing_support::RunLauncher;
using testing_support::TempTree;
using testing_support::kSuccess;
using testing_support::kWait;

const std::vector<std::string> kXvfb = {MERONVAL_WITH_XVFB};

struct ToolkitCase {
    const char* name;
    std::vector<std::string> prefix; // how the launcher is started
    bool window;
};

const ToolkitCase kCases[] = {
    // The display is named but cannot be opened: the console view shows.
    {"display_that_cannot_be_opened", {"env", "DISPLAY=:5917"}, false},
    {"display_that_cannot_be_opened_without_runtime_folder", {"env", "-u", "XDG_RUNTIME_DIR", "DISPLAY=:5917"}, false},
    {"window_without_runtime_folder",
     [] {
         std::vector<std::string> prefix = kXvfb;
         prefix.insert(prefix.end(), {"env", "-u", "XDG_RUNTIME_DIR"});
         return prefix;
     }(),
     true},
};

class ToolkitMessagesTest : public ::testing::TestWithParam<ToolkitCase> {};

TEST_P(ToolkitMessagesTest, StandardErrorHoldsTheStatusTextsOnly)
{
    const ToolkitCase& c = GetParam();
    if (c.window && system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    TempTree tree;
    tree.File("src/a.dll", "x");
    const auto inst = MakeInstallation(tree, "TMP");
    InstallStandIn(inst.dll);

    const auto run = RunLauncher(MERONVAL_PROGRAM, {"/SOURCEDLL-" + (tree / "src"), "/TARGETDLL-" + inst.dll.string()},
                                 tree.Root(), true, c.prefix);

    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<std::string> expected =
        c.window ? std::vector<std::string>{} : std::vector<std::string>{kWait, Progress("a.dll"), kSuccess};
    EXPECT_EQ(run.statusLines, expected);
    EXPECT_EQ(tree.Read("inst/DLL/a.dll"), "x");
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolkitMessagesTest, ::testing::ValuesIn(kCases), testing_support::ByName());

} // namespace
