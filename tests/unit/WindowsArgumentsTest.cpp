/*
 * Checks that a list of arguments can be turned into one Windows command line and back without
 * loss. The first table fixes the exact text that quoting produces and then splits it again. The
 * second feeds the splitter texts that the quoting would not write itself, such as unclosed quotes
 * or extra blanks. Both work on plain bytes, so text that is not valid UTF-8 must pass unchanged.
 */
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "WindowsArguments.h"

namespace {

using platform::QuoteArguments;
using platform::SplitArguments;
using Args = std::vector<std::string>;
using testing_support::PrintTo;

struct RoundTrip {
    const char* name;
    Args argv;
    std::string text; // what QuoteArguments must produce
};

const RoundTrip kRoundTrips[] = {
    {"plain", {"-u", "juan"}, "-u juan"},
    {"blank_inside", {"Juan P\xc3\xa9rez"}, "\"Juan P\xc3\xa9rez\""},
    {"empty_argument", {"a", ""}, "a \"\""},
    {"only_empty", {""}, "\"\""},
    {"tab_inside", {"a\tb"}, "\"a\tb\""},
    {"quote_inside", {"say \"hi\""}, "\"say \\\"hi\\\"\""},
    {"lone_quote", {"\""}, "\"\\\"\""},
    {"backslashes_before_quote", {"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},
    {"trailing_backslash_unquoted", {"C:\\dir\\"}, "C:\\dir\\"},
    {"trailing_backslash_quoted", {"C:\\my dir\\"}, "\"C:\\my dir\\\\\""},
    {"backslashes_not_before_quote", {"\\\\server\\share\\x y"}, "\"\\\\server\\share\\x y\""},
    {"shell_characters", {";", "rm", "-rf", "~", "$(id)", "`id`", "*"}, "; rm -rf ~ $(id) `id` *"},
    {"non_ascii_bytes", {"\xe9\xff", "\x80 \x81"}, "\xe9\xff \"\x80 \x81\""},
    {"newline_inside", {"a\nb"}, "\"a\nb\""},
    {"none", {}, ""},
};

class WindowsArgumentsRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WindowsArgumentsRoundTrip, QuoteThenSplitGivesTheListBack)
{
    const RoundTrip& c = GetParam();
    // The text is compared as well as the round trip, since two matching mistakes in quoting and
    // splitting could cancel out.
    EXPECT_EQ(QuoteArguments(c.argv), c.text);
    EXPECT_EQ(SplitArguments(QuoteArguments(c.argv)), c.argv);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsArgumentsRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         testing_support::ByName());

// The Microsoft C runtime's own examples, and the texts the switch removal
// leaves behind.
struct SplitCase {
    const char* name;
    std::string text;
    Args argv;
};

// Before a quote, each pair of backslashes gives one. Four leave two and the quote opens or
// closes; three leave one and the quote is an ordinary character. A doubled quote inside quotes
// gives one quote and the quoted part goes on, so a"b"" c d is the single argument ab" c d. Blanks
// alone give no arguments at all.
const SplitCase kSplitCases[] = {
    {"quoted_first", "\"abc\" d e", {"abc", "d", "e"}},
    {"odd_backslashes_no_quote", "a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
    {"odd_backslashes_quote", "a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
    {"even_backslashes_quote", "a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
    {"doubled_quote_in_quotes", "a\"b\"\" c d", {"ab\" c d"}},
    {"leading_blanks_left_by_switches", "    -u x", {"-u", "x"}},
    {"only_blanks", "  \t ", {}},
    {"unterminated_quote", "\"a b", {"a b"}},
    {"trailing_backslashes", "a\\\\", {"a\\\\"}},
};

class WindowsArgumentsSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WindowsArgumentsSplit, FollowsTheRuntimeRules)
{
    EXPECT_EQ(SplitArguments(GetParam().text), GetParam().argv);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsArgumentsSplit, ::testing::ValuesIn(kSplitCases),
                         testing_support::ByName());

} // namespace
