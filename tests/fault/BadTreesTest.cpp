// Source trees that are hard to walk: very deep, very wide, odd names,
// entries that are not plain files, and sources that change between their
// listing and their copy (made to happen at that moment through the file
// layer's system-call table). None of them may hang or crash the walk; each
// failure is reported with the mirroring's own text, and everything else is
// mirrored.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "CaseNames.h"
#include "FaultTree.h"
#include "RecordingBackend.h"
#include "SeamHooks.h"
#include "StatusTexts.h"
#include "TreeSnapshot.h"

namespace {

using testing_support::Recording;
using testing_support::RunInsideDialog;
using testing_support::ShownTexts;
using testing_support::ErrorTexts;
using testing_support::TempTree;
using testing_support::TreeSnapshot;
using testing_support::CreateFailed;
using testing_support::Progress;
using testing_support::SyncFailed;
using testing_support::kNoSource;
using testing_support::PrintTo;
using namespace fault_testing;

// How many copies were made: the file layer announces each one to the
// window before it starts.
std::size_t Copies(const Recording& rec)
{
    return rec.Only("flush").size();
}

Recording Mirror(const TempTree& tree, const Hook& hook = {})
{
    return RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        SeamHooks hooks(hook);
        dlg.MirrorTree(tree / "src", tree / "dst");
    });
}

// A file of the tree made directly, with its time, cheaper than a stream for
// many files.
void QuickFile(const TempTree& tree, const std::string& rel, const std::string& contents, std::int64_t sec)
{
    const int fd = ::open((tree / rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    ::close(fd);
    ASSERT_TRUE(tree.SetTime(rel, sec)) << rel;
}

// ---------------------------------------------------------------------------
// Odd names: copied under the same bytes and shown as they are.

struct OddName {
    const char* name;
    std::string entry;
};

const OddName kOddNames[] = {
    {"longest_name", std::string(255, 'n')},
    {"longest_name_with_extension", std::string(251, 'e') + ".dll"},
    {"newline", "line\nbreak.dll"},
    {"carriage_return_and_tab", "a\rb\tc.dll"},
    {"not_utf8", "\xff\xfe\x80\xc3.dll"},
    {"leading_dashes", "--help"},
    {"single_dash", "-"},
    {"dash_rf", "-rf"},
    {"markup", "<b>negrita</b>"},
    {"markup_and_at", "<i>@x</i>.dll"},
    {"at_sign", "@usuario.dll"},
    {"leading_blank", " espacio.dll"},
    {"looks_like_a_temporary", ".a.dll.Ab12Cd"},
    {"percent_and_backslash", "%s%n\\x.dll"},
};

std::string NameForPath(std::string entry)
{
    // "/" cannot be part of a name; markup keeps its look with a division sign.
    for (char& c : entry)
        if (c == '/')
            c = '%';
    return entry;
}

class OddNameTest : public ::testing::TestWithParam<std::tuple<OddName, bool>> {};

TEST_P(OddNameTest, CopiedAndShownUnderTheSameBytes)
{
    const auto& [odd, named] = GetParam();
    const std::string name = NameForPath(odd.entry);
    TempTree tree;
    tree.File("src/" + name, "contents of " + name, kNewSec);
    // A folder of that name too (shortened by one byte to sit beside the file).
    const std::string folder = name.substr(0, name.size() - 1) + "_";
    tree.File("src/" + folder + "/inner.dll", "inner", kNewSec);
    tree.Dir("dst");

    const Hook hook = [&](CallSite& site) {
        return named && site.call == Call::Openat && (site.flags & O_TMPFILE) == O_TMPFILE ? EOPNOTSUPP : 0;
    };
    const Recording first = Mirror(tree, hook);
    EXPECT_EQ(ErrorTexts(first), std::vector<std::string>{});
    EXPECT_EQ(tree.Read("dst/" + name), "contents of " + name);
    EXPECT_EQ(tree.Read("dst/" + folder + "/inner.dll"), "inner");
    const auto shown = ShownTexts(first);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), Progress(name)), 1);
    // Nothing else appeared in the target, and a second walk copies nothing.
    EXPECT_EQ(TreeSnapshot(tree.Root() / "dst"), TreeSnapshot(tree.Root() / "src"));
    EXPECT_EQ(Copies(Mirror(tree, hook)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, OddNameTest,
                         ::testing::Combine(::testing::ValuesIn(kOddNames), ::testing::Bool()),
                         [](const auto& testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) +
                                    (std::get<1>(testInfo.param) ? "_named_temporary" : "");
                         });

