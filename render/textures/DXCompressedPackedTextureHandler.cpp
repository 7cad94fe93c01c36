// The ".jpg" + ".png" texture: decoding the pair, the uncompressed path, the
// mask image and its pixel tests, and the movie hooks.

#include "render/textures/DXCompressedPackedTextureHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "core/FilePackageDBData.h"
#include "core/Logger.h"
#include "render/textures/PackedFileContents.h"
#include "render/textures/MovieDataManager.h"
#include "render/textures/ProcTexMap.h"
#include "render/textures/TextureManager.h"

namespace {

// Builds a texture by decoding a colour image and an alpha image from the packages into one
// ImageBuffer, then creating the texture either by a direct pixel copy or through the common
// creation routine as a TGA in memory. Separately, getImage() decodes the alpha image once as a
// mask, which the pixel tests read. A movie can take the texture over: playMovie() swaps the movie
// instance first and the texture after it, and falls back to the still image when the movie does
// not play. releaseData() drops both the movie instance and the mask.
constexpr const char* Jpg = ".jpg";
constexpr const char* Png = ".png";
constexpr const char* Bik = ".bik";

// Keeps a package file mapped for as long as the object lives. The contents may point straight
// into the mapping or into `decoded`, so they must not be used after the object is gone. A zero
// handle or a failed map leaves `readable` false.
struct MappedFile {
    FilePackageData* packages = nullptr;
    uint32_t handle = 0;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // The file's contents: the mapped bytes, or a decoded copy of its block.
    MemoryStream decoded;
    std::span<const uint8_t> contents;
    bool readable = false;

    MappedFile(FilePackageData* source, uint32_t fileHandle) : packages(source), handle(fileHandle)
    {
        if (packages && handle)
            bytes = packages->map(handle, &size);
        if (bytes)
            readable = packedFileContents(bytes, size, decoded, contents);
    }
    ~MappedFile()
    {
        // Only a successful map is paired with an unmap.
        if (bytes)
            packages->unmap(handle);
    }
    // A copy would unmap the same handle a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
};

// The nearest texel: a fraction above one half goes up, exactly one half down.
int nearestTexel(float x)
{
    // With floor, negative values follow the same rule: 2.5 gives 2, 2.75 gives 3, and -0.5 gives
    // -1.
    const float whole = std::floor(x);
    return static_cast<int>(whole) + (x - whole > 0.5f ? 1 : 0);
}

} // namespace

DXCompressedPackedTextureHandler::DXCompressedPackedTextureHandler(TextureManager& manager, std::string_view name)
    : DXTextureHandler(manager, name)
{
}

DXCompressedPackedTextureHandler::~DXCompressedPackedTextureHandler() = default;

// Decides alpha only by whether a ".png" of this name exists; nothing is decoded. allocate()
// repeats the decision from its own lookup.
void DXCompressedPackedTextureHandler::readInfo()
{
    stateFlags |= texturestate::InfoRead;
    FilePackageData* packages = manager().services().packages;
    if (packages && packages->find(Png, name(), ""))
        stateFlags |= texturestate::HasAlpha;
    else
        stateFlags &= ~texturestate::HasAlpha;
}

bool DXCompressedPackedTextureHandler::allocate()
{
    // An existing texture is kept unless a movie instance without KeepTexture is attached; then it
    // is released and the still image is loaded in its place.
    if (texture) {
        if (!movie_ || (movie_->flags & MovieInstance::KeepTexture))
            return true;
        releaseTexture();
    }
    Logger& log = engineLog();
    FilePackageData* packages = manager().services().packages;
    const uint32_t png = packages ? packages->find(Png, name(), "") : 0;
    const uint32_t jpg = packages ? packages->find(Jpg, name(), "") : 0;
    // Either image alone is enough; only the absence of both is an error.
    if (!png && !jpg)
        return log.error("Missed texture [%s%s]", name(), Jpg);
    if (png)
        stateFlags |= texturestate::HasAlpha;
    else
        stateFlags &= ~texturestate::HasAlpha;
    copyBit21();

    ImageBuffer image;
    if (jpg) {
        MappedFile file(packages, jpg);
        // An unreadable colour file ends the load, whereas alpha trouble further down is only
        // logged and the texture is made with what there is.
        if (!file.readable)
            return false;
        if (!file.contents.empty())
            ImageBuffer::loadFromMemory(static_cast<int>(file.contents.size()), image, file.contents.data(), false);
    }
    if (png) {
        // The colour must already be in `image` at this point, because the alpha is loaded into
        // the same buffer.
        MappedFile file(packages, png);
        if (!file.readable)
            log.error("Invalid alpha channel texture %s%s", name(), Png);
        else if (!ImageBuffer::loadAlphaFromMemory(image, file.contents.data(), static_cast<int>(file.contents.size()),
                                                   false))
            log.error("Can't load alpha channel data from file %s%s", name(), Png);
    }
    // Without a ".jpg" there is no colour source, so the texture is white and only its alpha
    // carries the picture.
    if (!jpg)
        image.fillColour(255, 255, 255);

    if ((creationFlags & texturecreate::Uncompressed) && image.hasPlainPixels()) {
        if (resourceLog())
            log.resourceInfo("Allocate compressed texture [%s] uncompressed", name());
        // A failure here is not final: the same image goes on to createTexture() below, still with
        // the Uncompressed load flag.
        if (allocateUncompressed(image))
            return true;
        log.resourceError("Failed to allocated compressed texture [%s] in uncompresed mode. try adopt this texture for "
                          "current hardware",
                          name());
    }
    uint32_t flags = png ? textureload::Alpha : 0;
    flags |= (creationFlags & texturecreate::Uncompressed) ? textureload::Uncompressed
                                                           : textureload::Compress | textureload::ImageLinear;
    flags |= (creationFlags & texturecreate::NoMipFilter) ? textureload::MipNone
                                                          : textureload::MipLinear | textureload::ImageLinear;
    // Covers images that never decoded, since the size computed below relies on plain pixels
    // behind the header.
    if (!image.hasPlainPixels())
        return false;
    // createTexture() gets header and pixels as one TGA block, so the header has to match the
    // final size and depth first.
    image.rebuildHeader();
    return createTexture({image.data.get(), static_cast<std::size_t>(TgaHeaderSize + image.pixelBytes)}, flags);
}

