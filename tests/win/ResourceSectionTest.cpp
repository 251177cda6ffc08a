// The built Windows program, read as a PE file: its resources hold the
// dialog template that the Linux window is built from (DialogTemplates.cpp),
// the layout, bitmap, icon, version block and manifest of the product, and
// its texts are Windows-1252 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "PeFile.h"
#include "Resource.h"
#include "DialogTemplates.h"

namespace {

using pe::Bytes;
using pe::ResourceKey;
using pe::U16;
using pe::U32;

// Windows language ids: 0x0C0A is Spanish with modern sort, 1033 is US English. The version block
// repeats the first one twice, in the name of its text table and in its Translation value.
constexpr std::uint16_t kSpanishModern = 0x0C0A;
constexpr std::uint16_t kEnglishUs = 1033;
constexpr std::uint16_t kRtBitmap = 2, kRtIcon = 3, kRtDialog = 5, kRtGroupIcon = 14, kRtVersion = 16,
                        kRtManifest = 24;

// Reads the program at the first call and keeps it until the process ends, so the references that
// Only returns into it stay valid in every test. If Read throws, the static stays unset and the
// next test that calls this tries again.
const pe::PeFile& Program()
{
    static const pe::PeFile file = pe::Read(MERONVAL_WINDOWS_PROGRAM);
    return file;
}

// The one resource of a type and name, in the language it must have.
const pe::Resource& Only(std::uint16_t type, const ResourceKey& name, std::uint16_t language)
{
    const auto found = Program().Find(ResourceKey::Id(type), name);
    // Throws instead of using an expectation, because there is no resource to return a reference
    // to; gtest reports the exception as a failure of the calling test.
    if (found.size() != 1)
        throw std::runtime_error("expected exactly one resource of type " + std::to_string(type) + ", found " +
                                 std::to_string(found.size()));
    // A wrong language fails the test but does not stop it, so the contents are still checked.
    EXPECT_EQ(found[0]->language, language) << "resource type " << type;
    return *found[0];
}

// A file that cannot be opened comes back as no bytes, not as an error, so callers have to check
// the size.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rounds up to the next multiple of four: 26 becomes 28, and 28 stays. Positions count from the
// start of the resource's data, which is what the padding in dialog templates and version blocks
// is measured from.
std::size_t Align4(std::size_t at)
{
    return (at + 3) & ~std::size_t{3};
}

// A number, a text or nothing, as the dialog template writes class, menu and
// title fields.
struct SzOrOrd {
    std::optional<std::uint16_t> ordinal;
    std::string text;
};

// The first word decides the form, and at ends up behind the field in each case. The bytes FF FF
// 82 00 give ordinal 0x0082 and move at by four.
SzOrOrd ReadSzOrOrd(const Bytes& b, std::size_t& at)
{
    const std::uint16_t first = U16(b, at);
    // An empty text is also a single zero word, so an empty field and an absent one give the same
    // result: no ordinal and no text.
    if (first == 0x0000) {
        at += 2;
        return {};
    }
    if (first == 0xFFFF) {
        const std::uint16_t ordinal = U16(b, at + 2);
        at += 4;
        return {ordinal, {}};
    }
    // The word just looked at is the text's first character, so at has not been moved yet.
    return {std::nullopt, pe::Utf16z(b, at)};
}

// Positions and sizes are signed 16-bit values in the template, widened here; the id takes a full
// 32 bits in the extended format.
struct ParsedControl {
    std::uint32_t helpId, exStyle, style;
    int x, y, cx, cy;
    std::int32_t id;
    SzOrOrd windowClass, title;
};

struct ParsedDialog {
    std::uint16_t version, signature;
    std::uint32_t helpId, exStyle, style;
    int x, y, cx, cy;
    SzOrOrd menu, windowClass;
    std::string caption;
    int pointSize, weight, italic, charSet;
    std::string font;
    std::vector<ParsedControl> controls;
};

// Reads the 26 bytes of fixed header by offset, then walks the fields of varying length with at.
// The order of the reads is therefore the order of the format. The font fields are read without
// looking at the style, so the template must have them. A read through U16, U32 or at() beyond the
// data throws and fails the test.
ParsedDialog ParseDialogEx(const Bytes& b)
{
    ParsedDialog d{};
    d.version = U16(b, 0);
    d.signature = U16(b, 2);
    d.helpId = U32(b, 4);
    d.exStyle = U32(b, 8);
    d.style = U32(b, 12);
    const std::uint16_t count = U16(b, 16);
    // The cast to 16 bits keeps the sign: 0xFFFF becomes -1, not 65535.
    d.x = static_cast<std::int16_t>(U16(b, 18));
    d.y = static_cast<std::int16_t>(U16(b, 20));
    d.cx = static_cast<std::int16_t>(U16(b, 22));
    d.cy = static_cast<std::int16_t>(U16(b, 24));
    std::size_t at = 26;
    d.menu = ReadSzOrOrd(b, at);
    d.windowClass = ReadSzOrOrd(b, at);
    d.caption = pe::Utf16z(b, at);
    d.pointSize = U16(b, at);
    d.weight = U16(b, at + 2);
    // Italic and character set are single bytes, unlike the two words before them; together the
    // four fields take the six bytes skipped below.
    d.italic = b.at(at + 4);
    d.charSet = b.at(at + 5);
    at += 6;
    d.font = pe::Utf16z(b, at);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Each control starts on a four-byte boundary, while the texts before it can end on any
        // even position. Without this step, the fields could be read two bytes early.
        at = Align4(at);
        ParsedControl c{};
        c.helpId = U32(b, at);
        c.exStyle = U32(b, at + 4);
        c.style = U32(b, at + 8);
        c.x = static_cast<std::int16_t>(U16(b, at + 12));
        c.y = static_cast<std::int16_t>(U16(b, at + 14));
        c.cx = static_cast<std::int16_t>(U16(b, at + 16));
        c.cy = static_cast<std::int16_t>(U16(b, at + 18));
        c.id = static_cast<std::int32_t>(U32(b, at + 20));
        at += 24;
        c.windowClass = ReadSzOrOrd(b, at);
        c.title = ReadSzOrOrd(b, at);
        // The word holds the number of creation data bytes behind it; with none, at moves over the
        // word alone.
        at += 2 + U16(b, at); // creation data
        d.controls.push_back(c);
    }
    return d;
}

