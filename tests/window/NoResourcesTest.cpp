// A program linked without its resources library: no picture, no icon, and
// the window runs all the same.
#include <gtest/gtest.h>

#include "MeronvalSyncDlg.h"
#include "WindowWatch.h"
#include "platform/Resources.h"

namespace {

TEST(NoResourcesTest, LoadsGiveNothing)
{
    EXPECT_EQ(platform::LoadBitmapResource(136), nullptr);
    EXPECT_EQ(platform::LoadIconResource(128), nullptr);
}

TEST(NoResourcesTest, PictureStaysEmptyAndTheRunStillEnds)
{
    window_tests::RunWatch watch;
    // Both flags start false, so the expectations below fail if no pause ever runs the callback.
    bool pictureEmpty = false;
    bool iconEmpty = false;
    // Each call overwrites both flags, so what the last pause saw is what gets checked after
    // DoModal.
    watch.inPause = [&](QDialog& window, std::uint32_t) {
        pictureEmpty = window_tests::PictureControl(window)->pixmap().isNull();
        iconEmpty = window.windowIcon().isNull();
    };
    // Declared after watch, so it is destroyed before the object it was given.
    window_tests::ScopedWatch scoped(watch);
    CMeronvalSyncDlg dlg("", "", "", "", "");

    EXPECT_EQ(dlg.DoModal(), CMeronvalSyncDlg::kCancel);

    EXPECT_TRUE(pictureEmpty);
    EXPECT_TRUE(iconEmpty);
    EXPECT_EQ(watch.bitmapHandOvers, 0);
    // ASSERT ends the test here, since pauses[1] below would read past a shorter list.
    ASSERT_EQ(watch.pauses.size(), 2u);
    EXPECT_TRUE(watch.pauses[1].onScreen);
}

} // namespace
