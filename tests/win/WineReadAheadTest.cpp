// The Windows walk with its listings read ahead against the walk that lists
// every folder itself, under wine (helpers/ReadAheadWalk.cpp runs the
// launcher's own MirrorTree on the Windows file layer): over the same trees
// and the same faults, every text, error and message box comes in the same
// order, and the target and the source end the same. The local folders are
// taken as a share's by the layer's test settings; a third run has a worker
// that cannot be started. The serial walk also makes every copy itself,
// where the others copy ahead (CopyAhead.h) as the program does, so that
// the two kinds of worker are seen together. The read-ahead's figures show
// that each case did what it is there for: listings taken, refused after a
// change, refused after a failed or broken read.
//
// wine lists a folder's names in their order of letters, which the cases
// rely on for which folder the walk lists first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
using testing_support::kWalker;

constexpr std::int64_t kTime = 1700000000;

// A file in the source and, the same, in the target.
void UpToDate(const TempTree& t, const std::string& top, const std::string& rel)
{
    t.File(top + "/src/" + rel, "v " + rel, kTime);
    t.File(top + "/dst/" + rel, "v " + rel, kTime);
}

// Six modules of two files and two subfolders each, a Lib folder with a
// subfolder the walk does not descend into, all up to date: more folders
// than the read-ahead holds at once, at three levels.
void UpToDateTree(const TempTree& t, const std::string& top)
{
    for (int m = 0; m < 6; ++m) {
        const std::string module = "m" + std::to_string(m);
        UpToDate(t, top, module + "/a.dll");
        UpToDate(t, top, module + "/b.dll");
        for (int s = 0; s < 2; ++s)
            UpToDate(t, top, module + "/s" + std::to_string(s) + "/c.dll");
    }
    UpToDate(t, top, "Lib/l.dll");
    UpToDate(t, top, "Lib/plugins/p.dll");
    UpToDate(t, top, "top.dll");
    t.File(top + "/extra.dll", "extra", kTime);
}

struct ReadAheadCase {
    const char* name;
    void (*layOut)(const TempTree&, const std::string& top);
    std::string fault;
    std::string source = "src";
    std::string target = "dst";
    // What the walk shows or leaves in every mode, so that the fault is seen
    // to have had its effect.
    std::string shown;         // a line among the events, "" for none
    std::string leftInTarget;  // an entry of the target's listing, "" for none
    // At least this many listings of the read-ahead run were taken,
    // refused after a change, refused after a failed read.
    unsigned long long nTaken = 0, nChanged = 0, nFailed = 0;
};

const ReadAheadCase kCases[] = {
    {"up_to_date", UpToDateTree, "none", "src", "dst", "", "", 10, 0, 0},
    // Every file copied: each copy is a change, so most listings read
    // ahead are refused and made again.
    {"first_run",
     [](const TempTree& t, const std::string& top) {
         UpToDateTree(t, top);
         fs::remove_all(t.Root() / top / "dst");
         t.Dir(top + "/dst");
     },
     "none", "src", "dst", "progress:Sincronizando: c.dll", "m5/s1/c.dll=v m5/s1/c.dll@1700000000", 0, 1, 0},
    // The source inside its target: mirroring u\z writes into z of the
    // source, which was read ahead while the walk listed the source.
    {"source_inside_target",
     [](const TempTree& t, const std::string& top) {
         t.File(top + "/inst/u/k.dll", "k", kTime);
         t.File(top + "/inst/u/u/z/new.dll", "new", kTime);
         t.File(top + "/inst/u/z/keep.dll", "keep", kTime);
     },
     "none", "inst/u", "inst", "", "z/new.dll=new@1700000000", 1, 1, 0},
    // A copy by the layer into b of the source after the worker has listed
    // b and before the walk gets there.
    {"changed_after_read_ahead",
     [](const TempTree& t, const std::string& top) {
         UpToDate(t, top, "a/t.dll");
         UpToDate(t, top, "b/t.dll");
         UpToDate(t, top, "c/t.dll");
         t.File(top + "/extra.dll", "extra", kTime);
     },
     "write-between:a,b", "src", "dst", "progress:Sincronizando: added.dll", "b/added.dll=extra@1700000000", 1, 1, 0},
    // A copy of ours into m2 under way while the worker lists it: its
    // temporary file is counted as no change, and the listing that shows
    // it is refused for it.
    {"copy_of_ours_under_way_while_read_ahead", UpToDateTree, "ours-during-read:m2", "src", "dst", "", "", 5, 1, 0},
    {"read_ahead_fails", UpToDateTree, "fail-ahead:m2", "src", "dst", "", "", 5, 0, 1},
    {"read_ahead_breaks_off", UpToDateTree, "break-ahead:m3", "src", "dst", "", "", 5, 0, 1},
    // The walk's own listing breaks off too: the message box, then the walk
    // goes on with the next module.
    {"listing_breaks_off_for_all", UpToDateTree, "break:m1", "src", "dst",
     "msgbox:No se pudo leer la carpeta {root}\\src\\m1: code 64", "", 5, 0, 1},
    // Deleted once the walk has seen its name and before the worker could
    // list it.
    {"deleted_before_the_walk_gets_there", UpToDateTree, "delete:m4", "src", "dst",
     "error:ERROR: No se pudo encontrar el archivo origen.", "", 5, 0, 1},
};

