// The Windows walk with its copies made ahead against the walk that makes
// every copy itself, under wine (helpers/ReadAheadWalk.cpp runs the
// launcher's own MirrorTree on the Windows file layer): over the same trees
// and the same faults, every text and error comes in the same order, the
// target ends the same with no temporary file left, and a second run over
// it shows and leaves the same again. A third walk has a worker that cannot
// be started. The figures of the copies ahead show that each case did what
// it is there for: copies made ahead and moved into place, refused for a
// source changed since, failed and left to the walk, made and not used.
//
// wine lists a folder's names in their order of letters; the files a fault
// meets come after another file of their folder, so that the worker has
// been named them before the walk gets there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TempTree.h"
#include "WalkRun.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Listing;
using testing_support::PrintTo;
using testing_support::RunWalk;
using testing_support::TempTree;
using testing_support::WalkRun;
using testing_support::WinPath;
using testing_support::kWalker;

constexpr std::int64_t kTime = 1700000000;

// The walks compared, each in a folder of its own (of one length: the long
// paths' case depends on it): the walk that makes every copy itself first.
struct Mode {
    std::string strCopies; // the helper's +copies suffix
    std::string strFolder;
};
const Mode kModes[] = {{"plain", "run0"}, {"copies", "run1"}, {"nothread", "run2"}};

// Files of several folders and lengths: top-level files, three modules of
// six files and a subfolder each, a Lib folder with a subfolder the walk
// creates but does not fill, and one file above the copies ahead's bound.
void SourceTree(const TempTree& t, const std::string& top)
{
    for (const char* name : {"a.dll", "b.dll", "c.dll", "d.dll", "e.dll"})
        t.File(top + "/src/" + name, std::string("top ") + name, kTime);
    for (int m = 0; m < 3; ++m) {
        const std::string module = top + "/src/m" + std::to_string(m);
        for (int f = 0; f < 6; ++f)
            t.File(module + "/" + static_cast<char>('a' + f) + ".dll",
                   std::string(100 * f + 1, static_cast<char>('0' + m)), kTime + f);
        t.File(module + "/s/x.dll", "x of m" + std::to_string(m), kTime);
    }
    t.File(top + "/src/Lib/l.dll", "lib", kTime);
    t.File(top + "/src/Lib/plugins/p.dll", "plugin", kTime);
    t.File(top + "/src/grande.dll", std::string((1 << 20) + 1, 'g'), kTime);
}

void FreshTree(const TempTree& t, const std::string& top)
{
    SourceTree(t, top);
    t.Dir(top + "/dst");
}

// A target of an earlier version: files up to date, older, newer, of the
// same second with another length, missing, and a folder at a file's name.
void ReplacementTree(const TempTree& t, const std::string& top)
{
    SourceTree(t, top);
    const std::string dst = top + "/dst/";
    t.File(dst + "a.dll", "top a.dll", kTime);          // up to date
    t.File(dst + "b.dll", "old b", kTime - 86400);      // older
    t.File(dst + "c.dll", "newer c", kTime + 86400);    // newer: overwritten all the same
    t.File(dst + "d.dll", "top d.dl", kTime);           // same second, one byte short
    t.File(dst + "m0/a.dll", std::string(1, '0'), kTime); // up to date
    t.File(dst + "m0/c.dll", "old", kTime - 60);
    t.Dir(dst + "m1/c.dll");                            // a folder: that copy fails
    t.File(dst + "m2/f.dll", "old", kTime - 60);
    t.File(dst + "grande.dll", "old", kTime - 60);
}

// Target folders so deep that a copy's temporary file gets the short name
// of GetTempFileNameA (225 characters), and deeper still, where no
// temporary name fits and the copy fails (250).
void LongPathTree(const TempTree& t, const std::string& top)
{
    const auto fillTo = [](std::size_t from, std::size_t length) {
        std::string filler;
        for (std::size_t left = length - from; left > 0;) {
            const std::size_t piece = std::min<std::size_t>(left - 1, 100);
            filler += "/" + std::string(piece, 'p');
            left -= piece + 1;
        }
        return filler;
    };
    const std::size_t dstLength = WinPath(t.Root() / top / "dst").size();
    const std::string deep = fillTo(dstLength, 225);
    const std::string deeper = deep + fillTo(225, 250);
    for (const char* name : {"a.dll", "b.dll", "c.dll", "d.dll"})
        t.File(top + "/src" + deep + "/" + name, std::string("deep ") + name, kTime);
    t.File(top + "/src" + deeper + "/z.dll", "deeper", kTime);
    t.Dir(top + "/dst");
}

