/*
 * Compresses pixels to JPEG in memory with libjpeg and assembles save files around such a picture.
 * The gradient maker fills an RGB buffer and hands it to the encoder; its result can serve as a
 * save's picture. The save builder does not encode anything itself: it takes the picture's bytes
 * as given and appends the other parts in file order. Optional fields, when set, replace values
 * otherwise derived from the content.
 */
#include "tools/packwriter/SaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <stdexcept>

namespace packwriter {

Bytes encodeJpeg(int width, int height, std::span<const uint8_t> pixels, int quality, int components)
{
    if (components != 1 && components != 3)
        throw std::invalid_argument("encodeJpeg: one or three components");
    // Pixels must be tightly packed without row padding: 4 x 2 in RGB needs exactly 24 bytes. Both
    // checks throw before libjpeg holds any memory.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * components)
        throw std::invalid_argument("encodeJpeg: pixel count does not match the size");
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before the compressor is created, since creation can
    // already report errors.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // With a null buffer libjpeg allocates and grows the output itself, and the caller must free
    // it.
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes after
    // because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which moves the row pointer and ends the loop.
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(pixels.data() +
                                         static_cast<std::size_t>(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and length are final only after jpeg_finish_compress. Destroying the compressor does
    // not release the buffer, hence the separate free.
    Bytes out(buffer, buffer + length);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

Bytes gradientJpeg(int width, int height)
{
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            // Stays below 255: at width 64 the last column gives 63 * 255 / 64 = 251.
            pixel[0] = static_cast<uint8_t>(x * 255 / width);
            pixel[1] = static_cast<uint8_t>(y * 255 / height);
            pixel[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
        }
    return encodeJpeg(width, height, rgb);
}

Bytes buildSaveFile(const SaveFile& save)
{
    ByteWriter out;
    out.bytes(save.jpeg).u32(save.endMagic);
    uint64_t stored = 0;
    // Copies the double's bits unchanged into an integer, since a numeric cast would drop the
    // fraction.
    std::memcpy(&stored, &save.storedValue, sizeof stored);
    out.u64(stored);
    out.bytes(save.block ? *save.block : makeBlock(save.body, save.mode, 6));
    for (const char16_t unit : save.title)
        out.u16(static_cast<uint16_t>(unit));
    // Five u32 values make the 20-byte footer. The title's length counts 16-bit units, not bytes:
    // "abc" stores 3 but takes 6 bytes.
    out.u32(save.titleUnits.value_or(static_cast<uint32_t>(save.title.size())))
        .u32(save.titleMagic)
        .u32(save.footerMagic)
        .u32(save.jpegSize.value_or(static_cast<uint32_t>(save.jpeg.size())))
        .u32(save.lastMagic);
    return out.take();
}

} // namespace packwriter
