#pragma once
// A small library tree with an older installation beside it, for the fault
// tests: what each file holds before and after, and what stands in the target
// that nobody asked for (a temporary file left behind).
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TempTree.h"

namespace fault_testing {

namespace fs = std::filesystem;

constexpr std::int64_t kNewSec = 1700000000;
constexpr std::int64_t kOldSec = 1500000000;

// Larger than the copy's read buffer, so that reads and writes go round.
inline std::string LargeContents(const std::string& tag, std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += tag + " " + std::to_string(i) + "\n";
    return text;
}

// What is in after but neither in before nor in also.
inline std::vector<std::string> Extra(const std::set<std::string>& after, const std::set<std::string>& before,
                                      const std::set<std::string>& also = {})
{
    std::vector<std::string> extra;
    for (const std::string& p : after)
        if (!before.count(p) && !also.count(p))
            extra.push_back(p);
    return extra;
}

} // namespace fault_testing
