// A fault at each step of one file's copy, injected through the file
// layer's system-call table while the whole tree is mirrored: the old target
// stays whole, nothing temporary is left, the failure is reported with the
// mirroring's text (first error only), and the rest of the tree is mirrored.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "CaseNames.h"
#include "FaultTree.h"
#include "RecordingBackend.h"
#include "SeamHooks.h"
#include "StatusTexts.h"

namespace {

using testing_support::Recording;
using testing_support::RunInsideDialog;
using testing_support::ShownTexts;
using testing_support::TempTree;
using testing_support::Progress;
using testing_support::SyncFailed;
using testing_support::kProgressPrefix;
using testing_support::PrintTo;
using namespace fault_testing;

const std::string kVictimNew = LargeContents("new", 1536 * 1024);
const std::string kVictimOld = "old victim";
const std::string kCopyError = SyncFailed("victim.dll");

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

enum class Outcome { Fails, Copies };

struct CopyFault {
    const char* name;
    Call call;
    int nth;            // within the victim's copy; 0: every such call of it
    int error;          // 0: the call runs, only shortened
    std::size_t limit;  // bytes per read/write/copy call when not 0; SIZE_MAX: 0 bytes
    bool namedTemporary; // the file system refuses O_TMPFILE
    bool readWrite;      // the file system refuses copy_file_range
    bool victimInTarget;
    Outcome outcome;
};

constexpr std::size_t kNothing = SIZE_MAX;

const CopyFault kCopyFaults[] = {
    {"open_source_eacces", Call::Open, 1, EACCES, 0, false, false, true, Outcome::Fails},
    {"open_source_eio", Call::Open, 1, EIO, 0, false, false, true, Outcome::Fails},
    {"stat_source_eio", Call::Fstat, 1, EIO, 0, false, false, true, Outcome::Fails},
    {"open_target_folder_emfile", Call::Open, 2, EMFILE, 0, false, false, true, Outcome::Fails},
    {"create_tmpfile_enospc", Call::Openat, 1, ENOSPC, 0, false, false, true, Outcome::Fails},
    // The first openat of a named-temporary row is the refused O_TMPFILE.
    {"create_named_temporary_enospc", Call::Openat, 2, ENOSPC, 0, true, false, true, Outcome::Fails},
    {"create_named_temporary_eacces", Call::Openat, 2, EACCES, 0, true, false, true, Outcome::Fails},
    {"copy_range_eio", Call::CopyFileRange, 1, EIO, 0, false, false, true, Outcome::Fails},
    {"copy_range_enospc_after_data", Call::CopyFileRange, 2, ENOSPC, 64 * 1024, false, false, true,
     Outcome::Fails},
    {"copy_range_enospc_named_temporary", Call::CopyFileRange, 3, ENOSPC, 64 * 1024, true, false, true,
     Outcome::Fails},
    {"read_eio_first", Call::Read, 1, EIO, 0, false, true, true, Outcome::Fails},
    {"read_eio_midway", Call::Read, 3, EIO, 0, false, true, true, Outcome::Fails},
    {"write_enospc_midway", Call::Write, 3, ENOSPC, 0, false, true, true, Outcome::Fails},
    {"write_enospc_midway_named_temporary", Call::Write, 3, ENOSPC, 0, true, true, true, Outcome::Fails},
    {"write_eio_first", Call::Write, 1, EIO, 0, false, true, true, Outcome::Fails},
    {"write_writes_nothing", Call::Write, 2, 0, kNothing, false, true, true, Outcome::Fails},
    {"mode_eperm", Call::Fchmod, 1, EPERM, 0, false, false, true, Outcome::Fails},
    {"mode_eperm_named_temporary", Call::Fchmod, 1, EPERM, 0, true, false, true, Outcome::Fails},
    {"time_eperm", Call::Futimens, 1, EPERM, 0, false, false, true, Outcome::Fails},
    {"time_eio_named_temporary", Call::Futimens, 1, EIO, 0, true, false, true, Outcome::Fails},
    {"close_temporary_eio", Call::Close, 1, EIO, 0, false, false, true, Outcome::Fails},
    {"close_named_temporary_eio", Call::Close, 1, EIO, 0, true, false, true, Outcome::Fails},
    {"link_temporary_name_enospc", Call::Linkat, 1, ENOSPC, 0, false, false, true, Outcome::Fails},
    {"link_at_new_target_eio", Call::Linkat, 1, EIO, 0, false, false, false, Outcome::Fails},
    {"exchange_eio", Call::Renameat2, 1, EIO, 0, false, false, true, Outcome::Fails},
    {"exchange_eio_named_temporary", Call::Renameat2, 1, EIO, 0, true, false, true, Outcome::Fails},
    {"rename_eio_new_target_named_temporary", Call::Renameat, 1, EIO, 0, true, false, false, Outcome::Fails},
    {"remove_old_version_eio", Call::Unlinkat, 1, EIO, 0, false, false, true, Outcome::Fails},
    // Not failures: the layer goes round again and the copy is whole.
    {"short_writes", Call::Write, 0, 0, 4093, false, true, true, Outcome::Copies},
    {"short_copy_ranges", Call::CopyFileRange, 0, 0, 65531, false, false, true, Outcome::Copies},
    {"copy_range_reports_nothing", Call::CopyFileRange, 1, 0, kNothing, false, false, true, Outcome::Copies},
    {"read_interrupted", Call::Read, 2, EINTR, 0, false, true, true, Outcome::Copies},
    {"write_interrupted", Call::Write, 1, EINTR, 0, true, true, true, Outcome::Copies},
    {"copy_range_interrupted", Call::CopyFileRange, 1, EINTR, 0, false, false, true, Outcome::Copies},
};

class CopyFaultTest : public ::testing::TestWithParam<CopyFault> {
protected:
    void SetUp() override
    {
        m_tree.File("src/victim.dll", kVictimNew, kNewSec);
        for (const OtherFile& f : kOthers) {
            m_tree.File(std::string("src/") + f.path, NewOf(f.path), kNewSec);
            if (f.oldInTarget)
                m_tree.File(std::string("dst/") + f.path, "old", kOldSec);
        }
        if (GetParam().victimInTarget)
            m_tree.File("dst/victim.dll", kVictimOld, kOldSec);
        m_tree.Dir("dst");
        m_before = PathsBelow(m_tree.Root() / "dst");
    }

