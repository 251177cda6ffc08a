// The progress window as the launcher runs it, on the Qt back end: what is on
// screen at its first paint and in each pause, its layout, its caption, and
// that its run happens once however the window is painted.
#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include "CaptionCases.h"
#include "CaseNames.h"
#include "DialogUnits.h"
#include "Installation.h"
#include "MeronvalSyncDlg.h"
#include "StatusTexts.h"
#include "TempTree.h"
#include "WindowWatch.h"
#include "platform/Clock.h"

namespace {

using window_tests::PauseSeen;
using window_tests::RunWatch;
using window_tests::ScopedWatch;
using testing_support::CaptionCase;
using testing_support::Progress;
using testing_support::kLayoutError;
using testing_support::kNoSource;
using testing_support::kParamsError;
using testing_support::kSuccess;
using testing_support::kWait;
using testing_support::kWarning;
using testing_support::PrintTo;

class ProgressWindowTest : public testing::Test {
protected:
    void TearDown() override { platform::SetClockForTesting({}); }

    // An installation: TARGETDLL beside a BIN folder, and a source tree.
    void LayOutInstallation()
    {
        testing_support::MakeInstallation(m_tree);
        m_tree.File("src/a.dll", "library");
    }

    int Run(const std::string& source, const std::string& target)
    {
        ScopedWatch scoped(m_watch);
        CMeronvalSyncDlg dlg(source, target, "", "", "");
        return dlg.DoModal();
    }

    std::vector<std::pair<std::uint32_t, std::string>> PausesWithTexts() const
    {
        std::vector<std::pair<std::uint32_t, std::string>> seen;
        for (const PauseSeen& pause : m_watch.pauses)
            seen.emplace_back(pause.ms, pause.statusText);
        return seen;
    }

    testing_support::TempTree m_tree;
    RunWatch m_watch;
};

struct OutcomeCase {
    const char* name;
    bool installation;
    const char* source; // relative to the temporary folder; "" for none
    const char* target;
    std::vector<std::pair<std::uint32_t, std::string>> pauses;
    int result;
};

class RunOutcomeTest : public ProgressWindowTest, public testing::WithParamInterface<OutcomeCase> {};

// Each text of the run is on screen for the whole of its pause, starting with
// the fully painted splash window before the first one.
TEST_P(RunOutcomeTest, EveryTextIsOnScreenDuringItsPause)
{
    const OutcomeCase& c = GetParam();
    if (c.installation)
        LayOutInstallation();
    else
        m_tree.Dir("inst/DLL");
    const auto path = [&](const char* rel) { return *rel ? m_tree / rel : std::string(); };

    EXPECT_EQ(Run(path(c.source), path(c.target)), c.result);

    EXPECT_EQ(PausesWithTexts(), c.pauses);
    for (std::size_t i = 0; i < m_watch.pauses.size(); ++i)
        EXPECT_TRUE(m_watch.pauses[i].onScreen) << "pause " << i << ": " << m_watch.pauses[i].statusText;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunOutcomeTest,
    testing::Values(
        OutcomeCase{"MissingSourceDll", true, "", "inst/DLL", {{1000, kWait}, {5000, kParamsError}}, 2},
        OutcomeCase{"LayoutRejected", false, "src", "inst/DLL", {{1000, kWait}, {5000, kLayoutError}}, 2},
        OutcomeCase{"SourceMissing", true, "nosuch", "inst/DLL",
                    {{1000, kWait}, {5000, kNoSource}, {5000, kWarning}}, 1},
        OutcomeCase{"Synchronized", true, "src", "inst/DLL", {{1000, kWait}, {1000, kSuccess}}, 1}),
    testing_support::ByName());

TEST_F(ProgressWindowTest, FirstPaintShowsTheInitialStatusTextAndThePictureAfterwards)
{
    Run("", "");

    EXPECT_TRUE(m_watch.firstPaintOnScreen);
    EXPECT_EQ(m_watch.firstPaintStatus, kWait);
    ASSERT_FALSE(m_watch.pauses.empty());
    EXPECT_EQ(m_watch.pauses.front().statusText, kWait);
}

class CaptionTest : public ProgressWindowTest, public testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, CaptionCarriesTheYearOfTheClockFromTheFirstPaintOn)
{
    const CaptionCase& c = GetParam();
    platform::SetClockForTesting([&] { return c.now; });
    QString inPause;
    m_watch.inPause = [&](QDialog& window, std::uint32_t) { inPause = window.windowTitle(); };

    Run("", "");

    // The template's own caption (ending in 2011) is never seen.
    EXPECT_EQ(m_watch.firstPaintTitle.toStdString(), c.caption);
    EXPECT_EQ(inPause.toStdString(), c.caption);
}