class WineReadAheadTest : public ::testing::TestWithParam<ReadAheadCase> {};

TEST_P(WineReadAheadTest, ShowsAndLeavesWhatTheSerialWalkDoes)
{
    const ReadAheadCase& c = GetParam();
    ASSERT_TRUE(fs::exists(kWalker)) << kWalker << " is not built (scripts/build-windows)";
    TempTree t;
    const std::vector<std::string> modes = {"serial", "ahead", "nostart"};
    std::map<std::string, WalkRun> runs;
    for (const std::string& mode : modes) {
        c.layOut(t, mode);
        // The serial walk makes every copy itself too; the others copy
        // ahead, as the program does.
        runs[mode] = RunWalk(mode == "serial" ? "serial+plain" : mode, c.fault, t.Root() / mode, c.source, c.target);
        EXPECT_EQ(runs[mode].other, std::vector<std::string>{}) << mode;
        ASSERT_FALSE(runs[mode].figures.empty()) << mode << ": the walk did not end";
    }
    const WalkRun& serial = runs["serial"];
    const auto targetOf = [&](const std::string& mode) { return Listing(t.Root() / mode / c.target); };
    if (!c.shown.empty()) {
        EXPECT_NE(std::find(serial.events.begin(), serial.events.end(), c.shown), serial.events.end()) << c.shown;
    }
    if (!c.leftInTarget.empty()) {
        const auto target = targetOf("serial");
        EXPECT_NE(std::find(target.begin(), target.end(), c.leftInTarget), target.end()) << c.leftInTarget;
    }
    for (const std::string& mode : {modes[1], modes[2]}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(runs[mode].events, serial.events);
        EXPECT_EQ(targetOf(mode), targetOf("serial"));
        EXPECT_EQ(Listing(t.Root() / mode / c.source), Listing(t.Root() / "serial" / c.source));
    }

    EXPECT_EQ(serial.figures.at("readahead"), 0u);
    EXPECT_EQ(serial.figures.at("asked"), 0u);
    const auto& ahead = runs["ahead"].figures;
    EXPECT_EQ(ahead.at("readahead"), 1u);
    EXPECT_EQ(ahead.at("startfailed"), 0u);
    EXPECT_GE(ahead.at("taken"), c.nTaken);
    EXPECT_GE(ahead.at("changed"), c.nChanged);
    EXPECT_GE(ahead.at("failed"), c.nFailed);
    const auto& nostart = runs["nostart"].figures;
    EXPECT_EQ(nostart.at("startfailed"), 1u);
    EXPECT_EQ(nostart.at("taken"), 0u);
    std::printf("[ times ] %s: serial %ld ms, read ahead %ld ms (%llu taken of %llu asked)\n", c.name, serial.ms,
                runs["ahead"].ms, ahead.at("taken"), ahead.at("asked"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WineReadAheadTest, ::testing::ValuesIn(kCases), testing_support::ByName());

} // namespace
