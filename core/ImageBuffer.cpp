/*
 * Converts, loads and encodes images held as a TGA header and pixels in one buffer. Loading picks
 * a decoder by content; encoding writes TGA directly and hands JPEG and PNG to their encoders.
 * Where plain pixels are needed, run-length data is decoded first, in place when the image itself
 * is being changed and in a scratch copy when the source is const. Conversions fill a new buffer
 * and swap it in at the end, so a failed allocation keeps the old pixels. They do not update the
 * header bytes; call rebuildHeader() once the fields are final.
 */
#include "core/ImageBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePath.h"
#include "core/ImageCodecs.h"
#include "core/IniFile.h"
#include "core/Logger.h"

float jpegQuality = 90.0f;

namespace {

constexpr uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// A TGA header stores each side in 16 bits.
constexpr int MaxTgaSide = 0xFFFF;

// Writes `count` pixels of `toBytes` bytes from pixels of `fromBytes` bytes: the
// colour from the first three bytes (a single channel reads as grey), the alpha
// byte (or the single channel of a one-byte result) set to `fill`.
void convertPixels(const uint8_t* from, int fromBytes, uint8_t* to, int toBytes, std::size_t count, uint8_t fill)
{
    // A source alpha byte is not copied: a grey 50 becomes 50, 50, 50 plus `fill` in four bytes,
    // and a one-byte result is `fill` alone, whatever the colours.
    for (std::size_t i = 0; i < count; ++i, from += fromBytes, to += toBytes) {
        if (toBytes == 1) {
            to[0] = fill;
            continue;
        }
        const bool grey = fromBytes == 1;
        to[0] = from[0];
        to[1] = grey ? from[0] : from[1];
        to[2] = grey ? from[0] : from[2];
        if (toBytes == 4)
            to[3] = fill;
    }
}

bool writeAll(DataStream& stream, const void* bytes, int length)
{
    return length == 0 || stream.write(bytes, length) == length;
}

} // namespace

bool imagecodecs::checkImageSize(int width, int height, int bytesPerPixel)
{
    // The limit itself is allowed: 8192 x 8192 x 4 is exactly 268435456 bytes and passes, while
    // one more column is refused.
    const int64_t bytes = static_cast<int64_t>(width) * height * bytesPerPixel;
    if (width > 0 && height > 0 && bytesPerPixel > 0 && bytes <= ImageBuffer::MaxPixelBytes)
        return true;
    engineLog().error("IMAGE: image size [%ix%i] with %i bytes per pixel is out of range", width, height,
                      bytesPerPixel);
    return false;
}

bool ImageBuffer::hasPlainPixels() const
{
    if (runLength() || !data || width <= 0 || height <= 0)
        return false;
    if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4)
        return false;
    // A buffer larger than needed is accepted, so code that walks the pixels must count from width
    // and height, not from pixelBytes.
    return static_cast<int64_t>(width) * height * bytesPerPixel <= pixelBytes;
}

void ImageBuffer::clear()
{
    *this = ImageBuffer();
}

bool ImageBuffer::allocate(int pixelCount, int newBytesPerPixel)
{
    const int64_t bytes = static_cast<int64_t>(pixelCount) * newBytesPerPixel;
    if (pixelCount < 0 || newBytesPerPixel <= 0 || bytes > MaxPixelBytes)
        return false;
    std::unique_ptr<uint8_t[]> buffer;
    try {
        buffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(TgaHeaderSize + bytes));
    } catch (const std::bad_alloc&) {
        engineLog().systemError("IMAGE: can't allocate %lli bytes of pixels", static_cast<long long>(bytes));
        return false;
    }
    // make_unique zeroes the whole buffer, so the header has to be carried over by hand. A failure
    // before this point leaves the old buffer in place.
    if (data)
        std::memcpy(buffer.get(), data.get(), TgaHeaderSize);
    data = std::move(buffer);
    pixelBytes = static_cast<int>(bytes);
    return true;
}

bool ImageBuffer::setSize(bool withAlpha, int newHeight, int newWidth)
{
    const int newBytesPerPixel = withAlpha ? 4 : 3;
    // The fields change only after both steps succeed, so a refused size leaves the image
    // untouched. A width of 100 with alpha then gives 400 bytes per row.
    if (!imagecodecs::checkImageSize(newWidth, newHeight, newBytesPerPixel) ||
        !allocate(newWidth * newHeight, newBytesPerPixel))
        return false;
    width = newWidth;
    height = newHeight;
    bytesPerPixel = newBytesPerPixel;
    rowBytes = newWidth * newBytesPerPixel;
    flags &= ~(FlagRunLength | FlagAlpha);
    if (withAlpha)
        flags |= FlagAlpha;
    return true;
}

