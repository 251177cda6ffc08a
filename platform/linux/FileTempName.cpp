/*
 * Draws the random part from a generator that each thread seeds for itself, so threads need no
 * lock; whether the name is already taken is not looked up.
 */
#include "FileTempName.h"

#include <random>

namespace platform::linux_os {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 6;
// The leading and the separating full stop.
constexpr std::size_t kMaxStemLength = kMaxNameLength - kRandomLength - 2;
}

std::string TemporaryNameFor(std::string_view targetName)
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);

    // At most 255 - 6 - 2 = 247 bytes of the target's name go in.
    std::string name(".");
    name.append(targetName.substr(0, kMaxStemLength));
    name.push_back('.');
    for (std::size_t i = 0; i < kRandomLength; ++i)
        name.push_back(kAlphabet[pick(generator)]);
    return name;
}

} // namespace platform::linux_os
