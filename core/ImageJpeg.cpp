/*
 * Converts between JPEG data in memory and ImageBuffer pixels, with libjpeg doing the coding. Each
 * direction has an outer function that owns the buffers and an inner one that holds the setjmp; a
 * fatal libjpeg error is logged, jumps to the inner function and comes out as false. Decoding
 * reads straight from the caller's bytes, while encoding writes to a vector that doubles when full
 * and is trimmed at the end. ImageBuffer keeps blue first and the JPEG rows are red first, so both
 * row loops swap channels.
 */
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <climits>
#include <new>

#include "core/ImageBuffer.h"
#include "core/ImageCodecs.h"
#include "core/Logger.h"

// libjpeg reports errors through error_exit, which must not return: it longjmps to
// the setjmp in decompress or compress. Those functions and every callback libjpeg
// runs between them hold only plain values, so the jump skips no destructor; the
// work buffers come from libjpeg's own pools, freed by jpeg_destroy.

namespace {

// Starting output size in bytes for images below 256 pixels, where four bytes a pixel would give
// less: 255 pixels would get 1020.
constexpr int MinimumJpegBuffer = 1024;

struct JpegError {
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it is one to this
    std::jmp_buf jump;
};

// Logs the text while info is still intact, since the inner function destroys it after the jump.
// The value 1 makes setjmp return non-zero there, which selects its failure branch.
[[noreturn]] void jpegErrorExit(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    engineLog().error("%s", message);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Sends libjpeg's warnings to the engine log in place of stderr; it returns, so coding goes on
// after them.
void jpegOutputMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    engineLog().warning("%s", message);
}

void setErrorHandling(JpegError& error)
{
    jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.output_message = jpegOutputMessage;
}

// The source holds the whole data; running out of it is an error, never a wait.
void initSource(j_decompress_ptr) {}

// Called once bytes_in_buffer has run down to zero. ERREXIT ends in jpegErrorExit and does not
// come back, so the return merely satisfies the signature.
boolean fillInput(j_decompress_ptr info)
{
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}

void skipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    // Checked before the subtraction, which would wrap: a skip of 100 bytes with 40 left is an
    // error.
    if (static_cast<unsigned long>(count) > info->src->bytes_in_buffer)
        ERREXIT(info, JERR_INPUT_EOF);
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void termSource(j_decompress_ptr) {}

// The destination grows when libjpeg fills it, so no write goes past its end.
struct JpegDestination {
    jpeg_destination_mgr manager; // first, as libjpeg sees only this part
    std::vector<uint8_t>* buffer;
};

void initDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    destination->manager.next_output_byte = destination->buffer->data();
    destination->manager.free_in_buffer = destination->buffer->size();
}