INSTANTIATE_TEST_SUITE_P(Clocks, CaptionTest, testing::ValuesIn(testing_support::kCaptionCases),
                         testing_support::ByName());

TEST_F(ProgressWindowTest, LayoutKeepsEveryControlInsideItsFrame)
{
    std::optional<QImage> onScreen;
    QRect picture, status, client;
    QList<QRect> frames;
    QSize pixmapSize, minimum, maximum;
    m_watch.inPause = [&](QDialog& window, std::uint32_t) {
        if (onScreen)
            return;
        onScreen = window_tests::OnScreen(window);
        picture = window_tests::PictureControl(window)->geometry();
        pixmapSize = window_tests::PictureControl(window)->pixmap().size();
        status = window_tests::StatusControl(window)->geometry();
        client = window.rect();
        minimum = window.minimumSize();
        maximum = window.maximumSize();
        for (QGroupBox* box : window.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
            frames.append(box->geometry());
    };

    Run("", "");

    ASSERT_TRUE(onScreen);
    EXPECT_EQ(minimum, client.size());
    EXPECT_EQ(maximum, client.size());
    // Created in template order: the status line's frame, then the picture's.
    ASSERT_EQ(frames.size(), 2);
    const QRect& statusFrame = frames[0];
    const QRect& pictureFrame = frames[1];
    EXPECT_TRUE(client.contains(statusFrame)) << "status frame";
    EXPECT_TRUE(client.contains(pictureFrame)) << "picture frame";
    EXPECT_TRUE(statusFrame.contains(status));
    EXPECT_FALSE(statusFrame.intersects(pictureFrame));

    EXPECT_EQ(picture.size(), QSize(720, 540));
    EXPECT_EQ(pixmapSize, QSize(720, 540));
    EXPECT_TRUE(pictureFrame.contains(picture));

    // And the splash picture is what the screen shows there.
    const QImage splash = QImage(QStringLiteral(":/resources/splash.bmp")).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen->copy(picture), splash);
}

TEST_F(ProgressWindowTest, WindowHasTitleButNoButtonsToCloseMinimizeOrMaximize)
{
    Qt::WindowFlags flags;
    m_watch.inPause = [&](QDialog& window, std::uint32_t) { flags = window.windowFlags(); };

    Run("", "");

    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

// However often the window paints, the run happens once; every paint hands
// the picture over again.
TEST_F(ProgressWindowTest, RunStartsOnceHoweverOftenTheWindowPaints)
{
    int forcedPaints = 0;
    m_watch.inPause = [&](QDialog& window, std::uint32_t) {
        for (int i = 0; i < 3; ++i) {
            window.update();
            // The paint, then the paint handling it posts.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            ++forcedPaints;
        }
    };

    EXPECT_EQ(Run("", ""), CMeronvalSyncDlg::kCancel);

    EXPECT_EQ(PausesWithTexts(), (std::vector<std::pair<std::uint32_t, std::string>>{{1000, kWait}, {5000, kParamsError}}));
    // The first paint, the run's own repaint, and each forced one.
    EXPECT_GE(m_watch.paints, 2 + forcedPaints);
    EXPECT_EQ(m_watch.bitmapHandOvers, m_watch.paints);
}

// Only the run ends the dialog: the window manager's close request and Esc
// change nothing, not even the result.
TEST_F(ProgressWindowTest, CloseRequestsAndEscapeAreIgnored)
{
    LayOutInstallation();
    std::vector<bool> visibleAfter;
    m_watch.inPause = [&](QDialog& window, std::uint32_t) {
        window.close();
        visibleAfter.push_back(window.isVisible());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&window, &escape);
        visibleAfter.push_back(window.isVisible());
    };

    EXPECT_EQ(Run(m_tree / "src", m_tree / "inst/DLL"), CMeronvalSyncDlg::kOk);

    EXPECT_EQ(visibleAfter, std::vector<bool>(4, true));
    EXPECT_EQ(m_watch.pauses.size(), 2u);
}

// The text of a file whose copy may take longer than a frame is on screen
// before the copy, though it came too soon after the last paint to be
// painted at once.
TEST_F(ProgressWindowTest, ProgressTextIsOnScreenBeforeACopy)
{
    LayOutInstallation();
    m_tree.File("src/a.dll", std::string(std::size_t{1} << 20, 'x'));

    EXPECT_EQ(Run(m_tree / "src", m_tree / "inst/DLL"), CMeronvalSyncDlg::kOk);

    ASSERT_EQ(m_watch.flushes.size(), 1u);
    EXPECT_EQ(m_watch.flushes[0].statusText, Progress("a.dll"));
    EXPECT_TRUE(m_watch.flushes[0].onScreen);
}

} // namespace
