// Faults of the walk itself: a listing that cannot be opened or breaks off
// in the middle of its reading, a folder that cannot be created, the type of
// an entry that cannot be read. Each is reported the way the mirroring
// reports it (a status text with its latch, or the file-error message box
// that ends only that level), and the rest of the tree is mirrored.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstring>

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
using testing_support::PrintTo;
using testing_support::CreateFailed;
using testing_support::SyncFailed;
using testing_support::kNoSource;
using namespace fault_testing;

constexpr int kBrokenFiles = 12;

enum class Where { Broken, Top };

struct ListingFault {
    const char* name;
    Call call;
    Where where;
    int nth;   // the how-manyth readdir of that listing; otherwise the first matching call
    int error;
    // What the status line shows: nothing, or this one error (then the latch
    // is set and nothing follows it).
    std::string shownError;
    bool messageBox;
    // Files of broken/ that end up in the target: all, none, or those
    // listed before the failure.
    enum { All, None, ReadBeforeFailure } brokenCopied;
};

const ListingFault kListingFaults[] = {
    {"readdir_breaks_off_in_a_subfolder", Call::Readdir, Where::Broken, 5, EIO, "", true,
     ListingFault::ReadBeforeFailure},
    {"readdir_fails_where_the_end_is_read", Call::Readdir, Where::Broken, kBrokenFiles + 3, EIO, "", true,
     ListingFault::ReadBeforeFailure},
    {"readdir_breaks_off_at_the_top", Call::Readdir, Where::Top, 3, EIO, "", true,
     ListingFault::ReadBeforeFailure},
    {"readdir_fails_at_once", Call::Readdir, Where::Broken, 1, EIO,
     kNoSource, false, ListingFault::None},
    {"opendir_refused", Call::Opendir, Where::Broken, 1, EACCES, kNoSource,
     false, ListingFault::None},
    {"opendir_too_many_files", Call::Opendir, Where::Broken, 1, EMFILE,
     kNoSource, false, ListingFault::None},
    {"mkdir_refused", Call::Mkdir, Where::Broken, 1, EACCES, CreateFailed("broken"), false,
     ListingFault::None},
    {"mkdir_no_space", Call::Mkdir, Where::Broken, 1, ENOSPC, CreateFailed("broken"),
     false, ListingFault::None},
    // The folder's type cannot be read: it counts as a file, whose copy fails.
    {"entry_type_unreadable", Call::Fstatat, Where::Broken, 1, EIO, SyncFailed("broken"), false,
     ListingFault::None},
};

class ListingFaultTest : public ::testing::TestWithParam<ListingFault> {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kBrokenFiles; ++i)
            m_tree.File("src/broken/f" + std::to_string(i) + ".dll", "new broken " + std::to_string(i), kNewSec);
        m_tree.File("src/top1.dll", "new top1", kNewSec);
        m_tree.File("src/top2.dll", "new top2", kNewSec);
        m_tree.File("src/after/x.dll", "new x", kNewSec);
        m_tree.Dir("dst");
    }

    bool Matches(const ListingFault& c, const CallSite& site, int& seen) const
    {
        if (site.call != c.call || !site.copying.empty())
            return false;
        const std::string folder = c.where == Where::Top ? m_tree / "src" : m_tree / "src/broken";
        switch (c.call) {
        case Call::Readdir:
        case Call::Opendir:
            if (site.path != folder)
                return false;
            break;
        case Call::Mkdir:
            if (site.path != m_tree / "dst/broken")
                return false;
            break;
        case Call::Fstatat:
            // The listing's own look at the entry, not a probe of the target.
            if (site.path != "broken" || site.fd == AT_FDCWD)
                return false;
            break;
        default:
            return false;
        }
        return ++seen == c.nth;
    }

    TempTree m_tree;
};