// The predefined window classes, by their atoms in a template.
std::uint16_t ClassAtom(platform::DialogControlTemplate::Kind kind)
{
    using Kind = platform::DialogControlTemplate::Kind;
    // A group box is a button by class and differs only in its style. Every other kind counts as a
    // static control, so a kind with another class needs its own case here.
    return kind == Kind::GroupBox ? 0x0080 /*Button*/ : 0x0082 /*Static*/;
}

TEST(WindowsProgramTest, IsAStaticallyLinkedGraphicalX64Program)
{
    EXPECT_EQ(Program().machine, 0x8664);
    EXPECT_EQ(Program().subsystem, 2) << "graphical subsystem";
    // The imports may be any subset of these. The list is in capitals because the case of names in
    // an import table varies, and each name is raised before it is compared.
    const std::vector<std::string> systemDlls = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "COMCTL32.DLL",
                                                 "MSVCRT.DLL"};
    for (std::string dll : Program().importedDlls) {
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_NE(std::find(systemDlls.begin(), systemDlls.end(), dll), systemDlls.end()) << dll << " is imported";
    }
}

TEST(WindowsProgramTest, CaptionIsWindows1252Bytes)
{
    // The caption's fixed part is a plain literal of the program; the status
    // texts, which the compiler may build from immediate values, are checked
    // through the running window (WineScenariosTest).
    const std::string raw(Program().raw.begin(), Program().raw.end());
    EXPECT_NE(raw.find("D U D I Z O D O  \xAE - \xA9 2008-"), std::string::npos);
    EXPECT_EQ(raw.find("D U D I Z O D O  \xC2\xAE"), std::string::npos) << "the caption in UTF-8";
}

