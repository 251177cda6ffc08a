/*
 * Copies an environment into static storage and returns it as a null-terminated pointer list, or
 * the live environ before any copy.
 */
#include "StartEnvironment.h"

#include <string>
#include <vector>

extern char** environ;

namespace linux_os {

namespace {

struct KeptEnvironment {
    bool bKept = false;
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

KeptEnvironment& Kept()
{
    static KeptEnvironment kept;
    return kept;
}

} // namespace

void KeepStartEnvironment(char** environment)
{
    KeptEnvironment& kept = Kept();
    kept.entries.clear();
    for (char** entry = environment; entry && *entry; ++entry)
        kept.entries.emplace_back(*entry);
    kept.pointers.clear();
    // Only once entries is complete: growing it could move short strings and leave earlier
    // pointers dangling.
    for (std::string& entry : kept.entries)
        kept.pointers.push_back(entry.data());
    kept.pointers.push_back(nullptr);
    kept.bKept = true;
}

char* const* StartEnvironment()
{
    const KeptEnvironment& kept = Kept();
    // A kept empty environment still counts: its list holds just the null.
    return kept.bKept ? kept.pointers.data() : environ;
}

} // namespace linux_os
