#pragma once
// The name of the temporary file that a copy writes beside its target, and
// what such a name says. Plain text, kept free of Windows headers so that it
// is tested natively.
//
//   msy<kind><process id><process creation><file id or number><check>.tmp
//
// The four fields after the kind letter have fixed widths (7, 13, 13 and 7
// characters) and are written in base 36, lower-case letters and digits: a
// name then stays within 48 characters, which leaves the deep folders the
// most room (FileSystem.cpp), and the fields need no separators.
// - the writing process: its id, and its creation time as a FILETIME count,
//   which tells it from a later process that got the same id;
// - kind 'f': the file's own id (the file index), which ties the name to the
//   one file it was given to. Kind 'n': the first name a file is created
//   under, before its id is known, with the process's count of the files it
//   created instead; it is renamed as soon as its id is known;
// - a check value over everything before it, computed with a constant of the
//   launcher's own: a name that a person typed, or made by renaming one of
//   ours, fails it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

struct TemporaryName {
    std::uint32_t processId = 0;
    std::uint64_t processCreation = 0;
    // The file's id; for a first name, the number it was created with.
    std::uint64_t fileId = 0;
    bool bFirstName = false;
};

namespace detail {

inline constexpr std::string_view kPrefix = "msy";
inline constexpr std::string_view kSuffix = ".tmp";
inline constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
inline constexpr std::size_t kProcessIdWidth = 7;  // 36^7 > 2^32
inline constexpr std::size_t kNumberWidth = 13;    // 36^13 > 2^64
inline constexpr std::size_t kCheckWidth = 7;
inline constexpr std::uint64_t kCheckRange = 78364164096ull; // 36^7
inline constexpr std::size_t kNameLength =
    kPrefix.size() + 1 + kProcessIdWidth + 2 * kNumberWidth + kCheckWidth + kSuffix.size();

inline constexpr char kFileIdKind = 'f';
inline constexpr char kFirstNameKind = 'n';

inline void AppendBase36(std::string& text, std::uint64_t value, std::size_t width)
{
    text.append(width, '0');
    for (std::size_t i = text.size(); value != 0; value /= 36)
        text[--i] = kDigits[value % 36];
}

// Exactly the given number of base-36 digits, lower case, at the front of
// text, which then starts behind them; nothing if they are not there or
// overflow.
inline std::optional<std::uint64_t> TakeBase36(std::string_view& text, std::size_t width)
{
    if (text.size() < width)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text.substr(0, width)) {
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string_view::npos || value > (UINT64_MAX - digit) / 36)
            return std::nullopt;
        value = value * 36 + digit;
    }
    text.remove_prefix(width);
    return value;
}

// A keyed hash (FNV-1a from the launcher's constant, then a full mix): no
// accident, typo or rename makes a name whose check value is right.
inline std::uint64_t CheckValue(std::string_view text)
{
    std::uint64_t h = 0x5d1e7a0b3c94f2e1ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h % kCheckRange;
}

inline std::string Name(char kind, std::uint32_t processId, std::uint64_t processCreation, std::uint64_t third)
{
    std::string name(kPrefix);
    name.push_back(kind);
    AppendBase36(name, processId, kProcessIdWidth);
    AppendBase36(name, processCreation, kNumberWidth);
    AppendBase36(name, third, kNumberWidth);
    AppendBase36(name, CheckValue(name), kCheckWidth);
    name.append(kSuffix);
    return name;
}

} // namespace detail

// The pattern that lists the candidates in a folder.
inline constexpr const char* kTemporaryPattern = "msy*.tmp";

// The longest name there is: every one is this long.
inline constexpr std::size_t kTemporaryNameLength = detail::kNameLength;

inline std::string TemporaryFileName(const TemporaryName& said)
{
    return detail::Name(detail::kFileIdKind, said.processId, said.processCreation, said.fileId);
}

inline std::string FirstTemporaryFileName(std::uint32_t processId, std::uint64_t processCreation,
                                          std::uint64_t number)
{
    return detail::Name(detail::kFirstNameKind, processId, processCreation, number);
}

// Windows compares names without regard to case; the name is ours only as
// it was written.
inline std::optional<TemporaryName> ParseTemporaryFileName(std::string_view name)
{
    if (name.size() != detail::kNameLength || !name.starts_with(detail::kPrefix) || !name.ends_with(detail::kSuffix))
        return std::nullopt;
    std::string_view rest = name.substr(detail::kPrefix.size(), name.size() - detail::kPrefix.size() - detail::kSuffix.size());
    const char kind = rest.front();
    if (kind != detail::kFileIdKind && kind != detail::kFirstNameKind)
        return std::nullopt;
    rest.remove_prefix(1);
    const auto processId = detail::TakeBase36(rest, detail::kProcessIdWidth);
    if (!processId || *processId > 0xFFFFFFFFu)
        return std::nullopt;
    const auto creation = detail::TakeBase36(rest, detail::kNumberWidth);
    const auto third = creation ? detail::TakeBase36(rest, detail::kNumberWidth) : std::nullopt;
    const auto check = third ? detail::TakeBase36(rest, detail::kCheckWidth) : std::nullopt;
    if (!check || *check != detail::CheckValue(name.substr(0, name.size() - detail::kSuffix.size() - detail::kCheckWidth)))
        return std::nullopt;
    return TemporaryName{static_cast<std::uint32_t>(*processId), *creation, *third, kind == detail::kFirstNameKind};
}

} // namespace platform::win32
