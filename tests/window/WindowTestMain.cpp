// The window tests run on Qt's offscreen platform: real widgets and painting,
// no display needed. CTest sets it; this makes a direct run do the same.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
