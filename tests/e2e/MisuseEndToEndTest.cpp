// The built program used the way accidents happen: started twice at once on
// one installation, and with the installation inside its own source.
#include <gtest/gtest.h>

#include <future>

#include "Installation.h"
#include "LauncherRun.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

namespace fs = std::filesystem;
using testing_support::InstallStandIn;
using testing_support::MakeInstallation;
using testing_support::RunLauncher;
using testing_support::TempTree;
using testing_support::kProgressPrefix;
using testing_support::kSuccess;
using testing_support::kWait;

// Only the first text, progress texts, and the closing success text.
void ExpectCleanRun(const testing_support::LauncherResult& run)
{
    EXPECT_EQ(run.exitStatus, 0);
    ASSERT_GE(run.statusLines.size(), 2u);
    EXPECT_EQ(run.statusLines.front(), kWait);
    EXPECT_EQ(run.statusLines.back(), kSuccess);
    for (std::size_t i = 1; i + 1 < run.statusLines.size(); ++i)
        EXPECT_EQ(run.statusLines[i].rfind(kProgressPrefix, 0), 0u) << run.statusLines[i];
}

TEST(MisuseEndToEndTest, TwoLaunchersAtOnceBothSucceed)
{
    TempTree tree;
    for (int d = 0; d < 120; ++d)
        for (int f = 0; f < 20; ++f)
            tree.File("src/m" + std::to_string(d) + "/s/f" + std::to_string(f) + ".dll",
                      std::string(100 + f, static_cast<char>('a' + d % 26)));
    // No stand-in main application: two of them would write their record
    // into one file, and its messages onto the launchers' status lines.
    const auto inst = MakeInstallation(tree);
    const std::vector<std::string> args = {"/SOURCEDLL-" + (tree / "src"), "/TARGETDLL-" + inst.dll.string()};
    tree.Dir("one");
    tree.Dir("two");

    auto first = std::async(std::launch::async, [&] { return RunLauncher(MERONVAL_PROGRAM, args, tree.Root() / "one"); });
    auto second = std::async(std::launch::async, [&] { return RunLauncher(MERONVAL_PROGRAM, args, tree.Root() / "two"); });
    ExpectCleanRun(first.get());
    ExpectCleanRun(second.get());

    for (int d = 0; d < 120; ++d)
        for (int f = 0; f < 20; f += 7) {
            const std::string rel = "m" + std::to_string(d) + "/s/f" + std::to_string(f) + ".dll";
            EXPECT_EQ(tree.Read("inst/DLL/" + rel), tree.Read("src/" + rel)) << rel;
        }
}

TEST(MisuseEndToEndTest, InstallationOnTheShareItself)
{
    TempTree tree;
    tree.File("share/a.dll", "a");
    tree.File("share/m/b.dll", "b");
    const auto inst = MakeInstallation(tree, "BIN", "share");
    InstallStandIn(inst.dll);

    const auto run = RunLauncher(MERONVAL_PROGRAM, {"/SOURCEDLL-" + (tree / "share"), "/TARGETDLL-" + inst.dll.string()},
                                 tree.Root());

    ExpectCleanRun(run);
    EXPECT_EQ(tree.Read("share/DLL/a.dll"), "a");
    EXPECT_EQ(tree.Read("share/DLL/m/b.dll"), "b");
    EXPECT_FALSE(tree.Exists("share/DLL/DLL"));
}

} // namespace
