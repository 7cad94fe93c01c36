// The rain map tracer: the segments of the top-down raster drawn and read
// back, the inspection images, the height lookup, the sampling of a rain
// map's height grid from the raster, and the whole generation over a bounds.

#include "render/RainTracer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/FilePath.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "render/RainMapData.h"
#include "render/RenderCore.h"
#include "render/Shader.h"
#include "render/ShaderCore.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcRainMap.h"
#include "render/textures/TextureManager.h"

namespace {

// The per-user folder, below which the inspection images go: the data root
// may be read-only.
constexpr int InspectionFolderSlot = PathTable::UserFolder;
// Uncompressed, no mip filtering.
constexpr uint32_t TracerCreationFlags = texturecreate::Uncompressed | texturecreate::NoMipFilter;

// The encoding: blue counts thousandths of a unit, green 255 of them and red 255 greens.
constexpr float GreenStep = 255.0f;
// Blue alone spans 0.255 units, one green step adds 0.255 and one red step 65.025. Red 1, green 2,
// blue 10 decodes as (2 + 255) * 255 + 10 = 65545 thousandths, 65.545 units above the base.
constexpr float HeightUnit = 0.001f;


// The path table's folder of the rain map kind ("\setup\rain").
constexpr int RainFolderSlot = 87;
// Shader table slots of the top-down pass: VS_RAINMAP and PS_RAINMAP.
constexpr int RainTraceVertexShader = 2;
constexpr int RainTracePixelShader = 2;
// Room the rain map tracer leaves above and below the traced bounds.
constexpr float TraceMargin = 10.0f;

// The smallest power of two, from 1, not below `value`.
int32_t rainRasterSide(int64_t value)
{
    // Counted in 64 bits and stopped at 2^30, so the result fits int32_t and the loop ends for a
    // huge value. 800 gives 1024, 1024 stays 1024, and zero or a negative value gives 1.
    int64_t side = 1;
    while (side < value && side < (int64_t{1} << 30))
        side <<= 1;
    return static_cast<int32_t>(side);
}

// Offers the data form to the rain folder: the game cannot save a stream, so
// the file stays as it was. Always false.
bool refuseRainDataSave(const Q7RainMapData& data, const char* path)
{
    Logger& log = engineLog();
    createDirectoriesFor(path);
    std::error_code error;
    bool writable = false;
    if (std::filesystem::exists(path, error)) {
        // "r+b" opens the existing file for update without truncating it, so probing leaves its
        // contents alone.
        if (std::FILE* file = std::fopen(path, "r+b")) {
            writable = true;
            std::fclose(file);
        }
    } else {
        const std::filesystem::path file(path);
        // A bare file name has no parent path, so the current directory is tested instead.
        writable = std::filesystem::is_directory(file.has_parent_path() ? file.parent_path() : ".", error);
    }
    if (!writable)
        return log.error("Can't open rain data [%s] file [%s]", data.name, path);
    log.error("Stream save not possible in release exe");
    return log.error("Can't save rain data [%s] to file [%s]", data.name, path);
}

} // namespace

RainTracer::RainTracer(RenderCore& render) : render_(render) {}

RainTracer::~RainTracer() { release(); }

// The raster and segment sizes keep their values while the image list becomes empty. heightAt
// indexes that list by those sizes, so it must not be called again before initialize has resized
// the list.
void RainTracer::release()
{
    images.clear();
    target.release(render_.textures(), true);
}

bool RainTracer::initialize(int32_t pixelsAlongX, int32_t pixelsAlongZ)
{
    pixelsX = pixelsAlongX;
    pixelsZ = pixelsAlongZ;
    segmentWidth = std::min(pixelsX, MaxSegmentSide);
    segmentHeight = std::min(pixelsZ, MaxSegmentSide);
    // Whole division covers the raster only because both sides are powers of two: 4096 pixels make
    // 4 segments of 1024, 512 pixels make one of 512. A side such as 1500 would leave 476 pixels
    // outside the segments.
    segmentsX = segmentWidth > 0 ? pixelsX / segmentWidth : 0;
    segmentsZ = segmentHeight > 0 ? pixelsZ / segmentHeight : 0;
    images.clear();
    images.resize(static_cast<std::size_t>(std::max(segmentsX * segmentsZ, 0)));
    // Lets go of the target of an earlier call before the reference is set up again, so the tracer
    // can be initialized more than once.
    target.release(render_.textures(), true);
    target.set("ProcRainMap", texturereference::Flat, 0, 0, 1);
    if (segmentsX <= 0 || segmentsZ <= 0 ||
        !target.allocate(render_.textures(), render_.video().settingsInForce(), TracerCreationFlags, true) ||
        !target.handler)
        return engineLog().error("Can't initialize rain trace render map");
    return true;
}