// ---------------------------------------------------------------------------
// Entries that are not plain files, and sources that change under the walk.

struct BadEntry {
    const char* name;
    std::function<void(const TempTree&)> setUp;
    // Acts at the right moment of the walk; tree paths are passed in.
    std::function<int(const TempTree&, CallSite&)> hook;
    // The one error shown is one of these; none: no error.
    std::set<std::string> errors;
    std::function<void(const TempTree&)> check;
    // Entries that still cannot be copied once the source holds still (a
    // FIFO, a link to nowhere): each later walk tries them again.
    std::size_t failsForGood = 0;
};

// What the target holds when nothing of the bad entry reached it.
const std::set<std::string> kGoodTarget = {"good.dll", "deep", "deep/good2.dll", "zz", "zz/good3.dll",
                                           "vanish.dll", "flip.dll"};

bool IsSourceOpen(const CallSite& site, const std::string& name)
{
    return site.call == Call::Open && (site.flags & O_PATH) == 0 && site.copying == name && site.nthInCopy == 1;
}

const BadEntry kBadEntries[] = {
    // Opened, a FIFO would wait for a writer; it fails at once.
    {"fifo", [](const TempTree& t) { ASSERT_EQ(mkfifo((t / "src/pipe").c_str(), 0644), 0); }, {},
     {SyncFailed("pipe")}, [](const TempTree& t) { EXPECT_EQ(TreeSnapshot(t.Root() / "dst"), kGoodTarget); }, 1},
    {"dangling_link",
     [](const TempTree& t) { ASSERT_EQ(symlink("nowhere", (t / "src/dangling").c_str()), 0); }, {},
     {SyncFailed("dangling")}, [](const TempTree& t) { EXPECT_EQ(TreeSnapshot(t.Root() / "dst"), kGoodTarget); },
     1},
    {"link_to_itself", [](const TempTree& t) { ASSERT_EQ(symlink("self", (t / "src/self").c_str()), 0); }, {},
     {SyncFailed("self")}, {}, 1},
    // The two links fail alike; which one comes first is the listing's order.
    {"two_links_in_a_ring",
     [](const TempTree& t) {
         ASSERT_EQ(symlink("ring2", (t / "src/ring1").c_str()), 0);
         ASSERT_EQ(symlink("ring1", (t / "src/ring2").c_str()), 0);
     },
     {}, {SyncFailed("ring1"), SyncFailed("ring2")}, {}, 2},
    // A link up the tree is a folder already being walked: it is created but
    // not walked again.
    {"link_cycle_to_an_ancestor",
     [](const TempTree& t) { ASSERT_EQ(symlink("..", (t / "src/deep/up").c_str()), 0); }, {}, {},
     [](const TempTree& t) {
         EXPECT_TRUE(t.Exists("dst/deep/up"));
         EXPECT_EQ(TreeSnapshot(t.Root() / "dst/deep/up"), std::set<std::string>{});
     }},
    {"source_vanishes_before_its_copy", [](const TempTree& t) { t.File("src/vanish.dll", "new", kNewSec); },
     [](const TempTree& t, CallSite& site) {
         if (IsSourceOpen(site, "vanish.dll"))
             ::unlink((t / "src/vanish.dll").c_str());
         return 0;
     },
     {SyncFailed("vanish.dll")},
     [](const TempTree& t) { EXPECT_EQ(t.Read("dst/vanish.dll"), "old vanish"); }},
    {"source_grows_before_its_copy", [](const TempTree& t) { t.File("src/grow.dll", "short", kNewSec); },
     [](const TempTree& t, CallSite& site) {
         if (IsSourceOpen(site, "grow.dll"))
             std::ofstream(t / "src/grow.dll", std::ios::app) << LargeContents("more", 300 * 1024);
         return 0;
     },
     {},
     [](const TempTree& t) {
         EXPECT_TRUE(t.Read("dst/grow.dll") == t.Read("src/grow.dll"));
         EXPECT_EQ(t.MTime("dst/grow.dll").tv_sec, t.MTime("src/grow.dll").tv_sec);
     }},
    // Growing or shrinking while the data is moved: the target is one whole
    // file (never the old one cut), and the next walk copies it again.
    {"source_grows_during_its_copy", [](const TempTree& t) { t.File("src/grow.dll", "short", kNewSec); },
     [](const TempTree& t, CallSite& site) {
         if (site.copying == "grow.dll" && site.call == Call::CopyFileRange && site.nthInCopy == 1)
             std::ofstream(t / "src/grow.dll", std::ios::app) << "+appended";
         return 0;
     },
     {}, [](const TempTree& t) { EXPECT_EQ(t.Read("dst/grow.dll"), "short+appended"); }},
    {"source_shrinks_during_its_copy",
     [](const TempTree& t) { t.File("src/shrink.dll", LargeContents("big", 600 * 1024), kNewSec); },
     [](const TempTree& t, CallSite& site) {
         if (site.copying == "shrink.dll" && site.call == Call::CopyFileRange && site.nthInCopy == 1)
             std::ignore = ::truncate((t / "src/shrink.dll").c_str(), 100);
         return 0;
     },
     {}, [](const TempTree& t) { EXPECT_TRUE(t.Read("dst/shrink.dll") == t.Read("src/shrink.dll")); }},
    {"file_replaced_by_a_folder_before_its_copy", [](const TempTree& t) { t.File("src/flip.dll", "new", kNewSec); },
     [](const TempTree& t, CallSite& site) {
         if (IsSourceOpen(site, "flip.dll")) {
             ::unlink((t / "src/flip.dll").c_str());
             ::mkdir((t / "src/flip.dll").c_str(), 0755);
         }
         return 0;
     },
     {SyncFailed("flip.dll")},
     [](const TempTree& t) { EXPECT_EQ(t.Read("dst/flip.dll"), "old flip"); }},
    {"folder_replaced_by_a_file_during_the_walk",
     [](const TempTree& t) { t.File("src/swap/inside.dll", "inside", kNewSec); },
     [](const TempTree& t, CallSite& site) {
         if (site.call == Call::Opendir && site.path == t / "src/swap") {
             std::filesystem::remove_all(t / "src/swap");
             std::ofstream(t / "src/swap") << "now a file";
         }
         return 0;
     },
     {kNoSource},
     [](const TempTree& t) { EXPECT_FALSE(t.Exists("dst/swap/inside.dll")); },
     // The file that took the folder's place cannot be copied onto the
     // folder the first walk created.
     1},
};

