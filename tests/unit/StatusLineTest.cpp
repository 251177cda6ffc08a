/*
 * Checks the rule that the first error stays on the status line: after it, later texts are no
 * longer shown, though a plain status still pauses. Each test runs a few calls inside a dialog on
 * a recording backend and then compares the texts shown and the pauses made. The order of painting
 * and pausing, and the fresh start of each dialog, have tests of their own.
 */
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "RecordingBackend.h"

namespace {

using testing_support::RunInsideDialog;
using testing_support::ShownTexts;
using testing_support::PrintTo;

// One step of a sequence: S = ShowStatus(text, ms), E = ShowError(text),
// P = ShowProgress(text).
struct Step {
    char op;
    std::string text;
    // Used by ShowStatus alone; the default lets the rows for errors and progress leave it out.
    std::uint32_t ms = 0;
};

struct LatchCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> shown;
    std::vector<std::string> pauses;
};

// Texts and pauses are listed apart because the error holds back one but not always the other. For
// an error "e" followed by a status "s" of 1000 ms, only "e" is shown, yet the pauses are 5000 and
// then 1000. A second error adds neither. A status pausing for 5000 ms, as long as an error does,
// still hides nothing after it.
const LatchCase kLatchCases[] = {
    {"status_shows_and_pauses", {{'S', "a", 1000}}, {"a"}, {"pause:1000"}},
    {"progress_never_pauses", {{'P', "p1"}, {'P', "p2"}}, {"p1", "p2"}, {}},
    {"first_error_pauses_five_seconds", {{'E', "e1"}}, {"e1"}, {"pause:5000"}},
    {"second_error_silent_and_instant", {{'E', "e1"}, {'E', "e2"}}, {"e1"}, {"pause:5000"}},
    {"progress_after_error_hidden", {{'P', "p"}, {'E', "e"}, {'P', "q"}}, {"p", "e"}, {"pause:5000"}},
    {"status_after_error_hidden_but_pauses", {{'E', "e"}, {'S', "s", 1000}}, {"e"}, {"pause:5000", "pause:1000"}},
    {"status_does_not_set_latch", {{'S', "s", 5000}, {'P', "p"}}, {"s", "p"}, {"pause:5000"}},
};

class StatusLineTest : public ::testing::TestWithParam<LatchCase> {};

TEST_P(StatusLineTest, FirstErrorSticks)
{
    const LatchCase& c = GetParam();
    const auto rec = RunInsideDialog([&](CMeronvalSyncDlg& dlg) {
        for (const Step& s : c.steps) {
            if (s.op == 'S')
                dlg.ShowStatus(s.text, s.ms);
            else if (s.op == 'E')
                dlg.ShowError(s.text);
            else
                dlg.ShowProgress(s.text);
        }
    });
    EXPECT_EQ(ShownTexts(rec), c.shown);
    EXPECT_EQ(rec.Only("pause:"), c.pauses);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusLineTest, ::testing::ValuesIn(kLatchCases), testing_support::ByName());

TEST(StatusLineTest, EachTextIsPaintedBeforeItsPause)
{
    const auto rec = RunInsideDialog([](CMeronvalSyncDlg& dlg) {
        dlg.ShowStatus("s", 1000);
        dlg.ShowError("e");
    });
    // The update has to come between the text and the pause; otherwise the wait would pass with
    // the old text still on screen.
    const std::vector<std::string> expected = {"text:s", "update", "pause:1000", "text:e", "update", "pause:5000"};
    EXPECT_EQ(rec.events, expected);
}

TEST(StatusLineTest, EachNewDialogStartsWithTheLatchClear)
{
    // Only the error matters here, so the recording is dropped. If its effect outlived the dialog,
    // the progress text of the second one would be hidden.
    RunInsideDialog([](CMeronvalSyncDlg& dlg) { dlg.ShowError("e"); });
    const auto rec = RunInsideDialog([](CMeronvalSyncDlg& dlg) { dlg.ShowProgress("p"); });
    EXPECT_EQ(ShownTexts(rec), std::vector<std::string>{"p"});
}

} // namespace