// Needs a successful initialize first, since the area is divided by the segment counts. It sets
// only the origin; the caller sets pixelsPerUnitX, pixelsPerUnitZ and base, which heightAt needs
// to turn pixels back into heights.
bool RainTracer::render(float x, float z, float sizeX, float sizeZ, float top, float bottom)
{
    Logger& log = engineLog();
    origin = {x - sizeX / 2.0f, 0.0f, z - sizeZ / 2.0f};
    const float t = sizeX / static_cast<float>(segmentsX);
    const float u = sizeZ / static_cast<float>(segmentsZ);
    log.info("Prepare rain map render tracer (%ix%i)...", segmentsX, segmentsZ);
    const int32_t total = segmentsX * segmentsZ;
    int32_t reported = 0;
    int32_t done = 0;
    for (int32_t i = 0; i < segmentsX; ++i) {
        for (int32_t j = 0; j < segmentsZ; ++j) {
            // Segments are passed by their centre, hence the half step: with an origin of -50 and
            // segments 25 units wide, segment 0 is centred on -37.5 and segment 1 on -12.5.
            const float cx = origin.x + (static_cast<float>(i) + 0.5f) * t;
            const float cz = origin.z + (static_cast<float>(j) + 0.5f) * u;
            if (!renderSegment(i, j, cx, cz, t, u, top, bottom)) {
                release();
                return log.error("Can't render rain segment [%i:%i]", i, j);
            }
            // Logs at most one line per percent, rounded up past the true progress. With 4
            // segments the values 25, 50, 75 and 100 are logged as 26, 51, 76 and 100; with 1000
            // segments the next line waits until progress passes the last number logged.
            const double progress = 100.0 * ++done / total;
            if (progress > reported) {
                reported = std::min(static_cast<int32_t>(std::floor(progress)) + 1, 100);
                log.info("rain map progress = %i%%", reported);
            }
        }
    }
    log.info("Rain map render tracer is DONE");
    return true;
}

bool RainTracer::renderSegment(int32_t i, int32_t j, float x, float z, float extentX, float extentZ, float top,
                               float bottom)
{
    Logger& log = engineLog();
    // The cast gives null both for no handler and for one of another kind, and either ends the
    // segment here.
    auto* handler = dynamic_cast<ProcRainMap*>(target.currentHandler());
    if (!handler)
        return log.error("Empty rain map texture handler");
    handler->setArea(x, z, extentX, extentZ, top, bottom, segmentWidth, segmentHeight);
    if (!renderRainOcclusion(*handler))
        return log.error("Can't generate rain map [%i:%i]", i, j);
    std::unique_ptr<ImageBuffer>& image = images[static_cast<std::size_t>(i + j * segmentsX)];
    // An image left from an earlier pass over the same raster is drawn into again rather than
    // replaced. setSize takes the height before the width.
    if (!image) {
        image = std::make_unique<ImageBuffer>();
        image->flags = ImageBuffer::FlagAlpha;
        if (!image->setSize(true, segmentHeight, segmentWidth))
            return log.error("Can't generate rain map [%i:%i]", i, j);
    }
    if (!readSegment(i, j, *image))
        return false;
    const uint8_t* pixels = image->pixels();
    const std::size_t count = static_cast<std::size_t>(segmentWidth) * static_cast<std::size_t>(segmentHeight);
    // Alpha, the fourth byte of each pixel, tells whether anything was drawn; the scan stops at
    // the first non-zero one. An empty segment is no failure: its image stays and only the
    // inspection file is skipped.
    bool drawn = false;
    for (std::size_t p = 0; p < count && !drawn; ++p)
        drawn = pixels[p * 4 + 3] != 0;
    if (!drawn) {
        log.warning("Rain map segment [%i_%i] is empty", i, j);
        return true;
    }
    // Built whole: a cut path would name another file.
    std::string file = enginePaths()[InspectionFolderSlot];
    file.append("/RainMap/rain").append(std::to_string(i)).append("_").append(std::to_string(j)).append(".tga");
    createDirectoriesFor(file.c_str());
    image->rebuildHeader();
    ImageBuffer::save(ImageBuffer::KindTga, *image, file.c_str(), 0);
    return true;
}