// Copies the image into a new single-level 32-bit texture. The member `texture` is set only after
// the copy has succeeded, so on failure the caller can still try the other path.
bool DXCompressedPackedTextureHandler::allocateUncompressed(const ImageBuffer& image)
{
    int32_t w = image.width, h = image.height;
    uint32_t levels = 1;
    gfx::Format format = gfx::Format::A8R8G8B8;
    gfx::Pool pool = gfx::Pool::MANAGED;
    std::unique_ptr<gfx::Texture> made = createCheckedTexture(manager(), name(), w, h, levels, usage, format, pool);
    // The size is passed by reference and may come back changed; the copy below is texel for texel
    // and cannot scale.
    if (!made || w != image.width || h != image.height)
        return false;
    gfx::Surface* surface = made->surfaceLevel(0);
    gfx::LockedRect locked;
    gfx::Result result = gfx::Result::WasStillDrawing;
    // Tries again for as long as the device reports that it is still drawing; any other result
    // ends the loop.
    while (surface && result == gfx::Result::WasStillDrawing)
        result = surface->lockRect(locked, nullptr, gfx::lock::NOSYSLOCK);
    if (!surface || gfx::failed(result))
        return engineLog().error("Can't lock imported screen shot surface");
    const int bpp = image.bytesPerPixel;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = image.pixels() + static_cast<std::size_t>(y) * image.rowBytes;
        // The locked surface has its own pitch, which may be wider than w * 4, so each row's start
        // is computed anew on both sides.
        uint8_t* out = static_cast<uint8_t*>(locked.bits) + static_cast<std::size_t>(y) * locked.pitch;
        for (int x = 0; x < w; ++x, in += bpp, out += 4) {
            // Images without alpha are opaque; one-byte images are grey.
            out[0] = in[0];
            // The bytes are in B, G, R, A order. A one-byte pixel 0x80 becomes 80 80 80 FF.
            out[1] = bpp >= 3 ? in[1] : in[0];
            out[2] = bpp >= 3 ? in[2] : in[0];
            out[3] = bpp == 4 ? in[3] : 0xFF;
        }
    }
    surface->unlockRect();
    texture = std::move(made);
    reportMemory();
    return true;
}

// Returns the mask, decoding it on the first call. The handler owns it, and the pointer is good
// until releaseData(). Failures are not remembered: each later call searches, and logs, again.
const ImageBuffer* DXCompressedPackedTextureHandler::getImage()
{
    if (mask_)
        return mask_.get();
    Logger& log = engineLog();
    FilePackageData* packages = manager().services().packages;
    const uint32_t png = packages ? packages->find(Png, name(), "") : 0;
    if (!png) {
        log.error("Missed mask image texture [%s%s]", name(), Png);
        return nullptr;
    }
    MappedFile file(packages, png);
    if (!file.readable) {
        log.error("Invalid mask image alpha channel texture %s%s", name(), Png);
        return nullptr;
    }
    auto image = std::make_unique<ImageBuffer>();
    if (!ImageBuffer::loadAlphaFromMemory(*image, file.contents.data(), static_cast<int>(file.contents.size()), true) ||
        !image->hasPlainPixels()) {
        log.error("Can't load mask image alpha channel data from file %s%s", name(), Png);
        return nullptr;
    }
    // Stored only once fully loaded, so a non-null mask_ has plain pixels, which maskPixel()
    // depends on.
    mask_ = std::move(image);
    return mask_.get();
}

// Packs the pixel's bytes with the first one lowest: bytes 10 20 30 (hex) give 0x302010. Below
// three bytes per pixel only the first byte is returned, 0 to 255. mask_ must be loaded, so
// callers go through getImage() first.
int32_t DXCompressedPackedTextureHandler::maskPixel(int x, int y) const
{
    const uint8_t* p = mask_->pixels() + static_cast<std::size_t>(y) * mask_->rowBytes +
                       static_cast<std::size_t>(x) * mask_->bytesPerPixel;
    if (mask_->bytesPerPixel < 3)
        return p[0];
    uint32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
    if (mask_->bytesPerPixel == 4)
        value |= static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(value);
}