TgaInfo ImageBuffer::headerInfo() const
{
    TgaInfo info;
    info.width = width;
    info.height = height;
    info.alpha = hasAlpha();
    info.runLength = runLength();
    info.bytesPerPixel = bytesPerPixel;
    return info;
}

void ImageBuffer::rebuildHeader()
{
    if (data)
        buildTgaHeader(headerInfo(), data.get());
}

bool ImageBuffer::setAlphaChannel(bool singleChannel, bool want, uint8_t fill)
{
    // An image that already has alpha returns here with its alpha bytes unchanged, so `fill` and
    // `singleChannel` matter only when alpha is being added.
    if (want == hasAlpha())
        return true;
    if (!decodeRle() || !hasPlainPixels())
        return false;
    const int newBytesPerPixel = want ? (singleChannel ? 1 : 4) : 3;
    ImageBuffer converted;
    if (!converted.allocate(width * height, newBytesPerPixel))
        return false;
    std::memcpy(converted.data.get(), data.get(), TgaHeaderSize);
    convertPixels(pixels(), bytesPerPixel, converted.pixels(), newBytesPerPixel,
                  static_cast<std::size_t>(width) * height, fill);
    // Only the buffer is taken from `converted`, so the fields are brought in line by hand.
    // Dropping alpha from a 100 x 50 image of four-byte pixels takes pixelBytes from 20000 to
    // 15000 and rowBytes from 400 to 300.
    data = std::move(converted.data);
    pixelBytes = converted.pixelBytes;
    bytesPerPixel = newBytesPerPixel;
    rowBytes = width * newBytesPerPixel;
    flags = want ? (flags | FlagAlpha) : (flags & ~FlagAlpha);
    return true;
}

// The result points at `image` or `scratch` and owns nothing, so both must outlive its use. The
// source stays encoded because only the copy is decoded.
const ImageBuffer* ImageBuffer::decodedView(const ImageBuffer& image, ImageBuffer& scratch)
{
    if (!image.runLength())
        return &image;
    if (!copyFrom(scratch, image) || !scratch.decodeRle())
        return nullptr;
    return &scratch;
}

bool ImageBuffer::toRgb(ImageBuffer& destination, const ImageBuffer& source)
{
    ImageBuffer decoded;
    const ImageBuffer* from = decodedView(source, decoded);
    if (!from)
        return false;
    if (!from->hasPlainPixels())
        return false;
    ImageBuffer result;
    if (!result.setSize(false, from->height, from->width))
        return false;
    if (destination.data)
        std::memcpy(result.data.get(), destination.data.get(), TgaHeaderSize);
    convertPixels(from->pixels(), from->bytesPerPixel, result.pixels(), 3,
                  static_cast<std::size_t>(from->width) * from->height, 0);
    // The destination is replaced last, so it may be the same object as the source.
    destination = std::move(result);
    return true;
}

bool ImageBuffer::copyFrom(ImageBuffer& destination, const ImageBuffer& source)
{
    if (&destination == &source)
        return true;
    if (!source.data || source.pixelBytes < 0 || source.pixelBytes > MaxPixelBytes)
        return false;
    ImageBuffer copy;
    // Counting in bytes instead of width x height also suits run-length data, whose length does
    // not follow from the image size.
    if (!copy.allocate(source.pixelBytes, 1))
        return false;
    // The destination's own header is kept, not the source's; a fresh destination gets 18 zero
    // bytes, so rely on the fields until rebuildHeader() has run.
    if (destination.data)
        std::memcpy(copy.data.get(), destination.data.get(), TgaHeaderSize);
    std::memcpy(copy.pixels(), source.pixels(), static_cast<std::size_t>(source.pixelBytes));
    copy.flags = source.flags;
    copy.width = source.width;
    copy.height = source.height;
    copy.bytesPerPixel = source.bytesPerPixel;
    copy.rowBytes = source.rowBytes;
    destination = std::move(copy);
    return true;
}

void ImageBuffer::fillColour(uint8_t blue, uint8_t green, uint8_t red)
{
    // One-channel images are skipped because three bytes are written per pixel; a fourth byte
    // keeps its value.
    if (!decodeRle() || !hasPlainPixels() || bytesPerPixel < 3)
        return;
    uint8_t* pixel = pixels();
    for (int64_t i = 0, count = static_cast<int64_t>(width) * height; i < count; ++i, pixel += bytesPerPixel) {
        pixel[0] = blue;
        pixel[1] = green;
        pixel[2] = red;
    }
}

