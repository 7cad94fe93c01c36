// The handler base: texture release, mask-less pixel answers, and creation of
// a device texture from an image file in memory with its ladder of fallbacks.

#include "render/textures/DXTextureHandler.h"

#include <algorithm>
#include <string>

#include "core/Logger.h"
#include "platform/gfx/TextureLoader.h"
#include "render/VideoErrors.h"
#include "render/textures/TextureManager.h"

namespace {

// The largest texture side any adapter is asked for.
constexpr uint32_t MaxTextureSide = 2048;
// Sides above this are halved on adapters without shaders below texture quality 2.
constexpr uint32_t FixedPipelineSide = 1024;
// Estimated bytes of driver bookkeeping per level.
constexpr uint32_t LevelOverhead = 128;

// Bytes per pixel in the memory estimate, in halves.
uint32_t halfBytesPerPixel(gfx::Format format)
{
    using F = gfx::Format;
    // Counting in halves keeps DXT1's half byte an integer: it gives 1, while R8G8B8 gives 6 for
    // three bytes. A format not listed here counts as four bytes per pixel.
    switch (format) {
    case F::R8G8B8: return 6;
    case F::A1R5G5B5: return 4;
    case F::A8:
    case F::L8:
    case F::DXT3:
    case F::DXT5: return 2;
    case F::DXT1: return 1;
    default: return 8;
    }
}

} // namespace

// A longer name is cut, so two names that differ only after character 127 end up the same here.
// The kind starts as Unknown, which createTexture refuses, so it must be set before the first
// creation.
DXTextureHandler::DXTextureHandler(TextureManager& manager, std::string_view name)
    : manager_(manager), name_(name.substr(0, std::min(name.size(), MaxName)))
{
}

// Virtual calls made from a base destructor no longer reach the derived class, so a handler's own
// release steps have to run through releaseAll before deletion.
DXTextureHandler::~DXTextureHandler() = default;

// -1 stands for "no pixel here", which keeps it distinct from a real value of 0.
int32_t DXTextureHandler::getPixel(float, float, bool) { return -1; }

// The output array is left untouched, so callers must test the result before reading it.
bool DXTextureHandler::getPixel3x3(int32_t (*)[3], float, float, float, float, bool) { return false; }

// Both calls are virtual, so a derived handler's overrides of either step run from here.
void DXTextureHandler::releaseAll()
{
    releaseTexture();
    releaseData();
}

// Puts lastUse back to the value of a handler that was never used. The size, width and height of
// the last texture stay as they were.
void DXTextureHandler::releaseTexture()
{
    lastUse = -1.0;
    texture.reset();
}

// Clears as well as sets, so a handler created again after its creation flags changed does not
// keep the old bit. Later changes to creationFlags show only once this runs again.
void DXTextureHandler::copyBit21()
{
    if (creationFlags & texturecreate::Bit21)
        stateFlags |= texturestate::Bit3;
    else
        stateFlags &= ~texturestate::Bit3;
}

bool DXTextureHandler::resourceLog() const { return manager_.resourceLog(); }