bool RainTracer::readSegment(int32_t i, int32_t j, ImageBuffer& image)
{
    Logger& log = engineLog();
    auto* handler = dynamic_cast<ProcRainMap*>(target.currentHandler());
    gfx::Texture* texture = handler ? handler->texture2D() : nullptr;
    gfx::Surface* surface = texture ? texture->surfaceLevel(0) : nullptr;
    if (!surface)
        return log.error("Can't get rain map surface");
    gfx::LockedRect locked;
    // Starting from WasStillDrawing makes the lock run at least once. The loop then retries
    // without a pause until the device has finished drawing into the surface.
    gfx::Result result = gfx::Result::WasStillDrawing;
    while (result == gfx::Result::WasStillDrawing)
        result = surface->lockRect(locked, nullptr, gfx::lock::READONLY);
    if (gfx::succeeded(result)) {
        // The rows are copied as one block, which is right only when surface and image rows have
        // the same length; otherwise each row would land shifted.
        if (locked.pitch == image.rowBytes)
            std::memcpy(image.pixels(), locked.bits,
                        static_cast<std::size_t>(image.rowBytes) * static_cast<std::size_t>(image.height));
        else
            log.error("Rain map render tracer: Invalid pitch in image");
        surface->unlockRect();
    } else if (result == gfx::Result::InvalidCall) {
        // This slot owns the image that the `image` parameter refers to, so the reference is dead
        // from here on. The false result makes renderSegment return before it touches the image
        // again.
        images[static_cast<std::size_t>(i + j * segmentsX)].reset();
        return log.error("Can't lock render surface");
    }
    return true;
}

float RainTracer::heightAt(float x, float z) const
{
    // Scales world units to pixels of the whole raster. 100 units at 4 samples per unit need 400
    // pixels and get 512, so the scale is 5.12, and a point 12.25 units from the origin falls in
    // pixel 62.
    const auto px = static_cast<int32_t>((x - origin.x) * pixelsPerUnitX);
    const auto pz = static_cast<int32_t>((z - origin.z) * pixelsPerUnitZ);
    if (px < 0 || pz < 0 || px >= pixelsX || pz >= pixelsZ || segmentWidth <= 0 || segmentHeight <= 0)
        return NoSurface;
    // The quotient picks the segment and the remainder below picks the pixel inside it: with
    // segments 1024 wide, raster pixel 1500 is pixel 476 of segment 1.
    const ImageBuffer* image = images[static_cast<std::size_t>(px / segmentWidth + pz / segmentHeight * segmentsX)].get();
    if (!image || !image->pixels())
        return NoSurface;
    const uint8_t* pixel = image->pixels() + static_cast<std::size_t>(pz % segmentHeight) * image->rowBytes +
                           static_cast<std::size_t>(px % segmentWidth) * 4;
    const float blue = pixel[0], green = pixel[1], red = pixel[2];
    if (blue == 0.0f && green == 0.0f && red == 0.0f)
        return NoSurface;
    // Traced surfaces start 10 units above the base, so a surface at the lowest bound is not
    // mistaken for black: green 39 and blue 55 give 10000 thousandths, 10 units.
    return ((green + GreenStep * red) * GreenStep + blue) * HeightUnit + base;
}

