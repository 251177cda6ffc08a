// The mirroring of a folder tree on real folders, run on a live progress
// dialog whose status line, pauses and message boxes are recorded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "FaultySystemCalls.h"
#include "RecordingBackend.h"
#include "StatusTexts.h"
#include "TempTree.h"
#include "TreeSnapshot.h"

namespace {

using fault_testing::Call;
using fault_testing::FaultySystemCalls;
using testing_support::Recording;
using testing_support::ShownTexts;
using testing_support::ErrorTexts;
using testing_support::TempTree;
using testing_support::TreeSnapshot;
using testing_support::CreateFailed;
using testing_support::Progress;
using testing_support::SyncFailed;
using testing_support::kNoSource;
using testing_support::kSyncFailedPrefix;
using testing_support::PrintTo;
namespace fs = std::filesystem;

// For tests that need a single tree. Those that make several calls on the same dialog, to see what
// one call leaves behind for the next, use RunInsideDialog directly.
Recording Mirror(const std::string& source, const std::string& target)
{
    return testing_support::RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(source, target); });
}

// Every path below a folder, "/" after folders, and the contents of files.
const testing_support::SnapshotOptions kFoldersAndContents{.folderMarks = true, .contents = true};

// The first error is the last text: nothing is shown after it, and it
// follows the progress text of the entry that failed, if a file failed.
void ExpectOnlyTheFirstError(const Recording& rec, const std::set<std::string>& possible)
{
    // The order of a listing is up to the file system, so where several entries fail, the caller
    // passes the text of each one that could come first.
    const std::vector<std::string> errors = ErrorTexts(rec);
    // Guards errors[0] below. ASSERT_EQ leaves only this helper, so the calling test still goes on
    // to its own checks.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(possible.count(errors[0])) << errors[0];
    EXPECT_EQ(ShownTexts(rec).back(), errors[0]);
    // One pause of 5000 belongs to the one error shown; a second pause would mean that a later
    // error got past the latch.
    EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});
    EXPECT_TRUE(rec.Only("msgbox:").empty());
}

// The target fields count only if targetPresent is true. copied tells whether the target ends up
// with the contents and time of the source or keeps its own.
struct DecisionCase {
    const char* name;
    bool targetPresent;
    std::string targetContents;
    std::int64_t targetSec;
    long targetNsec;
    bool copied;
};

// The time of the source file in each case. Its fraction lies in the middle, so a target in the
// same second can be below it (0) or above it (999999999).
constexpr std::int64_t kSec = 1700000000;
constexpr long kNsec = 500000000;
// Twelve characters, as many as "old contents" and "OLD CONTENTS". In the rows with those texts
// the length is equal and only the second can decide; the row with "old" has 3 against 12 in the
// same second.
const std::string kNew = "new contents";

// A target 60 seconds newer is overwritten as well: the test is for a difference, not for age. In
// the last three rows second and length agree, so the target is kept although its contents differ.
const DecisionCase kDecisions[] = {
    {"missing_target", false, "", 0, 0, true},
    {"older_second", true, "old contents", kSec - 1, kNsec, true},
    {"newer_target_is_overwritten", true, "old contents", kSec + 60, kNsec, true},
    {"same_second_other_length", true, "old", kSec, kNsec, true},
    {"same_second_same_length_other_contents", true, "OLD CONTENTS", kSec, kNsec, false},
    {"differs_in_the_fraction_only", true, "OLD CONTENTS", kSec, 999999999, false},
    {"differs_in_the_fraction_only_below", true, "OLD CONTENTS", kSec, 0, false},
};

class MirrorDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(MirrorDecisionTest, CopiesWhenMissingOrTheSecondOrLengthDiffers)
{
    const DecisionCase& c = GetParam();
    TempTree tree;
    tree.File("src/f.dll", kNew, kSec, kNsec);
    tree.Dir("tgt");
    if (c.targetPresent)
        tree.File("tgt/f.dll", c.targetContents, c.targetSec, c.targetNsec);

    const Recording rec = Mirror(tree / "src", tree / "tgt");

