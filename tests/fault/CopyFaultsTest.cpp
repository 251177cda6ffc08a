// A fault at each step of one file's copy, injected through the file
// layer's system-call table while the whole tree is mirrored: the old target
// stays whole, nothing temporary is left, the failure is reported with the
// mirroring's text (first error only), and the rest of the tree is mirrored.
// The copy on its own reports the error of the call that failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CaseNames.h"
#include "FaultTree.h"
#include "FaultySystemCalls.h"
#include "RecordingBackend.h"
#include "StatusTexts.h"
#include "TreeSnapshot.h"
#include "platform/FileSystem.h"

namespace {

using testing_support::PrintTo;
using testing_support::Progress;
using testing_support::Recording;
using testing_support::RunInsideDialog;
using testing_support::ShownTexts;
using testing_support::SyncFailed;
using testing_support::TempTree;
using testing_support::TreeSnapshot;
using testing_support::kProgressPrefix;
using namespace fault_testing;

const std::string kVictim = "victim.dll";
const std::string kVictimNew = LargeContents("new", 1536 * 1024);
const std::string kVictimOld = "old victim";
constexpr long kVictimNsec = 123456789;
const std::string kCopyError = SyncFailed(kVictim);

// The files besides the victim; each has an older version in the target,
// or none.
struct OtherFile {
    const char* path;
    bool oldInTarget;
};
const OtherFile kOthers[] = {
    {"a.dll", true}, {"z.dll", false}, {"sub/b.dll", true}, {"sub/deeper/c.dll", false}, {"Lib/l.dll", true},
};

std::string NewOf(const std::string& path)
{
    return "new " + path;
}

// One fault of the victim's copy: its nth call of a kind (kEvery: each one)
// fails with an error, or moves at most so many bytes.
struct Fault {
    Call call;
    int nth;
    int error;
    std::size_t maxBytes;
};

constexpr int kEvery = 0;

Fault Fail(Call call, int nth, int error)
{
    return {call, nth, error, 0};
}

Fault Limit(Call call, int nth, std::size_t maxBytes)
{
    return {call, nth, 0, maxBytes};
}

struct CopyFault {
    const char* name;
    std::vector<Fault> faults;
    int expected;        // what the copy reports; 0: it copies, and whole
    bool namedTemporary; // the file system refuses O_TMPFILE
    bool readWrite;      // the file system refuses copy_file_range
    bool victimInTarget;
};

const CopyFault kCopyFaults[] = {
    {"open_source_eacces", {Fail(Call::Open, 1, EACCES)}, EACCES, false, false, true},
    {"open_source_eio", {Fail(Call::Open, 1, EIO)}, EIO, false, false, true},
    {"stat_source_eio", {Fail(Call::Fstat, 1, EIO)}, EIO, false, false, true},
    {"open_target_folder_emfile", {Fail(Call::Open, 2, EMFILE)}, EMFILE, false, false, true},
    {"inspect_target", {Fail(Call::Fstatat, 1, EIO)}, EIO, false, false, true},
    {"create_tmpfile_enospc", {Fail(Call::Openat, 1, ENOSPC)}, ENOSPC, false, false, true},
    {"create_named_temporary_enospc", {Fail(Call::Openat, 1, ENOSPC)}, ENOSPC, true, false, true},
    {"create_named_temporary_eacces", {Fail(Call::Openat, 1, EACCES)}, EACCES, true, false, true},
    {"copy_range_eio", {Fail(Call::CopyFileRange, 1, EIO)}, EIO, false, false, true},
    {"copy_range_after_data", {Fail(Call::CopyFileRange, 2, ENOSPC)}, ENOSPC, false, false, false},
    {"copy_range_enospc_after_data",
     {Limit(Call::CopyFileRange, kEvery, 64 * 1024), Fail(Call::CopyFileRange, 2, ENOSPC)}, ENOSPC, false, false,
     true},
    {"copy_range_enospc_named_temporary",
     {Limit(Call::CopyFileRange, kEvery, 64 * 1024), Fail(Call::CopyFileRange, 3, ENOSPC)}, ENOSPC, true, false,
     true},
    {"read_eio_first", {Fail(Call::Read, 1, EIO)}, EIO, false, true, true},
    {"read_later", {Fail(Call::Read, 2, EIO)}, EIO, false, true, false},
    {"read_eio_midway", {Fail(Call::Read, 3, EIO)}, EIO, false, true, true},
    {"write_eio_first", {Fail(Call::Write, 1, EIO)}, EIO, false, true, true},
    {"write_enospc_after_data", {Fail(Call::Write, 2, ENOSPC)}, ENOSPC, false, true, true},
    {"write_enospc_named_temporary", {Fail(Call::Write, 2, ENOSPC)}, ENOSPC, true, true, false},
    {"write_enospc_midway", {Fail(Call::Write, 3, ENOSPC)}, ENOSPC, false, true, true},
    {"write_enospc_midway_named_temporary", {Fail(Call::Write, 3, ENOSPC)}, ENOSPC, true, true, true},
    // A source that ends before its length (a share cut off mid-read answers
    // with nothing): what was copied is not put in place.
    {"read_ends_before_the_length", {Limit(Call::Read, 3, 0)}, EIO, false, true, true},
    {"copy_range_ends_before_the_length", {Limit(Call::CopyFileRange, kEvery, 64 * 1024), Limit(Call::CopyFileRange, 3, 0)},
     EIO, false, false, false},
    // A write that moves nothing would go round for ever.
    {"write_writes_nothing", {Limit(Call::Write, 2, 0)}, EIO, false, true, true},
    {"mode_eperm", {Fail(Call::Fchmod, 1, EPERM)}, EPERM, false, false, true},
    {"mode_eperm_named_temporary", {Fail(Call::Fchmod, 1, EPERM)}, EPERM, true, false, true},
    {"time_eperm", {Fail(Call::Futimens, 1, EPERM)}, EPERM, false, false, true},
    {"futimens_named_temporary", {Fail(Call::Futimens, 1, EPERM)}, EPERM, true, false, true},
    {"time_eio_named_temporary", {Fail(Call::Futimens, 1, EIO)}, EIO, true, false, true},
    {"close_temporary_eio", {Fail(Call::Close, 1, EIO)}, EIO, false, false, true},
    {"close_after_linking_at_the_target_name", {Fail(Call::Close, 1, EIO)}, EIO, false, false, false},
    {"close_named_temporary", {Fail(Call::Close, 1, EIO)}, EIO, true, false, false},
    {"close_named_temporary_eio", {Fail(Call::Close, 1, EIO)}, EIO, true, false, true},
    {"link_at_a_temporary_name", {Fail(Call::Linkat, 1, EIO)}, EIO, false, false, true},
    {"link_temporary_name_enospc", {Fail(Call::Linkat, 1, ENOSPC)}, ENOSPC, false, false, true},
    {"link_at_new_target_eio", {Fail(Call::Linkat, 1, EIO)}, EIO, false, false, false},
    {"exchange_eio", {Fail(Call::Renameat2, 1, EIO)}, EIO, false, false, true},
    {"exchange_eio_named_temporary", {Fail(Call::Renameat2, 1, EIO)}, EIO, true, false, true},
    {"exchange_named_temporary", {Fail(Call::Renameat2, 1, ENOSPC)}, ENOSPC, true, false, true},
    {"rename_eio_new_target_named_temporary", {Fail(Call::Renameat, 1, EIO)}, EIO, true, false, false},
    {"rename_after_refused_exchange", {Fail(Call::Renameat2, kEvery, EINVAL), Fail(Call::Renameat, 1, EIO)}, EIO,
     false, false, true},
    // The old version, now under the temporary name, cannot be removed: it is
    // put back in place.
    {"remove_old_version_eio", {Fail(Call::Unlinkat, 1, EIO)}, EIO, false, false, true},
    // Not failures: the layer goes round again and the copy is whole.
    {"short_writes", {Limit(Call::Write, kEvery, 4093)}, 0, false, true, true},
    {"short_copy_ranges", {Limit(Call::CopyFileRange, kEvery, 65531)}, 0, false, false, true},
    {"copy_range_reports_nothing", {Limit(Call::CopyFileRange, 1, 0)}, 0, false, false, true},
    {"read_interrupted", {Fail(Call::Read, 2, EINTR)}, 0, false, true, true},
    {"write_interrupted", {Fail(Call::Write, 1, EINTR)}, 0, true, true, true},
    {"copy_range_interrupted", {Fail(Call::CopyFileRange, 1, EINTR)}, 0, false, false, true},
};

// The file system the row describes, and its faults on the victim's copy.
void Arm(FaultySystemCalls& faults, const CopyFault& c)
{
    if (c.namedTemporary)
        faults.WithoutTmpfile();
    if (c.readWrite)
        faults.WithoutCopyRange();
    for (const Fault& f : c.faults) {
        if (f.error != 0)
            faults.FailInCopy(kVictim, f.call, f.nth, f.error);
        else
            faults.LimitInCopy(kVictim, f.call, f.nth, f.maxBytes);
    }
}

class CopyFaultTest : public ::testing::TestWithParam<CopyFault> {
protected:
    void SetUp() override
    {
        m_tree.File("src/" + kVictim, kVictimNew, kNewSec, kVictimNsec);
        for (const OtherFile& f : kOthers) {
            m_tree.File(std::string("src/") + f.path, NewOf(f.path), kNewSec);
            if (f.oldInTarget)
                m_tree.File(std::string("dst/") + f.path, "old", kOldSec);
        }
        if (GetParam().victimInTarget)
            m_tree.File("dst/" + kVictim, kVictimOld, kOldSec);
        m_tree.Dir("dst");
        m_before = TreeSnapshot(m_tree.Root() / "dst");
    }