bool RainHeightMap::fromTracer(const RainTracer& tracer)
{
    const int32_t n = samplesPerUnit;
    int32_t block = 0;
    for (int32_t i = 0; i < cellsX; ++i) {
        for (int32_t j = 0; j < cellsZ; ++j) {
            // Cells are stored with x running fastest, but this loop runs z fastest. Block numbers
            // therefore do not rise with the cell index, and firstBlock is needed to find a cell's
            // blocks.
            const auto cell = static_cast<std::size_t>(j * cellsX + i);
            validSamples[cell] = 0;
            firstBlock[cell] = -1;
            for (int32_t k = 0; k < CellSize; ++k) {
                for (int32_t l = 0; l < CellSize && n > 0; ++l) {
                    int32_t counted = 0;
                    // Makes room for the block about to be sampled before it is known to hold a
                    // surface. The buffer grows only when the previous block was kept.
                    const std::size_t needed = static_cast<std::size_t>((block + 1) * n * n);
                    if (heights.size() < needed)
                        heights.resize(needed, 0);
                    for (int32_t m = 0; m < n; ++m) {
                        for (int32_t e = 0; e < n; ++e) {
                            const float h = tracer.heightAt(
                                origin[0] + static_cast<float>(CellSize * i + k) + static_cast<float>(m) / n,
                                origin[2] + static_cast<float>(CellSize * j + l) + static_cast<float>(e) / n);
                            // Stored in steps of 1/32 unit, from -1024 to just under 1024. A
                            // missing surface is -1000 * 32 = -32000, which still fits, so holes
                            // in a partly covered subcell read back as NoSurface.
                            heights[static_cast<std::size_t>((block * n + e) * n + m)] = static_cast<int16_t>(
                                std::clamp(h * HeightScale, float{INT16_MIN}, float{INT16_MAX}));
                            counted += h > RainTracer::NoSurface ? 1 : 0;
                        }
                    }
                    // The block number does not advance, so the next subcell overwrites these
                    // heights, and the subcell's entry keeps the zero that means no block.
                    if (counted == 0)
                        continue;
                    validSamples[cell] += counted;
                    if (firstBlock[cell] == -1)
                        firstBlock[cell] = block;
                    // A cell's blocks follow each other because all its subcells are visited
                    // before the next cell. With first block 7, block 9 is stored as 3; the
                    // highest entry is 100, which fits a byte.
                    subcells[(cell * CellSize + static_cast<std::size_t>(l)) * CellSize + static_cast<std::size_t>(k)] =
                        static_cast<uint8_t>(block - firstBlock[cell] + 1);
                    ++block;
                }
            }
        }
    }
    // The block after the last valid one was only scratch.
    heights.resize(static_cast<std::size_t>(block * n * n));
    return true;
}

RainTraceArea rainTraceArea(const Vector& min, const Vector& max, int32_t samplesPerUnit)
{
    RainTraceArea area;
    area.centreX = (min.x + max.x) / 2.0f;
    area.centreZ = (min.z + max.z) / 2.0f;
    area.top = max.y + TraceMargin;
    area.bottom = min.y - TraceMargin;
    // 95 units become 100, matching the whole cells that importRainFromTracer lays around the same
    // centre, so the grid's samples fall inside the raster.
    area.sizeX = 10.0f * std::ceil((max.x - min.x) / 10.0f);
    area.sizeZ = 10.0f * std::ceil((max.z - min.z) / 10.0f);
    const auto n = static_cast<float>(samplesPerUnit);
    area.pixelsX = rainRasterSide(static_cast<int64_t>(n * area.sizeX));
    area.pixelsZ = rainRasterSide(static_cast<int64_t>(n * area.sizeZ));
    return area;
}

bool importRainFromTracer(const Vector& min, Q7RainMapData& data, const Vector& max, const RainTracer& tracer)
{
    // Clears the old map but leaves the settings, from which the samples per unit are read below.
    data.releaseData();
    RainHeightMap& map = data.map;
    map.cellsX = static_cast<int32_t>(std::ceil((max.x - min.x) * 0.1f));
    map.cellsZ = static_cast<int32_t>(std::ceil((max.z - min.z) * 0.1f));
    const float half = RainHeightMap::CellSize / 2.0f;
    // The grid is centred on the bounds, so rounding up spills evenly over both sides. Bounds from
    // 3 to 98 need 10 cells around 50.5, so the grid starts at 0.5 and ends at 100.5.
    map.origin = {(min.x + max.x) / 2.0f - half * static_cast<float>(map.cellsX), min.y,
                  (min.z + max.z) / 2.0f - half * static_cast<float>(map.cellsZ)};
    map.samplesPerUnit = data.settings.samplesPerUnit;
    const auto cells = static_cast<std::size_t>(std::max(map.cellCount(), 0));
    map.firstBlock.assign(cells, 0);
    map.validSamples.assign(cells, 0);
    // The zeros matter: fromTracer writes an entry only for a subcell that has a surface.
    map.subcells.assign(cells * RainHeightMap::SubcellsPerCell, 0);
    map.heights.clear();
    return map.fromTracer(tracer);
}

