#pragma once
// A small reader of the parts of a PE file (a Windows program) that the
// resource check looks at: the headers, the imported DLLs and the resource
// tree. Written from the file format, independent of the tools that built
// the program.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pe {

using Bytes = std::vector<std::uint8_t>;

// A resource type or name: a number, or a text (UTF-8 here).
struct ResourceKey {
    std::optional<std::uint16_t> id;
    std::string name;
    bool operator==(const ResourceKey&) const = default;
    static ResourceKey Id(std::uint16_t value) { return {value, {}}; }
    static ResourceKey Name(std::string value) { return {std::nullopt, std::move(value)}; }
};

struct Resource {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language = 0;
    Bytes data;
};

struct PeFile {
    std::uint16_t machine = 0;
    std::uint16_t subsystem = 0;
    std::vector<std::string> importedDlls;
    std::vector<Resource> resources;
    Bytes raw;

    // The resources of a type and name, in every language.
    std::vector<const Resource*> Find(const ResourceKey& type, const ResourceKey& name) const;
    std::vector<const Resource*> OfType(const ResourceKey& type) const;
};

// Throws std::runtime_error when the file is not a well-formed PE file.
PeFile Read(const std::string& path);

// Little-endian reads with bounds checks (std::out_of_range).
std::uint16_t U16(const Bytes& bytes, std::size_t at);
std::uint32_t U32(const Bytes& bytes, std::size_t at);
// A NUL-terminated UTF-16 text at a position, as UTF-8; at is moved behind it.
std::string Utf16z(const Bytes& bytes, std::size_t& at);
std::string Utf16ToUtf8(const std::u16string& text);

} // namespace pe
