/*
 * Assembles a TGA file from a header, filler ID bytes and pixel rows put in the layout's order,
 * packed on request. makeTga joins the parts, and its pixels must hold at least height times the
 * row size in bytes.
 */
#include "tests/support/TgaWriter.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

void put16(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

bool samePixel(const uint8_t* a, const uint8_t* b, int bytes)
{
    return std::memcmp(a, b, static_cast<std::size_t>(bytes)) == 0;
}

} // namespace

std::vector<uint8_t> tgaHeader(const TgaLayout& layout)
{
    std::vector<uint8_t> header;
    header.push_back(layout.idLength);
    header.push_back(layout.colourMapType);
    // Image type 10 is run-length true-colour, 2 is uncompressed true-colour.
    header.push_back(layout.runLength ? 10 : 2);
    header.insert(header.end(), 5, 0); // colour-map fields
    put16(header, 0);                  // x origin
    put16(header, 0);                  // y origin
    put16(header, layout.width);
    put16(header, layout.height);
    header.push_back(static_cast<uint8_t>(layout.bitsPerPixel));
    header.push_back(static_cast<uint8_t>((layout.topDown ? 0x20 : 0) | (layout.alphaBits & 0x0F)));
    return header;
}

// Works from left to right, trying a repeat packet first and a literal one when the next pixel
// differs. Pixels A A A B C become 0x82 A, then 0x01 B C.
std::vector<uint8_t> encodeRunLength(const std::vector<uint8_t>& pixels, int bytesPerPixel)
{
    std::vector<uint8_t> out;
    const std::size_t count = pixels.size() / static_cast<std::size_t>(bytesPerPixel);
    auto at = [&](std::size_t index) { return pixels.data() + index * static_cast<std::size_t>(bytesPerPixel); };
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && samePixel(at(i), at(i + run), bytesPerPixel))
            ++run;
        if (run > 1) {
            // The high bit marks a repeat packet and the low seven bits hold the count less one,
            // so 128 pixels give 0xFF.
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), at(i), at(i) + bytesPerPixel);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        // A literal stops before a pixel that equals its successor, leaving that pair for a repeat
        // packet: A B B gives a literal A, then B twice.
        while (i + literal < count && literal < 128 &&
               !(i + literal + 1 < count && samePixel(at(i + literal), at(i + literal + 1), bytesPerPixel)))
            ++literal;
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), at(i), at(i + literal));
        i += literal;
    }
    return out;
}

std::vector<uint8_t> makeTga(const TgaLayout& layout, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> file = tgaHeader(layout);
    file.insert(file.end(), layout.idLength, 'i');
    const int bytesPerPixel = layout.bitsPerPixel / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(bytesPerPixel);
    std::vector<uint8_t> stored;
    for (int row = 0; row < layout.height; ++row) {
        // Bottom to top with height 4, stored row 0 comes from source row 3.
        const int source = layout.topDown ? row : layout.height - 1 - row;
        const auto begin = pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(source));
        stored.insert(stored.end(), begin, begin + static_cast<std::ptrdiff_t>(rowBytes));
    }
    // Packing follows the row ordering and sees the image as one sequence, so a packet may run
    // across the end of a row.
    if (layout.runLength)
        stored = encodeRunLength(stored, bytesPerPixel);
    file.insert(file.end(), stored.begin(), stored.end());
    return file;
}

} // namespace testsupport
