/*
 * Makes pixel patterns and image files in memory, and moves bytes in and out of ImageBuffer.
 * makePng prepares the palette and row pointers, then leaves the libpng calls that can fail to
 * writePng, whose output appendPngBytes collects in a vector. Failed encodings come back as empty
 * byte vectors.
 */
#include "tests/support/ImageFixtures.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/DataStream.h"
#include "tools/packwriter/SaveWriter.h"

namespace testsupport {

namespace {

void appendPngBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush, but passing no function would make libpng fall back to its own,
// which treats the io pointer as a FILE.
void flushPng(png_structp) {}

bool writePng(png_structp png, png_infop info, const PngFixture* fixture, png_bytepp rows, png_colorp palette)
{
    // libpng reports errors by jumping back here. This function holds only plain pointers, so the
    // jump skips no destructors; the vectors live in makePng, which then cleans up as usual.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(fixture->width), static_cast<png_uint_32>(fixture->height),
                 fixture->bitDepth, fixture->colorType,
                 fixture->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fixture->palette.empty())
        png_set_PLTE(png, info, palette, static_cast<int>(fixture->palette.size() / 3));
    if (!fixture->paletteAlpha.empty())
        png_set_tRNS(png, info, fixture->paletteAlpha.data(), static_cast<int>(fixture->paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    // Makes all the Adam7 passes itself when the image is interlaced, so the rows are handed over
    // just once.
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace

// Values wrap at 256: for x = 1, y = 2 the first channel is 37 + 182 + 11 = 230 and the second 283
// - 256 = 27. Swapped rows, columns or channels therefore show up in a comparison.
Bytes patternPixels(int width, int height, int bytesPerPixel)
{
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bytesPerPixel; ++c)
                pixels.push_back(static_cast<uint8_t>(x * 37 + y * 91 + c * 53 + 11));
    return pixels;
}

ImageBuffer patternImage(int width, int height, bool withAlpha)
{
    ImageBuffer image;
    image.setSize(withAlpha, height, width);
    const Bytes pixels = patternPixels(width, height, image.bytesPerPixel);
    // Copied as one block, which relies on rows that follow each other without padding.
    std::memcpy(image.pixels(), pixels.data(), pixels.size());
    return image;
}

Bytes pixelsOf(const ImageBuffer& image)
{
    if (!image.pixels() || image.pixelBytes <= 0)
        return {};
    return Bytes(image.pixels(), image.pixels() + image.pixelBytes);
}

Bytes encodedImage(int kind, const ImageBuffer& image, int quality)
{
    MemoryStream stream;
    if (!ImageBuffer::encode(kind, stream, image, quality) || stream.size() <= 0)
        return {};
    return Bytes(stream.data(), stream.data() + stream.size());
}

bool loadBytes(ImageBuffer& image, const Bytes& bytes, bool withAlpha)
{
    return ImageBuffer::loadFromMemory(static_cast<int>(bytes.size()), image, bytes.data(), withAlpha);
}

Bytes makePng(const PngFixture& fixture)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPngBytes, flushPng);

    std::vector<png_color> palette;
    for (std::size_t i = 0; i + 2 < fixture.palette.size(); i += 3)
        palette.push_back({fixture.palette[i], fixture.palette[i + 1], fixture.palette[i + 2]});
    // The row length comes from the data, not from the colour type: 12 bytes at height 2 give 6
    // per row. The height must not be zero.
    const std::size_t rowBytes = fixture.rows.size() / static_cast<std::size_t>(fixture.height);
    std::vector<png_bytep> rows;
    Bytes data = fixture.rows;
    for (int y = 0; y < fixture.height; ++y)
        rows.push_back(data.data() + rowBytes * static_cast<std::size_t>(y));

    const bool written = writePng(png, info, &fixture, rows.data(), palette.data());
    png_destroy_write_struct(&png, &info);
    return written ? out : Bytes();
}

Bytes makeGreyJpeg(int width, int height)
{
    // The gradient stays smooth only while x * 8 + y * 4 is below 256; a 24 x 16 picture ends at
    // 184 + 60 = 244.
    Bytes grey(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(x * 8 + y * 4);
    return packwriter::encodeJpeg(width, height, grey, 95, 1);
}

} // namespace testsupport
