// How the status line draws a text: on one line, centred, cut off at both
// ends when too long, never wrapped or shortened, and as plain text. The
// texts go through the dialog's own ShowStatus while the window runs.
#include <fcntl.h>

#include <optional>
#include <string>

#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include "MeronvalSyncDlg.h"
#include "StatusTexts.h"
#include "WindowWatch.h"

namespace {

using window_tests::RunWatch;
using window_tests::ScopedWatch;

// Where the status line's contents have ink, as the screen shows them.
struct Ink {
    bool onScreen = false;
    int width = 0;        // contents width in pixels
    int lineHeight = 0;   // the font's line height
    int textAdvance = 0;  // the width of the control's text, character for character
    int left = -1;        // first and last column with ink
    int right = -1;
    int top = -1;         // first and last row with ink
    int bottom = -1;
    bool frameKept = false; // the control's frame looks as it did before the text
    bool blankAt(int column) const { return column < 0 || column >= width || !columns.at(std::size_t(column)); }
    std::vector<bool> columns;
};

// The status control's frame alone, its contents blacked out.
QImage Frame(QDialog& window)
{
    QLabel* status = window_tests::StatusControl(window);
    QImage frame = window_tests::OnScreen(window).copy(status->geometry());
    QPainter(&frame).fillRect(status->contentsRect(), Qt::black);
    return frame;
}

Ink Measure(QDialog& window)
{
    QLabel* status = window_tests::StatusControl(window);
    const QRect contents = status->contentsRect().translated(status->pos());
    const QImage shot = window_tests::OnScreen(window).copy(contents);
    // The top row lies above a centred line of text: it shows the background.
    const QRgb background = shot.pixel(0, 0) | 0xff000000u;
    Ink ink;
    ink.onScreen = window_tests::ShowsCurrentState(window);
    ink.width = shot.width();
    const QFontMetrics metrics(status->font());
    ink.lineHeight = metrics.height();
    ink.textAdvance = metrics.horizontalAdvance(status->text());
    ink.columns.assign(std::size_t(shot.width()), false);
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if ((shot.pixel(x, y) | 0xff000000u) == background)
                continue;
            ink.columns[std::size_t(x)] = true;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = ink.top < 0 ? y : ink.top;
            ink.bottom = y;
        }
    }
    return ink;
}

// Shows the text on the status line of a running progress window, the way
// the run does, and measures it during the pause that follows.
Ink ShowAndMeasure(const std::string& text)
{
    RunWatch watch;
    std::optional<Ink> seen;
    QImage frameBefore;
    CMeronvalSyncDlg* dialog = nullptr;
    watch.inPause = [&](QDialog& window, std::uint32_t ms) {
        if (ms == 0) {
            seen = Measure(window);
            seen->frameKept = Frame(window) == frameBefore;
        } else if (!seen) {
            frameBefore = Frame(window);
            dialog->ShowStatus(text, 0);
        }
    };
    ScopedWatch scoped(watch);
    CMeronvalSyncDlg dlg("", "", "", "", "");
    dialog = &dlg;
    dlg.DoModal();
    return seen.value_or(Ink{});
}

TEST(StatusLineDrawingTest, LongTextStaysOnOneCentredLineCutOffAtBothEnds)
{
    // Two long halves around a gap: centred, the gap is in the middle of the
    // line and both halves run off its ends. Shortened, wrapped or aligned
    // to one side, the middle would not be blank.
    const std::string half(150, 'W');
    const Ink ink = ShowAndMeasure(half + "      " + half);

    EXPECT_TRUE(ink.onScreen);
    EXPECT_TRUE(ink.frameKept);
    ASSERT_GT(ink.width, 0);
    for (int dx = -2; dx <= 2; ++dx)
        EXPECT_TRUE(ink.blankAt(ink.width / 2 + dx)) << "column " << ink.width / 2 + dx;
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.right, ink.width - 1);
    EXPECT_LE(ink.bottom - ink.top + 1, ink.lineHeight);
}

TEST(StatusLineDrawingTest, MarkupIsShownAsPlainText)
{
    const std::string text = testing_support::Progress("<b>x</b>.dll");
    const Ink ink = ShowAndMeasure(text);

    EXPECT_TRUE(ink.onScreen);
    ASSERT_GE(ink.left, 0);
    // As wide as the characters themselves: rendered as markup, the tags
    // would vanish and the line would be narrower.
    EXPECT_NEAR(ink.right - ink.left + 1, ink.textAdvance, 3);
    EXPECT_NEAR((ink.left + ink.right) / 2, ink.width / 2, 3);
}

} // namespace
