/*
 * Checks which target folders count as part of an installation: at least one of BIN, CFG, TMP,
 * VUZODEZORO or DODEDERE must be a folder beside the target. Each row builds its own temporary
 * tree and hands the target path straight to the dialog object, which is built with empty switches
 * and never run. The later tests cover a relative target and the folder test by itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "CaseNames.h"
#include "Installation.h"
#include "RecordingBackend.h"
#include "TempTree.h"

namespace {

using testing_support::TempTree;
using testing_support::PrintTo;

struct LayoutCase {
    const char* name;
    std::vector<std::string> dirs;  // below the installation folder
    std::vector<std::string> files; // plain files below it
    std::string targetDll;          // relative to the installation folder
    bool accepted;
};

// The target itself need not exist: with only CFG present, "DLL" is accepted. In the last row
// "A/DLL/.." names A, and BIN lies beside A in the root, so the row is accepted although A/DLL has
// no such neighbour.
const LayoutCase kLayoutCases[] = {
    {"only_dodedere", {"DLL", "DODEDERE"}, {}, "DLL", true},
    {"all_five", {"DLL", "BIN", "CFG", "TMP", "VUZODEZORO", "DODEDERE"}, {}, "DLL", true},
    {"each_alone_vuzodezoro", {"DLL", "VUZODEZORO"}, {}, "DLL", true},
    {"each_alone_tmp", {"DLL", "TMP"}, {}, "DLL", true},
    {"plain_file_named_bin", {"DLL"}, {"BIN"}, "DLL", false},
    {"none", {"DLL", "OTHER"}, {}, "DLL", false},
    {"target_missing_cfg_beside", {"CFG"}, {}, "DLL", true},
    {"trailing_separator", {"DLL", "BIN"}, {}, "DLL/", true},
    {"trailing_separator_rejected", {"DLL"}, {}, "DLL/", false},
    {"names_are_exact", {"DLL", "bin", "Cfg"}, {}, "DLL", false},
    {"dotdot_is_textual", {"A/DLL", "BIN"}, {}, "A/DLL/..", true},
};

class LayoutCheckTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutCheckTest, AcceptsAnyOneSiblingFolder)
{
    const LayoutCase& c = GetParam();
    TempTree tree;
    for (const auto& d : c.dirs)
        tree.Dir(d);
    for (const auto& f : c.files)
        tree.File(f, "x");
    CMeronvalSyncDlg dlg("", "", "", "", "");
    EXPECT_EQ(dlg.CheckInstallLayout(tree / c.targetDll) != 0, c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutCheckTest, ::testing::ValuesIn(kLayoutCases), testing_support::ByName());

TEST(LayoutCheckRelativeTest, RelativeTargetIsTakenFromTheCurrentFolder)
{
    TempTree tree;
    testing_support::MakeInstallation(tree, "TMP");
    // The current folder belongs to the whole process. It is put back before the results are
    // checked, and before the tree goes out of scope, so that later tests do not start in a folder
    // of this one.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(tree.Root());
    CMeronvalSyncDlg dlg("", "", "", "", "");
    const int accepted = dlg.CheckInstallLayout("inst/DLL");
    // Taken from the root, the neighbours of "DLL" are the entries of the root itself, and TMP is
    // not among them.
    const int rejected = dlg.CheckInstallLayout("DLL");
    std::filesystem::current_path(previous);
    EXPECT_NE(accepted, 0);
    EXPECT_EQ(rejected, 0);
}

TEST(DirectoryExistsTest, OnlyAFolderCounts)
{
    TempTree tree;
    tree.Dir("d");
    tree.File("f", "x");
    CMeronvalSyncDlg dlg("", "", "", "", "");
    EXPECT_EQ(dlg.DirectoryExists(tree / "d"), 1);
    EXPECT_EQ(dlg.DirectoryExists(tree / "f"), 0);
    EXPECT_EQ(dlg.DirectoryExists(tree / "missing"), 0);
}

} // namespace