struct CopyAheadCase {
    const char* name;
    void (*layOut)(const TempTree&, const std::string& top);
    std::string fault = "none";
    // An event every walk shows, "" for none, and an entry of the target
    // after the first run, "" for none, so that the fault is seen to have
    // had its effect.
    std::string shown;
    std::string leftInTarget;
    // At least so many copies ahead of the walk that copies ahead: moved
    // into place, refused for a changed source, failed, made and not used.
    unsigned long long nTaken = 0, nChanged = 0, nFailed = 0, nUnused = 0;
    // Two walks of the mode at once, over the same source and target.
    bool bTwoAtOnce = false;
};

const CopyAheadCase kCases[] = {
    // The walk of each mode waits once for a copy ahead, so that one is
    // surely made; how many more are depends on the threads' pace.
    {"fresh_tree", FreshTree, "await-prepared:m1\\c.dll", "progress:Sincronizando: grande.dll",
     "m2/s/x.dll=x of m2@1700000000", 1},
    {"replacements", ReplacementTree, "await-prepared:m2\\f.dll", "error:ERROR: No se pudo sincronizar c.dll",
     "c.dll=top c.dll@1700000000", 1},
    {"source_changed_after_its_copy_ahead", FreshTree, "change-prepared:m0\\b.dll", "",
     "m0/b.dll=changed after its copy ahead@1700003600", 0, 1},
    // The walk finds the target up to date after all: the copy made ahead
    // goes unused.
    {"target_made_up_to_date_after_its_copy_ahead", ReplacementTree, "complete-target:m2\\f.dll", "",
     "m2/f.dll=501 bytes", 0, 0, 0, 1},
    // CopyFileA fails for the worker and then for the walk, which reports it.
    {"source_held_open", FreshTree, "lock-source:m1\\b.dll", "error:ERROR: No se pudo sincronizar b.dll", "", 0, 0,
     1},
    // The move over the target fails, whoever made the copy.
    {"target_held_open", ReplacementTree, "hold-target:b.dll", "error:ERROR: No se pudo sincronizar b.dll",
     "b.dll=old b@1699913600"},
    // Copies ahead under GetTempFileNameA's short names (c.dll), and one
    // for which no temporary name fits (z.dll).
    {"long_paths", LongPathTree, "await-prepared:c.dll", "error:ERROR: No se pudo sincronizar z.dll",
     "", 1},
    // Two launchers on one installation: each copies the whole tree beside
    // the other, and each shows what a walk alone shows.
    {"two_walks_at_once", FreshTree, "none", "", "m1/f.dll=501 bytes", 1, 0, 0, 0, true},
};

// The ".tmp" files below a folder: a copy's temporary files left behind.
std::vector<std::string> TemporaryFilesIn(const fs::path& folder)
{
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".tmp")
            left.push_back(entry.path().string());
    return left;
}

class WineCopyAheadTest : public ::testing::TestWithParam<CopyAheadCase> {};

