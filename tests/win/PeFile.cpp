/*
 * Reads a 64-bit Windows program file into a PeFile: machine, subsystem, names of the imported
 * DLLs, and resources. Read loads all the bytes into an Image, whose header pass must come first,
 * because it fills the section table and the table addresses that the import and resource passes
 * depend on. Addresses in the file are those of the loaded program, and Offset turns them into
 * positions in the bytes. Malformed input ends in an exception; a file without imports or
 * resources simply gives empty lists.
 */
#include "PeFile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pe {

std::uint16_t U16(const Bytes& bytes, std::size_t at)
{
    // Multi-byte fields are read through this check, so a truncated file throws instead of reading
    // past the end.
    if (at + 2 > bytes.size())
        throw std::out_of_range("read past the end");
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t U32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(U16(bytes, at)) | (static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16);
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        // A high surrogate takes the next unit with it, and ++i keeps the loop from seeing that
        // unit again. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate at the
        // very end has no partner and is encoded as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Moves the position past the terminating zero, so that the caller can go on with what follows. A
// text without a terminator runs into the end of the bytes and throws.
std::string Utf16z(const Bytes& bytes, std::size_t& at)
{
    std::u16string text;
    for (std::uint16_t c; (c = U16(bytes, at)) != 0; at += 2)
        text += static_cast<char16_t>(c);
    at += 2;
    return Utf16ToUtf8(text);
}

namespace {

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

class Image {
public:
    explicit Image(Bytes bytes) : m_bytes(std::move(bytes)) {}

    void ReadHeaders(PeFile& file)
    {
        // The letters M and Z, read as a little-endian number. The field at 0x3C then says where
        // the PE signature stands.
        if (U16(m_bytes, 0) != 0x5A4D)
            throw std::runtime_error("no MZ header");
        const std::size_t pe = U32(m_bytes, 0x3C);
        if (U32(m_bytes, pe) != 0x00004550)
            throw std::runtime_error("no PE signature");
        const std::size_t coff = pe + 4;
        file.machine = U16(m_bytes, coff);
        const std::uint16_t sectionCount = U16(m_bytes, coff + 2);
        const std::uint16_t optionalSize = U16(m_bytes, coff + 16);
        const std::size_t optional = coff + 20;
        const std::uint16_t magic = U16(m_bytes, optional);
        // The offsets used below hold for the 64-bit header only; in the 32-bit form the
        // directories start earlier.
        if (magic != 0x20B)
            throw std::runtime_error("not a PE32+ image");
        file.subsystem = U16(m_bytes, optional + 68);
        // Each directory is an address and a size of 4 bytes each. Number 1 is the import table
        // and number 2 the resources.
        const std::size_t directories = optional + 112;
        m_importRva = U32(m_bytes, directories + 1 * 8);
        m_resourceRva = U32(m_bytes, directories + 2 * 8);
        // The section table follows the optional header, whose length is taken from the file
        // because the number of directories can vary.
        const std::size_t sections = optional + optionalSize;
        for (std::uint16_t i = 0; i < sectionCount; ++i) {
            const std::size_t s = sections + i * 40u;
            // The order is that of the fields in Section, not of the file, where the virtual size
            // at 8 comes before the address at 12.
            m_sections.push_back({U32(m_bytes, s + 12), U32(m_bytes, s + 8), U32(m_bytes, s + 20), U32(m_bytes, s + 16)});
        }
    }

    std::size_t Offset(std::uint32_t rva) const
    {
        for (const Section& s : m_sections) {
            // Either size can be the larger one, since the raw size is rounded up to the file's
            // alignment. For a section at 0x1000 whose data starts at 0x400, address 0x1010 gives
            // position 0x410.
            const std::uint32_t size = std::max(s.virtualSize, s.rawSize);
            if (rva >= s.virtualAddress && rva < s.virtualAddress + size)
                return rva - s.virtualAddress + s.rawOffset;
        }
        throw std::runtime_error("address outside every section");
    }

    void ReadImports(PeFile& file) const
    {
        if (!m_importRva)
            return;
        // Import descriptors are 20 bytes each and carry no count; one without a name address ends
        // the list.
        for (std::size_t d = Offset(m_importRva);; d += 20) {
            const std::uint32_t nameRva = U32(m_bytes, d + 12);
            if (!nameRva)
                break;
            std::string name;
            // The checked access throws when a name has no terminating zero before the end of the
            // file.
            for (std::size_t at = Offset(nameRva); m_bytes.at(at); ++at)
                name += static_cast<char>(m_bytes[at]);
            file.importedDlls.push_back(name);
        }
    }

    void ReadResources(PeFile& file) const
    {
        if (!m_resourceRva)
            return;
        // Set before the first call of Entries, which measures names and targets from the start of
        // the resource tree. It is mutable because this pass is const.
        m_root = Offset(m_resourceRva);
        // The tree has three fixed levels: type, name and language. Only the entries of the third
        // point at data; those above point at further directories.
        for (const auto& [type, typeDir] : Entries(m_root))
            for (const auto& [name, nameDir] : Entries(typeDir))
                for (const auto& [language, dataEntry] : Entries(nameDir)) {
                    // A language given by name instead of by number is stored as 0.
                    Resource resource{type, name, language.id.value_or(0), {}};
                    // Unlike the offsets inside the tree, the data entry holds an address of the
                    // loaded program, so it has to go through Offset.
                    const std::size_t at = Offset(U32(m_bytes, dataEntry));
                    const std::uint32_t size = U32(m_bytes, dataEntry + 4);
                    // Checked before the iterators are formed, since the copy below has no bounds
                    // check of its own.
                    if (at + size > m_bytes.size())
                        throw std::runtime_error("resource data past the end");
                    resource.data.assign(m_bytes.begin() + static_cast<long>(at),
                                         m_bytes.begin() + static_cast<long>(at + size));
                    file.resources.push_back(std::move(resource));
                }
    }

    // Empties the image, so nothing can be read from it afterwards.
    Bytes Release() { return std::move(m_bytes); }

private:
    // The entries of one resource directory: key and the offset (in the
    // file) of what the entry points at.
    std::vector<std::pair<ResourceKey, std::size_t>> Entries(std::size_t directory) const
    {
        std::vector<std::pair<ResourceKey, std::size_t>> entries;
        // Named entries and numbered ones have separate counts but stand in one row.
        const std::size_t count = U16(m_bytes, directory + 12) + U16(m_bytes, directory + 14);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = directory + 16 + i * 8;
            const std::uint32_t key = U32(m_bytes, e);
            const std::uint32_t target = U32(m_bytes, e + 4);
            ResourceKey k;
            // The top bit marks a name, and the other bits are its offset from the root. The text
            // there starts with its length in UTF-16 units and has no terminating zero.
            if (key & 0x80000000u) {
                const std::size_t at = m_root + (key & 0x7FFFFFFFu);
                std::u16string text;
                for (std::uint16_t j = 0, n = U16(m_bytes, at); j < n; ++j)
                    text += static_cast<char16_t>(U16(m_bytes, at + 2 + j * 2u));
                k = ResourceKey::Name(Utf16ToUtf8(text));
            } else {
                k = ResourceKey::Id(static_cast<std::uint16_t>(key));
            }
            // The top bit of the target only tells a directory from data. It is dropped because
            // the caller knows that from the level it is on.
            entries.emplace_back(k, m_root + (target & 0x7FFFFFFFu));
        }
        return entries;
    }

    Bytes m_bytes;
    std::vector<Section> m_sections;
    std::uint32_t m_importRva = 0;
    std::uint32_t m_resourceRva = 0;
    mutable std::size_t m_root = 0;
};

} // namespace

// One name can be present in several languages, so there may be more than one match. The pointers
// lead into this object's own list and hold only while it lives and the list is not changed.
std::vector<const Resource*> PeFile::Find(const ResourceKey& type, const ResourceKey& name) const
{
    std::vector<const Resource*> found;
    for (const Resource& r : resources)
        if (r.type == type && r.name == name)
            found.push_back(&r);
    return found;
}

std::vector<const Resource*> PeFile::OfType(const ResourceKey& type) const
{
    std::vector<const Resource*> found;
    for (const Resource& r : resources)
        if (r.type == type)
            found.push_back(&r);
    return found;
}

PeFile Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    Image image{Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    PeFile file;
    image.ReadHeaders(file);
    image.ReadImports(file);
    image.ReadResources(file);
    // Moved out last, because the passes above read from these bytes.
    file.raw = image.Release();
    return file;
}

} // namespace pe