    // The progress text is expected in each case, so it announces the file being looked at and
    // does not prove that it was copied.
    EXPECT_EQ(ShownTexts(rec), std::vector<std::string>{Progress("f.dll")});
    EXPECT_TRUE(rec.Only("pause:").empty());
    if (c.copied) {
        EXPECT_EQ(tree.Read("tgt/f.dll"), kNew);
        // The copy takes over the time of the source. With the time of copying instead, the
        // seconds would differ on the next run and the file would be copied again.
        EXPECT_EQ(tree.MTime("tgt/f.dll").tv_sec, kSec);
        EXPECT_EQ(tree.MTime("tgt/f.dll").tv_nsec, kNsec);
    } else {
        // The old contents and the old fraction together show that the file was neither rewritten
        // nor given a new time.
        EXPECT_EQ(tree.Read("tgt/f.dll"), c.targetContents);
        EXPECT_EQ(tree.MTime("tgt/f.dll").tv_nsec, c.targetNsec);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorDecisionTest, ::testing::ValuesIn(kDecisions), testing_support::ByName());

TEST(MirrorTreeTest, MirrorsTheWholeTreeAndLeavesWhatIsOnlyInTheTarget)
{
    TempTree tree;
    tree.File("src/a", "a");
    tree.File("src/d1/b", "b");
    tree.File("src/d1/d2/c", "c");
    tree.Dir("src/empty");
    // These two have no counterpart in the source. The second lies in d1, which exists on both
    // sides, so the folder has to be merged and not replaced.
    tree.File("tgt/only-here", "kept");
    tree.File("tgt/d1/only-here-too", "kept");

    const Recording rec = Mirror(tree / "src", tree / "tgt");

    EXPECT_EQ(TreeSnapshot(tree / "tgt", kFoldersAndContents),
              (std::set<std::string>{"a=a", "d1/", "d1/b=b", "d1/d2/", "d1/d2/c=c", "empty/", "only-here=kept",
                                     "d1/only-here-too=kept"}));
    const std::vector<std::string> texts = ShownTexts(rec);
    // A multiset, because the order of the files is open but a file announced twice must still be
    // noticed.
    EXPECT_EQ(std::multiset<std::string>(texts.begin(), texts.end()),
              (std::multiset<std::string>{Progress("a"), Progress("b"), Progress("c")}));
    EXPECT_TRUE(rec.Only("pause:").empty());
    // Each copy first has the window paint what it has not painted yet.
    EXPECT_EQ(rec.Only("flush").size(), 3u);
}

TEST(MirrorTreeTest, AnEmptySourceFolderChangesAndShowsNothing)
{
    TempTree tree;
    tree.Dir("src");
    tree.File("tgt/x", "x");
    const Recording rec = Mirror(tree / "src", tree / "tgt");
    // Progress texts belong to files, so the dots of an empty folder produce none.
    EXPECT_TRUE(ShownTexts(rec).empty());
    EXPECT_TRUE(rec.Only("pause:").empty());
    EXPECT_EQ(TreeSnapshot(tree / "tgt", kFoldersAndContents), std::set<std::string>{"x=x"});
}

// setUp builds both sides in a fresh tree. Each case can fail first at just one place, so a single
// error text is enough.
struct FailureCase {
    const char* name;
    std::function<void(const TempTree&)> setUp;
    std::string source; // below the tree
    std::string target;
    std::string error;
    // What the target holds afterwards.
    std::set<std::string> targetAfter;
};

const FailureCase kFailures[] = {
    {"folder_at_a_file_name",
     [](const TempTree& t) {
         t.File("src/f", "new");
         t.File("tgt/f/inside", "kept");
     },
     "src", "tgt", SyncFailed("f"), {"f/", "f/inside=kept"}},
    // A folder has no length of its own (ext4 gives it 4096): a file as long
    // as the folder's own size and from the same second is still not "up to
    // date" with it.
    {"folder_at_a_file_name_of_the_folders_size_and_second",
     [](const TempTree& t) {
         t.Dir("tgt/f");
         // Done after the folder exists, since its creation sets the time to now. The second then
         // equals that of the file made below.
         t.SetTime("tgt/f", 1700000000, 0);
         struct stat folder {};
         // The size is asked for at run time because it varies between file systems. ASSERT_EQ
         // leaves only the lambda here, not the test.
         ASSERT_EQ(::stat((t / "tgt/f").c_str(), &folder), 0);
         t.File("src/f", std::string(static_cast<std::size_t>(folder.st_size), 'x'), 1700000000);
     },
     "src", "tgt", SyncFailed("f"), {"f/"}},
    {"file_at_a_folder_name",
     [](const TempTree& t) {
         // The expected error names x and not d: the file that occupies tgt/d is not reported
         // itself, only the first thing that should have gone below it.
         t.File("src/d/x", "new");
         t.File("tgt/d", "a file");
     },
     "src", "tgt", SyncFailed("x"), {"d=a file"}},
    {"file_at_a_folder_name_with_a_subfolder",
     [](const TempTree& t) {
         // Here src/d holds nothing but sub, so the first failure is creating that folder. y could
         // not be written either, but comes later and stays silent.
         t.File("src/d/sub/y", "new");
         t.File("tgt/d", "a file");
     },
     "src", "tgt", CreateFailed("sub"), {"d=a file"}},
    {"missing_source",
     [](const TempTree& t) { t.File("tgt/x", "x"); },
     "none", "tgt", kNoSource, {"x=x"}},
    {"source_is_a_file",
     [](const TempTree& t) {
         // A file cannot be listed as a folder, so this ends in the same text as a source that
         // does not exist.
         t.File("src", "a file");
         t.File("tgt/x", "x");
     },
     "src", "tgt", kNoSource, {"x=x"}},
};

class MirrorFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MirrorFailureTest, ShowsTheErrorOnceAndLeavesTheTarget)
{
    const FailureCase& c = GetParam();
    TempTree tree;
    c.setUp(tree);
    const Recording rec = Mirror(tree / c.source, tree / c.target);
    ExpectOnlyTheFirstError(rec, {c.error});
    // Compares the whole target, so a half-written file or a stray folder left behind by the
    // failed attempt would show.
    EXPECT_EQ(TreeSnapshot(tree / c.target, kFoldersAndContents), c.targetAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorFailureTest, ::testing::ValuesIn(kFailures), testing_support::ByName());

TEST(MirrorTreeTest, AMissingTopTargetStaysMissingAndTheFirstFailureIsShown)
{
    TempTree tree;
    tree.File("src/a", "a");
    tree.File("src/d/b", "b");
    const Recording rec = Mirror(tree / "src", tree / "tgt");
    // The top target is not created by the mirroring, so both copying a and creating d fail for
    // want of a parent. b is not among the candidates because d is attempted before anything
    // inside it.
    ExpectOnlyTheFirstError(rec, {SyncFailed("a"), CreateFailed("d")});
    EXPECT_FALSE(tree.Exists("tgt"));
}

TEST(MirrorTreeTest, AFailureInTheMiddleShowsOnlyTheFirstErrorAndTheRestIsMirrored)
{
    TempTree tree;
    for (const char* name : {"a", "b", "c", "d/e", "d/f"})
        tree.File(std::string("src/") + name, name);
    // A pipe and a dangling link both appear in the listing but cannot be copied as files. A plain
    // blocking open of the pipe would wait for a writer and hang the test.
    ASSERT_EQ(mkfifo((tree / "src/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere", (tree / "src/dangling").c_str()), 0);
    tree.Dir("tgt");

    // Both trees go through one dialog, so the latch closed by the first error still holds for the
    // second. On a fresh dialog the missing source would show kNoSource, as in the failure cases.
    const Recording rec = testing_support::RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        dlg.MirrorTree(tree / "src", tree / "tgt");
        // The second tree of a run fails too, silently.
        dlg.MirrorTree(tree / "none", tree / "tgt2");
    });

