// Two launchers on one installation at once: the other one makes a folder
// between this one's probe, which found nothing there, and its folder
// creation (made to happen at that moment through the file layer's
// system-call table). What the other launcher made decides whether the
// creation still counts as done.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "CaseNames.h"
#include "RecordingBackend.h"
#include "SeamHooks.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CreateFailed;
using testing_support::ErrorTexts;
using testing_support::RunInsideDialog;
using testing_support::TempTree;
using testing_support::PrintTo;
using namespace fault_testing;

struct RaceCase {
    const char* name;
    // Puts something at the folder's name in the target, just before the
    // folder is made there.
    void (*getsThereFirst)(const TempTree&, const fs::path& at);
    bool bFolder; // it is a folder (or leads to one)
};

const RaceCase kRaceCases[] = {
    {"a_folder", [](const TempTree&, const fs::path& at) { fs::create_directory(at); }, true},
    {"a_link_to_a_folder",
     [](const TempTree& t, const fs::path& at) {
         t.Dir("elsewhere");
         fs::create_directory_symlink(t.Root() / "elsewhere", at);
     },
     true},
    {"a_file", [](const TempTree& t, const fs::path& at) { t.File(fs::relative(at, t.Root()), "x"); }, false},
    {"a_dangling_link", [](const TempTree& t, const fs::path& at) { fs::create_symlink(t.Root() / "nowhere", at); },
     false},
};

class AnotherLauncherTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(AnotherLauncherTest, FolderMadeSinceTheProbe)
{
    const RaceCase& c = GetParam();
    TempTree tree;
    tree.File("src/top.dll", "top");
    tree.File("src/m15/a.dll", "a");
    tree.File("src/m15/sub/b.dll", "b");
    tree.Dir("dst");
    const fs::path contested = tree.Root() / "dst/m15";

    int nRaces = 0;
    const auto rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        SeamHooks hooks([&](CallSite& site) {
            if (site.call == Call::Mkdir && site.path == contested.string()) {
                ++nRaces;
                c.getsThereFirst(tree, contested);
            }
            return 0;
        });
        dlg.MirrorTree(tree / "src", tree / "dst");
    });

    ASSERT_EQ(nRaces, 1);
    EXPECT_EQ(tree.Read("dst/top.dll"), "top");
    if (c.bFolder) {
        EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
        EXPECT_EQ(tree.Read("dst/m15/a.dll"), "a");
        EXPECT_EQ(tree.Read("dst/m15/sub/b.dll"), "b");
    } else {
        EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{CreateFailed("m15")});
        EXPECT_FALSE(fs::is_directory(contested));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnotherLauncherTest, ::testing::ValuesIn(kRaceCases), testing_support::ByName());

} // namespace
