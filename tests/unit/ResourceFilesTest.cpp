// The committed picture files must be in the exact formats that the resource
// compiler and the Linux window load: a plain 24-bit bottom-up bitmap, and an
// icon file whose images are 32-bit device-independent bitmaps (not PNG).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef MERONVAL_RESOURCE_DIR
#error "MERONVAL_RESOURCE_DIR must name the folder of the resource files"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty list rather than an error, so each test checks the
// size before it indexes the bytes.
Bytes ReadFile(const std::string& name)
{
    std::ifstream in(std::string(MERONVAL_RESOURCE_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian fields; a read past the end gives 0 and fails the test, so a
// truncated file never reads out of bounds.
std::uint32_t U16(const Bytes& b, std::size_t at)
{
    if (at + 2 > b.size()) {
        ADD_FAILURE() << "read past the end at " << at;
        return 0;
    }
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(const Bytes& b, std::size_t at)
{
    // The upper half is already 32 bits wide and unsigned when it is shifted. The bytes C4 0E 00
    // 00 give 0x0EC4, which is 3780.
    return U16(b, at) | (U16(b, at + 2) << 16);
}

// Width, height and resolution are signed in the header. A negative height would mean rows stored
// from the top down, and read as unsigned it would only look like a huge number.
std::int32_t S32(const Bytes& b, std::size_t at)
{
    return static_cast<std::int32_t>(U32(b, at));
}

// The size of a BITMAPINFOHEADER, which both the bitmap and the images in the icon file start
// with.
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;

TEST(SplashBitmap, IsUncompressedBottomUp24BitAt96Dpi)
{
    const Bytes bmp = ReadFile("splash.bmp");
    // 54 is the 14-byte file header plus the 40-byte info header. The test has to stop here when
    // the file is shorter, since the next checks index the bytes directly.
    ASSERT_GE(bmp.size(), 54u) << "splash.bmp missing or truncated";

    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(U32(bmp, 2), bmp.size()) << "file size field";
    EXPECT_EQ(U32(bmp, 10), 14u + kInfoHeaderSize) << "pixel data right after the header";

    EXPECT_EQ(U32(bmp, 14), kInfoHeaderSize);
    EXPECT_EQ(S32(bmp, 18), 720);
    EXPECT_EQ(S32(bmp, 22), 540) << "positive height: rows stored bottom-up";
    EXPECT_EQ(U16(bmp, 26), 1u) << "planes";
    EXPECT_EQ(U16(bmp, 28), 24u) << "bits per pixel";
    EXPECT_EQ(U32(bmp, 30), kBiRgb);
    // The field counts pixels per metre: 96 / 0.0254 is about 3780.
    EXPECT_EQ(S32(bmp, 38), 3780) << "96 dpi horizontally";
    EXPECT_EQ(S32(bmp, 42), 3780) << "96 dpi vertically";
    EXPECT_EQ(U32(bmp, 46), 0u) << "no colour table";

    // Bitmap rows are padded to a multiple of 4 bytes. 720 * 3 is 2160, so there is no padding
    // here, but another width may need it in this sum.
    const std::size_t rowBytes = 720 * 3; // already a multiple of 4
    EXPECT_EQ(bmp.size() - U32(bmp, 10), rowBytes * 540) << "pixel data length";
}

TEST(IconFile, HoldsFourDibImagesOf16To64PixelsWithAlpha)
{
    const Bytes ico = ReadFile("MeronvalSync.ico");
    // A 6-byte header and four directory entries of 16 bytes, 70 bytes in all. The direct reads of
    // the entries below rely on this.
    ASSERT_GE(ico.size(), 6u + 4 * 16) << "MeronvalSync.ico missing or truncated";
    EXPECT_EQ(U16(ico, 0), 0u) << "reserved";
    EXPECT_EQ(U16(ico, 2), 1u) << "type: icon";
    ASSERT_EQ(U16(ico, 4), 4u) << "image count";

    const std::uint32_t sizes[] = {16, 32, 48, 64};
    for (std::size_t n = 0; n < 4; ++n) {
        const std::uint32_t size = sizes[n];
        SCOPED_TRACE("image " + std::to_string(n) + " of " + std::to_string(size) + " pixels");
        const std::size_t entry = 6 + 16 * n;
        // Width and height are one byte each in the directory, which is enough for the sizes up to
        // 64 used here.
        EXPECT_EQ(ico[entry], size) << "directory width";
        EXPECT_EQ(ico[entry + 1], size) << "directory height";
        EXPECT_EQ(U16(ico, entry + 6), 32u) << "directory bit count";
        const std::uint32_t length = U32(ico, entry + 8);
        const std::uint32_t offset = U32(ico, entry + 12);
        // Added in 64 bits, so that a large offset and length cannot wrap round to a small sum and
        // pass.
        ASSERT_LE(std::uint64_t{offset} + length, ico.size()) << "image inside the file";
        // Together with the check above, this makes sure that the first byte of the image exists
        // before it is read.
        ASSERT_GE(length, kInfoHeaderSize);

        EXPECT_NE(ico[offset], 0x89) << "PNG image where a bitmap belongs";
        EXPECT_EQ(U32(ico, offset), kInfoHeaderSize);
        EXPECT_EQ(S32(ico, offset + 4), static_cast<std::int32_t>(size));
        EXPECT_EQ(S32(ico, offset + 8), static_cast<std::int32_t>(2 * size))
            << "height counts colour image and mask";
        EXPECT_EQ(U16(ico, offset + 14), 32u) << "bits per pixel";
        EXPECT_EQ(U32(ico, offset + 16), kBiRgb);

        const std::size_t colourBytes = std::size_t{size} * size * 4;
        // Each mask row holds one bit per pixel, rounded up to whole groups of 32 bits. A width of
        // 48 gives 79 / 32 = 2 groups, or 8 bytes; a width of 16 gives 4 bytes.
        const std::size_t maskRow = (size + 31) / 32 * 4;
        // For 16 pixels this is 40 + 1024 + 16 * 4 = 1128 bytes. The test stops on a mismatch,
        // because the loop over the pixels relies on the colour data being there in full.
        ASSERT_EQ(length, kInfoHeaderSize + colourBytes + maskRow * size)
            << "header, BGRA pixels and the padded 1-bit mask";

        // A real alpha channel: transparent surroundings, an opaque body and
        // partly covered pixels along the anti-aliased edges.
        bool clear = false, opaque = false, partial = false;
        for (std::size_t p = 0; p < std::size_t{size} * size; ++p) {
            // Pixels are stored as blue, green, red, alpha, so alpha is the fourth byte of each.
            const std::uint8_t alpha = ico[offset + kInfoHeaderSize + 4 * p + 3];
            clear |= alpha == 0;
            opaque |= alpha == 255;
            partial |= alpha > 0 && alpha < 255;
        }
        EXPECT_TRUE(clear && opaque && partial) << "clear " << clear << ", opaque " << opaque
                                                << ", partial " << partial;
    }
}

} // namespace
