// The Windows argument rules on any input: quoting a list and splitting it
// again gives the list back, and splitting any text reads only that text
// (the input is the fuzzer's own buffer of exactly its size, so a read past
// it is caught by AddressSanitizer) and is stable under a second round.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "WindowsArguments.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The input as an argument list: its bytes cut at each NUL, the one byte a
// process argument cannot hold.
std::vector<std::string> AsArguments(std::string_view bytes)
{
    std::vector<std::string> arguments;
    if (bytes.empty())
        return arguments;
    std::size_t from = 0;
    for (;;) {
        const std::size_t nul = bytes.find('\0', from);
        arguments.emplace_back(bytes.substr(from, nul - from));
        if (nul == std::string_view::npos)
            return arguments;
        from = nul + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Split as a text, straight from the fuzzer's buffer.
    const std::vector<std::string> split = platform::SplitArguments(bytes);
    for (const std::string& argument : split)
        Require(argument.size() <= size);
    // What a split yields is a list that quoting carries through unchanged.
    Require(platform::SplitArguments(platform::QuoteArguments(split)) == split);

    // Quote as a list, then split.
    const std::vector<std::string> arguments = AsArguments(bytes);
    Require(platform::SplitArguments(platform::QuoteArguments(arguments)) == arguments);
    return 0;
}
