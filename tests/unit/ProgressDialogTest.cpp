/*
 * Checks what the dialog puts on screen around a run: where the icon goes, the caption with its
 * year, the first status text, and the command line it carries along. Tests that open the dialog
 * install a recording backend first, call DoModal, and then read the recording. The caption tests
 * also replace the program's clock, which is shared state and is reset after each of them.
 */
#include <gtest/gtest.h>

#include "CaptionCases.h"
#include "CaseNames.h"
#include "RecordingBackend.h"
#include "StatusTexts.h"
#include "platform/Clock.h"

namespace {

using testing_support::CaptionCase;
using testing_support::PrintTo;
using testing_support::Recording;
using testing_support::ScopedRecordingBackend;

struct IconCase {
    platform::Size client, icon, at;
};

class IconPositionTest : public ::testing::TestWithParam<IconCase> {};

// The rows agree with (client - icon + 1) / 2 on each axis. A client of 0 and an icon of 32 give
// -31 / 2, which is -15 when cut toward zero; rounding down would give -16.
TEST_P(IconPositionTest, CentresTruncatingTowardZero)
{
    const platform::Size at = CMeronvalSyncDlg::IconPosition(GetParam().client, GetParam().icon);
    EXPECT_EQ(at.cx, GetParam().at.cx);
    EXPECT_EQ(at.cy, GetParam().at.cy);
}

INSTANTIATE_TEST_SUITE_P(Cases, IconPositionTest,
                         ::testing::Values(IconCase{{0, 0}, {32, 32}, {-15, -15}},
                                           IconCase{{160, 120}, {32, 32}, {64, 44}},
                                           IconCase{{33, 2}, {32, 32}, {1, -14}}));

class CaptionTest : public ::testing::TestWithParam<CaptionCase> {
protected:
    // An empty function takes the fixed time away again. This also runs after a failed check, so
    // the time does not leak into later tests.
    void TearDown() override { platform::SetClockForTesting({}); }
};

TEST_P(CaptionTest, EndsTheYearRangeWithTheLocalYear)
{
    const auto now = GetParam().now;
    platform::SetClockForTesting([now] { return now; });
    auto rec = std::make_shared<Recording>();
    ScopedRecordingBackend guard(rec);
    CMeronvalSyncDlg dlg("", "", "", "", "");
    dlg.DoModal();
    EXPECT_EQ(rec->caption, GetParam().caption);
    EXPECT_EQ(dlg.Caption(), rec->caption);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptionTest, ::testing::ValuesIn(testing_support::kCaptionCases),
                         testing_support::ByName());

TEST(ProgressDialogTest, KeepsTheRemainingCommandLineUnchanged)
{
    // Blanks at both ends and between the words must come through as they are, and an empty text
    // must stay empty.
    for (const std::string& cmd : {std::string(), std::string("  -u x  ")}) {
        CMeronvalSyncDlg dlg("a", "b", "c", "d", cmd);
        EXPECT_EQ(dlg.CmdLine(), cmd);
    }
}

TEST(ProgressDialogTest, StatusLineStartsWithTheTemplateText)
{
    auto rec = std::make_shared<Recording>();
    ScopedRecordingBackend guard(rec);
    CMeronvalSyncDlg dlg("", "", "", "", "");
    std::string before;
    // The text is taken at the first paint because the run goes on to write other texts to the
    // same control. The lambda holds the recording by reference; a copy of the shared pointer
    // would make the recording own itself.
    rec->firstPaint = [&] { before = rec->texts[1001]; };
    dlg.DoModal();
    EXPECT_EQ(before, testing_support::kWait);
}

} // namespace
