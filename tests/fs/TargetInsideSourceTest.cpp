// The walk's own target inside its source (an installation on the share
// itself): the target is not mirrored into itself, everything else is
// mirrored as before. The walk tells the target by what the paths name on
// disk (IsSameOrInside), so another spelling or a link is the same folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CaseNames.h"
#include "RecordingBackend.h"
#include "StatusTexts.h"
#include "TempTree.h"
#include "TreeSnapshot.h"
#include "platform/FolderRelation.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ErrorTexts;
using testing_support::RunInsideDialog;
using testing_support::TempTree;
using testing_support::TreeSnapshot;
using testing_support::PrintTo;

struct RelationCase {
    const char* name;
    const char* folder;   // below the tree's root
    const char* ancestor; // below the tree's root
    bool bInside;
};

// The tree: a/b/c, a/x, link_to_b -> a/b, link_into_c -> a/b/c, a/file.
const RelationCase kRelationCases[] = {
    {"the_folder_itself", "a/b", "a/b", true},
    {"a_child", "a/b/c", "a/b", true},
    {"a_grandchild", "a/b/c", "a", true},
    {"the_parent", "a", "a/b", false},
    {"a_sibling", "a/x", "a/b", false},
    {"a_sibling_whose_name_begins_alike", "a/bb", "a/b", false},
    {"another_spelling", "a/./x/../b/", "a/b", true},
    {"a_link_to_it", "link_to_b", "a/b", true},
    {"a_link_to_inside_it", "link_into_c", "a/b", true},
    {"inside_a_link", "a/b/c", "link_to_b", true},
    {"a_link_to_elsewhere", "link_to_b", "a/x", false},
    {"missing", "a/none", "a", false},
    {"a_file", "a/file", "a", false},
    {"inside_a_missing_folder", "a/b", "none", false},
};

class FolderRelationTest : public ::testing::TestWithParam<RelationCase> {};

TEST_P(FolderRelationTest, SameOrInside)
{
    const RelationCase& c = GetParam();
    TempTree tree;
    tree.Dir("a/b/c");
    tree.Dir("a/x");
    tree.Dir("a/bb");
    tree.File("a/file", "x");
    fs::create_directory_symlink(tree.Root() / "a/b", tree.Root() / "link_to_b");
    fs::create_directory_symlink(tree.Root() / "a/b/c", tree.Root() / "link_into_c");
    EXPECT_EQ(platform::IsSameOrInside(tree / c.folder, tree / c.ancestor), c.bInside);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderRelationTest, ::testing::ValuesIn(kRelationCases), testing_support::ByName());

// Every entry below a folder, relative, folders ending in "/"; a link is
// shown as one, not entered.
const testing_support::SnapshotOptions kEntries{.folderMarks = true, .links = testing_support::Links::Shown};

struct InsideCase {
    const char* name;
    const char* target; // below the share
    std::set<std::string> mirrored; // what the target holds afterwards
};

// The share holds a.dll, m/b.dll and m/n/c.dll besides the installation.
const InsideCase kInsideCases[] = {
    {"directly_in_the_source", "DLL", {"a.dll", "m/", "m/b.dll", "m/n/", "m/n/c.dll"}},
    // The target's folder inside the source is mirrored, the target is not.
    {"deeper_in_the_source", "m/DLL", {"a.dll", "m/", "m/b.dll", "m/n/", "m/n/c.dll"}},
};

class TargetInsideSourceTest : public ::testing::TestWithParam<InsideCase> {};

TEST_P(TargetInsideSourceTest, TargetIsNotMirroredIntoItself)
{
    const InsideCase& c = GetParam();
    TempTree tree;
    tree.File("share/a.dll", "a");
    tree.File("share/m/b.dll", "b");
    tree.File("share/m/n/c.dll", "c");
    tree.Dir(std::string("share/") + c.target);

    const auto rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(tree / "share", tree / "share/" + c.target); });

    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    EXPECT_EQ(TreeSnapshot(tree.Root() / "share" / c.target, kEntries), c.mirrored);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetInsideSourceTest, ::testing::ValuesIn(kInsideCases), testing_support::ByName());

// A link in the source that leads to the target is the target too; a second
// walk (the report tree) has a target of its own.
TEST(TargetInsideSourceTest, LinkToTheTargetAndASecondWalk)
{
    TempTree tree;
    tree.File("share/a.dll", "a");
    tree.File("share/RPT/r.rpt", "r");
    tree.Dir("inst/DLL");
    tree.Dir("inst/RPT");
    fs::create_directory_symlink(tree.Root() / "inst/DLL", tree.Root() / "share/installed");

    const auto rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        dlg.MirrorTree(tree / "share", tree / "inst/DLL");
        dlg.MirrorTree(tree / "share", tree / "inst/RPT");
    });

    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    EXPECT_EQ(TreeSnapshot(tree.Root() / "inst/DLL", kEntries), (std::set<std::string>{"RPT/", "RPT/r.rpt", "a.dll"}));
    // The second walk meets inst/DLL (through the link) as a folder like any
    // other, and its own target not at all.
    EXPECT_EQ(TreeSnapshot(tree.Root() / "inst/RPT", kEntries),
              (std::set<std::string>{"RPT/", "RPT/r.rpt", "a.dll", "installed/", "installed/RPT/",
                                        "installed/RPT/r.rpt", "installed/a.dll"}));
}

