// ParseCommandLine on any text: besides not crashing, it must keep what
// the switch rules promise whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "MeronvalSync.h"

namespace {

constexpr std::string_view kKeys[] = {"/SOURCEDLL-", "/TARGETDLL-", "/SOURCERPT-", "/TARGETRPT-"};
constexpr SyncParameter kEntries[] = {kSourceDll, kTargetDll, kSourceRpt, kTargetRpt};

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

std::size_t Blanks(std::string_view text)
{
    std::size_t n = 0;
    for (char c : text)
        n += c == ' ';
    return n;
}

// Whether every character of part occurs in whole in the same order.
bool IsSubsequence(std::string_view part, std::string_view whole)
{
    std::size_t i = 0;
    for (char c : whole)
        if (i < part.size() && part[i] == c)
            ++i;
    return i == part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string cmdLine(reinterpret_cast<const char*>(data), size);
    SyncParameters params;
    for (std::string& p : params)
        p = "stale";
    CMeronvalSync::ParseCommandLine(cmdLine, params);

    for (std::size_t k = 0; k < 4; ++k) {
        const std::string& value = params[kEntries[k]];
        const std::size_t at = cmdLine.find(kKeys[k]);
        if (at == std::string::npos) {
            Require(value.empty());
            continue;
        }
        // The text behind the first occurrence, up to the first blank.
        const std::string_view rest = std::string_view(cmdLine).substr(at + kKeys[k].size());
        Require(value == rest.substr(0, rest.find(' ')));
    }
    const std::string& remaining = params[kRemainingCommandLine];
    // Only switches and their values, which hold no blank, are removed:
    // nothing is added, and every blank stays.
    Require(remaining.size() <= cmdLine.size());
    Require(Blanks(remaining) == Blanks(cmdLine));
    Require(IsSubsequence(remaining, cmdLine));
    bool anyKey = false;
    for (std::string_view key : kKeys)
        anyKey = anyKey || cmdLine.find(key) != std::string::npos;
    if (!anyKey)
        Require(remaining == cmdLine);
    return 0;
}