// Works in stages: settle the request from flags, adapter and image size, then try it and weaken
// it after each failure. The member texture is replaced only on success, so a failed call leaves a
// previous texture in place.
bool DXTextureHandler::createTexture(std::span<const uint8_t> data, uint32_t loadFlags)
{
    gfx::Device* device = manager_.device();
    if (!device)
        return false;
    Logger& log = engineLog();
    // The file's byte count is a provisional size; reportMemory replaces it with the estimate once
    // the texture exists. After a failure the byte count remains.
    size = static_cast<int32_t>(data.size());
    copyBit21();
    gfx::Result result = gfx::Result::Ok;
    // Cube maps ignore the load flags and get a single attempt: the size limits and the fallback
    // ladder below serve flat textures only.
    if (kind == texturekind::Cube) {
        std::unique_ptr<gfx::CubeTexture> cube;
        result = gfx::createCubeTextureFromFileInMemory(*device, data, cube);
        if (gfx::failed(result))
            return log.systemError("Cannot allocate texture [%s]. Reason: [%s]", name(), d3dErrorText(result));
        texture = std::move(cube);
        reportMemory();
        return true;
    }
    if (kind != texturekind::Flat)
        return log.systemError("Undefined texture type for [%s.dds]", name());

    const TextureAdapter& adapter = manager_.adapter();
    gfx::TextureLoad load;
    load.mipLevels = gfx::kFromFile;
    load.pool = adapter.shaderLevel == 0 ? gfx::Pool::MANAGED : gfx::Pool::DEFAULT;
    load.format = gfx::kFormatFromFile;
    load.filter = gfx::imagefilter::NONE;
    load.mipFilter = gfx::imagefilter::NONE;
    // Compression is requested only below or above texture quality 2; at 2 the file's own format
    // stands. The Alpha flag picks the variant that stores a full alpha channel.
    if (adapter.textureQuality != 2 && (loadFlags & textureload::Compress))
        load.format = (loadFlags & textureload::Alpha) ? gfx::Format::DXT5 : gfx::Format::DXT1;
    // Tested after Compress, so Uncompressed wins when both flags are set, whatever the texture
    // quality.
    if (loadFlags & textureload::Uncompressed) {
        load.format = (loadFlags & textureload::Alpha) ? gfx::Format::A8R8G8B8 : gfx::Format::R8G8B8;
        if (resourceLog())
            log.resourceInfo("Load texture [%s] uncompressed", name());
    }

    // The header is read before any creation because the size limits, the level count and the
    // later halving all start from the file's real dimensions.
    gfx::ImageInfo info;
    std::string why;
    if (gfx::failed(gfx::imageInfoFromMemory(data, info, &why))) {
        // Data that cannot be read stays unreadable on every further attempt.
        return log.systemError("Cannot allocate texture [%s]. Reason: [%s]", name(), why.c_str());
    }
    const uint32_t levels = info.mipLevels;
    load.mipLevels = levels;
    gfx::Caps caps;
    device->deviceCaps(caps);
    const uint32_t limitWidth = std::min(caps.maxTextureWidth, MaxTextureSide);
    const uint32_t limitHeight = std::min(caps.maxTextureHeight, MaxTextureSide);
    bool resized = false;
    // Counting this as a resize also gives an image with several levels linear mip filtering
    // further down, though its size is unchanged.
    if (loadFlags & textureload::ImageLinear) {
        load.filter = gfx::imagefilter::LINEAR;
        resized = true;
    }
    uint32_t capsWidth = info.width, capsHeight = info.height;
    bool reduced = false;
    if (info.width > limitWidth || info.height > limitHeight) {
        load.filter = gfx::imagefilter::LINEAR;
        resized = reduced = true;
        // Both sides are halved together to keep the proportions: with a limit of 2048 each way,
        // 4096x1024 becomes 2048x512 although only the width was too large.
        while (capsWidth > limitWidth || capsHeight > limitHeight) {
            capsWidth /= 2;
            capsHeight /= 2;
        }
        log.error("Texture [%s] too big (%ix%i), current hardware support only (%ix%i). Reduce to (%ix%i)", name(),
                  static_cast<int>(info.width), static_cast<int>(info.height), static_cast<int>(limitWidth),
                  static_cast<int>(limitHeight), static_cast<int>(capsWidth), static_cast<int>(capsHeight));
    }
    uint32_t gradeWidth = info.width, gradeHeight = info.height;
    // Adapters without shaders get linear filtering even for an image that keeps its size; the
    // downgrade below is skipped from quality 2 upwards.
    if (adapter.shaderLevel == 0) {
        load.filter = gfx::imagefilter::LINEAR;
        if (levels != 0)
            load.mipFilter = gfx::imagefilter::LINEAR;
        if (adapter.textureQuality < 2) {
            while (gradeWidth > FixedPipelineSide || gradeHeight > FixedPipelineSide) {
                gradeWidth /= 2;
                gradeHeight /= 2;
                if (resourceLog())
                    log.resourceInfo("Downgrade image [%s] size to %ix%i", name(), static_cast<int>(gradeWidth),
                                     static_cast<int>(gradeHeight));
            }
            // Set even when the loop had nothing to halve: the image is then requested at its
            // exact file size and counts as resized for the mip filter.
            resized = reduced = true;
        }
    }
    // Both candidate sizes come from halving the same image, so the two minimums belong to the
    // same candidate. A 4096x2048 image gives 2048x1024 under limits of 2048 and 1024x512 for the
    // fixed pipeline, and the second is used.
    if (reduced) {
        load.width = std::min(capsWidth, gradeWidth);
        load.height = std::min(capsHeight, gradeHeight);
    }
    if ((levels > 1 && resized) || (loadFlags & textureload::MipLinear))
        load.mipFilter = gfx::imagefilter::LINEAR;
    // Tested last so that MipNone overrides MipLinear and the resize rule. It governs the first
    // attempt; the first fallback below may set another mip filter.
    if (loadFlags & textureload::MipNone)
        load.mipFilter = gfx::imagefilter::NONE;

    std::unique_ptr<gfx::Texture> made;
    // Each failure changes the request and moves on a step. A DEFAULT pool request goes through
    // adapted format, MANAGED pool, half size, SYSTEMMEM pool, then a further halving; changes
    // accumulate, so a later attempt keeps the earlier concessions.
    for (int step = 0; step < 7;) {
        result = gfx::createTextureFromFileInMemory(*device, data, load, made);
        if (gfx::succeeded(result))
            break;
        log.systemError("Failed allocate texture [%s]: %s", name(), d3dErrorText(result));
        bool halve = false;
        if (step <= 1) {
            log.resourceError("Failed allocate image [%s] %ix%i", name(), static_cast<int>(load.width),
                              static_cast<int>(load.height));
            load.format = gfx::Format::UNKNOWN;
            if (load.mipLevels != 0) {
                load.mipFilter = gfx::imagefilter::DEFAULT;
                load.mipLevels = 0;
            }
            load.filter = gfx::imagefilter::DEFAULT;
            if (resourceLog())
                log.resourceInfo("Adopt image [%s] format to current hardware", name());
            // With the increment at the loop's end this leads to step 2, so the format is adapted
            // once and the next failure moves on to the pool.
            step = 1;
        } else if (step == 2) {
            // A request already in the MANAGED pool would gain nothing from the switch, so it
            // skips that attempt and halves at once, continuing at step 4.
            if (load.pool == gfx::Pool::MANAGED) {
                step = 3;
                halve = true;
            } else {
                load.pool = gfx::Pool::MANAGED;
                if (resourceLog())
                    log.resourceInfo("Change image [%s] pool to MANAGED", name());
            }
        } else if (step == 4) {
            load.pool = gfx::Pool::SYSTEMMEM;
            if (resourceLog())
                log.resourceInfo("Change image [%s] pool to SYSMEM", name());
        } else {
            halve = true;
        }
        if (halve) {
            // kDefault is a marker and not a size, so the file's real dimension must replace it
            // before the division.
            if (load.width == gfx::kDefault)
                load.width = info.width;
            if (load.height == gfx::kDefault)
                load.height = info.height;
            load.width /= 2;
            load.height /= 2;
            if (load.mipLevels > 1)
                load.mipLevels = 0;
            // Either side below 8 ends the ladder: 64x16 may become 32x8, but the next halving to
            // 16x4 stops. Nothing has been made then, and result still holds the last failure for
            // the message below.
            if (load.width < 8 || load.height < 8) {
                log.resourceError("Can't reduce image [%s] more", name());
                break;
            }
            if (resourceLog())
                log.resourceInfo("Reduce image [%s] size to %ix%i", name(), static_cast<int>(load.width),
                                 static_cast<int>(load.height));
        }
        ++step;
    }
    if (!made)
        return log.systemError("Cannot allocate texture [%s]. Reason: [%s]", name(), d3dErrorText(result));
    texture = std::move(made);
    reportMemory();
    return true;
}