// The bounds come by value because they are narrowed here to their overlap with the user bounds.
bool traceRainHeightMap(Q7RainMapData& data, const char* sceneName, Vector min, Vector max, RenderCore& render)
{
    Logger& log = engineLog();
    data.releaseData();
    const RainSettings& settings = data.settings;
    const int32_t n = settings.samplesPerUnit;
    log.info("Detected scene bounds:");
    log.info("min(%.1f,%.1f,%.1f)", min.x, min.y, min.z);
    log.info("max(%.1f,%.1f,%.1f)", max.x, max.y, max.z);
    log.info("Reduce to user bounds:");
    const auto& userMin = settings.boundsMin;
    const auto& userMax = settings.boundsMax;
    log.info("user_min(%.1f,%.1f,%.1f)", userMin[0], userMin[1], userMin[2]);
    log.info("user_max(%.1f,%.1f,%.1f)", userMax[0], userMax[1], userMax[2]);
    min = {std::max(min.x, userMin[0]), std::max(min.y, userMin[1]), std::max(min.z, userMin[2])};
    max = {std::min(max.x, userMax[0]), std::min(max.y, userMax[1]), std::min(max.z, userMax[2])};
    log.info("Generate rain for bounds:");
    log.info("rain_min(%.1f,%.1f,%.1f)", min.x, min.y, min.z);
    log.info("rain_max(%.1f,%.1f,%.1f)", max.x, max.y, max.z);
    // No model inside the user bounds: nothing to trace.
    if (!(min.x < max.x) || !(min.z < max.z) || !(min.y <= max.y))
        return log.error("Can't render rain for scene [%s]", sceneName);

    const RainTraceArea area = rainTraceArea(min, max, n);
    RainTracer tracer(render);
    // The raster side was rounded up to a power of two, so this scale is at least the samples per
    // unit and usually not a whole number.
    tracer.pixelsPerUnitX = static_cast<float>(area.pixelsX) / area.sizeX;
    tracer.pixelsPerUnitZ = static_cast<float>(area.pixelsZ) / area.sizeZ;
    // Must be the same height that the vertex shader gets in TT0 below, because heightAt adds it
    // back to each decoded pixel.
    tracer.base = area.bottom;

    ShaderCore& shaders = render.shaders();
    shaders.passState().setDepthFunction(depthfunc::LessEqual);
    Shader* vertex = shaders.selectVertexShader(RainTraceVertexShader);
    shaders.selectShader(RainTracePixelShader);
    setShaderVector(vertex, ShaderVariablesMapper::TT0, 0.0f, area.bottom, 0.0f, 0.0f);

    if (!tracer.initialize(area.pixelsX, area.pixelsZ))
        return false;
    if (!tracer.render(area.centreX, area.centreZ, area.sizeX, area.sizeZ, area.top, area.bottom))
        return log.error("Can't render rain for scene [%s]", sceneName);
    if (!importRainFromTracer(min, data, max, tracer))
        return log.error("Can't import rain map from rain render tracer");
    const RainHeightMap& map = data.map;
    MemoryStream stream;
    stream.reserve(static_cast<int>(map.subcells.size() + 4 * static_cast<std::size_t>(map.cellCount()) +
                                    2 * map.heights.size() + 256));
    if (map.write(stream) < 0)
        log.error("Can't save rain map data to  RAM file");
    // The map is dropped whether or not it could be written to memory, so the caller gets `data`
    // back without heights. The refusal below needs only its name.
    data.releaseData();
    std::string path = enginePaths()[RainFolderSlot];
    path.append("/").append(sceneName).append(".raindata");
    return refuseRainDataSave(data, path.c_str());
}