TEST(WindowsProgramTest, DialogTemplateMatchesTheSharedDescription)
{
    const platform::DialogTemplate* expected = &ProgressDialogTemplate();
    ASSERT_EQ(expected->nId, IDD_MERONVALSYNC_DIALOG);
    const ParsedDialog d = ParseDialogEx(Only(kRtDialog, ResourceKey::Id(IDD_MERONVALSYNC_DIALOG), kSpanishModern).data);

    EXPECT_EQ(d.version, 1);
    // An older template has no such mark, and the offsets in ParseDialogEx would not fit it.
    EXPECT_EQ(d.signature, 0xFFFF) << "the extended template format";
    EXPECT_EQ(d.helpId, 0u);
    EXPECT_EQ(d.style, expected->dwStyle);
    EXPECT_EQ(d.exStyle, expected->dwExStyle);
    EXPECT_EQ((std::vector<int>{d.x, d.y, d.cx, d.cy}),
              (std::vector<int>{expected->x, expected->y, expected->cx, expected->cy}));
    EXPECT_FALSE(d.menu.ordinal || !d.menu.text.empty()) << "no menu";
    EXPECT_FALSE(d.windowClass.ordinal || !d.windowClass.text.empty()) << "the standard dialog class";
    EXPECT_EQ(d.caption, expected->strCaption);
    EXPECT_NE(d.caption.find("2011"), std::string::npos);
    EXPECT_EQ(d.font, expected->strFontName);
    EXPECT_EQ(d.pointSize, expected->nPointSize);
    EXPECT_EQ(d.weight, expected->nWeight);
    EXPECT_EQ(d.italic != 0, expected->bItalic);
    EXPECT_EQ(d.charSet, expected->nCharSet);

    // Stops the test on a difference, because the loop uses one index for both lists.
    ASSERT_EQ(d.controls.size(), expected->controls.size());
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const ParsedControl& c = d.controls[i];
        const platform::DialogControlTemplate& e = expected->controls[i];
        EXPECT_EQ(c.id, e.nId);
        // A class written as text leaves the ordinal unset, which also counts as a mismatch.
        EXPECT_EQ(c.windowClass.ordinal, ClassAtom(e.kind));
        EXPECT_EQ(c.title.text, e.strText);
        EXPECT_FALSE(c.title.ordinal) << "the template names no image";
        EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}), (std::vector<int>{e.x, e.y, e.cx, e.cy}));
        EXPECT_EQ(c.style, e.dwStyle);
        EXPECT_EQ(c.exStyle, e.dwExStyle);
        EXPECT_EQ(c.helpId, 0u);
    }
}

TEST(WindowsProgramTest, DialogLayoutIsEmpty)
{
    // This type is a text, so Only, which takes a numeric type, does not serve here.
    const auto found = Program().Find(ResourceKey::Name("AFX_DIALOG_LAYOUT"), ResourceKey::Id(IDD_MERONVALSYNC_DIALOG));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->language, kSpanishModern);
    EXPECT_EQ(found[0]->data, (Bytes{0, 0}));
}