    // The hook for the row: the file system's refusals on every copy, and
    // the fault on the victim's copy. A byte limit other than kNothing holds
    // for every such call of the victim; kNothing only for the nth.
    static int Inject(const CopyFault& c, CallSite& site, int& hits)
    {
        if (c.namedTemporary && site.call == Call::Openat && (site.flags & O_TMPFILE) == O_TMPFILE)
            return EOPNOTSUPP;
        if (c.readWrite && site.call == Call::CopyFileRange)
            return EXDEV;
        if (site.copying != "victim.dll" || site.call != c.call)
            return 0;
        if (c.limit != 0 && c.limit != kNothing && site.count)
            *site.count = std::min(*site.count, c.limit);
        if (c.nth != 0 && site.nthInCopy != c.nth)
            return 0;
        if (c.limit == kNothing && site.count)
            *site.count = 0;
        ++hits;
        return c.error;
    }

    TempTree m_tree;
    std::set<std::string> m_before;
};

TEST_P(CopyFaultTest, OldTargetStaysWholeAndTheWalkGoesOn)
{
    const CopyFault& c = GetParam();
    int hits = 0;
    const Recording rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        SeamHooks hooks([&](CallSite& site) { return Inject(c, site, hits); });
        dlg.MirrorTree(m_tree / "src", m_tree / "dst");
    });
    EXPECT_GE(hits, 1) << "the fault was never reached";

    // The victim: old and whole, or new and whole with the source's time.
    if (c.outcome == Outcome::Fails) {
        if (c.victimInTarget) {
            EXPECT_TRUE(m_tree.Read("dst/victim.dll") == kVictimOld) << "the old target is not whole";
            EXPECT_EQ(m_tree.MTime("dst/victim.dll").tv_sec, kOldSec);
        } else {
            EXPECT_FALSE(m_tree.Exists("dst/victim.dll"));
        }
    } else {
        EXPECT_TRUE(m_tree.Read("dst/victim.dll") == kVictimNew) << "the copy is not whole";
        EXPECT_EQ(m_tree.MTime("dst/victim.dll").tv_sec, kNewSec);
    }
    // Everything else mirrored, before the victim in the listing or after it.
    for (const OtherFile& f : kOthers) {
        const std::string target = std::string("dst/") + f.path;
        EXPECT_EQ(m_tree.Read(target), NewOf(f.path)) << f.path;
    }
    // No temporary file anywhere.
    std::set<std::string> expected;
    for (const std::string& p : PathsBelow(m_tree.Root() / "src"))
        expected.insert(p);
    EXPECT_EQ(Extra(PathsBelow(m_tree.Root() / "dst"), m_before, expected), std::vector<std::string>{});

    // The status line: the victim's failure is the one error shown, with its
    // pause, and nothing is shown after it.
    const std::vector<std::string> shown = ShownTexts(rec);
    if (c.outcome == Outcome::Fails) {
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown.back(), kCopyError);
        EXPECT_EQ(shown[shown.size() - 2], Progress("victim.dll"));
        EXPECT_EQ(std::count(shown.begin(), shown.end(), kCopyError), 1);
        EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});
    } else {
        EXPECT_EQ(shown.size(), std::size(kOthers) + 1);
        for (const std::string& text : shown)
            EXPECT_EQ(text.rfind(kProgressPrefix, 0), 0u) << text;
        EXPECT_TRUE(rec.Only("pause:").empty());
    }
    EXPECT_TRUE(rec.Only("msgbox:").empty());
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
        const auto before = PathsBelow(tree.Root() / "dst");
        const Recording rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
            SeamHooks hooks([&](CallSite& site) {
                if (site.call == Call::Openat && (site.flags & O_TMPFILE) == O_TMPFILE && named)
                    return EOPNOTSUPP;
                return site.call == Call::Write || site.call == Call::CopyFileRange ? ENOSPC : 0;
            });
            dlg.MirrorTree(tree / "src", tree / "dst");
        });
        const auto shown = ShownTexts(rec);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].rfind(kProgressPrefix, 0), 0u);
        EXPECT_EQ(shown[1], SyncFailed(shown[0].substr(kProgressPrefix.size())));
        EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});
        EXPECT_EQ(PathsBelow(tree.Root() / "dst"), before);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(tree.Read("dst/d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".dll"), "old");
    }
}

} // namespace
