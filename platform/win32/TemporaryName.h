#pragma once
// The name of the temporary file that a copy writes beside its target, and
// what such a name says. Plain text, kept free of Windows headers so that it
// is tested natively.
//
//   msy<process id>-<process creation time>-<file id>.tmp
//
// all three in lower-case hexadecimal: the writing process (its id, and its
// creation time as a FILETIME count, which tells it from a later process that
// got the same id) and the file's own id (the file index), which ties the
// name to the one file it was given to. The file is first created under
//   msy<process id>-<process creation time>-n<number>.tmp
// which no one takes for a finished temporary name, and renamed as soon as
// its id is known.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

struct TemporaryName {
    std::uint32_t processId = 0;
    std::uint64_t processCreation = 0;
    std::uint64_t fileId = 0;
};

namespace detail {

inline void AppendHex(std::string& text, std::uint64_t value)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    text.append(digits, end);
}

// A lower-case hexadecimal number without leading zeros, up to the next
// separator (or the end); text then starts behind the separator.
inline std::optional<std::uint64_t> TakeHex(std::string_view& text, char separator)
{
    const std::size_t end = text.find(separator);
    const std::string_view digits = text.substr(0, end);
    if (digits.empty() || digits.size() > 16 || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return value;
}

inline constexpr std::string_view kPrefix = "msy";
inline constexpr std::string_view kSuffix = ".tmp";

inline std::string Stem(std::uint32_t processId, std::uint64_t processCreation)
{
    std::string name(kPrefix);
    AppendHex(name, processId);
    name.push_back('-');
    AppendHex(name, processCreation);
    name.push_back('-');
    return name;
}

} // namespace detail

// The pattern that lists the candidates in a folder.
inline constexpr const char* kTemporaryPattern = "msy*.tmp";

inline std::string TemporaryFileName(const TemporaryName& said)
{
    std::string name = detail::Stem(said.processId, said.processCreation);
    detail::AppendHex(name, said.fileId);
    name.append(detail::kSuffix);
    return name;
}

inline std::string FirstTemporaryFileName(std::uint32_t processId, std::uint64_t processCreation,
                                          std::uint64_t number)
{
    std::string name = detail::Stem(processId, processCreation);
    name.push_back('n');
    detail::AppendHex(name, number);
    name.append(detail::kSuffix);
    return name;
}

// Windows compares names without regard to case; the name is ours only as
// it was written.
inline std::optional<TemporaryName> ParseTemporaryFileName(std::string_view name)
{
    if (name.size() <= detail::kPrefix.size() + detail::kSuffix.size() || !name.starts_with(detail::kPrefix) ||
        !name.ends_with(detail::kSuffix))
        return std::nullopt;
    std::string_view rest = name.substr(detail::kPrefix.size(), name.size() - detail::kPrefix.size() - detail::kSuffix.size());
    const auto processId = detail::TakeHex(rest, '-');
    if (!processId || *processId > 0xFFFFFFFFu || rest.empty())
        return std::nullopt;
    const auto creation = detail::TakeHex(rest, '-');
    if (!creation || rest.empty())
        return std::nullopt;
    // The last number runs to the end.
    const auto fileId = detail::TakeHex(rest, '\0');
    if (!fileId)
        return std::nullopt;
    return TemporaryName{static_cast<std::uint32_t>(*processId), *creation, *fileId};
}

} // namespace platform::win32