    TempTree m_tree;
    std::set<std::string> m_before;
};

TEST_P(CopyFaultTest, OldTargetStaysWholeAndTheWalkGoesOn)
{
    const CopyFault& c = GetParam();
    Recording rec;
    {
        FaultySystemCalls faults;
        Arm(faults, c);
        rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(m_tree / "src", m_tree / "dst"); });
        EXPECT_GE(faults.Injected() + faults.Shortened(), 1) << "the fault was never reached";
    }

    // The victim: old and whole, or new and whole with the source's time;
    // the source as it was.
    const std::string target = "dst/" + kVictim;
    if (c.expected != 0) {
        if (c.victimInTarget) {
            EXPECT_TRUE(m_tree.Read(target) == kVictimOld) << "the old target is not whole";
            EXPECT_EQ(m_tree.MTime(target).tv_sec, kOldSec);
        } else {
            EXPECT_FALSE(m_tree.Exists(target));
        }
    } else {
        EXPECT_TRUE(m_tree.Read(target) == kVictimNew) << "the copy is not whole";
        EXPECT_EQ(m_tree.MTime(target).tv_sec, kNewSec);
        EXPECT_EQ(m_tree.MTime(target).tv_nsec, kVictimNsec);
    }
    EXPECT_EQ(m_tree.MTime("src/" + kVictim).tv_sec, kNewSec);
    EXPECT_EQ(m_tree.MTime("src/" + kVictim).tv_nsec, kVictimNsec);
    // Everything else mirrored, before the victim in the listing or after it.
    for (const OtherFile& f : kOthers) {
        const std::string other = std::string("dst/") + f.path;
        EXPECT_EQ(m_tree.Read(other), NewOf(f.path)) << f.path;
    }
    // No temporary file anywhere.
    EXPECT_EQ(Extra(TreeSnapshot(m_tree.Root() / "dst"), m_before, TreeSnapshot(m_tree.Root() / "src")),
              std::vector<std::string>{});

    // The status line: the victim's failure is the one error shown, with its
    // pause, and nothing is shown after it.
    const std::vector<std::string> shown = ShownTexts(rec);
    if (c.expected != 0) {
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown.back(), kCopyError);
        EXPECT_EQ(shown[shown.size() - 2], Progress(kVictim));
        EXPECT_EQ(std::count(shown.begin(), shown.end(), kCopyError), 1);
        EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});
    } else {
        EXPECT_EQ(shown.size(), std::size(kOthers) + 1);
        for (const std::string& text : shown)
            EXPECT_EQ(text.rfind(kProgressPrefix, 0), 0u) << text;
        EXPECT_TRUE(rec.Only("pause:").empty());
    }
    EXPECT_TRUE(rec.Only("msgbox:").empty());

    // The walk shows no error number; the copy on its own, failed the same
    // way again, gives the one of the call that failed, not of its clean-up.
    if (c.expected != 0) {
        FaultySystemCalls faults;
        Arm(faults, c);
        const platform::Status status = platform::CopyFileOver(m_tree / ("src/" + kVictim), m_tree / target);
        EXPECT_EQ(status.Code(), c.expected) << status.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, CopyFaultTest, ::testing::ValuesIn(kCopyFaults), testing_support::ByName());

