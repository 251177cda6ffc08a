// Dialog units to pixels, rounded as Windows rounds them (half away from zero).
#include <gtest/gtest.h>

#include "DialogUnits.h"

namespace {

struct UnitsCase {
    platform::DialogBaseUnits units;
    QRect dialogUnits;
    QRect pixels;
};

class MapDialogRectTest : public testing::TestWithParam<UnitsCase> {};

TEST_P(MapDialogRectTest, ScalesAndRounds)
{
    const UnitsCase& c = GetParam();
    const QRect& du = c.dialogUnits;
    EXPECT_EQ(platform::MapDialogRect(c.units, du.x(), du.y(), du.width(), du.height()), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MapDialogRectTest,
    testing::Values(
        // The picture frame with the Windows dialog font's 6 x 13: 10.5 and
        // 721.5 round up, 4.875 to 5.
        UnitsCase{{6, 13}, {7, 3, 481, 336}, {11, 5, 722, 546}},
        // A wider font: 12.25 down, 841.75 up.
        UnitsCase{{7, 13}, {7, 3, 481, 336}, {12, 5, 842, 546}},
        // The whole window; 742.5 rounds up, 599.625 to 600.
        UnitsCase{{6, 13}, {0, 0, 495, 369}, {0, 0, 743, 600}}));

} // namespace