TEST_P(ListingFaultTest, ReportedAsTheMirroringSaysAndTheRestIsMirrored)
{
    const ListingFault& c = GetParam();
    std::vector<std::string> readBeforeFailure;
    int injected = 0;
    const Recording rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        int seen = 0;
        SeamHooks hooks([&](CallSite& site) { return Matches(c, site, seen) ? c.error : 0; });
        dlg.MirrorTree(m_tree / "src", m_tree / "dst");
        injected = hooks.Failed();
        const auto& read = hooks.NamesRead();
        const auto it = read.find(c.where == Where::Top ? m_tree / "src" : m_tree / "src/broken");
        if (it != read.end())
            readBeforeFailure = it->second;
    });
    ASSERT_EQ(injected, 1);

    const std::vector<std::string> shown = ShownTexts(rec);
    const auto errors = std::count_if(shown.begin(), shown.end(), [](const std::string& t) { return t.rfind("ERROR", 0) == 0; });
    if (c.shownError.empty()) {
        EXPECT_EQ(errors, 0);
        EXPECT_TRUE(rec.Only("pause:").empty());
    } else {
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), c.shownError);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});
    }

    const std::string listed = c.where == Where::Top ? m_tree / "src" : m_tree / "src/broken";
    if (c.messageBox)
        EXPECT_EQ(rec.Only("msgbox:"),
                  std::vector<std::string>{"msgbox:" + testing_support::FolderReadFailed(listed)});
    else
        EXPECT_TRUE(rec.Only("msgbox:").empty());

    // broken/: all, none, or exactly what was listed before the failure.
    for (int i = 0; i < kBrokenFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dll";
        bool expected = c.brokenCopied == ListingFault::All;
        if (c.brokenCopied == ListingFault::ReadBeforeFailure)
            expected = c.where == Where::Top
                           ? std::count(readBeforeFailure.begin(), readBeforeFailure.end(), "broken") > 0
                           : std::count(readBeforeFailure.begin(), readBeforeFailure.end(), name) > 0;
        EXPECT_EQ(m_tree.Exists("dst/broken/" + name), expected) << name;
    }
    // The rest of the tree: everything, unless the top listing itself broke
    // off, which ends the walk after what it had listed.
    for (const char* entry : {"top1.dll", "top2.dll", "after"}) {
        bool expected = true;
        if (c.where == Where::Top && c.messageBox)
            expected = std::count(readBeforeFailure.begin(), readBeforeFailure.end(), entry) > 0;
        EXPECT_EQ(m_tree.Exists(std::string("dst/") + entry), expected) << entry;
    }
    if (c.where == Where::Broken) {
        EXPECT_EQ(m_tree.Read("dst/after/x.dll"), "new x");
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, ListingFaultTest, ::testing::ValuesIn(kListingFaults), testing_support::ByName());

// The message box does not touch the latch: a copy failure after it is the
// first error and is shown, with its pause.
TEST(ListingFaultLatchTest, AnErrorAfterTheMessageBoxIsStillShown)
{
    TempTree tree;
    tree.File("src/a/one.dll", "1", kNewSec);
    tree.File("src/a/two.dll", "2", kNewSec);
    tree.File("src2/late.dll", "late", kNewSec);
    tree.Dir("dst");
    tree.Dir("dst2");
    const Recording rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        int reads = 0;
        SeamHooks hooks([&](CallSite& site) {
            if (site.call == Call::Readdir && site.path == tree / "src/a" && ++reads == 2)
                return EIO;
            if (site.call == Call::Write || site.call == Call::CopyFileRange)
                return site.copying == "late.dll" ? ENOSPC : 0;
            return 0;
        });
        dlg.MirrorTree(tree / "src", tree / "dst");
        dlg.MirrorTree(tree / "src2", tree / "dst2");
    });
    EXPECT_EQ(rec.Only("msgbox:").size(), 1u);
    const auto shown = ShownTexts(rec);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), SyncFailed("late.dll"));
    EXPECT_EQ(rec.Only("pause:"), std::vector<std::string>{"pause:5000"});
}

} // namespace