// A full disk for every copy: only the first failure is shown, with one
// pause; every target is as it was, and no temporary file is left.
TEST(CopyFaultEveryFileTest, OnlyTheFirstFailureIsShown)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        TempTree tree;
        for (int i = 0; i < 6; ++i) {
            tree.File("src/d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".dll",
                      LargeContents("new", 300 * 1024), kNewSec);
            tree.File("dst/d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".dll", "old", kOldSec);
        }
        const auto before = TreeSnapshot(tree.Root() / "dst");
        FaultySystemCalls faults;
        if (named)
            faults.WithoutTmpfile();
        faults.FailAlways(Call::Write, ENOSPC);
        faults.FailAlways(Call::CopyFileRange, ENOSPC);
        const Recording rec =
            RunInsideDialog([&](CMeronvalSyncDlg& dlg) { dlg.MirrorTree(tree / "src", tree / "dst"); });
        const auto shown = ShownTexts(rec);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].rfind(kProgressPrefix, 0), 0u);
        EXPECT_EQ(shown[1], SyncFailed(shown[0].substr(kProgressPrefix.size())));
        EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});
        EXPECT_EQ(TreeSnapshot(tree.Root() / "dst"), before);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(tree.Read("dst/d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".dll"), "old");
    }
}

} // namespace