TEST_P(WineCopyAheadTest, ShowsAndLeavesWhatTheWalkWithoutCopiesAheadDoes)
{
    const CopyAheadCase& c = GetParam();
    ASSERT_TRUE(fs::exists(kWalker)) << kWalker << " is not built (scripts/build-windows)";
    TempTree t;
    // Per mode, the walks of the first run (two when at once) and the
    // target they left, and the second run and its target.
    std::map<std::string, std::vector<WalkRun>> first;
    std::map<std::string, WalkRun> second;
    std::map<std::string, std::vector<std::string>> firstTarget, secondTarget;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.strCopies);
        c.layOut(t, mode.strFolder);
        const fs::path root = t.Root() / mode.strFolder;
        const std::string modeArgument = "serial+" + mode.strCopies;
        if (c.bTwoAtOnce) {
            auto other =
                std::async(std::launch::async, [&] { return RunWalk(modeArgument, c.fault, root, "src", "dst"); });
            first[mode.strCopies].push_back(RunWalk(modeArgument, c.fault, root, "src", "dst"));
            first[mode.strCopies].push_back(other.get());
        } else {
            first[mode.strCopies].push_back(RunWalk(modeArgument, c.fault, root, "src", "dst"));
        }
        for (const WalkRun& run : first[mode.strCopies]) {
            EXPECT_EQ(run.other, std::vector<std::string>{});
            ASSERT_FALSE(run.figures.empty()) << "the walk did not end";
        }
        EXPECT_EQ(TemporaryFilesIn(root / "dst"), std::vector<std::string>{});
        firstTarget[mode.strCopies] = Listing(root / "dst");
        second[mode.strCopies] = RunWalk(modeArgument, "none", root, "src", "dst");
        EXPECT_EQ(second[mode.strCopies].other, std::vector<std::string>{});
        EXPECT_EQ(TemporaryFilesIn(root / "dst"), std::vector<std::string>{});
        secondTarget[mode.strCopies] = Listing(root / "dst");
    }
    const WalkRun& plain = first["plain"].front();
    if (!c.shown.empty()) {
        EXPECT_NE(std::find(plain.events.begin(), plain.events.end(), c.shown), plain.events.end()) << c.shown;
    }
    if (!c.leftInTarget.empty()) {
        const auto& target = firstTarget["plain"];
        EXPECT_TRUE(std::any_of(target.begin(), target.end(),
                                [&](const std::string& entry) { return entry.rfind(c.leftInTarget, 0) == 0; }))
            << c.leftInTarget;
    }
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.strCopies);
        for (const WalkRun& run : first[mode.strCopies])
            EXPECT_EQ(run.events, plain.events);
        EXPECT_EQ(firstTarget[mode.strCopies], firstTarget["plain"]);
        EXPECT_EQ(second[mode.strCopies].events, second["plain"].events);
        EXPECT_EQ(secondTarget[mode.strCopies], secondTarget["plain"]);
        EXPECT_EQ(Listing(t.Root() / mode.strFolder / "src"), Listing(t.Root() / "run0" / "src"));
    }

    const auto sum = [&](const std::string& copies, const std::string& figure) {
        unsigned long long total = 0;
        for (const WalkRun& run : first[copies])
            total += run.figures.at(figure);
        return total;
    };
    EXPECT_EQ(sum("plain", "copies"), 0u);
    EXPECT_EQ(sum("plain", "copyasked"), 0u);
    EXPECT_EQ(sum("copies", "copystartfailed"), 0u);
    EXPECT_GE(sum("copies", "copytaken"), c.nTaken);
    EXPECT_GE(sum("copies", "copychanged"), c.nChanged);
    EXPECT_GE(sum("copies", "copyfailed"), c.nFailed);
    EXPECT_GE(sum("copies", "unused"), c.nUnused);
    EXPECT_EQ(sum("nothread", "copystartfailed"), first["nothread"].size());
    EXPECT_EQ(sum("nothread", "prepared"), 0u);
    std::printf("[ times ] %s: without copies ahead %ld ms, with %ld ms (%llu of %llu asked moved into place)\n",
                c.name, plain.ms, first["copies"].front().ms, sum("copies", "copytaken"), sum("copies", "copyasked"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WineCopyAheadTest, ::testing::ValuesIn(kCases), testing_support::ByName());

// For information, not a check: a fresh copy of a few thousand small files,
// with and without copies ahead, in turns. Run with
// --gtest_also_run_disabled_tests --gtest_filter='*FreshCopyTimes*'.
TEST(WineCopyAheadTimes, DISABLED_FreshCopyTimes)
{
    ASSERT_TRUE(fs::exists(kWalker)) << kWalker << " is not built (scripts/build-windows)";
    TempTree t;
    for (int folder = 0; folder < 30; ++folder)
        for (int file = 0; file < 100; ++file)
            t.File("src/f" + std::to_string(folder) + "/" + std::to_string(file) + ".dll",
                   std::string(2000 + file, static_cast<char>('a' + folder % 26)), kTime);
    for (int round = 0; round < 3; ++round) {
        for (const char* copies : {"plain", "copies"}) {
            const std::string target = "dst-" + std::to_string(round) + "-" + copies;
            t.Dir(target);
            const WalkRun run = RunWalk(std::string("serial+") + copies, "none", t.Root(), "src", target);
            EXPECT_EQ(run.other, std::vector<std::string>{});
            std::printf("[ times ] round %d, %s: %ld ms, %llu copies ahead moved into place\n", round, copies, run.ms,
                        run.figures.count("copytaken") ? run.figures.at("copytaken") : 0ull);
        }
    }
}

} // namespace