// Within one walk the folders already found outside the target are not
// looked at again; a folder met later that leads into the target, however
// deep and through however many known folders, is still the target's.
TEST(TargetInsideSourceTest, LinksIntoTheTargetAmongManyFolders)
{
    TempTree tree;
    for (int i = 0; i < 20; ++i)
        tree.File("share/m" + std::to_string(i) + "/n/b.dll", "b");
    tree.Dir("share/DLL/deep/er");
    fs::create_directory_symlink(tree.Root() / "share/DLL/deep/er", tree.Root() / "share/m7/n/below");
    fs::create_directory_symlink(tree.Root() / "share/DLL/deep/er", tree.Root() / "share/m3/n/again");
    fs::create_directory_symlink(tree.Root() / "share/DLL/deep", tree.Root() / "share/m17/n/deeper");
    fs::create_directory_symlink(tree.Root() / "share/DLL", tree.Root() / "share/m13/n/target");

    const auto rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(tree / "share", tree / "share/DLL"); });

    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    std::set<std::string> expected{"deep/", "deep/er/"};
    for (int i = 0; i < 20; ++i) {
        const std::string m = "m" + std::to_string(i);
        expected.insert({m + "/", m + "/n/", m + "/n/b.dll"});
    }
    EXPECT_EQ(TreeSnapshot(tree.Root() / "share/DLL", kEntries), expected);
}

// The source inside its target (an update folder dropped into the
// installation, or a share mounted below it), directly or through a link:
// every folder of the source lies inside the target, and each is mirrored
// all the same, into a shallower folder than itself.
struct SourceInsideCase {
    const char* name;
    const char* source; // below the tree's root
    std::set<std::string> mirrored; // what inst/DLL holds afterwards
};

const std::set<std::string> kUpdateMirrored{
    "Lib/", "Lib/c.dll", "Lib/sub/", "modulos/", "modulos/ventas/", "modulos/ventas/v.dll", "nucleo.dll",
    "update/", "update/Lib/", "update/Lib/c.dll", "update/Lib/sub/", "update/modulos/", "update/modulos/ventas/",
    "update/modulos/ventas/v.dll", "update/nucleo.dll"};

const SourceInsideCase kSourceInsideCases[] = {
    {"directly", "inst/DLL/update", kUpdateMirrored},
    {"through_a_link", "link_to_update", kUpdateMirrored},
    {"the_target_itself", "inst/DLL", {"update/", "update/Lib/", "update/Lib/c.dll", "update/Lib/sub/",
                                       "update/modulos/", "update/modulos/ventas/", "update/modulos/ventas/v.dll",
                                       "update/nucleo.dll"}},
};

class SourceInsideTargetTest : public ::testing::TestWithParam<SourceInsideCase> {};

TEST_P(SourceInsideTargetTest, EverySubfolderIsMirrored)
{
    const SourceInsideCase& c = GetParam();
    TempTree tree;
    tree.File("inst/DLL/update/nucleo.dll", "n");
    tree.File("inst/DLL/update/modulos/ventas/v.dll", "v");
    tree.File("inst/DLL/update/Lib/c.dll", "c");
    tree.Dir("inst/DLL/update/Lib/sub");
    fs::create_directory_symlink(tree.Root() / "inst/DLL/update", tree.Root() / "link_to_update");

    const auto rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(tree / c.source, tree / "inst/DLL"); });

    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    EXPECT_EQ(TreeSnapshot(tree.Root() / "inst/DLL", kEntries), c.mirrored);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceInsideTargetTest, ::testing::ValuesIn(kSourceInsideCases),
                         testing_support::ByName());

// A folder of the target that is a link back into the source makes the walk
// write into the folder it reads next. The folders the walk made are never
// read as source, so the walk ends after one level more, whatever order the
// listing gives.
TEST(SourceInsideTargetTest, ALinkInTheTargetBackIntoTheSourceAddsOneLevelAndEnds)
{
    TempTree tree;
    tree.File("src/a/f.dll", "1");
    tree.File("src/a/b/g.dll", "2");
    tree.Dir("inst/DLL");
    fs::create_directory_symlink(tree.Root() / "src/a/b", tree.Root() / "inst/DLL/a");

    const auto rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(tree / "src", tree / "inst/DLL"); });

    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    EXPECT_EQ(tree.Read("src/a/b/f.dll"), "1");
    EXPECT_EQ(tree.Read("src/a/b/b/g.dll"), "2");
    EXPECT_FALSE(tree.Exists("src/a/b/b/b"));
}

} // namespace