bool ImageBuffer::loadFromMemory(int size, ImageBuffer& image, const void* bytes, bool withAlpha)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (!data || size <= 0) {
        engineLog().error("IMAGE: no image data");
        return false;
    }
    MemoryStream stream(const_cast<uint8_t*>(data), size);
    if (size >= 8 && std::memcmp(data, PngSignature, sizeof PngSignature) == 0)
        return imagecodecs::decodePng(stream, image);
    // TGA data has no signature at its start, so the loader judges the header. Refused ends the
    // search, because the data counted as TGA but could not be loaded; only NotTga lets the JPEG
    // test run.
    switch (imagecodecs::loadTgaData(data, size, image)) {
    case imagecodecs::TgaLoad::Loaded:
        return true;
    case imagecodecs::TgaLoad::Refused:
        return false;
    case imagecodecs::TgaLoad::NotTga:
        break;
    }
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return imagecodecs::decodeJpeg(data, size, image, withAlpha);
    engineLog().error("IMAGE: data is neither PNG, TGA nor JPEG (%i bytes)", size);
    return false;
}

bool ImageBuffer::loadTga(const void* bytes, int size, ImageBuffer& image)
{
    return imagecodecs::loadTgaData(static_cast<const uint8_t*>(bytes), size, image) == imagecodecs::TgaLoad::Loaded;
}

bool ImageBuffer::encode(int kind, DataStream& stream, const ImageBuffer& image, int quality)
{
    switch (kind) {
    case KindTga: {
        const bool valid = image.runLength() ? image.data && image.pixelBytes >= 0 : image.hasPlainPixels();
        if (!valid || image.width > MaxTgaSide || image.height > MaxTgaSide) {
            engineLog().error("TGA WRITER: image [%ix%i] can't be written", image.width, image.height);
            return false;
        }
        uint8_t header[TgaHeaderSize];
        // Built from the fields, because the stored header bytes may be out of date after a
        // conversion.
        buildTgaHeader(image.headerInfo(), header);
        // Run-length data goes out as stored, pixelBytes long. For plain pixels the length follows
        // from the size, which leaves out spare bytes at the end of the buffer.
        const int length = image.runLength() ? image.pixelBytes : image.width * image.height * image.bytesPerPixel;
        return writeAll(stream, header, TgaHeaderSize) && writeAll(stream, image.pixels(), length);
    }
    case KindJpeg:
        return encodeJpeg(quality, image, stream);
    case KindPng:
        return savePng(stream, image, false);
    default:
        engineLog().error("IMAGE: unknown image kind %i", kind);
        return false;
    }
}

bool ImageBuffer::save(int kind, const ImageBuffer& image, const char* path, int quality)
{
    static const char* const extensions[] = {".tga", ".jpg", ".png"};
    if (kind < KindTga || kind > KindPng || !path) {
        engineLog().error("IMAGE: unknown image kind %i", kind);
        return false;
    }
    // Encoding goes to memory first, so a failed encode never reaches the file.
    MemoryStream stream;
    if (!encode(kind, stream, image, quality))
        return false;
    FilePath file(path);
    file.setExtension(extensions[kind]);
    return stream.saveToFile(file.toString().c_str(), false, 0);
}

bool ImageBuffer::encodeJpeg(int quality, const ImageBuffer& image, DataStream& stream)
{
    ImageBuffer decoded;
    const ImageBuffer* from = decodedView(image, decoded);
    if (!from)
        return false;
    std::vector<uint8_t> bytes;
    if (!imagecodecs::compressJpeg(*from, quality, bytes))
        return false;
    return writeAll(stream, bytes.data(), static_cast<int>(bytes.size()));
}

void readImageExportSettings(IniFile& config)
{
    config.category("export").variable("jpg_quality", true).getFloat(jpegQuality, 90.0f);
}

int readAllText(DataStream& stream, std::string& text)
{
    text.assign(static_cast<std::size_t>(std::max(stream.size(), 0)), '\0');
    if (text.empty())
        return 0;
    const int result = stream.read(text.data(), static_cast<int>(text.size()));
    // The text was given the size of the entire stream, so a read that starts further in delivers
    // less and the rest is cut off. A negative result empties the text and is still returned.
    text.resize(static_cast<std::size_t>(std::clamp(result, 0, static_cast<int>(text.size()))));
    return result;
}
