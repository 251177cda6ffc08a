// A run left by something no part of it expects (an exception from deep
// inside the file layer, made to happen through its system-call table):
// the window still ends, the way a run with errors ends.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "CaseNames.h"
#include "Installation.h"
#include "RecordingBackend.h"
#include "SeamHooks.h"
#include "StatusTexts.h"
#include "TempTree.h"

namespace {

using testing_support::Recording;
using testing_support::ScopedRecordingBackend;
using testing_support::ShownTexts;
using testing_support::SyncFailed;
using testing_support::TempTree;
using testing_support::Progress;
using testing_support::kWarning;
using testing_support::PrintTo;
using namespace fault_testing;

struct UnexpectedCase {
    const char* name;
    Call call;
    const char* pathEnd; // the call whose path ends so throws
    bool bThrowsMemory;  // std::bad_alloc, or else std::runtime_error
    bool bErrorFirst;    // a copy fails before it
    std::vector<std::string> shown;
};

const UnexpectedCase kUnexpectedCases[] = {
    {"listing_runs_out_of_memory", Call::Opendir, "/src/sub", true, false, {Progress("a.dll"), kWarning}},
    {"copy_throws", Call::Open, "/src/sub/b.dll", false, false, {Progress("a.dll"), Progress("b.dll"), kWarning}},
    {"after_an_error_was_shown", Call::Opendir, "/src/sub", true, true, {Progress("a.dll"), SyncFailed("a.dll"), kWarning}},
};

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class UnexpectedFailureTest : public ::testing::TestWithParam<UnexpectedCase> {};

TEST_P(UnexpectedFailureTest, EndsTheWindowAsARunWithErrors)
{
    const UnexpectedCase& c = GetParam();
    TempTree tree;
    tree.File("src/a.dll", "a");
    tree.File("src/sub/b.dll", "b");
    const auto inst = testing_support::MakeInstallation(tree);
    if (c.bErrorFirst)
        tree.Dir("inst/DLL/a.dll");

    auto rec = std::make_shared<Recording>();
    int nResult = 0;
    {
        ScopedRecordingBackend backend(rec);
        SeamHooks hooks([&](CallSite& site) {
            if (site.call == c.call && EndsWith(site.path, c.pathEnd)) {
                if (c.bThrowsMemory)
                    throw std::bad_alloc();
                throw std::runtime_error("unexpected");
            }
            return 0;
        });
        CMeronvalSyncDlg dlg(tree / "src", inst.dll, "", "", "");
        nResult = dlg.DoModal();
    }

    EXPECT_EQ(nResult, platform::Dialog::kOk);
    EXPECT_EQ(ShownTexts(*rec), c.shown);
    // The summary's pause, then the one ending.
    const auto& events = rec->events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "update");
    EXPECT_EQ(events[events.size() - 2], "pause:5000");
    EXPECT_EQ(events.back(), "end:" + std::to_string(platform::Dialog::kOk));
    EXPECT_EQ(rec->Only("end:").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnexpectedFailureTest, ::testing::ValuesIn(kUnexpectedCases),
                         testing_support::ByName());

} // namespace