    ExpectOnlyTheFirstError(rec, {SyncFailed("pipe"), SyncFailed("dangling")});
    const std::vector<std::string> texts = ShownTexts(rec);
    // Two texts are needed because size() - 2 is unsigned and would wrap around. Cutting the
    // prefix off the error leaves the bare file name, from which the progress text is rebuilt.
    ASSERT_GE(texts.size(), 2u);
    // The error names the file whose progress text came just before it.
    EXPECT_EQ(texts[texts.size() - 2], Progress(texts.back().substr(kSyncFailedPrefix.size())));
    // Each file contains its own relative name, hence "d/e=d/e". Neither the pipe nor the dangling
    // link may leave an entry in the target.
    EXPECT_EQ(TreeSnapshot(tree / "tgt", kFoldersAndContents),
              (std::set<std::string>{"a=a", "b=b", "c=c", "d/", "d/e=d/e", "d/f=d/f"}));
}

// subfolderFilled is false where the rule for Lib applies: sub is created but not entered. It is
// true where the whole subtree is expected.
struct LibCase {
    const char* name;
    std::string folder; // the folder below the source that holds f and sub/g
    bool subfolderFilled;
};

class MirrorLibTest : public ::testing::TestWithParam<LibCase> {};

// The name must match in full and in case, at whatever depth: x/Lib is cut short, while lib, LIB,
// MyLib and Library are mirrored like any other folder.
TEST_P(MirrorLibTest, AFolderNamedExactlyLibIsMirroredOneLevelDeep)
{
    const LibCase& c = GetParam();
    TempTree tree;
    tree.File("src/" + c.folder + "/f", "f");
    tree.File("src/" + c.folder + "/sub/g", "g");
    tree.Dir("src/" + c.folder + "/sub/deeper");
    tree.Dir("tgt");

    const Recording rec = Mirror(tree / "src", tree / "tgt");

    EXPECT_TRUE(ErrorTexts(rec).empty());
    const std::string t = "tgt/" + c.folder;
    EXPECT_EQ(tree.Read(t + "/f"), "f");
    EXPECT_TRUE(fs::is_directory(tree / (t + "/sub")));
    // A file and a folder below sub are both checked, since either could slip through alone if sub
    // were partly walked.
    EXPECT_EQ(tree.Exists(t + "/sub/g"), c.subfolderFilled);
    EXPECT_EQ(tree.Exists(t + "/sub/deeper"), c.subfolderFilled);
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorLibTest,
                         ::testing::Values(LibCase{"Lib", "Lib", false}, LibCase{"Lib_deeper_down", "x/Lib", false},
                                           LibCase{"lib", "lib", true}, LibCase{"LIB", "LIB", true},
                                           LibCase{"MyLib", "MyLib", true}, LibCase{"Library", "Library", true}),
                         testing_support::ByName());

