/*
 * Exercises platform::FileFind on real temporary folders: listings walk every entry, probes look
 * up one path. A successful StartListing promises an entry, and Step makes that entry current
 * while telling whether another follows, so the walks here read an entry after Step even when it
 * returned false. FaultySystemCalls makes a chosen folder read fail, to show how an error surfaces
 * at the start and midway. Probes resolve dots and separators in the text before looking at the
 * disk, and the table for LexicallyNormal checks that kind of text resolution alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "FaultySystemCalls.h"
#include "FilePathLexical.h"
#include "StatusTexts.h"
#include "TempTree.h"
#include "platform/FileFind.h"

namespace {

using fault_testing::Call;
using fault_testing::FaultySystemCalls;
using testing_support::TempTree;
using testing_support::PrintTo;

// Values copied out of the finder for one entry, since the next Step moves the finder on and the
// checks run after it is gone.
struct Seen {
    bool isDirectory;
    bool isDots;
    std::string fullPath;
    std::int64_t seconds;
    std::uint64_t length;
};

// Walks a listing the way the mirroring does and records every entry.
std::multimap<std::string, Seen> ListAll(const std::string& folder)
{
    // A multimap, so that an entry delivered twice shows up as two names instead of being
    // swallowed.
    std::multimap<std::string, Seen> seen;
    platform::FileFind finder;
    // For an empty folder StartListing returns true, the first Step true and the second false, yet
    // both dots are recorded because the entry is read after Step and before the loop test.
    bool more = finder.StartListing(folder);
    EXPECT_TRUE(more) << folder;
    while (more) {
        more = finder.Step();
        seen.emplace(finder.Name(), Seen{finder.IsDirectory(), finder.IsDots(), finder.FullPath(),
                                         finder.LastWriteSeconds(), finder.Length()});
    }
    return seen;
}

// The keys come out sorted, so the expected lists do not depend on the order in which the file
// system returns entries. Duplicates stay in.
std::vector<std::string> Names(const std::multimap<std::string, Seen>& seen)
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : seen)
        names.push_back(name);
    return names;
}

TEST(FileFindListingTest, DeliversEveryEntryOnceWithDotsAndMetadata)
{
    TempTree tree;
    // With a fraction of 999999999 ns, rounding would give 1700000001, so the check of the seconds
    // below can tell rounding from truncation.
    tree.File("src/a.dll", "12345", 1700000000, 999999999);
    tree.File("src/noext", "");
    tree.File("src/.hidden", "x");
    tree.Dir("src/sub");

    const auto seen = ListAll(tree / "src");
    EXPECT_EQ(Names(seen), (std::vector<std::string>{".", "..", ".hidden", "a.dll", "noext", "sub"}));

    const Seen& file = seen.find("a.dll")->second;
    EXPECT_FALSE(file.isDirectory);
    EXPECT_FALSE(file.isDots);
    EXPECT_EQ(file.fullPath, tree / "src/a.dll");
    EXPECT_EQ(file.seconds, 1700000000); // the fraction is dropped, not rounded
    EXPECT_EQ(file.length, 5u);

    EXPECT_TRUE(seen.find("sub")->second.isDirectory);
    EXPECT_FALSE(seen.find("sub")->second.isDots);
    for (const char* dots : {".", ".."}) {
        EXPECT_TRUE(seen.find(dots)->second.isDirectory) << dots;
        EXPECT_TRUE(seen.find(dots)->second.isDots) << dots;
    }
}

TEST(FileFindListingTest, EmptyFolderListsOnlyTheDots)
{
    TempTree tree;
    tree.Dir("empty");
    EXPECT_EQ(Names(ListAll(tree / "empty")), (std::vector<std::string>{".", ".."}));
}

TEST(FileFindListingTest, StepAfterTheLastEntrySaysNoMore)
{
    TempTree tree;
    tree.Dir("empty");
    platform::FileFind finder;
    // Two entries, the dots: the first Step delivers one and announces the other, the second
    // delivers the last. The third has nothing to deliver and must go on answering false.
    ASSERT_TRUE(finder.StartListing(tree / "empty"));
    EXPECT_TRUE(finder.Step());
    EXPECT_FALSE(finder.Step());
    EXPECT_FALSE(finder.Step());
}

TEST(FileFindListingTest, FolderThatCannotBeListedIsAResultNotAnException)
{
    TempTree tree;
    tree.File("file", "x");
    platform::FileFind finder;
    // One finder takes both failed starts, so LastStatus has to follow the latest attempt: ENOENT
    // for a missing folder, then ENOTDIR for a plain file.
    EXPECT_FALSE(finder.StartListing(tree / "missing"));
    EXPECT_EQ(finder.LastStatus().Code(), ENOENT);
    EXPECT_FALSE(finder.StartListing(tree / "file"));
    EXPECT_EQ(finder.LastStatus().Code(), ENOTDIR);
}

TEST(FileFindListingTest, LinksAreFollowedAndADanglingLinkIsAnEmptyFileOfTimeZero)
{
    TempTree tree;
    tree.File("src/real", "abc", 1600000000);
    tree.Dir("src/dir");
    // A relative link target is resolved from the folder that holds the link, so these point to
    // src/real, src/dir and a name that does not exist in src.
    ASSERT_EQ(symlink("real", (tree / "src/to-file").c_str()), 0);
    ASSERT_EQ(symlink("dir", (tree / "src/to-dir").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (tree / "src/dangling").c_str()), 0);

    const auto seen = ListAll(tree / "src");
    const Seen& toFile = seen.find("to-file")->second;
    EXPECT_FALSE(toFile.isDirectory);
    EXPECT_EQ(toFile.seconds, 1600000000);
    EXPECT_EQ(toFile.length, 3u);
    EXPECT_TRUE(seen.find("to-dir")->second.isDirectory);
    // The name is in the folder although its target is not, so the entry is still delivered, with
    // zeros in place of the metadata that cannot be had.
    const Seen& dangling = seen.find("dangling")->second;
    EXPECT_FALSE(dangling.isDirectory);
    EXPECT_EQ(dangling.seconds, 0);
    EXPECT_EQ(dangling.length, 0u);
}

TEST(FileFindListingTest, AFolderListedHigherUpYieldsOnlyTheDots)
{
    TempTree tree;
    tree.File("top/f", "x");
    ASSERT_EQ(symlink(".", (tree / "top/self").c_str()), 0);
    ASSERT_EQ(symlink("..", (tree / "top/up").c_str()), 0);

    {
        // The outer finder must stay alive during the inner listings, and the end of the block
        // closes it. top/self is a different path to the same folder, so comparing path texts
        // would not notice the repetition.
        platform::FileFind outer;
        ASSERT_TRUE(outer.StartListing(tree / "top"));
        EXPECT_EQ(Names(ListAll(tree / "top/self")), (std::vector<std::string>{".", ".."}));
        // A folder that is not being listed is read as usual.
        EXPECT_EQ(Names(ListAll(tree / "top/up")).size(), 3u); // ".", "..", "top"
    }
    // Once the outer listing is closed, the same folder lists in full again.
    EXPECT_EQ(Names(ListAll(tree / "top/self")), (std::vector<std::string>{".", "..", "f", "self", "up"}));
}

TEST(FileFindListingTest, AReadErrorMidListingIsThrownAfterTheEntriesReadBeforeIt)
{
    TempTree tree;
    for (const char* name : {"a", "b", "c", "d"})
        tree.File(std::string("src/") + name, "x");
    FaultySystemCalls faults;
    // Reading runs one entry ahead: StartListing makes read 1, the first Step delivers that entry
    // and makes read 2, the second Step delivers the next and makes read 3. The failure of read 3
    // is therefore held back until the third Step, and no entry already read is lost.
    faults.FailListingRead(tree / "src", 3, EIO);

    platform::FileFind finder;
    ASSERT_TRUE(finder.StartListing(tree / "src")); // first read
    EXPECT_TRUE(finder.Step());                      // second read
    const std::string first = finder.Name();
    EXPECT_TRUE(finder.Step()); // third read fails: something may follow
    // Which two entries come first is up to the file system, so the test only asks that they
    // differ.
    EXPECT_NE(finder.Name(), first);
    try {
        finder.Step();
        FAIL() << "no FileException";
    } catch (const platform::FileException& e) {
        EXPECT_EQ(e.Cause().Code(), EIO);
        EXPECT_EQ(e.Path(), tree / "src");
        EXPECT_EQ(e.Description(), testing_support::FolderReadFailed(tree / "src"));
    }
}

TEST(FileFindListingTest, AReadErrorAtTheStartIsAResult)
{
    TempTree tree;
    tree.Dir("src");
    FaultySystemCalls faults;
    // Here read 1 fails, inside StartListing, before there is an entry to deliver. The error is
    // then a return value with a status, as for a missing folder, and not an exception.
    faults.FailListingRead(tree / "src", 1, EIO);
    platform::FileFind finder;
    EXPECT_FALSE(finder.StartListing(tree / "src"));
    EXPECT_EQ(finder.LastStatus().Code(), EIO);
}

// entryName and fullPath are compared only when found is true, so the rows for missing paths leave
// them empty.
struct ProbeCase {
    const char* name;
    std::string path; // below the tree root, which is prefixed with "/"
    bool found;
    bool isDirectory;
    const char* entryName;
    const char* fullPath; // below the tree root
};

// The test creates x/BIN and x/f but no x/DLL. The kernel would refuse x/DLL/../BIN with ENOENT
// and x/f/../BIN with ENOTDIR, so those rows pass only if ".." is resolved in the text first.
const ProbeCase kProbeCases[] = {
    {"folder", "x/BIN", true, true, "BIN", "x/BIN"},
    {"file", "x/f", true, false, "f", "x/f"},
    {"missing", "x/none", false, false, "", ""},
    {"dotdot_over_a_missing_folder", "x/DLL/../BIN", true, true, "BIN", "x/BIN"},
    {"dotdot_over_a_file", "x/f/../BIN", true, true, "BIN", "x/BIN"},
    {"dotdot_to_a_missing_name", "x/BIN/../none", false, false, "", ""},
    {"doubled_separators", "x//BIN", true, true, "BIN", "x/BIN"},
    {"trailing_separator", "x/BIN/", true, true, "BIN", "x/BIN"},
    {"dotdot_then_trailing_separator", "x/DLL/..//BIN/", true, true, "BIN", "x/BIN"},
    {"dot_components", "x/./BIN/.", true, true, "BIN", "x/BIN"},
};

class FileFindProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(FileFindProbeTest, FindsTheExactPathAfterResolvingItsText)
{
    const ProbeCase& c = GetParam();
    TempTree tree;
    tree.Dir("x/BIN");
    tree.File("x/f", "abcd", 1650000000, 5);

    platform::FileFind probe;
    // Joined as plain strings, so that the dots and doubled separators of the case reach
    // StartProbe unaltered.
    ASSERT_EQ(probe.StartProbe(tree.Root().string() + "/" + c.path), c.found);
    if (!c.found) {
        EXPECT_EQ(probe.LastStatus().Code(), ENOENT);
        return;
    }
    EXPECT_FALSE(probe.Step()); // one entry, nothing follows
    EXPECT_EQ(probe.IsDirectory(), c.isDirectory);
    EXPECT_EQ(probe.Name(), c.entryName);
    EXPECT_EQ(probe.FullPath(), tree / c.fullPath);
    // Only the file was given a known time and contents; the size of a folder depends on the file
    // system.
    if (!c.isDirectory) {
        EXPECT_EQ(probe.LastWriteSeconds(), 1650000000);
        EXPECT_EQ(probe.Length(), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFindProbeTest, ::testing::ValuesIn(kProbeCases), testing_support::ByName());

TEST(FileFindProbeTest, RelativePathsAreTakenFromTheCurrentFolder)
{
    TempTree tree;
    tree.Dir("inst/BIN");
    // The current folder belongs to the whole process. Both results are kept in variables so that
    // it is put back before anything is checked.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(tree.Root());
    platform::FileFind probe;
    const bool viaMissing = probe.StartProbe("inst/DLL/../BIN");
    // BIN exists only below inst, so from the root this must fail even though the probe before it
    // found a BIN.
    const bool wrongFolder = probe.StartProbe("BIN");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(viaMissing);
    EXPECT_FALSE(wrongFolder);
}

TEST(FileFindProbeTest, ADanglingLinkIsNotFound)
{
    TempTree tree;
    ASSERT_EQ(symlink("nowhere", (tree / "dangling").c_str()), 0);
    platform::FileFind probe;
    // Unlike a listing, which delivers the dangling name, a probe follows the link and finds
    // nothing behind it.
    EXPECT_FALSE(probe.StartProbe(tree / "dangling"));
}

struct LexicalCase {
    const char* path;
    const char* normal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LexicalCase. Without it a failing case would be printed as the raw bytes of two pointers.
void PrintTo(const LexicalCase& c, std::ostream* os)
{
    *os << '"' << c.path << '"';
}

class LexicallyNormalTest : public ::testing::TestWithParam<LexicalCase> {};

TEST_P(LexicallyNormalTest, ResolvesByTextAlone)
{
    EXPECT_EQ(platform::linux_os::LexicallyNormal(GetParam().path), GetParam().normal);
}

// In "a/../../b" the first ".." cancels "a", the second has nothing left to cancel and stays,
// giving "../b". At the root a surplus ".." is dropped instead, and a path with nothing left
// becomes ".". A trailing separator goes too, whereas std::filesystem's lexically_normal would
// keep one.
INSTANTIATE_TEST_SUITE_P(Cases, LexicallyNormalTest,
                         ::testing::Values(LexicalCase{"/a/b/../c", "/a/c"}, LexicalCase{"/a//b/", "/a/b"},
                                           LexicalCase{"a/./b/.", "a/b"}, LexicalCase{"a/..", "."},
                                           LexicalCase{"", "."}, LexicalCase{"../a", "../a"},
                                           LexicalCase{"a/../../b", "../b"}, LexicalCase{"/../a", "/a"},
                                           LexicalCase{"//", "/"}, LexicalCase{"/a/b/../../..", "/"}));

} // namespace
