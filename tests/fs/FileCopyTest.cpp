/*
 * Checks copying a file over a target, naming its temporaries and making folders, using real files
 * in a temporary tree. The copy tests give the source a known time, mode and contents, then look
 * at the target and at the whole target folder, so a leftover temporary is noticed as well as a
 * bad copy. Where a fallback is to be tested, injected failures close the usual way. The tree is
 * prepared before the fault object is made, so only the copy itself meets the faults.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "FaultySystemCalls.h"
#include "TemporaryFile.h"
#include "RecordingBackend.h"
#include "TempTree.h"
#include "platform/FileSystem.h"

namespace {

using fault_testing::Call;
using fault_testing::FaultySystemCalls;
using testing_support::TempTree;
using testing_support::PrintTo;
namespace fs = std::filesystem;

constexpr std::int64_t kSourceSec = 1700000000;
// Every digit counts: a copy that kept only microseconds would end in 000 instead of 789 and fail
// the comparison.
constexpr long kSourceNsec = 123456789;
// Not a mode that creating a file under the usual umask 022 gives (0644 or 0755), so it appears on
// the target only if the copy sets it.
constexpr mode_t kSourceMode = 0751;
// Differs from the source's time, so a target that kept its old time is noticed.
constexpr std::int64_t kOldSec = 1500000000;
const std::string kOld = "old version of the target";

// Larger than the read/write loop's buffer, so that loop goes round.
std::string LargeContents()
{
    std::string text;
    // Each line has its own number, so a block lost, repeated or swapped changes the text. It
    // stops at the first line that reaches 614400 bytes.
    for (int i = 0; text.size() < 600 * 1024; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// Names starting with a dot are listed too, which is how a leftover temporary shows. The order of
// a folder is unspecified, hence the sort.
std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a link left at the path is seen as a link and not as the file behind it. If it
// fails, the test is marked failed and the caller gets a zeroed struct.
struct stat LinkStat(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

struct Fault {
    Call call;
    int nth; // 0: every call
    int error;
};

// Faults are armed in list order, which decides between two that match the same call. FailNth
// counts from 1, so 0 is free to stand for every call.
void Apply(FaultySystemCalls& faults, const std::vector<Fault>& list)
{
    for (const Fault& f : list) {
        if (f.nth == 0)
            faults.FailAlways(f.call, f.error);
        else
            faults.FailNth(f.call, f.nth, f.error);
    }
}

// A source with a known time to the nanosecond and known mode, and the
// folder the copy goes to.
class CopyFixture {
public:
    CopyFixture(const std::string& contents = LargeContents(), const std::string& name = "t.dll")
        : m_strContents(contents), m_strName(name)
    {
        m_tree.File("src/" + name, contents, kSourceSec, kSourceNsec);
        // chmod is not cut down by the umask as a mode given at creation is, and it leaves the
        // modification time just set as it was.
        EXPECT_EQ(chmod(Source().c_str(), kSourceMode), 0);
        m_tree.Dir("dst");
    }
    std::string Source() const { return m_tree / ("src/" + m_strName); }
    std::string Target() const { return m_tree / ("dst/" + m_strName); }
    std::string Dst() const { return m_tree / "dst"; }
    const TempTree& Tree() const { return m_tree; }
    void OldTarget() const { m_tree.File("dst/" + m_strName, kOld, kOldSec, 0); }

    void ExpectCopied() const
    {
        const struct stat st = LinkStat(Target());
        // A link at the target fails here even if the file behind it has the right contents.
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask drops the file type but keeps the set-id and sticky bits, so an extra one of
        // those fails too.
        EXPECT_EQ(st.st_mode & 07777, kSourceMode);
        EXPECT_EQ(st.st_mtim.tv_sec, kSourceSec);
        EXPECT_EQ(st.st_mtim.tv_nsec, kSourceNsec);
        EXPECT_EQ(m_tree.Read("dst/" + m_strName), m_strContents);
    }

private:
    TempTree m_tree;
    std::string m_strContents;
    std::string m_strName;
};

enum class Before { Nothing, File, LinkToFile, Fifo };

struct CopyKind {
    const char* name;
    Before target;
    bool namedTemporary; // the file system refuses O_TMPFILE
    // An empty list also tells the test that no injected failure may be seen.
    std::vector<Fault> faults;
    // 0 sets no limit.
    std::size_t shortWrites;
};

// Each row takes away one way of copying or changes what stands at the target, and the result must
// be the same. In the short_writes row copy_file_range is refused, so the contents go through
// write at no more than 1000 bytes a call: at least 615 calls for 614400 bytes.
const CopyKind kCopyKinds[] = {
    {"new_target", Before::Nothing, false, {}, 0},
    {"over_a_file", Before::File, false, {}, 0},
    {"new_target_named_temporary", Before::Nothing, true, {}, 0},
    {"over_a_file_named_temporary", Before::File, true, {}, 0},
    {"read_write_when_copy_range_is_refused", Before::File, false, {{Call::CopyFileRange, 0, EXDEV}}, 0},
    {"short_writes", Before::File, false, {{Call::CopyFileRange, 0, ENOSYS}}, 1000},
    {"rename_when_exchange_is_refused", Before::File, false, {{Call::Renameat2, 0, EINVAL}}, 0},
    {"without_proc_for_the_link", Before::Nothing, false, {{Call::Linkat, 1, ENOENT}}, 0},
    // A link or a FIFO at the target name is replaced, not written through.
    {"over_a_link_to_a_file", Before::LinkToFile, false, {}, 0},
    {"over_a_link_to_a_file_named_temporary", Before::LinkToFile, true, {}, 0},
    {"over_a_fifo", Before::Fifo, false, {}, 0},
};

class CopyKindTest : public ::testing::TestWithParam<CopyKind> {};

TEST_P(CopyKindTest, TargetGetsContentsModeAndTimeToTheNanosecond)
{
    const CopyKind& k = GetParam();
    CopyFixture f;
    if (k.target == Before::File)
        f.OldTarget();
    // The link leads to a file outside dst, so a copy written through it would change that file
    // and leave the link in place.
    if (k.target == Before::LinkToFile) {
        f.Tree().File("elsewhere/dest", kOld, kOldSec);
        ASSERT_EQ(symlink((f.Tree() / "elsewhere/dest").c_str(), f.Target().c_str()), 0);
    }
    if (k.target == Before::Fifo) {
        ASSERT_EQ(mkfifo(f.Target().c_str(), 0644), 0);
    }

    // Declared after the fixture and so destroyed before it: the tree is removed with the normal
    // system calls back in place.
    FaultySystemCalls faults;
    if (k.namedTemporary)
        faults.WithoutTmpfile();
    faults.ShortWrites(k.shortWrites);
    Apply(faults, k.faults);

    const platform::Status status = platform::CopyFileOver(f.Source(), f.Target());
    ASSERT_TRUE(status) << status.Describe();
    // Works both ways: a row with faults must really have met one, or it passed without trying the
    // fallback, and a row without must have met none. Refusing O_TMPFILE is not counted, so the
    // named temporary rows expect none.
    EXPECT_EQ(faults.Injected() > 0, !k.faults.empty());
    f.ExpectCopied();
    // The target is the only entry, so the temporary is gone under whatever name it had.
    EXPECT_EQ(EntriesOf(f.Dst()), std::vector<std::string>{"t.dll"});
    if (k.target == Before::LinkToFile) {
        EXPECT_EQ(f.Tree().Read("elsewhere/dest"), kOld);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyKindTest, ::testing::ValuesIn(kCopyKinds), testing_support::ByName());

TEST(CopyFileOverTest, AFifoSourceFailsAtOnceWithoutBeingRead)
{
    TempTree tree;
    tree.Dir("src");
    tree.Dir("dst");
    ASSERT_EQ(mkfifo((tree / "src/pipe").c_str(), 0644), 0);
    // Nobody writes into the FIFO: a copy that read it would wait for ever.
    const platform::Status status = platform::CopyFileOver(tree / "src/pipe", tree / "dst/pipe");
    // The kind of the source has to be found out without a read that waits. The empty folder below
    // shows that neither a target nor a temporary was left.
    EXPECT_EQ(status.Code(), EINVAL);
    EXPECT_TRUE(EntriesOf(tree / "dst").empty());
}

TEST(CopyFileOverTest, ALinkToAFileIsCopiedAsItsContents)
{
    CopyFixture f("linked contents", "real");
    // The link's text is relative, so it is resolved from src, where the real file lies.
    ASSERT_EQ(symlink("real", (f.Tree() / "src/link").c_str()), 0);
    ASSERT_TRUE(platform::CopyFileOver(f.Tree() / "src/link", f.Tree() / "dst/link"));
    const struct stat st = LinkStat(f.Tree() / "dst/link");
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(f.Tree().Read("dst/link"), "linked contents");
    // The time is that of the file behind the link; the link itself was made later and has its
    // own.
    EXPECT_EQ(st.st_mtim.tv_nsec, kSourceNsec);
}

struct RefusedCopy {
    const char* name;
    std::string source; // below the tree
    std::string target;
    int expected;
};

class RefusedCopyTest : public ::testing::TestWithParam<RefusedCopy> {};

// Every row runs on the same tree. The names in dst are noted before the copy and compared after
// it, so a leftover temporary fails the test as much as a changed target.
TEST_P(RefusedCopyTest, FailsAndChangesNothing)
{
    const RefusedCopy& c = GetParam();
    TempTree tree;
    tree.File("src/file", "new");
    tree.Dir("src/folder");
    ASSERT_EQ(symlink("nowhere", (tree / "src/dangling").c_str()), 0);
    tree.File("dst/folder/inside", "kept");
    ASSERT_EQ(symlink("folder", (tree / "dst/to-folder").c_str()), 0);
    const std::vector<std::string> before = EntriesOf(tree / "dst");

    EXPECT_EQ(platform::CopyFileOver(tree / c.source, tree / c.target).Code(), c.expected);
    EXPECT_EQ(EntriesOf(tree / "dst"), before);
    EXPECT_EQ(EntriesOf(tree / "dst/folder"), std::vector<std::string>{"inside"});
    // The link must still be a link: being refused is not enough if it was replaced on the way.
    EXPECT_TRUE(S_ISLNK(LinkStat(tree / "dst/to-folder").st_mode));
    // The copy must not make the missing parent folder of its target.
    EXPECT_FALSE(tree.Exists("dst/missing"));
}

// A link to a folder is refused like the folder itself, while a link to a file, in the copy kinds
// above, is replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCopyTest,
    ::testing::Values(RefusedCopy{"onto_a_folder", "src/file", "dst/folder", EISDIR},
                      RefusedCopy{"onto_a_link_to_a_folder", "src/file", "dst/to-folder", EISDIR},
                      RefusedCopy{"from_a_folder", "src/folder", "dst/new", EISDIR},
                      RefusedCopy{"from_a_dangling_link", "src/dangling", "dst/new", ENOENT},
                      RefusedCopy{"missing_source", "src/none", "dst/new", ENOENT},
                      RefusedCopy{"into_a_missing_folder", "src/file", "dst/missing/file", ENOENT}),
    testing_support::ByName());

class LongNameTest : public ::testing::TestWithParam<bool> {};

TEST_P(LongNameTest, ANameOfTheLongestLengthCopies)
{
    // At this length nothing can be added to the name, so a temporary named after the target has
    // to shorten it.
    const std::string name(platform::linux_os::kMaxNameLength, 'n');
    CopyFixture f("x", name);
    f.Tree().File("dst/" + name, kOld, kOldSec);
    // Differs from the source's 0751, so the mode check cannot pass on the old file's mode.
    chmod(f.Target().c_str(), 0644);
    FaultySystemCalls faults;
    if (GetParam())
        faults.WithoutTmpfile();
    const platform::Status status = platform::CopyFileOver(f.Source(), f.Target());
    ASSERT_TRUE(status) << status.Describe();
    f.ExpectCopied();
    EXPECT_EQ(EntriesOf(f.Dst()), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, LongNameTest, ::testing::Bool(),
                         [](const auto& c) { return c.param ? "named" : "tmpfile"; });

TEST(TemporaryNameTest, KeepsShortNamesWholeShortensLongOnesAndSaysItsInodes)
{
    using platform::linux_os::ParseTemporaryName;
    using platform::linux_os::TemporaryNameFor;
    const std::string shortName = TemporaryNameFor("a.dll", 0x1f2e, 0x3d);
    // In order: a dot, the 5 letters of a.dll, a dot, 6 varying characters, a dot, the new inode
    // 1f2e, a dot, the old inode 3d, a dash and 16 characters of check value, 38 in all.
    EXPECT_EQ(shortName.size(), 1 + 5 + 1 + 6 + 1 + 4 + 1 + 2 + 1 + 16u);
    EXPECT_EQ(shortName.substr(0, 7), ".a.dll.");
    EXPECT_EQ(shortName.substr(13, 9), ".1f2e.3d-");
    // The same arguments must give another name each time, so two copies to one target do not meet
    // on one temporary.
    EXPECT_NE(TemporaryNameFor("a.dll", 0x1f2e, 0x3d), shortName);
    const auto said = ParseTemporaryName(shortName);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->targetName, "a.dll");
    EXPECT_EQ(said->newInode, 0x1f2eu);
    EXPECT_EQ(said->oldInode, 0x3du);

    const std::string longName = TemporaryNameFor(std::string(255, 'n'), ~ino_t{0}, ~ino_t{0});
    // With 64-bit inodes the full form would need 314 characters, so 59 of the target's name have
    // to go; the inodes must survive whole.
    EXPECT_EQ(longName.size(), 255u);
    EXPECT_EQ(longName.front(), '.');
    ASSERT_TRUE(ParseTemporaryName(longName));
    EXPECT_EQ(ParseTemporaryName(longName)->newInode, ~ino_t{0});

    // The first name of a file created under a name, which cannot say its
    // inode yet, says none.
    const auto first = ParseTemporaryName(TemporaryNameFor("a.dll", 0, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->newInode, 0u);

    // Names a person may give a file, close to ours: without the check value
    // (the form of older versions), or with one that is not the name's.
    std::string renamed = shortName;
    // Only the target's name changes; the check value stays and no longer fits it.
    renamed[1] = 'b';
    // The last entry is cut just before the dash at index 21, so it is a correct name without its
    // check value.
    for (const std::string& other : std::vector<std::string>{".a.dll.Ab3dE9", "a.dll.Ab3dE9.1f.0", ".a.dll.Ab3d.1f.0", ".a.dll.Ab3dE9.1F.0",
                                    ".a.dll.Ab3dE9.01f.0", ".a.dll.Ab3dE9.1f.", ".a.dll.Ab3d-9.1f.0", "..Ab3dE9.1f.0",
                                    ".a.dll.Ab3dE9.1f.0", ".a.dll.Ab3dE9.0.0", renamed, shortName.substr(0, 21)})
        EXPECT_FALSE(ParseTemporaryName(other)) << other;
}

TEST(CopyFileOverTest, PaintsPendingTextBeforeCopying)
{
    CopyFixture f;
    bool copied = false;
    // The copy runs inside the dialog so that its paint calls are recorded. The result comes out
    // through a captured variable, which stays false if the body is never run.
    const auto rec = testing_support::RunInsideDialog(
        [&](CMeronvalSyncDlg&) { copied = static_cast<bool>(platform::CopyFileOver(f.Source(), f.Target())); });
    EXPECT_TRUE(copied);
    EXPECT_EQ(rec.Only("flush").size(), 1u);
}

TEST(MakeDirectoryTest, CreatesOneFolderNotItsParents)
{
    TempTree tree;
    // Fixed so that the expected 0755 does not depend on the caller's umask: 0777 under 022 leaves
    // 0755. The old mask is put back before the checks, as it belongs to the whole process.
    const mode_t mask = umask(022);
    EXPECT_TRUE(platform::MakeDirectory(tree / "one"));
    umask(mask);
    EXPECT_EQ(LinkStat(tree / "one").st_mode & 07777, 0755u);
    // A folder already there is the folder asked for (another launcher made
    // it); a file in its place is not.
    EXPECT_TRUE(platform::MakeDirectory(tree / "one"));
    tree.File("file", "x");
    EXPECT_EQ(platform::MakeDirectory(tree / "file").Code(), EEXIST);
    // The parent a is missing, so the call fails, and the next line makes sure it was not made on
    // the way.
    EXPECT_EQ(platform::MakeDirectory(tree / "a/b").Code(), ENOENT);
    EXPECT_FALSE(tree.Exists("a"));
}

} // namespace
