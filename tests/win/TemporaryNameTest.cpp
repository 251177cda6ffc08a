// The Windows side's temporary names, tested natively: what a name says, and
// the names that say nothing (a person's files, names of older versions, a
// name of ours changed by a rename).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TemporaryName.h"

namespace {

using platform::win32::FirstTemporaryFileName;
using platform::win32::ParseTemporaryFileName;
using platform::win32::TemporaryFileName;

TEST(WindowsTemporaryNameTest, SaysTheWriterAndTheFile)
{
    const std::string name = TemporaryFileName({0x1a4, 0x1dc2f3e4a5b6c7d, 0x2000000001234});
    EXPECT_EQ(name.size(), 48u);
    EXPECT_EQ(name.substr(0, 4), "msyf");
    EXPECT_EQ(name.substr(44), ".tmp");
    const auto said = ParseTemporaryFileName(name);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->processId, 0x1a4u);
    EXPECT_EQ(said->processCreation, 0x1dc2f3e4a5b6c7dull);
    EXPECT_EQ(said->fileId, 0x2000000001234ull);
    EXPECT_FALSE(said->bFirstName);

    // The widest numbers fit in the same length.
    const auto widest = ParseTemporaryFileName(TemporaryFileName({UINT32_MAX, UINT64_MAX, UINT64_MAX}));
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->processId, UINT32_MAX);
    EXPECT_EQ(widest->processCreation, UINT64_MAX);
    EXPECT_EQ(widest->fileId, UINT64_MAX);

    // The name a file is created under, before its id is known, says the
    // writer and no file.
    const auto first = ParseTemporaryFileName(FirstTemporaryFileName(0x1a4, 0x1d, 3));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->bFirstName);
    EXPECT_EQ(first->processId, 0x1a4u);
    EXPECT_EQ(first->processCreation, 0x1du);
}

TEST(WindowsTemporaryNameTest, OtherNamesSayNothing)
{
    const std::string ours = TemporaryFileName({0x1a4, 0x1dc2f3e4a5b6c7d, 0x2000000001234});
    std::string upper = ours;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The form of older versions, a name of GetTempFileNameA's, and ours
    // with its case changed (Windows does not tell it apart) or a kind that
    // is not one.
    for (const std::string& other : std::vector<std::string>{"msy1a2b.tmp", "msy1a4-1d-5.tmp", "msy1a4-1dc2f3e4a5b6c7d-2000000001234.tmp",
                                    "msy.tmp", upper, "msyg" + ours.substr(4), ours + ".bak", ours.substr(0, 47)})
        EXPECT_FALSE(ParseTemporaryFileName(other)) << other;

    // Any one character of the name changed, as a rename by hand makes it,
    // fails the check.
    for (const std::string& name : {ours, FirstTemporaryFileName(0x1a4, 0x1d, 3)}) {
        for (std::size_t i = 3; i < name.size() - 4; ++i) {
            for (const char c : std::string_view("0189afnz")) {
                std::string renamed = name;
                if (renamed[i] == c)
                    continue;
                renamed[i] = c;
                EXPECT_FALSE(ParseTemporaryFileName(renamed)) << renamed;
            }
        }
    }
}

} // namespace