int32_t DXCompressedPackedTextureHandler::getPixel(float u, float v, bool normalised)
{
    if (!getImage())
        return -1;
    const int w = mask_->width, h = mask_->height;
    if (normalised) {
        u *= static_cast<float>(w);
        v *= static_cast<float>(h);
    }
    // The upper bounds are exclusive because the coordinates are truncated to an index: a
    // normalised u of 1.0 becomes w and is refused.
    if (!(u >= 0.0f && u < static_cast<float>(w) && v >= 0.0f && v < static_cast<float>(h))) {
        engineLog().error("Can't get texture [%s] pixel (%i,%i): out of canvas [%ix%i]", name(), static_cast<int>(u),
                          static_cast<int>(v), w, h);
        return -1;
    }
    return maskPixel(static_cast<int>(u), static_cast<int>(v));
}

// Samples nine points spaced du and dv apart around (u, v). The result is indexed row first, so
// out[1][1] is the centre and out[0][2] lies at u + du, v - dv.
bool DXCompressedPackedTextureHandler::getPixel3x3(int32_t out[3][3], float u, float v, float du, float dv,
                                                   bool normalised)
{
    if (!getImage())
        return false;
    const int w = mask_->width, h = mask_->height;
    if (normalised) {
        u *= static_cast<float>(w);
        du *= static_cast<float>(w);
        v *= static_cast<float>(h);
        dv *= static_cast<float>(h);
    }
    if (!(u >= 0.0f && u < static_cast<float>(w) && v >= 0.0f && v <= static_cast<float>(h))) {
        return engineLog().error("Can't get texture [%s] pixel3x3 (%i,%i): out of canvas [%ix%i]", name(),
                                 static_cast<int>(u), static_cast<int>(v), w, h);
    }
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            // Neighbours past the border repeat the edge texel: with w = 64, u = 63.8 and du = 1,
            // the three columns round to 63, 64 and 65 and all read 63.
            const int x = std::clamp(nearestTexel(u + static_cast<float>(i) * du), 0, w - 1);
            const int y = std::clamp(nearestTexel(v + static_cast<float>(j) * dv), 0, h - 1);
            out[j + 1][i + 1] = maskPixel(x, y);
        }
    return true;
}

bool DXCompressedPackedTextureHandler::createMovieTexture()
{
    // Alpha now follows the movie and no longer the ".png"; with no instance attached the texture
    // is opaque.
    if (movie_ && (movie_->flags & MovieInstance::Alpha))
        stateFlags |= texturestate::HasAlpha;
    else
        stateFlags &= ~texturestate::HasAlpha;
    copyBit21();
    int32_t w = 0, h = 0;
    uint32_t levels = 1;
    gfx::Format format = (stateFlags & texturestate::HasAlpha) ? gfx::Format::A8R8G8B8 : gfx::Format::X8R8G8B8;
    gfx::Pool pool = gfx::Pool::MANAGED;
    std::unique_ptr<gfx::Texture> made = createCheckedTexture(manager(), name(), w, h, levels, usage, format, pool);
    if (!made) {
        // Without a texture the movie has nowhere to put its frames, so its instance is given back
        // as well.
        releaseData();
        return engineLog().error("Can't create movie texture [%s] with %ix%i", name(), w, h);
    }
    texture = std::move(made);
    reportMemory();
    return true;
}

bool DXCompressedPackedTextureHandler::checkMovie()
{
    FilePackageData* packages = manager().services().packages;
    if (packages && packages->find(Bik, name(), ""))
        releaseAll();
    return false;
}

bool DXCompressedPackedTextureHandler::isMoviePlaying() const
{
    return movie_ && (movie_->flags & MovieInstance::Playing);
}

void DXCompressedPackedTextureHandler::releaseData()
{
    if (movie_) {
        MovieInstance* instance = movie_;
        // Cleared before the manager is called, so anything that comes back to this handler during
        // the release finds no movie.
        movie_ = nullptr;
        if (MovieDataManager* movies = manager().services().movies)
            movies->releaseInstance(instance);
    }
    mask_.reset();
}

bool DXCompressedPackedTextureHandler::playMovie()
{
    MovieDataManager* movies = manager().services().movies;
    if (!movies)
        return false;
    // The earlier instance must go first, as movie_ is about to be overwritten.
    releaseData();
    std::string why;
    movie_ = movies->createInstance(name(), *this, why);
    // An instance can exist without playing. It is kept in that case, so hasMovie() may be true
    // while isMoviePlaying() is false.
    if (!movie_ || !(movie_->flags & MovieInstance::Playing)) {
        engineLog().error("Can't play movie [%s]: %s", name(), why.c_str());
        // The still image of the movie's name stands in, or black.
        if (!texture && !allocate() && !texture) {
            releaseTexture();
            createMovieTexture();
        }
        return false;
    }
    // The still texture is dropped only once the movie is known to play.
    releaseTexture();
    return createMovieTexture();
}
