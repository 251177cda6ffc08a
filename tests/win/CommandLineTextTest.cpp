// How the Windows side takes the program's own name and the white space
// behind it off the process's command line.
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "CommandLineText.h"

namespace {

using testing_support::PrintTo;

// The views point into string literals, which live as long as the program.
struct Case {
    const char* name;
    std::string_view commandLine;
    std::string_view rest;
};

// The name ends at the first white space outside quotes, and quotes may open and close anywhere in
// it. White space here means the blank and the control characters below it; bytes from 0x80 up are
// not, even where char is signed and they compare as negative. The literal "\x1f" "a" is split
// because the escape would otherwise take the letter as another hex digit.
const Case kCases[] = {
    {"quoted_name_with_blanks", "\"C:\\Program Files\\M\\MeronvalSync.exe\" /SOURCEDLL-x", "/SOURCEDLL-x"},
    {"quoted_name_then_several_blanks_and_tabs", "\"M.exe\" \t  a b ", "a b "},
    {"text_glued_to_the_closing_quote_belongs_to_the_name", "\"C:\\a b\\M.exe\"/TARGETDLL-y z", "z"},
    {"quotes_in_the_middle_of_the_name_hold_blanks", "C:\\a\"b c\"\\M.exe x", "x"},
    {"quotes_inside_the_rest_stay", "\"M.exe\" \"Juan P\xe9rez\" x", "\"Juan P\xe9rez\" x"},
    {"plain_name_ends_at_the_first_blank", "M.exe   /SOURCEDLL-x  y  ", "/SOURCEDLL-x  y  "},
    {"plain_name_ends_at_a_tab", "M.exe\t/A", "/A"},
    {"control_characters_count_as_white_space", "M.exe\x01\x1f" "a", "a"},
    {"name_only", "\"C:\\M.exe\"", ""},
    {"name_and_blanks_only", "M.exe    ", ""},
    {"unterminated_quote_takes_everything", "\"C:\\a b\\M.exe x y", ""},
    {"empty_quoted_name", "\"\"  x", "x"},
    {"empty_command_line", "", ""},
    {"high_bytes_are_not_white_space", "M\xe9.exe \xe9", "\xe9"},
};

class SkipProgramNameTest : public ::testing::TestWithParam<Case> {};

TEST_P(SkipProgramNameTest, LeavesTheRestAsItStands)
{
    // Only the white space right behind the name goes. Blanks inside and at the end of the rest
    // must stay, as in "a b " with its last blank.
    EXPECT_EQ(platform::SkipProgramName(GetParam().commandLine), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipProgramNameTest, ::testing::ValuesIn(kCases), testing_support::ByName());

} // namespace
