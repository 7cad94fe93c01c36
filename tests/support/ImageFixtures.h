#pragma once
// Image fixtures for tests: pattern images, and PNG and JPEG files written with
// libpng and libjpeg directly, so that a test does not depend on the engine's encoders.

#include <cstdint>
#include <vector>

#include "core/ImageBuffer.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// width x height pixels of `bytesPerPixel` bytes, each byte a different function
// of its position and channel.
Bytes patternPixels(int width, int height, int bytesPerPixel);
// An image holding the pattern (3 or 4 bytes per pixel).
ImageBuffer patternImage(int width, int height, bool withAlpha);
// The image's pixel bytes.
Bytes pixelsOf(const ImageBuffer& image);
// The bytes ImageBuffer::encode writes; empty when it fails.
Bytes encodedImage(int kind, const ImageBuffer& image, int quality);
// Decodes a whole image file held in memory into `image`; false when it is refused.
bool loadBytes(ImageBuffer& image, const Bytes& bytes, bool withAlpha = false);

struct PngFixture {
    int width = 0;
    int height = 0;
    int colorType = 0; // libpng's: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    // Rows top to bottom, packed as PNG stores them (16-bit samples big-endian).
    Bytes rows = {};
    // Palette as red, green, blue triples, and the alpha of its first entries.
    Bytes palette = {};
    Bytes paletteAlpha = {};
};

Bytes makePng(const PngFixture& fixture);
// A grey (one-component) JPEG of a smooth gradient: value = x * 8 + y * 4.
Bytes makeGreyJpeg(int width, int height);

} // namespace testsupport