void DXTextureHandler::reportMemory()
{
    if (!texture)
        return;
    gfx::SurfaceDesc desc;
    uint64_t total = 0;
    for (uint32_t level = 0; level < texture->levelCount(); ++level) {
        // A resource that is neither a flat nor a cube texture keeps this failure, so the loop
        // ends at its first level and width and height stay unchanged.
        gfx::Result result = gfx::Result::InvalidCall;
        if (texture->type() == gfx::ResourceType::TEXTURE)
            result = static_cast<gfx::Texture&>(*texture).levelDesc(level, desc);
        else if (texture->type() == gfx::ResourceType::CUBETEXTURE)
            result = static_cast<gfx::CubeTexture&>(*texture).levelDesc(level, desc);
        if (gfx::failed(result))
            break;
        // Only the top level gives the handler its dimensions; smaller levels add to the total
        // alone.
        if (level == 0) {
            width = static_cast<int32_t>(desc.width);
            height = static_cast<int32_t>(desc.height);
        }
        const uint32_t halves = halfBytesPerPixel(desc.format);
        // DXT1's half byte per pixel halves the width, truncated.
        total += halves == 1 ? uint64_t{desc.width / 2} * desc.height : uint64_t{halves / 2} * desc.width * desc.height;
        total += LevelOverhead;
    }
    // The member is 32-bit, so the sum is kept in 64 bits and clamped here, while the log line
    // prints the unclamped total.
    size = static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
    if (resourceLog())
        engineLog().systemInfo("(#) %s%.3f Kb [%s] (%s)  %ix%i x%i [%s Texture memory]", "+",
                               static_cast<double>(total) / 1024.0, name(), d3dFormatName(desc.format), width, height,
                               static_cast<int>(texture->levelCount()), d3dPoolName(desc.pool));
}

void DXTextureHandler::readAlphaInfo(std::span<const uint8_t> data)
{
    // Set before the read, so data that fails still counts as examined. In that case HasAlpha
    // keeps its earlier value.
    stateFlags |= texturestate::InfoRead;
    gfx::ImageInfo info;
    const gfx::Result result = gfx::imageInfoFromMemory(data, info);
    if (gfx::failed(result)) {
        engineLog().systemError("Cannot get alpha channel info for texture [%s]. Reason: [%s]", name(),
                                d3dErrorText(result));
        return;
    }
    using F = gfx::Format;
    // The format alone decides and no pixel is looked at: a DXT5 image that is fully opaque still
    // counts as having alpha.
    const bool alpha = info.format == F::DXT2 || info.format == F::DXT3 || info.format == F::DXT4 ||
                       info.format == F::DXT5;
    if (alpha)
        stateFlags |= texturestate::HasAlpha;
    else
        stateFlags &= ~texturestate::HasAlpha;
}