TEST(WindowsProgramTest, SplashBitmapIsTheCommittedPicture)
{
    const Bytes& b = Only(kRtBitmap, ResourceKey::Id(IDB_SPLASH), kSpanishModern).data;
    EXPECT_EQ(U32(b, 0), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(static_cast<std::int32_t>(U32(b, 4)), 720);
    // A negative height would mean rows stored top-down; the cast lets it show as negative.
    EXPECT_EQ(static_cast<std::int32_t>(U32(b, 8)), 540) << "rows bottom-up";
    EXPECT_EQ(U16(b, 14), 24) << "bits per pixel";
    EXPECT_EQ(U32(b, 16), 0u) << "uncompressed";
    // The header counts pixels per metre: 96 / 0.0254 is about 3780.
    EXPECT_EQ(U32(b, 24), 3780u) << "96 dpi";
    EXPECT_EQ(U32(b, 28), 3780u) << "96 dpi";
    const Bytes file = ReadFile(MERONVAL_RESOURCE_DIR "/splash.bmp");
    // Also catches a picture that could not be read, before the comparison steps 14 bytes into it.
    ASSERT_GT(file.size(), 14u);
    // The resource leaves out the 14-byte file header. With both ends given, a difference in
    // length fails too.
    EXPECT_TRUE(std::equal(b.begin(), b.end(), file.begin() + 14, file.end())) << "the bitmap file without its header";
}

TEST(WindowsProgramTest, IconGroupHasFour32BitBmpImages)
{
    EXPECT_EQ(Program().OfType(ResourceKey::Id(kRtGroupIcon)).size(), 1u) << "the program's only icon group";
    const Bytes& group = Only(kRtGroupIcon, ResourceKey::Id(IDR_MAINFRAME), kSpanishModern).data;
    EXPECT_EQ(U16(group, 0), 0);
    EXPECT_EQ(U16(group, 2), 1) << "icons";
    ASSERT_EQ(U16(group, 4), 4);
    std::vector<int> sizes;
    for (std::size_t i = 0; i < 4; ++i) {
        // Entries of 14 bytes follow a six-byte header, so the second starts at 20. They are two
        // bytes shorter than in an icon file, as they end in the image's 16-bit resource id
        // instead of a 32-bit file offset.
        const std::size_t entry = 6 + i * 14;
        SCOPED_TRACE("image " + std::to_string(i + 1));
        const int width = group.at(entry), height = group.at(entry + 1);
        EXPECT_EQ(width, height);
        EXPECT_EQ(U16(group, entry + 6), 32) << "bits per pixel";
        sizes.push_back(width);
        const Bytes& image = Only(kRtIcon, ResourceKey::Id(U16(group, entry + 12)), kSpanishModern).data;
        EXPECT_EQ(U32(image, 0), 40u) << "a device-independent bitmap, not PNG";
        EXPECT_EQ(static_cast<int>(U32(image, 4)), width);
        // The stored height counts the colour rows and the mask rows: 96 for the 48-pixel image.
        EXPECT_EQ(static_cast<int>(U32(image, 8)), 2 * height) << "colour and mask";
        EXPECT_EQ(U16(image, 14), 32);
    }
    // The order of the images in the group is left open.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64}));
}

// One node of the version block: key, value and children.
struct VersionNode {
    std::string key;
    std::uint16_t type = 0;
    Bytes value;
    std::vector<VersionNode> children;
};

// Parses a node and, by recursion, all nodes inside it. Positions stay relative to the whole
// block, as the padding requires. For the root, six bytes of header and a 32-byte key end at 38,
// the value starts at 40, and its 52 bytes put the first child at 92.
VersionNode ParseVersionNode(const Bytes& b, std::size_t at)
{
    VersionNode node;
    // The length covers the node's children but not the padding behind the node.
    const std::size_t end = at + U16(b, at);
    const std::uint16_t valueLength = U16(b, at + 2);
    node.type = U16(b, at + 4);
    std::size_t p = at + 6;
    node.key = pe::Utf16z(b, p);
    p = Align4(p);
    // Texts count their length in characters, binary values in bytes.
    const std::size_t valueBytes = node.type == 1 ? valueLength * 2u : valueLength;
    node.value.assign(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + valueBytes));
    // Steps by the length of the child just parsed, then over its padding: a child at 92 with
    // length 70 ends at 162, and the next starts at 164.
    for (p = Align4(p + valueBytes); p < end; p = Align4(p + U16(b, p)))
        node.children.push_back(ParseVersionNode(b, p));
    return node;
}

std::string TextValue(const Bytes& value)
{
    std::size_t at = 0;
    return value.empty() ? std::string() : pe::Utf16z(value, at);
}