class BadEntryTest : public ::testing::TestWithParam<BadEntry> {};

TEST_P(BadEntryTest, ReportedOnceAndTheRestIsMirrored)
{
    const BadEntry& c = GetParam();
    TempTree tree;
    tree.File("src/good.dll", "good", kNewSec);
    tree.File("src/deep/good2.dll", "good2", kNewSec);
    tree.File("src/zz/good3.dll", "good3", kNewSec);
    tree.File("dst/vanish.dll", "old vanish", kOldSec);
    tree.File("dst/flip.dll", "old flip", kOldSec);
    c.setUp(tree);

    Hook hook;
    if (c.hook)
        hook = [&](CallSite& site) { return c.hook(tree, site); };
    const Recording rec = Mirror(tree, hook);

    // The first error is the last text, with its pause: nothing is shown
    // after it.
    const auto errors = ErrorTexts(rec);
    if (c.errors.empty()) {
        EXPECT_EQ(errors, std::vector<std::string>{});
        EXPECT_TRUE(rec.Only("pause:").empty());
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(c.errors.count(errors[0])) << errors[0];
        EXPECT_EQ(ShownTexts(rec).back(), errors[0]);
        EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});
    }
    EXPECT_TRUE(rec.Only("msgbox:").empty());
    EXPECT_EQ(tree.Read("dst/good.dll"), "good");
    EXPECT_EQ(tree.Read("dst/deep/good2.dll"), "good2");
    EXPECT_EQ(tree.Read("dst/zz/good3.dll"), "good3");
    if (c.check)
        c.check(tree);
    // No temporary file is left anywhere.
    for (const std::string& p : TreeSnapshot(tree.Root() / "dst"))
        EXPECT_EQ(std::filesystem::path(p).filename().string().rfind(".", 0), std::string::npos) << p;

    // Once the source holds still, a further walk brings the target up to
    // date, and the one after it copies nothing but what cannot be copied.
    Mirror(tree);
    EXPECT_EQ(Copies(Mirror(tree)), c.failsForGood);
}

