/*
 * Checks how a command line is split into four switch values and the text that remains. Each row
 * of a table holds an input and the five strings expected from it, and one parameterized test runs
 * the parser on every row. A separate test calls the single-switch extraction directly, because
 * its effect on an output that already holds text cannot be seen through the table.
 */
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "MeronvalSync.h"

namespace {

using testing_support::PrintTo;

struct ParseCase {
    const char* name;
    std::string cmdLine;
    // A value runs from its key to the next blank or the end of the text; a tab or a quote does
    // not end it.
    std::string sourceDll, targetDll, sourceRpt, targetRpt;
    // Only key and value are cut out, so the blanks around them stay: four switches before "word"
    // leave four blanks.
    std::string remaining;
};

// Removal takes out every occurrence of key plus first value, even inside a longer one: with
// "/SOURCEDLL-a /SOURCEDLL-ab", cutting "/SOURCEDLL-a" twice leaves " b".
const ParseCase kParseCases[] = {
    {"no_keys", "-u juan -p", "", "", "", "", "-u juan -p"},
    {"empty", "", "", "", "", "", ""},
    {"all_four_then_word", "/SOURCEDLL-a /TARGETDLL-b /SOURCERPT-c /TARGETRPT-d word", "a", "b", "c", "d", "    word"},
    {"key_at_end", "x /TARGETDLL-", "", "", "", "", "x "},
    {"key_then_blank", "/SOURCEDLL- x", "", "", "", "", " x"},
    {"lower_case_key", "/sourcedll-a /TargetDll-b", "", "", "", "", "/sourcedll-a /TargetDll-b"},
    {"glued_to_word", "abc/SOURCEDLL-x y", "x", "", "", "", "abc y"},
    {"quoted_folder_with_blank", "/SOURCEDLL-\"C:\\Program Files\\X\" y", "\"C:\\Program", "", "", "",
     " Files\\X\" y"},
    {"repeated_same_value", "/SOURCEDLL-a /SOURCEDLL-a z", "a", "", "", "", "  z"},
    {"repeated_other_value", "/SOURCEDLL-a /SOURCEDLL-b", "a", "", "", "", " /SOURCEDLL-b"},
    {"first_value_prefix_of_later", "/SOURCEDLL-a /SOURCEDLL-ab", "a", "", "", "", " b"},
    {"empty_first_then_value", "/SOURCEDLL- /SOURCEDLL-x", "", "", "", "", " x"},
    {"key_inside_other_value", "/SOURCEDLL-/TARGETDLL-b c", "/TARGETDLL-b", "b", "", "", " c"},
    // The first removal changes the text that the later key's removal sees.
    {"removal_order_matters", "/TARGETDLL-/SOURCEDLL-ab /SOURCEDLL-a", "ab", "/SOURCEDLL-ab", "", "",
     "/TARGETDLL- /SOURCEDLL-a"},
    {"tabs_quotes_slashes_in_value", "/SOURCERPT-a\tb\"c/-\\d e", "", "", "a\tb\"c/-\\d", "", " e"},
    {"blanks_kept", "  /TARGETRPT-r   x  ", "", "", "", "r", "     x  "},
    {"non_ascii_bytes", "/SOURCEDLL-/datos/ni\xc3\xb1o -n \xe9", "/datos/ni\xc3\xb1o", "", "", "", " -n \xe9"},
    {"key_without_hyphen_is_no_key", "/SOURCEDLL/x", "", "", "", "", "/SOURCEDLL/x"},
};

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, SplitsSwitchesFromTheRest)
{
    const ParseCase& c = GetParam();
    SyncParameters params;
    // Old contents must be replaced, even by an empty value when a key is absent; extraction alone
    // would append to them.
    params.fill("stale");
    const std::string original = c.cmdLine;
    CMeronvalSync::ParseCommandLine(c.cmdLine, params);
    EXPECT_EQ(params[kSourceDll], c.sourceDll);
    EXPECT_EQ(params[kTargetDll], c.targetDll);
    EXPECT_EQ(params[kSourceRpt], c.sourceRpt);
    EXPECT_EQ(params[kTargetRpt], c.targetRpt);
    EXPECT_EQ(params[kRemainingCommandLine], c.remaining);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLineTest, ::testing::ValuesIn(kParseCases), testing_support::ByName());

TEST(ExtractSwitchTest, AppendsToWhatTheOutputHeld)
{
    std::string value = "pre:";
    CMeronvalSync::ExtractSwitch("x /TARGETRPT-v w", "/TARGETRPT-", value);
    EXPECT_EQ(value, "pre:v");
    // An absent key leaves the output as it was, neither cleared nor extended.
    CMeronvalSync::ExtractSwitch("nothing here", "/TARGETRPT-", value);
    EXPECT_EQ(value, "pre:v");
}

} // namespace