// Doubles the buffer while the result still fits an int. bad_alloc is caught here because an
// exception must not travel through libjpeg's C frames.
bool growBuffer(std::vector<uint8_t>& buffer) noexcept
{
    if (buffer.size() > static_cast<std::size_t>(INT_MAX / 2))
        return false;
    try {
        buffer.resize(buffer.size() * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// libjpeg calls this with the buffer full, so its whole size counts as used and writing resumes
// right behind it: 1024 bytes become 2048, with the next byte at offset 1024. The pointer is
// fetched again because resize may move the data.
boolean emptyOutput(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    const std::size_t used = destination->buffer->size();
    if (!growBuffer(*destination->buffer))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    destination->manager.next_output_byte = destination->buffer->data() + used;
    destination->manager.free_in_buffer = destination->buffer->size() - used;
    return TRUE;
}

// Cuts off the unused tail: a 1024-byte buffer with 300 bytes free ends as 724 bytes of JPEG.
void termDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    destination->buffer->resize(destination->buffer->size() - destination->manager.free_in_buffer);
}

bool decompress(jpeg_decompress_struct* info, JpegError* error, const uint8_t* bytes, int size, ImageBuffer* image,
                bool withAlpha)
{
    jpeg_source_mgr source{};
    info->err = &error->manager;
    // Set before jpeg_create_decompress, which can itself fail; info starts zeroed, so destroying
    // it that early finds nothing to free.
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    source.next_input_byte = bytes;
    source.bytes_in_buffer = static_cast<std::size_t>(size);
    source.init_source = initSource;
    source.fill_input_buffer = fillInput;
    source.skip_input_data = skipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = termSource;
    info->src = &source;

    jpeg_read_header(info, TRUE);
    info->dct_method = JDCT_IFAST;
    // Grey files are expanded to three channels too; a colour space libjpeg can't turn into RGB
    // ends in jpegErrorExit.
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    if (info->output_components != 3 || info->output_width > INT_MAX || info->output_height > INT_MAX ||
        !image->setSize(withAlpha, static_cast<int>(info->output_height), static_cast<int>(info->output_width))) {
        jpeg_destroy_decompress(info);
        return false;
    }
    const int width = image->width;
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(width * 3), 1);
    uint8_t* out = image->pixels();
    while (info->output_scanline < info->output_height) {
        jpeg_read_scanlines(info, row, 1);
        const uint8_t* in = row[0];
        for (int x = 0; x < width; ++x, in += 3, out += image->bytesPerPixel) {
            // Red and blue change places: RGB 10, 20, 30 is stored as 30, 20, 10, followed by 255
            // when there is alpha.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (withAlpha)
                out[3] = 255;
        }
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

bool compress(jpeg_compress_struct* info, JpegError* error, const ImageBuffer* image, int quality,
              JpegDestination* destination)
{
    info->err = &error->manager;
    if (setjmp(error->jump)) {
        jpeg_destroy_compress(info);
        return false;
    }
    jpeg_create_compress(info);
    destination->manager.init_destination = initDestination;
    destination->manager.empty_output_buffer = emptyOutput;
    destination->manager.term_destination = termDestination;
    info->dest = &destination->manager;

    info->image_width = static_cast<JDIMENSION>(image->width);
    info->image_height = static_cast<JDIMENSION>(image->height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    info->input_gamma = 1.0;
    // Needs in_color_space, from which it picks the JPEG's own colour space. It also resets the
    // coding parameters, so quality and optimize_coding have to follow it.
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    info->optimize_coding = TRUE;
    jpeg_start_compress(info, TRUE);

    const int width = image->width;
    const int bytes = image->bytesPerPixel;
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(width * 3), 1);
    const uint8_t* in = image->pixels();
    while (info->next_scanline < info->image_height) {
        uint8_t* out = row[0];
        for (int x = 0; x < width; ++x, in += bytes, out += 3) {
            const bool grey = bytes == 1;
            // A single-byte image repeats its one value in the three channels.
            out[0] = in[grey ? 0 : 2];
            out[1] = in[grey ? 0 : 1];
            out[2] = in[0];
        }
        jpeg_write_scanlines(info, row, 1);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}

} // namespace

bool imagecodecs::decodeJpeg(const uint8_t* bytes, int size, ImageBuffer& image, bool withAlpha)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    setErrorHandling(error);
    // Owned here, outside the function that setjmp returns to, so its destructor runs after an
    // error as well; image keeps its old content until the decode has succeeded.
    ImageBuffer decoded;
    if (!decompress(&info, &error, bytes, size, &decoded, withAlpha)) {
        engineLog().error("JPEG READER: can't decode %i bytes of JPEG data", size);
        return false;
    }
    decoded.rebuildHeader();
    image = std::move(decoded);
    return true;
}

bool imagecodecs::compressJpeg(const ImageBuffer& image, int quality, std::vector<uint8_t>& out)
{
    if (!image.hasPlainPixels()) {
        engineLog().error("JPEG WRITER: image [%ix%i] has no pixels to encode", image.width, image.height);
        return false;
    }
    const int64_t pixels = static_cast<int64_t>(image.width) * image.height;
    try {
        // Four bytes a pixel is more than the raw RGB takes, which leaves emptyOutput little to
        // do: 640 by 480 pixels start at 1228800 bytes.
        out.assign(pixels < 256 ? MinimumJpegBuffer : static_cast<std::size_t>(pixels) * 4, 0);
    } catch (const std::bad_alloc&) {
        engineLog().systemError("JPEG WRITER: can't allocate the output buffer");
        return false;
    }
    jpeg_compress_struct info{};
    JpegError error{};
    setErrorHandling(error);
    JpegDestination destination{{}, &out};
    if (!compress(&info, &error, &image, quality, &destination)) {
        out.clear();
        return false;
    }
    return true;
}
