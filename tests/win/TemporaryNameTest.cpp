// The Windows side's temporary names, tested natively: what a name says, and
// the names that say nothing (a person's files, the first name of a file).
#include <gtest/gtest.h>

#include "TemporaryName.h"

namespace {

using platform::win32::FirstTemporaryFileName;
using platform::win32::ParseTemporaryFileName;
using platform::win32::TemporaryFileName;

TEST(WindowsTemporaryNameTest, SaysTheWriterAndTheFile)
{
    const std::string name = TemporaryFileName({0x1a4, 0x1dc2f3e4a5b6c7d, 0x2000000001234});
    EXPECT_EQ(name, "msy1a4-1dc2f3e4a5b6c7d-2000000001234.tmp");
    const auto said = ParseTemporaryFileName(name);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->processId, 0x1a4u);
    EXPECT_EQ(said->processCreation, 0x1dc2f3e4a5b6c7dull);
    EXPECT_EQ(said->fileId, 0x2000000001234ull);
}

TEST(WindowsTemporaryNameTest, OtherNamesSayNothing)
{
    for (const std::string& other : std::vector<std::string>{"msy1a2b.tmp", "msy1a4-1d-.tmp", "msy1a4-1d-5-.tmp", "msy1a4-1d-5-6.tmp",
                                    "MSY1a4-1d-5.tmp", "msy1a4-1d-5.TMP", "msy1A4-1d-5.tmp", "msy01a4-1d-5.tmp",
                                    "msy1a4-1d-5.tmp.bak", "msy100000000-1d-5.tmp", "msy-1d-5.tmp", "msy.tmp",
                                    FirstTemporaryFileName(0x1a4, 0x1d, 3)})
        EXPECT_FALSE(ParseTemporaryFileName(other)) << other;
}

} // namespace
