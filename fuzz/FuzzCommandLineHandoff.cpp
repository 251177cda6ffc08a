// The whole way of an argument list through the launcher: the process's
// arguments are joined into one text, the switches are taken out of it, and
// the rest is split again for the main application. Arguments that hold no
// switch key arrive as they were given, one for one, whatever they hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "MeronvalSync.h"
#include "WindowsArguments.h"

namespace {

constexpr std::string_view kKeys[] = {"/SOURCEDLL-", "/TARGETDLL-", "/SOURCERPT-", "/TARGETRPT-"};

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool HoldsKey(std::string_view text)
{
    for (std::string_view key : kKeys)
        if (text.find(key) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is the argument list, NUL-separated; the first byte picks
    // which switches go in front of it, as a user would type them.
    if (size == 0)
        return 0;
    const unsigned switches = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> rest;
    std::size_t from = 0;
    while (from <= bytes.size() && !bytes.empty()) {
        const std::size_t nul = bytes.find('\0', from);
        rest.emplace_back(bytes.substr(from, nul - from));
        if (nul == std::string_view::npos)
            break;
        from = nul + 1;
    }
    for (const std::string& argument : rest)
        if (HoldsKey(argument))
            return 0;

    std::vector<std::string> argv;
    const char* const folders[] = {"/srv/dll", "C:\\inst\\DLL", "/srv/rpt", "rpt"};
    for (std::size_t k = 0; k < 4; ++k)
        if (switches & (1u << k))
            argv.push_back(std::string(kKeys[k]) + folders[k]);
    // Switches behind the rest too, when the upper bits ask for it.
    const std::size_t front = (switches >> 4) & 1u ? 0 : argv.size();
    std::vector<std::string> all(argv.begin(), argv.begin() + static_cast<std::ptrdiff_t>(front));
    all.insert(all.end(), rest.begin(), rest.end());
    all.insert(all.end(), argv.begin() + static_cast<std::ptrdiff_t>(front), argv.end());

    SyncParameters params;
    CMeronvalSync::ParseCommandLine(platform::QuoteArguments(all), params);
    for (std::size_t k = 0; k < 4; ++k)
        Require(params[k + 1] == ((switches & (1u << k)) ? folders[k] : ""));
    Require(platform::SplitArguments(params[kRemainingCommandLine]) == rest);
    return 0;
}
