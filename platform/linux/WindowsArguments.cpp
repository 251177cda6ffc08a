/*
 * Joins arguments into one command-line text and splits such a text again. Both directions treat
 * backslashes as escapes only in a run that ends at a double quote, so each counts a run first and
 * decides its meaning from what follows it.
 */
#include "WindowsArguments.h"

namespace platform {

namespace {

bool NeedsQuotes(std::string_view argument)
{
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

void AppendQuoted(std::string& out, std::string_view argument)
{
    if (!NeedsQuotes(argument)) {
        out.append(argument);
        return;
    }
    out.push_back('"');
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless they stand before a quote.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Before the closing quote every backslash must be doubled.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
}

// Newline and vertical tab do not separate arguments here, although NeedsQuotes has them quoted.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::string QuoteArguments(const std::vector<std::string>& arguments)
{
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            text.push_back(' ');
        AppendQuoted(text, arguments[i]);
    }
    return text;
}

std::vector<std::string> SplitArguments(std::string_view text)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        std::string argument;
        bool inQuotes = false;
        while (i < n && (inQuotes || !IsBlank(text[i]))) {
            std::size_t backslashes = 0;
            while (i < n && text[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && text[i] == '"') {
                // 2n backslashes + quote: n backslashes, the quote delimits;
                // 2n+1: n backslashes and a literal quote.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                    ++i;
                } else if (inQuotes && i + 1 < n && text[i + 1] == '"') {
                    // A doubled quote inside quotes is one literal quote
                    // (the runtime's rule since 2008).
                    argument.push_back('"');
                    i += 2;
                } else {
                    // Quotes only switch the mode and may stand inside an argument: a" "b is the
                    // one argument a b.
                    inQuotes = !inQuotes;
                    ++i;
                }
                continue;
            }
            argument.append(backslashes, '\\');
            // The run of backslashes may have stopped at the end of the text or at a blank outside
            // quotes, so both are checked again.
            if (i < n && (inQuotes || !IsBlank(text[i]))) {
                argument.push_back(text[i]);
                ++i;
            }
        }
        // Reached for "" too, which yields an empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace platform
