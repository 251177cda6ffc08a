/*
 * Runs the whole dialog on real temporary folders and checks how it ends for given switches: the
 * texts shown, the pauses, the result and the files copied. Each row builds the same tree,
 * installs a recording backend, calls DoModal, and then reads both the recording and the disk.
 * Result 1 means that the run went through, even with a warning, and 2 that it was refused before
 * anything was copied. The last test looks at the order of painting at the start.
 */
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "Installation.h"
#include "RecordingBackend.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

using testing_support::Recording;
using testing_support::MakeInstallation;
using testing_support::ScopedRecordingBackend;
using testing_support::ShownTexts;
using testing_support::TempTree;
using testing_support::kLayoutError;
using testing_support::kNoSource;
using testing_support::kParamsError;
using testing_support::kSuccess;
using testing_support::kWarning;
using testing_support::PrintTo;
using testing_support::Progress;


// An installation with library and report folders, each source holding one
// file. "$" in a switch value stands for the temporary folder.
struct RunCase {
    const char* name;
    std::string sourceDll, targetDll, sourceRpt, targetRpt;
    std::vector<std::string> shown;
    std::vector<std::string> pauses;
    int result;
    bool libraryCopied;
    bool reportCopied;
};

// The first pause of 1000 in each row is the splash; the others belong to the texts that follow.
// With a missing source folder the error pauses 5000 and the closing warning another 5000, and the
// warning is shown although an error came before it. An incomplete report pair is skipped without
// a word, while a missing library switch or a bad layout also stops a complete report pair.
const RunCase kRunCases[] = {
    {"success_library_only", "$/src/dll", "$/inst/DLL", "", "", {Progress("lib.dll"), kSuccess},
     {"pause:1000", "pause:1000"}, 1, true, false},
    {"success_both_trees", "$/src/dll", "$/inst/DLL", "$/src/rpt", "$/inst/RPT",
     {Progress("lib.dll"), Progress("r.rpt"), kSuccess}, {"pause:1000", "pause:1000"}, 1, true, true},
    {"source_dll_absent", "", "$/inst/DLL", "$/src/rpt", "$/inst/RPT", {kParamsError},
     {"pause:1000", "pause:5000"}, 2, false, false},
    {"target_dll_absent", "$/src/dll", "", "$/src/rpt", "$/inst/RPT", {kParamsError},
     {"pause:1000", "pause:5000"}, 2, false, false},
    {"layout_rejected_report_complete", "$/src/dll", "$/bare/DLL", "$/src/rpt", "$/inst/RPT", {kLayoutError},
     {"pause:1000", "pause:5000"}, 2, false, false},
    {"report_target_missing_skipped", "$/src/dll", "$/inst/DLL", "$/src/rpt", "",
     {Progress("lib.dll"), kSuccess}, {"pause:1000", "pause:1000"}, 1, true, false},
    {"report_source_missing_skipped", "$/src/dll", "$/inst/DLL", "", "$/inst/RPT",
     {Progress("lib.dll"), kSuccess}, {"pause:1000", "pause:1000"}, 1, true, false},
    {"missing_source_dll_folder_warns", "$/nowhere", "$/inst/DLL", "", "", {kNoSource, kWarning},
     {"pause:1000", "pause:5000", "pause:5000"}, 1, false, false},
    {"blank_source_dll_is_not_empty", " ", "$/inst/DLL", "", "", {kNoSource, kWarning},
     {"pause:1000", "pause:5000", "pause:5000"}, 1, false, false},
    {"error_only_in_report_tree", "$/src/dll", "$/inst/DLL", "$/nowhere", "$/inst/RPT",
     {Progress("lib.dll"), kNoSource, kWarning}, {"pause:1000", "pause:5000", "pause:5000"}, 1, true, false},
    // The report tree is still mirrored, its progress hidden behind the first error.
    {"report_progress_hidden_after_library_error", "$/nowhere", "$/inst/DLL", "$/src/rpt", "$/inst/RPT",
     {kNoSource, kWarning}, {"pause:1000", "pause:5000", "pause:5000"}, 1, false, true},
};

std::string Expand(const std::string& value, const TempTree& tree)
{
    // An empty value stays empty, so that the switch still counts as absent. "$/src/dll" becomes
    // the root of the tree followed by "/src/dll"; a "$" further on would be left alone.
    if (value.empty() || value[0] != '$')
        return value;
    return tree.Root().string() + value.substr(1);
}

class SynchronizationRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(SynchronizationRunTest, EndsWithTheOutcomeOfSwitchesLayoutAndLatch)
{
    const RunCase& c = GetParam();
    TempTree tree;
    tree.File("src/dll/lib.dll", "library");
    tree.File("src/rpt/r.rpt", "report");
    MakeInstallation(tree);
    tree.Dir("inst/RPT");
    // A target with no other folder beside it, which is what the layout check refuses.
    tree.Dir("bare/DLL");

    auto rec = std::make_shared<Recording>();
    // The backend is in place before the dialog is built, and the guard outlives the dialog's run.
    ScopedRecordingBackend guard(rec);
    CMeronvalSyncDlg dlg(Expand(c.sourceDll, tree), Expand(c.targetDll, tree), Expand(c.sourceRpt, tree),
                         Expand(c.targetRpt, tree), "rest");
    const int result = dlg.DoModal();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ShownTexts(*rec), c.shown);
    EXPECT_EQ(rec->Only("pause:"), c.pauses);
    // The dialog ends exactly once, and with the same number that DoModal returns.
    EXPECT_EQ(rec->Only("end:"), std::vector<std::string>{"end:" + std::to_string(c.result)});
    // Both possible targets are looked at, so a copy into the refused folder would fail the row
    // that expects none.
    EXPECT_EQ(tree.Exists("inst/DLL/lib.dll") || tree.Exists("bare/DLL/lib.dll"), c.libraryCopied);
    // Looked up on disk because the texts cannot tell: after an error in the library tree the
    // report is copied without its progress being shown.
    EXPECT_EQ(tree.Exists("inst/RPT/r.rpt"), c.reportCopied);
}

INSTANTIATE_TEST_SUITE_P(Cases, SynchronizationRunTest, ::testing::ValuesIn(kRunCases), testing_support::ByName());

TEST(SynchronizationRunOnceTest, RepaintsDuringTheRunOnlyPaint)
{
    TempTree tree;
    tree.File("src/a.dll", "a");
    const auto inst = MakeInstallation(tree, "CFG");
    auto rec = std::make_shared<Recording>();
    ScopedRecordingBackend guard(rec);
    // Only the library pair is given, so the run needs no report folders.
    CMeronvalSyncDlg dlg(tree / "src", inst.dll, "", "", "");
    dlg.DoModal();
    // The first paint, then the forced repaint that re-enters the paint
    // handling; the splash pause follows the repaint and comes only once.
    // The picture is handed over on each of the two paints.
    const std::vector<std::string> start(rec->events.begin(), rec->events.begin() + 6);
    const std::vector<std::string> expected = {"paint", "bitmap", "redraw", "paint", "bitmap", "pause:1000"};
    // Only the first six events are compared; what follows belongs to the copying.
    EXPECT_EQ(start, expected);
    // Counted over the whole run: the copying must not force another redraw, and a repaint must
    // not start the run a second time.
    EXPECT_EQ(rec->Only("redraw").size(), 1u);
    EXPECT_EQ(rec->Only("end:").size(), 1u);
}

} // namespace