TEST(WindowsProgramTest, VersionBlock)
{
    const VersionNode root = ParseVersionNode(Only(kRtVersion, ResourceKey::Id(1), kSpanishModern).data, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    const Bytes& fixed = root.value;
    ASSERT_EQ(fixed.size(), 52u);
    EXPECT_EQ(U32(fixed, 0), 0xFEEF04BDu);
    // Each version takes two numbers, with two parts in each: 0x00010000 is 1.0 and 0x00000001 is
    // 0.1.
    EXPECT_EQ((std::vector<std::uint32_t>{U32(fixed, 8), U32(fixed, 12), U32(fixed, 16), U32(fixed, 20)}),
              (std::vector<std::uint32_t>{0x00010000, 0x00000001, 0x00010000, 0x00000001}))
        << "file and product version 1.0.0.1";
    EXPECT_EQ(U32(fixed, 24), 0x3Fu) << "flags mask";
    EXPECT_EQ(U32(fixed, 28), 0u) << "flags";
    EXPECT_EQ(U32(fixed, 32), 4u) << "32-bit Windows";
    EXPECT_EQ(U32(fixed, 36), 1u) << "application";
    EXPECT_EQ(U32(fixed, 40), 0u) << "subtype";

    std::map<std::string, std::string> strings;
    std::vector<std::string> tables;
    Bytes translation;
    for (const VersionNode& child : root.children) {
        if (child.key == "StringFileInfo") {
            for (const VersionNode& table : child.children) {
                tables.push_back(table.key);
                for (const VersionNode& entry : table.children)
                    strings[entry.key] = TextValue(entry.value);
            }
        } else if (child.key == "VarFileInfo") {
            for (const VersionNode& var : child.children)
                if (var.key == "Translation")
                    translation = var.value;
        }
    }
    // The table's name is the language and the code page in hex: 0C0A, and 04E4 for 1252.
    EXPECT_EQ(tables, (std::vector<std::string>{"0C0A04E4"}));
    // Indexing adds an empty text for a missing key, so a missing entry fails here as well.
    EXPECT_FALSE(strings["CompanyName"].empty());
    EXPECT_FALSE(strings["LegalCopyright"].empty());
    // With these two removed, the rest is compared as a whole, so an extra entry fails as much as
    // a missing one.
    strings.erase("CompanyName");
    strings.erase("LegalCopyright");
    const std::map<std::string, std::string> expected = {
        {"FileDescription", "Sincronizador de versiones de MERONVAL"},
        {"FileVersion", "1.0.0.1"},
        {"InternalName", "MeronvalSync.exe"},
        {"OriginalFilename", "MeronvalSync.exe"},
        {"ProductName", "MERONVAL-SYNCR"},
        {"ProductVersion", "1.0.0.1"},
    };
    EXPECT_EQ(strings, expected);
    ASSERT_EQ(translation.size(), 4u);
    EXPECT_EQ(U16(translation, 0), kSpanishModern);
    EXPECT_EQ(U16(translation, 2), 1252);
}

TEST(WindowsProgramTest, Manifest)
{
    // Counts manifests under every name and language; Only then asks for number 1.
    EXPECT_EQ(Program().OfType(ResourceKey::Id(kRtManifest)).size(), 1u) << "one manifest only";
    const Bytes& data = Only(kRtManifest, ResourceKey::Id(1), kEnglishUs).data;
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ((Bytes{data[0], data[1], data[2]}), (Bytes{0xEF, 0xBB, 0xBF})) << "UTF-8 with a byte-order mark";
    const std::string xml(data.begin(), data.end());
    // These are plain text searches, so a change of quotes or spacing in the manifest fails them
    // too.
    EXPECT_NE(xml.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(xml.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(xml.find(">true</dpiAware>"), std::string::npos);
    EXPECT_EQ(xml.find("<dependency"), std::string::npos) << "no dependency on other assemblies";
}

TEST(WindowsProgramTest, EveryResourceButTheManifestIsSpanish)
{
    // Goes through the full list, so it also covers resources that no other test asks for by name.
    for (const pe::Resource& r : Program().resources) {
        if (r.type == ResourceKey::Id(kRtManifest))
            continue;
        EXPECT_EQ(r.language, kSpanishModern) << "type " << (r.type.id ? std::to_string(*r.type.id) : r.type.name);
    }
}

} // namespace
