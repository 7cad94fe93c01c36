/*
 * Reads and writes PNG streams through libpng, with PngImage as the halfway form between the file
 * and an ImageBuffer. The ImageBuffer functions go through readPng or writePng and reorder the
 * channels, as PngImage is red first and ImageBuffer blue first. Inside those two, the coding runs
 * in small step functions under pngStep, which turns a libpng error into a log line and false. The
 * steps share one PngContext and depend on their order: callbacks, header, rows and, for writing,
 * the end chunk.
 */
#include <png.h>

#include <climits>
#include <cstring>
#include <new>

#include "core/DataStream.h"
#include "core/ImageBuffer.h"
#include "core/ImageCodecs.h"
#include "core/Logger.h"

// libpng reports errors by longjmp to the last setjmp. Every setjmp below sits in a
// function whose locals are plain pointers, and the code libpng calls back into
// (the stream functions) holds nothing with a destructor, so a jump never skips one.

namespace {

constexpr int SignatureBytes = 8;

// Drops libpng's own text, since pngStep logs a message for the step that failed. It has to jump:
// libpng does not expect its error handler to return.
[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libpng expects exactly length bytes or an error, so a short read ends the step. The limit is
// tested first because the stream counts in int.
void pngRead(png_structp png, png_bytep data, size_t length)
{
    auto* stream = static_cast<DataStream*>(png_get_io_ptr(png));
    if (length > INT_MAX || stream->read(data, static_cast<int>(length)) != static_cast<int>(length))
        png_error(png, "read past the end of the data");
}

void pngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* stream = static_cast<DataStream*>(png_get_io_ptr(png));
    if (length > INT_MAX || stream->write(data, static_cast<int>(length)) != static_cast<int>(length))
        png_error(png, "write failed");
}

// Given to libpng because its default flush would treat the stream pointer as a FILE.
void pngFlush(png_structp) {}

// The one argument of a step. It owns nothing: handles, stream and image belong to readPng or
// writePng or to their callers.
struct PngContext {
    png_structp png;
    png_infop info;
    DataStream* stream;
    const PngImage* image;
};

// Runs one libpng step; a libpng error inside it logs `message` and gives false.
bool pngStep(PngContext* context, void (*step)(PngContext*), const char* message)
{
    // Armed afresh for each step, as a jump buffer is dead once the function that called setjmp
    // has returned.
    if (setjmp(png_jmpbuf(context->png))) {
        engineLog().error("%s", message);
        return false;
    }
    step(context);
    return true;
}

void readPngHeader(PngContext* c)
{
    png_set_read_fn(c->png, c->stream, pngRead);
    // The eight signature bytes are already gone from the stream; without this libpng would look
    // for them again.
    png_set_sig_bytes(c->png, SignatureBytes);
    png_read_info(c->png, c->info);
    // Rows are handed on as 8-bit grey, RGB or RGBA: wider channels are cut,
    // palettes and grey of fewer bits expanded.
    const int colorType = png_get_color_type(c->png, c->info);
    png_set_strip_16(c->png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(c->png);
        if (png_get_valid(c->png, c->info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(c->png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(c->png, c->info) < 8)
        png_set_expand_gray_1_2_4_to_8(c->png);
    // Has png_read_image merge the interlace passes into full rows; libpng wants this before the
    // update below.
    if (png_get_interlace_type(c->png, c->info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling(c->png);
    // Makes the getters report the converted format, which readPng relies on: a palette image 100
    // pixels wide with transparency then gives 400 bytes a row.
    png_read_update_info(c->png, c->info);
}

// Fills the pixels through the row pointers, so allocateRows must have run. The const_cast serves
// libpng's signature: the pointer table itself is not changed.
void readRows(PngContext* c)
{
    png_read_image(c->png, const_cast<png_bytepp>(c->image->rows.data()));
}

void setWriter(PngContext* c)
{
    png_set_write_fn(c->png, c->stream, pngWrite, pngFlush);
}

// The depth is fixed at 8 bits, so the rows must hold one byte a channel. colorType goes to libpng
// unchanged, as PngImage uses libpng's own numbers.
void writeHeader(PngContext* c)
{
    png_set_IHDR(c->png, c->info, static_cast<png_uint_32>(c->image->width),
                 static_cast<png_uint_32>(c->image->height), 8, c->image->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(c->png, c->info);
}

void writeRows(PngContext* c)
{
    png_write_image(c->png, const_cast<png_bytepp>(c->image->rows.data()));
}

void writeEnd(PngContext* c)
{
    png_write_end(c->png, nullptr);
}

// Frees the libpng structs when readPng returns, whichever way. It lives outside the steps, so a
// jump does not pass over it, and copying is barred because a second owner would free them twice.
class PngReadHandles {
public:
    PngReadHandles() : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning)) {}
    ~PngReadHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReadHandles(const PngReadHandles&) = delete;
    PngReadHandles& operator=(const PngReadHandles&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

class PngWriteHandles {
public:
    PngWriteHandles() : png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning)) {}
    ~PngWriteHandles() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriteHandles(const PngWriteHandles&) = delete;
    PngWriteHandles& operator=(const PngWriteHandles&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Points the row pointers at consecutive rows of the pixel bytes.
bool allocateRows(PngImage& image, std::size_t rowBytes)
{
    try {
        // The row pointers point into pixels, so they hold until pixels is resized or assigned
        // again. With 30-byte rows, row 2 starts at byte 60.
        image.pixels.assign(rowBytes * static_cast<std::size_t>(image.height), 0);
        image.rows.resize(static_cast<std::size_t>(image.height));
    } catch (const std::bad_alloc&) {
        engineLog().systemError("PNG READER: can't allocate [%ix%i] image", image.width, image.height);
        return false;
    }
    for (int y = 0; y < image.height; ++y)
        image.rows[static_cast<std::size_t>(y)] = image.pixels.data() + rowBytes * static_cast<std::size_t>(y);
    return true;
}

} // namespace

void PngImage::clear()
{
    *this = PngImage();
}

// Zero marks a format without a plain channel layout, such as a palette; readPng refuses it.
int PngImage::channels() const
{
    switch (colorType) {
    case PngGray:
        return 1;
    case PngGrayAlpha:
        return 2;
    case PngRgb:
        return 3;
    case PngRgba:
        return 4;
    default:
        return 0;
    }
}

bool imagecodecs::readPng(DataStream& stream, PngImage& image)
{
    image.clear();
    uint8_t signature[SignatureBytes];
    if (stream.read(signature, SignatureBytes) < SignatureBytes || png_sig_cmp(signature, 0, SignatureBytes) != 0) {
        engineLog().error("PNG READER: File could not be read");
        return false;
    }
    PngReadHandles handles;
    if (!handles.png) {
        engineLog().error("PNG READER: png_create_read_struct failed");
        return false;
    }
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) {
        engineLog().error("PNG READER: png_create_info_struct failed");
        return false;
    }
    PngContext context{handles.png, handles.info, &stream, &image};
    if (!pngStep(&context, readPngHeader, "PNG READER: Error during init_io"))
        return false;

    image.width = static_cast<int>(png_get_image_width(handles.png, handles.info));
    image.height = static_cast<int>(png_get_image_height(handles.png, handles.info));
    image.colorType = png_get_color_type(handles.png, handles.info);
    image.bitDepth = png_get_bit_depth(handles.png, handles.info);
    const std::size_t rowBytes = png_get_rowbytes(handles.png, handles.info);
    const int channels = image.channels();
    // Confirms that rows are tightly packed bytes, as the pixel loops assume: 10 RGB pixels must
    // make 30 bytes.
    if (channels == 0 || image.bitDepth != 8 || rowBytes != static_cast<std::size_t>(image.width) * channels) {
        engineLog().error("PNG READER: wrong PNG color scheme");
        return false;
    }
    // The size is checked before memory is taken for it, since width and height come from the
    // file.
    if (!checkImageSize(image.width, image.height, channels) || !allocateRows(image, rowBytes))
        return false;
    // An error midway leaves the rows read so far in image; decodePng and loadAlphaFromMemory drop
    // it on false.
    return pngStep(&context, readRows, "PNG READER: Error during read_image");
}

bool imagecodecs::writePng(DataStream& stream, const PngImage& image)
{
    PngWriteHandles handles;
    if (!handles.png) {
        engineLog().error("PNG READER: png_create_write_struct failed");
        return false;
    }
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) {
        engineLog().error("PNG READER: png_create_info_struct failed");
        return false;
    }
    PngContext context{handles.png, handles.info, &stream, &image};
    // Stops at the first failed step; what was written by then stays in the stream.
    return pngStep(&context, setWriter, "PNG READER: Error during init_io") &&
           pngStep(&context, writeHeader, "PNG READER: Error during writing header") &&
           pngStep(&context, writeRows, "PNG READER: Error during writing bytes") &&
           pngStep(&context, writeEnd, "PNG READER: Error during end of write");
}

bool imagecodecs::decodePng(DataStream& stream, ImageBuffer& image)
{
    PngImage png;
    if (!readPng(stream, png))
        return false;
    if (png.colorType != PngRgb && png.colorType != PngRgba && png.colorType != PngGray) {
        engineLog().error("PNG READER: wrong PNG color scheme");
        return false;
    }
    const int channels = png.channels();
    ImageBuffer decoded;
    if (!decoded.setSize(png.colorType == PngRgba, png.height, png.width))
        return false;
    uint8_t* out = decoded.pixels();
    for (int y = 0; y < png.height; ++y) {
        const uint8_t* in = png.rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < png.width; ++x, in += channels, out += decoded.bytesPerPixel) {
            const bool grey = channels == 1;
            // Grey is copied to the three colours; otherwise red and blue change places.
            out[0] = in[grey ? 0 : 2];
            out[1] = in[grey ? 0 : 1];
            out[2] = in[0];
            if (channels == 4)
                out[3] = in[3];
        }
    }
    decoded.rebuildHeader();
    image = std::move(decoded);
    return true;
}

// Replaces the alpha of image with the alpha channel of an RGBA PNG or the values of a grey one.
// An image without a size takes that of the PNG. The work is done on target, so apart from the
// run-length decoding at the start, image changes only on success.
bool ImageBuffer::loadAlphaFromMemory(ImageBuffer& image, const void* bytes, int size, bool singleChannel)
{
    if (!image.decodeRle())
        return false;
    MemoryStream stream(bytes && size > 0 ? const_cast<void*>(bytes) : nullptr, size);
    PngImage png;
    if (!imagecodecs::readPng(stream, png))
        return false;
    if (png.colorType != PngRgba && png.colorType != PngGray) {
        engineLog().error("PNG READER: Can't load alpha from PNG");
        return false;
    }
    const bool sized = image.width > 0 && image.height > 0;
    if (sized && (image.width != png.width || image.height != png.height)) {
        engineLog().error("PNG READER: Can't load alpha. Image size is different: expected [%ix%i] but found [%ix%i]",
                          image.width, image.height, png.width, png.height);
        return false;
    }

    ImageBuffer target;
    if (sized ? !copyFrom(target, image) : !target.setSize(true, png.height, png.width))
        return false;
    const int wantedBytes = singleChannel ? 1 : 4;
    // Skipped when the pixel size already fits. pixels() is fetched after this step, as a
    // conversion may give target new memory.
    if (target.bytesPerPixel != wantedBytes &&
        (!target.setAlphaChannel(false, false, 0) || !target.setAlphaChannel(singleChannel, true, 0)))
        return false;
    if (!target.hasPlainPixels())
        return false;
    target.flags |= FlagAlpha;

    const int step = png.channels();
    const int offset = png.colorType == PngRgba ? 3 : 0;
    // Points at the last byte of the first pixel: offset 3 for four-byte pixels, 0 for one-byte
    // alpha. Target and PNG have the same size by now, so out runs on across rows.
    uint8_t* out = target.pixels() + (wantedBytes - 1);
    for (int y = 0; y < png.height; ++y) {
        const uint8_t* in = png.rows[static_cast<std::size_t>(y)] + offset;
        for (int x = 0; x < png.width; ++x, in += step, out += wantedBytes)
            *out = *in;
    }
    target.rebuildHeader();
    image = std::move(target);
    return true;
}

bool ImageBuffer::savePng(DataStream& stream, const ImageBuffer& image, bool alphaOnly)
{
    ImageBuffer decoded;
    const ImageBuffer* from = decodedView(image, decoded);
    if (!from)
        return false;
    const int bytes = from->bytesPerPixel;
    // Alpha can come from a four-byte or a single-byte image, the latter being alpha alone.
    if (alphaOnly && (!from->hasAlpha() || bytes == 3)) {
        engineLog().error("PNG READER: Trying to read empty alpha channel");
        return false;
    }
    if (!from->hasPlainPixels() || (!alphaOnly && bytes == 1)) {
        engineLog().error("PNG READER: wrong data structure");
        return false;
    }

    PngImage png;
    png.width = from->width;
    png.height = from->height;
    png.bitDepth = 8;
    png.colorType = alphaOnly ? PngGray : bytes == 4 ? PngRgba : PngRgb;
    const int channels = png.channels();
    if (!allocateRows(png, static_cast<std::size_t>(png.width) * channels))
        return false;
    const uint8_t* in = from->pixels();
    uint8_t* out = png.pixels.data();
    for (std::size_t i = 0, count = static_cast<std::size_t>(png.width) * png.height; i < count;
         ++i, in += bytes, out += channels) {
        if (alphaOnly) {
            // The last byte of a pixel: index 3 of four, or 0 of one.
            out[0] = in[bytes - 1];
            continue;
        }
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (channels == 4)
            out[3] = in[3];
    }
    return imagecodecs::writePng(stream, png);
}
