#pragma once
// Builds TGA files for tests, byte by byte from the 18-byte TGA header layout:
// ID length, colour-map type, image type, 5 colour-map bytes, x and y origin,
// width, height (16-bit little-endian), bits per pixel, descriptor.

#include <cstdint>
#include <vector>

namespace testsupport {

struct TgaLayout {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;
    bool runLength = false;
    // Rows stored top to bottom (descriptor bit 0x20) or bottom to top.
    bool topDown = true;
    // The low four descriptor bits.
    uint8_t alphaBits = 0;
    // Header bytes that make the file something other than a plain true-colour TGA.
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
};

// The 18 header bytes.
std::vector<uint8_t> tgaHeader(const TgaLayout& layout);

// A whole TGA file. `pixels` are the rows top to bottom, each pixel in file byte
// order (blue, green, red, alpha); they are stored in the layout's row order and,
// for run-length files, packed by encodeRunLength.
std::vector<uint8_t> makeTga(const TgaLayout& layout, const std::vector<uint8_t>& pixels);

// Packs pixels into TGA run-length packets: runs of equal pixels as repeat packets,
// the rest as literal packets, at most 128 pixels per packet.
std::vector<uint8_t> encodeRunLength(const std::vector<uint8_t>& pixels, int bytesPerPixel);

} // namespace testsupport
