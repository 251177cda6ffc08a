// When the window paints a change at once and when it leaves it to its next
// paint, on a clock the test moves. The window tests see only what reaches
// the screen by a pause or before a long copy; the frame rule itself, its
// boundaries, and the paint of a control counting as a paint are seen here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <QWidget>

#include <gtest/gtest.h>

#include "DialogBackend.h"
#include "DisplayApplication.h"
#include "PaintThrottle.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The throttle's clock is a plain function.
std::chrono::steady_clock::time_point g_now;

struct ThrottleCase {
    const char* name;
    bool byControl; // the last paint was a control's, not the whole window's
    int msSincePaint;
    std::optional<std::uint64_t> copyBytes; // asked before a copy of this size; none: after a text
    bool paintNow;
};

void PrintTo(const ThrottleCase& c, std::ostream* os)
{
    *os << c.name;
}

class PaintThrottleTest : public testing::TestWithParam<ThrottleCase> {
protected:
    static void SetUpTestSuite() { ASSERT_NE(platform::DisplayApplication(), nullptr); }
};

TEST_P(PaintThrottleTest, PaintsAtOnceAfterAFrameOrBeforeACopyThatMayOutlastOne)
{
    const ThrottleCase& c = GetParam();
    g_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    platform::PaintThrottle throttle([] { return g_now; });
    QWidget control;
    if (c.byControl)
        throttle.ControlPainted(control);
    else
        throttle.WindowPainted();

    g_now += std::chrono::milliseconds(c.msSincePaint);

    EXPECT_EQ(c.copyBytes ? throttle.PaintDueBefore(*c.copyBytes) : throttle.PaintDue(), c.paintNow);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, PaintThrottleTest,
    testing::Values(ThrottleCase{"TextWithinAFrame", false, 15, std::nullopt, false},
                    ThrottleCase{"TextAFrameLater", false, 16, std::nullopt, true},
                    ThrottleCase{"TextWithinAFrameOfAControlsPaint", true, 15, std::nullopt, false},
                    ThrottleCase{"ShortCopyWithinAFrame", false, 1, kMiB - 1, false},
                    ThrottleCase{"ShortCopyAFrameLater", false, 16, kMiB - 1, true},
                    ThrottleCase{"LongCopyWithinAFrame", false, 1, kMiB, true},
                    ThrottleCase{"CopyOfUnknownLength", false, 1, platform::DialogBackend::kUnknownLength, true}),
    [](const testing::TestParamInfo<ThrottleCase>& param) { return std::string(param.param.name); });

} // namespace
