#pragma once
// The engine's uncompressed image: an 18-byte TGA header followed by the pixels,
// rows top to bottom, so that the whole buffer is a TGA file. Images are decoded
// from PNG, TGA or JPEG data and encoded as TGA, JPEG or PNG.

#include <cstdint>
#include <memory>
#include <string>

class DataStream;
class IniFile;

constexpr int TgaHeaderSize = 18;

// The fields of a TGA header as the engine uses them.
struct TgaInfo {
    int width = 0;
    int height = 0;
    bool alpha = false;
    bool runLength = false;
    int bytesPerPixel = 0;
    bool bottomUp = false;
    // The bytes after the header (set by parseTgaHeader).
    const uint8_t* pixels = nullptr;
};

// Writes an 18-byte header: type 2 (10 with run-length data), 8 bits for a
// one-channel image, otherwise 32 with alpha and 24 without.
void buildTgaHeader(const TgaInfo& info, uint8_t* header);
// Reads the header at the start of `size` bytes; false when they are fewer than a header.
bool parseTgaHeader(const uint8_t* bytes, TgaInfo& info, int size);

class ImageBuffer {
public:
    static constexpr uint32_t FlagAlpha = 0x2;
    static constexpr uint32_t FlagRunLength = 0x4;
    // The largest pixel part accepted from any source (8192 x 8192 x 4 bytes).
    static constexpr int MaxPixelBytes = 1 << 28;

    enum Kind { KindTga = 0, KindJpeg = 1, KindPng = 2 };

    uint32_t flags = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    // width x bytesPerPixel; for run-length data the byte length of that data.
    int rowBytes = 0;
    // The header and then pixelBytes bytes of pixels.
    std::unique_ptr<uint8_t[]> data;
    int pixelBytes = 0;

    bool hasAlpha() const { return (flags & FlagAlpha) != 0; }
    bool runLength() const { return (flags & FlagRunLength) != 0; }
    uint8_t* pixels() { return data ? data.get() + TgaHeaderSize : nullptr; }
    const uint8_t* pixels() const { return data ? data.get() + TgaHeaderSize : nullptr; }
    // True when the pixels are width x height plain pixels of 1, 3 or 4 bytes that all exist.
    bool hasPlainPixels() const;
    // Frees the pixels; every field becomes zero.
    void clear();
    // Replaces the buffer with a zeroed one of 18 + pixelCount x bytesPerPixel bytes,
    // keeping the header bytes, and sets pixelBytes; the other fields stay.
    bool allocate(int pixelCount, int bytesPerPixel);

    // The conversions keep the header bytes as they are (rebuildHeader makes them
    // match the fields); a successful load leaves a matching header. A failed load
    // leaves the image as it was.

    // 4 bytes per pixel with alpha, else 3; a new zeroed buffer of that size.
    bool setSize(bool withAlpha, int height, int width);
    // Writes the header from the size, the alpha and run-length flags, top-left origin.
    void rebuildHeader();
    // Adds an alpha channel of `fill` (or turns the image into that one channel),
    // or drops the alpha channel.
    bool setAlphaChannel(bool singleChannel, bool want, uint8_t fill);
    // The destination becomes a 3-byte-per-pixel copy of the source's colour.
    static bool toRgb(ImageBuffer& destination, const ImageBuffer& source);
    // Copies the size, flags and pixel bytes (run-length data stays encoded).
    static bool copyFrom(ImageBuffer& destination, const ImageBuffer& source);
    // Sets the first three bytes of every pixel.
    void fillColour(uint8_t blue, uint8_t green, uint8_t red);
    // Decodes pending run-length data into width x height pixels.
    bool decodeRle();
    // The image itself, or (for run-length data) a decoded copy made in `scratch`;
    // null when the data cannot be decoded.
    static const ImageBuffer* decodedView(const ImageBuffer& image, ImageBuffer& scratch);

    // Decodes PNG, TGA or JPEG data, recognised by content. `withAlpha` gives a
    // JPEG an opaque alpha channel.
    static bool loadFromMemory(int size, ImageBuffer& image, const void* bytes, bool withAlpha);
    // Puts a PNG's alpha (RGBA) or grey value into the image's alpha channel, or
    // with `singleChannel` makes the image that one channel.
    static bool loadAlphaFromMemory(ImageBuffer& image, const void* bytes, int size, bool singleChannel);
    static bool loadTga(const void* bytes, int size, ImageBuffer& image);

    static bool encode(int kind, DataStream& stream, const ImageBuffer& image, int quality);
    // Encodes into a new file; the path takes the extension of the kind.
    static bool save(int kind, const ImageBuffer& image, const char* path, int quality);
    static bool encodeJpeg(int quality, const ImageBuffer& image, DataStream& stream);
    static bool savePng(DataStream& stream, const ImageBuffer& image, bool alphaOnly);

private:
    TgaInfo headerInfo() const;
};

// JPEG quality of the image exports, from "jpg_quality" of section "export".
extern float jpegQuality;
void readImageExportSettings(IniFile& config);

// Makes `text` the stream's size and fills it with one read from the current
// position; the text keeps only the bytes read. Returns the read's result.
int readAllText(DataStream& stream, std::string& text);
