/*
 * Builds and parses TGA headers and turns TGA data into an ImageBuffer. loadTgaData checks the
 * header, measures run-length data with a dry run of decodeRunLength, and then either keeps it
 * encoded or unpacks it into plain top-down rows. An image kept encoded carries FlagRunLength
 * until decodeRle unpacks it with the same decoder.
 */
#include <algorithm>
#include <cstring>

#include "core/ImageBuffer.h"
#include "core/ImageCodecs.h"
#include "core/Logger.h"

namespace {

constexpr uint8_t TypeTrueColour = 2;
constexpr uint8_t TypeRunLength = 10;
constexpr uint8_t DescriptorTopLeft = 0x20;
constexpr uint8_t DescriptorAlphaBits = 8;

// Stores the low byte first: 800 is 0x0320 and gives 0x20, 0x03, which getUint16 joins back to
// 800.
void putUint16(uint8_t* out, int value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

int getUint16(const uint8_t* in)
{
    return in[0] | in[1] << 8;
}

// Swaps in place from both ends to the middle: of 5 rows, 0 and 4 then 1 and 3 change places and
// row 2 stays.
void reverseRows(uint8_t* pixels, int height, int rowBytes)
{
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(pixels + static_cast<std::size_t>(top) * rowBytes,
                         pixels + static_cast<std::size_t>(top + 1) * rowBytes,
                         pixels + static_cast<std::size_t>(bottom) * rowBytes);
}

} // namespace

void buildTgaHeader(const TgaInfo& info, uint8_t* header)
{
    // Bytes 0, 1 and 3 to 6 stay zero, which loadTgaData asks of data it accepts.
    std::memset(header, 0, TgaHeaderSize);
    header[2] = info.runLength ? TypeRunLength : TypeTrueColour;
    putUint16(header + 12, info.width);
    putUint16(header + 14, info.height);
    header[16] = static_cast<uint8_t>(info.bytesPerPixel == 1 ? 8 : info.alpha ? 32 : 24);
    // A top-down image with alpha gets 0x28; bottom-up is marked by the missing 0x20 bit.
    header[17] = static_cast<uint8_t>((info.bottomUp ? 0 : DescriptorTopLeft) | (info.alpha ? DescriptorAlphaBits : 0));
}

// Checks the length alone: type, depth and size are for the caller to judge. info.pixels points
// into bytes, so it is valid no longer than they are.
bool parseTgaHeader(const uint8_t* bytes, TgaInfo& info, int size)
{
    if (!bytes || size < TgaHeaderSize)
        return false;
    const int bits = bytes[16];
    const uint8_t descriptor = bytes[17];
    info.width = getUint16(bytes + 12);
    info.height = getUint16(bytes + 14);
    info.alpha = (descriptor & 0x0F) == DescriptorAlphaBits || bits == 32;
    info.runLength = bytes[2] == TypeRunLength;
    info.bytesPerPixel = bits / 8;
    info.bottomUp = (descriptor & DescriptorTopLeft) == 0;
    info.pixels = bytes + TgaHeaderSize;
    return true;
}

// Unpacks pixelCount pixels and returns the input bytes used, or -1 when the data is damaged. With
// a null output it makes the same checks and count but writes nothing, which gives the encoded
// length without any memory for pixels.
int imagecodecs::decodeRunLength(const uint8_t* input, int inputSize, uint8_t* output, int pixelCount,
                                 int bytesPerPixel)
{
    int used = 0;
    int produced = 0;
    while (produced < pixelCount) {
        if (used >= inputSize) {
            engineLog().error("TGA READER: run-length data ends after %i of %i pixels", produced, pixelCount);
            return -1;
        }
        const uint8_t packet = input[used++];
        // The low seven bits hold the count less one, so a packet covers 1 to 128 pixels. With
        // three-byte pixels, 0x82 means one pixel of 3 bytes repeated 3 times, and 0x02 means 3
        // pixels in 9 bytes.
        const int count = (packet & 0x7F) + 1;
        if (count > pixelCount - produced) {
            engineLog().error("TGA READER: run-length packet at byte %i runs past the end of the image", used - 1);
            return -1;
        }
        const bool repeated = (packet & 0x80) != 0;
        const int packetBytes = (repeated ? 1 : count) * bytesPerPixel;
        if (packetBytes > inputSize - used) {
            engineLog().error("TGA READER: run-length packet at byte %i runs past the end of the data", used - 1);
            return -1;
        }
        if (output) {
            uint8_t* out = output + static_cast<std::size_t>(produced) * bytesPerPixel;
            if (repeated) {
                for (int i = 0; i < count; ++i, out += bytesPerPixel)
                    std::memcpy(out, input + used, static_cast<std::size_t>(bytesPerPixel));
            } else {
                std::memcpy(out, input + used, static_cast<std::size_t>(packetBytes));
            }
        }
        used += packetBytes;
        produced += count;
    }
    return used;
}

imagecodecs::TgaLoad imagecodecs::loadTgaData(const uint8_t* bytes, int size, ImageBuffer& image)
{
    static constexpr uint8_t plainStart[7] = {0, 0, TypeTrueColour, 0, 0, 0, 0};
    // NotTga means the start isn't a header this loader takes; Refused means it is, but the image
    // can't be loaded. Byte 2, the type, is tested apart from the bytes that must be zero.
    if (!bytes || size < TgaHeaderSize || (bytes[2] != TypeTrueColour && bytes[2] != TypeRunLength) ||
        std::memcmp(bytes, plainStart, 2) != 0 || std::memcmp(bytes + 3, plainStart + 3, 4) != 0)
        return TgaLoad::NotTga;

    TgaInfo info;
    parseTgaHeader(bytes, info, size);
    const int bits = bytes[16];
    if (bits != 8 && bits != 24 && bits != 32) {
        engineLog().error("TGA READER: %i bits per pixel are not supported", bits);
        return TgaLoad::Refused;
    }
    // Must come before the int products below, which depend on a bounded size.
    if (!checkImageSize(info.width, info.height, info.bytesPerPixel))
        return TgaLoad::Refused;
    const int available = size - TgaHeaderSize;
    const int pixelCount = info.width * info.height;
    const int plainBytes = pixelCount * info.bytesPerPixel;
    const int rowBytes = info.width * info.bytesPerPixel;

    int encodedBytes = 0;
    if (info.runLength) {
        encodedBytes = decodeRunLength(info.pixels, available, nullptr, pixelCount, info.bytesPerPixel);
        if (encodedBytes < 0)
            return TgaLoad::Refused;
    } else if (available < plainBytes) {
        engineLog().error("TGA READER: pixel data is truncated: %i bytes expected, %i found", plainBytes, available);
        return TgaLoad::Refused;
    }

    // Run-length data stored top-down stays encoded until it is needed.
    const bool keepEncoded = info.runLength && !info.bottomUp;
    ImageBuffer loaded;
    // An encoded image is allocated as encodedBytes units of one byte, as its length doesn't
    // follow from width and height.
    if (!loaded.allocate(keepEncoded ? encodedBytes : pixelCount, keepEncoded ? 1 : info.bytesPerPixel))
        return TgaLoad::Refused;
    loaded.width = info.width;
    loaded.height = info.height;
    loaded.bytesPerPixel = info.bytesPerPixel;
    loaded.rowBytes = keepEncoded ? encodedBytes : rowBytes;
    // Three-byte pixels have no room for alpha, whatever the descriptor says.
    if (info.alpha && info.bytesPerPixel != 3)
        loaded.flags |= ImageBuffer::FlagAlpha;
    if (keepEncoded) {
        loaded.flags |= ImageBuffer::FlagRunLength;
        std::memcpy(loaded.pixels(), info.pixels, static_cast<std::size_t>(encodedBytes));
    } else {
        // The same data passed the dry run above, so the result isn't checked again.
        if (info.runLength)
            decodeRunLength(info.pixels, available, loaded.pixels(), pixelCount, info.bytesPerPixel);
        else
            std::memcpy(loaded.pixels(), info.pixels, static_cast<std::size_t>(plainBytes));
        // This needs rows of equal length, which is why bottom-up data is not kept encoded.
        if (info.bottomUp)
            reverseRows(loaded.pixels(), info.height, rowBytes);
    }
    loaded.rebuildHeader();
    image = std::move(loaded);
    return TgaLoad::Loaded;
}

// The new buffer replaces the old one once decoding has succeeded, so damaged data leaves the
// image encoded as it was. An image that is already plain counts as success.
bool ImageBuffer::decodeRle()
{
    if (!runLength())
        return true;
    if (!data || (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) ||
        !imagecodecs::checkImageSize(width, height, bytesPerPixel))
        return false;
    ImageBuffer decoded;
    if (!decoded.allocate(width * height, bytesPerPixel))
        return false;
    std::memcpy(decoded.data.get(), data.get(), TgaHeaderSize);
    if (imagecodecs::decodeRunLength(pixels(), pixelBytes, decoded.pixels(), width * height, bytesPerPixel) < 0)
        return false;
    data = std::move(decoded.data);
    pixelBytes = decoded.pixelBytes;
    rowBytes = width * bytesPerPixel;
    flags &= ~FlagRunLength;
    return true;
}
