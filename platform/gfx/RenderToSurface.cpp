// The render-to-surface bracket and the PNG export of a texture level.

#include "platform/gfx/RenderToSurface.h"

#include <png.h>


#include "platform/gfx/Pixels.h"

namespace platform::gfx {

// Builds the object and, if asked, its own depth surface. `out` is emptied first and filled only
// at the end, so after a failure it is null and the half-built object is freed.
Result RenderToSurface::create(Device& device, std::uint32_t width, std::uint32_t height, Format format, bool depth,
                               Format depthFormat, std::unique_ptr<RenderToSurface>& out)
{
    out.reset();
    if (width == 0 || height == 0)
        return Result::InvalidCall;
    std::unique_ptr<RenderToSurface> made(new RenderToSurface(device, width, height, format));
    if (depth) {
        const Result result = device.createDepthStencilSurface(width, height, depthFormat, 0, 0, false, made->depth_);
        if (failed(result))
            return result;
    }
    out = std::move(made);
    return Result::Ok;
}

// Puts back what beginScene saved. The viewport follows the targets, so a viewport change caused
// by switching targets cannot outlast this call. The setters' results are not passed on.
void RenderToSurface::restore()
{
    device_.setRenderTarget(0, savedTarget_);
    device_.setDepthStencilSurface(savedDepth_);
    device_.setViewport(savedViewport_);
    savedTarget_ = savedDepth_ = nullptr;
}

Result RenderToSurface::beginScene(Surface* surface, const Viewport* viewport)
{
    // A second begin inside the bracket is refused, because it would overwrite the saved state
    // with this object's own targets.
    if (!surface || inScene_)
        return Result::InvalidCall;
    // All three are saved before the first change, so restore() has a complete set whichever later
    // step fails.
    savedTarget_ = device_.renderTarget(0);
    savedDepth_ = device_.depthStencilSurface();
    device_.viewport(savedViewport_);
    Result result = device_.setRenderTarget(0, surface);
    // Each step runs only if the one before succeeded. Without a depth surface of its own the
    // object passes null here, so the previous depth surface is not used for the new target.
    if (succeeded(result))
        result = device_.setDepthStencilSurface(depth_.get());
    if (succeeded(result) && viewport)
        result = device_.setViewport(*viewport);
    if (succeeded(result))
        result = device_.beginScene();
    // Undoes everything, including steps that were not reached. inScene_ is still false, so a
    // caller whose begin failed must not call endScene, which would answer InvalidCall.
    if (failed(result)) {
        restore();
        return result;
    }
    inScene_ = true;
    return Result::Ok;
}

Result RenderToSurface::endScene()
{
    if (!inScene_)
        return Result::InvalidCall;
    // Cleared before the device call, so the bracket closes even if that call fails and a new
    // beginScene is possible.
    inScene_ = false;
    const Result result = device_.endScene();
    restore();
    return result;
}

namespace {

// Carries the output vector through libpng's untyped user pointer. It does not own the vector,
// which must live until writing ends.
struct PngWrite {
    std::vector<std::uint8_t>* out;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<PngWrite*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + length);
}

// The bytes are already in the vector, so there is nothing to flush. A null callback would make
// libpng use its default, which expects a FILE behind the user pointer.
void flushNothing(png_structp) {}

// Chooses between RGBA and RGB output. The X formats decode with alpha 255, so leaving their alpha
// out loses nothing.
bool hasAlphaChannel(Format format)
{
    switch (format) {
    case Format::A8R8G8B8:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::A8:
    case Format::A8B8G8R8:
    case Format::A2R10G10B10:
    case Format::A2B10G10R10: return true;
    default: return false;
    }
}

// Rows of 8-bit RGB or RGBA from A8R8G8B8 words.
bool encodePng(const std::vector<std::uint32_t>& argb, std::uint32_t width, std::uint32_t height, bool alpha,
               std::vector<std::uint8_t>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const unsigned channels = alpha ? 4 : 3;
    // The row buffer and the sink are created before setjmp, so a jump back from libpng does not
    // skip over their construction and they are still destroyed normally.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
    PngWrite sink{&out};
    // libpng reports errors by jumping back here with a nonzero value. Both structures are freed,
    // and `out` may hold the beginning of a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = argb[static_cast<std::size_t>(y) * width + x];
            png_byte* at = &row[static_cast<std::size_t>(x) * channels];
            // PNG stores red, green, blue, then alpha, while the word has alpha on top: 0x80FF4020
            // is written as FF 40 20 80.
            at[0] = static_cast<png_byte>(pixel >> 16);
            at[1] = static_cast<png_byte>(pixel >> 8);
            at[2] = static_cast<png_byte>(pixel);
            if (alpha)
                at[3] = static_cast<png_byte>(pixel >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Every pixel of a locked surface or level as A8R8G8B8 words.
bool readLocked(const LockedRect& locked, Format format, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint32_t>& out)
{
    // A format without a pixel size stops here; others that decodePixel has no case for, such as
    // the block formats, stop at the first pixel.
    const unsigned size = bytesPerPixel(format);
    if (size == 0)
        return false;
    out.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are found through the lock's pitch, which may include padding after the pixels. The
        // offset is computed in a signed, pointer-sized type.
        const auto* rowBytes = static_cast<const std::uint8_t*>(locked.bits) + static_cast<std::ptrdiff_t>(y) * locked.pitch;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::optional<std::uint32_t> pixel = decodePixel(format, rowBytes + x * size);
            if (!pixel)
                return false;
            out[static_cast<std::size_t>(y) * width + x] = *pixel;
        }
    }
    return true;
}

}  // namespace

// Exports level 0 only: its pixels are read into A8R8G8B8 words, then written as PNG. `out` is
// cleared at the start and is a complete file only when the answer is Ok. A format that cannot be
// read gives InvalidCall.
Result saveTextureToPngInMemory(Device& device, Texture& texture, std::vector<std::uint8_t>& out)
{
    out.clear();
    SurfaceDesc desc;
    Result result = texture.levelDesc(0, desc);
    if (failed(result))
        return result;
    std::vector<std::uint32_t> argb;
    if (desc.usage & usage::RENDERTARGET) {
        // Render targets cannot be locked: their pixels come back through system memory.
        std::unique_ptr<Surface> copy;
        // The copy takes the target's size and format, so the same description serves for reading
        // it below.
        result = device.createOffscreenPlainSurface(desc.width, desc.height, desc.format, Pool::SYSTEMMEM, copy);
        if (succeeded(result))
            result = device.getRenderTargetData(texture.surfaceLevel(0), copy.get());
        LockedRect locked;
        if (succeeded(result))
            result = copy->lockRect(locked, nullptr, lock::READONLY);
        if (failed(result))
            return result;
        // The outcome is kept in a variable so that the unlock happens before either return. The
        // words in argb are copies and remain valid afterwards.
        const bool read = readLocked(locked, desc.format, desc.width, desc.height, argb);
        copy->unlockRect();
        if (!read)
            return Result::InvalidCall;
    } else {
        LockedRect locked;
        result = texture.lockRect(0, locked, nullptr, lock::READONLY);
        if (failed(result))
            return result;
        const bool read = readLocked(locked, desc.format, desc.width, desc.height, argb);
        texture.unlockRect(0);
        if (!read)
            return Result::InvalidCall;
    }
    // Every failure of the PNG writer is reported as OutOfMemory, whatever its cause.
    return encodePng(argb, desc.width, desc.height, hasAlphaChannel(desc.format), out) ? Result::Ok
                                                                                       : Result::OutOfMemory;
}

}  // namespace platform::gfx