INSTANTIATE_TEST_SUITE_P(Entries, BadEntryTest, ::testing::ValuesIn(kBadEntries), testing_support::ByName());

// ---------------------------------------------------------------------------
// Depth and width.

TEST(BadTreeShapeTest, TwoHundredLevelsDeepAreMirroredToTheBottom)
{
    TempTree tree;
    std::string rel = "src";
    for (int level = 1; level <= 200; ++level) {
        rel += "/d" + std::to_string(level);
        if (level % 50 == 0 || level == 1)
            tree.File(rel + "/at" + std::to_string(level) + ".dll", "level " + std::to_string(level), kNewSec);
    }
    tree.Dir(rel);
    tree.Dir("dst");

    const Recording rec = Mirror(tree);
    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    EXPECT_EQ(Copies(rec), 5u);
    std::string target = "dst";
    for (int level = 1; level <= 200; ++level)
        target += "/d" + std::to_string(level);
    EXPECT_TRUE(tree.Exists(target));
    EXPECT_EQ(tree.Read(target.substr(0, target.rfind("/d151")) + "/at150.dll"), "level 150");
    EXPECT_EQ(Copies(Mirror(tree)), 0u);
}

// Deeper than a path may be long: the first folder whose path is too long
// cannot be created, which is reported once; everything above it is mirrored.
TEST(BadTreeShapeTest, DeeperThanTheLongestPathIsReportedOnce)
{
    TempTree tree;
    const std::string name(100, 'p');
    tree.Dir("src");
    tree.Dir("dst");
    int fd = ::open((tree / "src").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 60; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        const int file = ::openat(fd, "f.dll", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
    }
    ::close(fd);

    const Recording rec = Mirror(tree);
    const auto errors = ErrorTexts(rec);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0] == CreateFailed(name) ||
                errors[0] == SyncFailed("f.dll"))
        << errors[0];
    EXPECT_TRUE(tree.Exists("dst/" + name + "/" + name + "/f.dll"));
    // The source is deeper than the tree's own clean-up can reach by path.
    EXPECT_EQ(std::system(("rm -rf '" + (tree / "src") + "'").c_str()), 0);
}

TEST(BadTreeShapeTest, AHundredThousandEntriesInOneFolder)
{
    constexpr int kEntries = 100000;
    constexpr int kChanged = 100;
    TempTree tree;
    tree.Dir("src/wide");
    tree.Dir("dst/wide");
    // Every entry is up to date in the target but the changed ones, which
    // are missing there.
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "/f" + std::to_string(i);
        QuickFile(tree, "src/wide" + name, "", kNewSec);
        if (i % (kEntries / kChanged) != 0)
            QuickFile(tree, "dst/wide" + name, "", kNewSec);
    }

    const Recording rec = Mirror(tree);
    EXPECT_EQ(ErrorTexts(rec), std::vector<std::string>{});
    EXPECT_EQ(ShownTexts(rec).size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(Copies(rec), static_cast<std::size_t>(kChanged));
    EXPECT_TRUE(tree.Exists("dst/wide/f0"));
    EXPECT_TRUE(tree.Exists("dst/wide/f99000"));
}

} // namespace