TEST(MirrorTreeTest, ASourcePathEndingInLibMirrorsItsOwnFilesAndCreatesItsSubfolders)
{
    TempTree tree;
    tree.File("inst/Lib/f", "f");
    tree.File("inst/Lib/sub/g", "g");
    tree.Dir("tgt");
    const Recording rec = Mirror(tree / "inst/Lib", tree / "tgt");
    EXPECT_TRUE(ErrorTexts(rec).empty());
    // The last part of the source path counts like a folder met on the way, so sub stays empty and
    // g is missing. The target is called tgt, which shows that the source name decides.
    EXPECT_EQ(TreeSnapshot(tree / "tgt", kFoldersAndContents), (std::set<std::string>{"f=f", "sub/"}));
}

TEST(MirrorTreeTest, LinksAreFollowedButALinkCycleIsNotEntered)
{
    TempTree tree;
    tree.File("src/a", "a");
    tree.File("src/d/b", "b");
    // d/up and self both lead back to src, which is still being listed when they are reached, so
    // each becomes an empty folder. alias leads to d, whose own listing is not open at that
    // moment, so it is walked in full; its up is empty again for the same reason.
    ASSERT_EQ(symlink("..", (tree / "src/d/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (tree / "src/self").c_str()), 0);
    ASSERT_EQ(symlink("d", (tree / "src/alias").c_str()), 0);
    tree.Dir("tgt");

    const Recording rec = Mirror(tree / "src", tree / "tgt");

    EXPECT_TRUE(ErrorTexts(rec).empty());
    EXPECT_EQ(TreeSnapshot(tree / "tgt", kFoldersAndContents),
              (std::set<std::string>{"a=a", "d/", "d/b=b", "d/up/", "self/", "alias/", "alias/b=b", "alias/up/"}));
}

TEST(MirrorTreeTest, ATargetFolderThatRefusesChangesKeepsItsContents)
{
    TempTree tree;
    tree.File("src/old", "new version");
    tree.File("src/new", "new");
    tree.File("src/d/x", "x");
    // Both texts are 11 characters long, so only the seconds can make old count as changed and
    // draw an attempt to overwrite it.
    tree.File("tgt/old", "old version", 1500000000);
    const std::set<std::string> before = TreeSnapshot(tree / "tgt", kFoldersAndContents);

    FaultySystemCalls faults;
    faults.RefuseChangesIn(tree / "tgt");
    const Recording rec = Mirror(tree / "src", tree / "tgt");

    // Proves that the refusals really struck. Without it the test could also pass because nothing
    // tried to change the target.
    EXPECT_GT(faults.Injected(), 0);
    ExpectOnlyTheFirstError(rec, {SyncFailed("old"), SyncFailed("new"), CreateFailed("d")});
    EXPECT_EQ(TreeSnapshot(tree / "tgt", kFoldersAndContents), before);
}

TEST(MirrorTreeTest, ASecondRunOverAnUpToDateTreeWritesNothing)
{
    TempTree tree;
    tree.File("src/a", "a", 1700000000, 1);
    tree.File("src/d/b", "bb", 1700000001, 999999999);
    tree.File("src/d/e/c", "ccc");
    tree.Dir("src/empty");
    tree.Dir("tgt");
    Mirror(tree / "src", tree / "tgt");
    const std::set<std::string> mirrored = TreeSnapshot(tree / "tgt", kFoldersAndContents);

    // Created after the first run, so that its counts cover the second run alone.
    FaultySystemCalls calls;
    const Recording rec = Mirror(tree / "src", tree / "tgt");

    // The counts are read before the closing TreeSnapshot, which reads the files itself for their
    // contents.
    EXPECT_EQ(calls.ChangingCalls(), 0);
    EXPECT_EQ(calls.Count(Call::Open), 0); // no file is even opened
    // The files still have to be examined to be judged up to date, and a count above zero also
    // shows that the calls are being recorded, which gives the zeros above their meaning.
    EXPECT_GT(calls.Count(Call::Fstatat), 0);
    EXPECT_TRUE(rec.Only("flush").empty());
    EXPECT_TRUE(rec.Only("pause:").empty());
    EXPECT_TRUE(ErrorTexts(rec).empty());
    EXPECT_EQ(ShownTexts(rec).size(), 3u);
    EXPECT_EQ(TreeSnapshot(tree / "tgt", kFoldersAndContents), mirrored);
}

TEST(MirrorTreeTest, AListingThatBreaksOffEndsItsLevelWithAMessageBoxAndLeavesTheLatch)
{
    TempTree tree;
    tree.File("src/a", "a");
    tree.File("src/z", "z");
    for (const char* name : {"x1", "x2", "x3", "x4", "x5"})
        tree.File(std::string("src/sub/") + name, name);
    tree.Dir("tgt");

    FaultySystemCalls faults;
    // The third read of the listing fails: at most two entries of the seven
    // (".", "..", x1 to x5) are delivered before it.
    faults.FailListingRead(tree / "src/sub", 3, EIO);
    const Recording rec = testing_support::RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        dlg.MirrorTree(tree / "src", tree / "tgt");
        // A probe for the latch: had the broken listing closed it, this text would be swallowed.
        dlg.ShowError("latch still open");
    });

    const std::vector<std::string> boxes = rec.Only("msgbox:");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "msgbox:" + testing_support::FolderReadFailed(tree / "src/sub"));
    // No status text for the file error, and the latch was left open.
    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    EXPECT_EQ(ShownTexts(rec).back(), "latch still open");
    // This single pause comes from the ShowError call; the message box adds none.
    EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});

    // The walk went on around the broken level.
    EXPECT_EQ(tree.Read("tgt/a"), "a");
    EXPECT_EQ(tree.Read("tgt/z"), "z");
    // directory_iterator leaves out the dots and throws if tgt/sub is missing, so the folder must
    // have been created before its listing broke off. The entries delivered may themselves be the
    // dots, so the number copied is anything from 0 to 2.
    const auto copiedInSub = std::distance(fs::directory_iterator(tree / "tgt/sub"), fs::directory_iterator());
    EXPECT_LE(copiedInSub, 2);
}

} // namespace
