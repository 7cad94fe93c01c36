// The sky dome: its [sky] settings, its vertices, its device buffers and its draw.

#include "render/WeatherRenderer.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "render/RainMapDataManager.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"

namespace {

// Checked [sky] settings become a grid of dome vertices in skyStream_, which is then put into
// device buffers and drawn as one indexed triangle list. The order is readSkyConfig,
// buildSkySphere, then drawing; drawSkySphere allocates missing device buffers by itself but never
// builds vertices, and returns false while the stream is empty. Vertices and indices share one
// row-by-row numbering, ring times columns plus column, so both must come from the same segment
// counts. The [rain] settings are read here too, independently of the dome.
constexpr float HalfPi = 1.570796325f;
constexpr float TwoPi = 6.2831853f;

// Only logs. The caller has to keep or restore the default itself.
void rejectSkyKey(const char* key, const std::string& text)
{
    engineLog().error("Invalid [sky] %s value [%s]: default kept", key, text.c_str());
}

// An integer key read with atoi; below 2 keeps the default.
void readSkySegments(IniCategory& section, const char* key, int32_t& out)
{
    const IniVariable& variable = section.variable(key, true);
    if (!variable.hasValue())
        return;
    const int32_t value = std::atoi(variable.value().c_str());
    // buildSkySphere divides by the segment count minus one, so 1 would divide by zero. Text
    // without a leading number reads as 0 and is refused here as well.
    if (value < 2)
        return rejectSkyKey(key, variable.value());
    out = value;
}

// A float key; a value that is not finite keeps the default.
void readSkySize(IniCategory& section, const char* key, float& out)
{
    const IniVariable& variable = section.variable(key, true);
    if (!variable.hasValue())
        return;
    float value = out;
    variable.getFloat(value, out);
    if (!std::isfinite(value))
        return rejectSkyKey(key, variable.value());
    out = value;
}

} // namespace

void readSkyConfig(IniFile& config, SkyDomeConfig& out)
{
    const SkyDomeConfig defaults;
    // Starting from the defaults means a second read keeps nothing from the first when a key has
    // been removed.
    out = defaults;
    IniCategory& section = config.category("sky");
    readSkySegments(section, "hSegments", out.hSegments);
    readSkySegments(section, "wSegments", out.wSegments);
    // The product is taken in 64 bits, since two large counts can overflow 32. Each count may be
    // valid alone, as 300 and 300 are, yet give 90000 vertices; both then return to their
    // defaults, 30 x 20 = 600.
    if (static_cast<int64_t>(out.hSegments) * out.wSegments > SkyDomeConfig::MaxVertices) {
        rejectSkyKey("hSegments", section.variable("hSegments", true).value());
        rejectSkyKey("wSegments", section.variable("wSegments", true).value());
        out.hSegments = defaults.hSegments;
        out.wSegments = defaults.wSegments;
    }
    readSkySize(section, "radius", out.radius);
    readSkySize(section, "height", out.height);
    readSkySize(section, "eyeHeight", out.eyeHeight);
    readSkySize(section, "noise", out.noise);
    // The cap must be cut from the sphere: asin((R - height) / R) needs 0 < R and 0 <= height <= 2R.
    if (!(out.radius > 0.0f)) {
        rejectSkyKey("radius", section.variable("radius", true).value());
        out.radius = defaults.radius;
    }
    // Checked after the radius, because the upper limit depends on it. Radius 50 with height 150
    // fails (150 > 100); the default height 200 still exceeds 100, so the radius returns to 2000
    // too. Radius 150 with height 400 only resets the height, as 200 fits within 300.
    if (!(out.height >= 0.0f && out.height <= 2.0f * out.radius)) {
        rejectSkyKey("height", section.variable("height", true).value());
        out.height = defaults.height;
        if (out.height > 2.0f * out.radius) {
            rejectSkyKey("radius", section.variable("radius", true).value());
            out.radius = defaults.radius;
        }
    }
}

void readRainConfig(IniFile& config, RainFieldConfig& out)
{
    const RainFieldConfig defaults;
    out = defaults;
    IniCategory& section = config.category("rain");
    for (auto [key, field] : {std::pair{"rainmap_field_x", &out.fieldX}, std::pair{"rainmap_field_z", &out.fieldZ}}) {
        const IniVariable& variable = section.variable(key, true);
        if (!variable.hasValue())
            continue;
        const int32_t value = std::atoi(variable.value().c_str());
        // Zero is accepted here, unlike for the sky segments, since nothing is divided by these
        // counts in the reader and the range starts at 0.
        if (value < 0 || value > RainFieldConfig::MaxField)
            engineLog().error("Invalid [rain] %s value [%s]: default kept", key, variable.value().c_str());
        else
            *field = value;
    }
    const IniVariable& power = section.variable("rainmap_min_power", true);
    if (power.hasValue()) {
        const float value = stringToFloat(power.value().c_str());
        if (std::isfinite(value))
            out.minPower = value;
        else
            engineLog().error("Invalid [rain] %s value [%s]: default kept", "rainmap_min_power",
                              power.value().c_str());
    }
}

WeatherRenderer::WeatherRenderer(RenderCore& render) : batch(render), render_(render) {}

WeatherRenderer::~WeatherRenderer()
{
    // The dome goes first, its index buffer unlocked before it is released;
    // the rain maps go before the quad batch their owner draws with.
    releaseSkySphere();
    rainMaps_.reset();
}

void WeatherRenderer::createRainMaps(const ResourceServices& services)
{
    // On a repeated call the new manager is constructed before the old one is destroyed.
    rainMaps_ = std::make_unique<RainMapDataManager>(services, render_);
}

void WeatherRenderer::buildSkySphere()
{
    const SkyDomeConfig& c = skyConfig;
    const int32_t h = c.hSegments;
    const int32_t w = c.wSegments;
    const float r = c.radius;
    skyStream_.clear();
    for (int32_t i = 0; i < h * w; ++i)
        skyStream_.append();
    // Elevation of the lowest ring, where the sphere lies c.height below its top. With the
    // defaults asin(1800 / 2000) is about 1.12 radians, and the rings share the remaining 0.45 up
    // to the zenith.
    const float a0 = std::asin((r - c.height) / r);
    const float span = HalfPi - a0;
    // Dividing by w - 1 puts the last column a full turn from the first, on the same position,
    // which closes the dome without wrapping indices.
    const float step = -TwoPi / static_cast<float>(w - 1);
    for (int32_t ring = 0; ring < h; ++ring) {
        const float theta = a0 + static_cast<float>(ring) * span / static_cast<float>(h - 1);
        const float cosTheta = std::cos(theta);
        const float q = r * cosTheta;
        // Moves the sphere down so that the zenith is eyeHeight above the origin. With the
        // defaults the zenith is at 2000 - 1800 = 200 and the lowest ring at 1800 - 1800 = 0.
        const float y = r * std::sin(theta) - (r - c.eyeHeight);
        // Distance from the texture origin: 0 at the zenith, equal to cosTheta up to 0.435, then
        // growing with the square, so 0.8 gives 1.875. With the default dome only the lowest ring,
        // at about 0.436, takes the second branch.
        const float t = cosTheta <= 0.435f ? cosTheta : (cosTheta - 0.4f) * (cosTheta - 0.4f) * 9.0f + 0.435f;
        for (int32_t column = 0; column < w; ++column) {
            const float phi = static_cast<float>(column) * step;
            const int index = ring * w + column;
            skyStream_.setPosition(index, Vector{q * std::sin(phi), y, q * std::cos(phi)});
            // The jitter touches the texture angle only; positions stay exact, so the columns
            // still meet. Each vertex takes one random number, 600 per build with the defaults.
            const float jittered = phi + (2.0f * randomFloat() - 1.0f) * c.noise * step;
            skyStream_.setBaseUv(index, StreamUv{t * std::sin(jittered), t * std::cos(jittered)});
        }
    }
}

bool WeatherRenderer::allocateSkySphere()
{
    if (skyAllocated_)
        return true;
    const StreamDevice device = render_.streamDevice();
    if (!device.device)
        return false;
    if (!skyStream_.allocateDevice(device, 0))
        return engineLog().error("Cannot create sky vertex buffer");
    const SkyDomeConfig& c = skyConfig;
    // An index buffer that already exists is kept and not filled again; releaseSkySphere is what
    // forces a refill after the segment counts change.
    if (!skyIndices_.buffer) {
        if (!skyIndices_.allocate(device, 3 * c.triangleCount())) {
            // The vertex buffer is given back on failure, so no half-made dome remains and a later
            // call starts over.
            skyStream_.releaseDevice();
            return engineLog().error("Cannot allocate sky index buffer");
        }
        uint16_t* indices = skyIndices_.lock(0);
        if (!indices) {
            skyIndices_.release();
            skyStream_.releaseDevice();
            return engineLog().error("Cannot lock sky sphere index buffer");
        }
        const int32_t w = c.wSegments;
        for (int32_t ring = 0; ring + 1 < c.hSegments; ++ring) {
            for (int32_t column = 0; column + 1 < w; ++column) {
                // The cast loses nothing, because readSkyConfig keeps the vertex count within what
                // 16 bits can number.
                const auto at = static_cast<uint16_t>(ring * w + column);
                // Each grid cell becomes two triangles sharing a diagonal. With 20 columns the
                // first cell gives 0, 1, 20 and 20, 1, 21; the default dome has 2 * 19 * 29 = 1102
                // triangles.
                const auto above = static_cast<uint16_t>((ring + 1) * w + column);
                *indices++ = at;
                *indices++ = static_cast<uint16_t>(at + 1);
                *indices++ = above;
                *indices++ = above;
                *indices++ = static_cast<uint16_t>(at + 1);
                *indices++ = static_cast<uint16_t>(above + 1);
            }
        }
        skyIndices_.unlock();
        // skyConfig is public and can change later, so the draw takes its triangle count from this
        // copy, which matches the indices in the buffer.
        indexedFor_ = c;
    }
    skyAllocated_ = true;
    return true;
}

void WeatherRenderer::releaseSkySphere()
{
    skyIndices_.release();
    skyStream_.releaseDevice();
    // Clearing the flag makes the next drawSkySphere allocate both buffers again.
    skyAllocated_ = false;
}

bool WeatherRenderer::drawSkySphere()
{
    gfx::Device* device = render_.video().device().device();
    if (!device || skyStream_.count() == 0)
        return false;
    if (!skyAllocated_ && !allocateSkySphere())
        return false;
    RenderStateCache& cache = render_.stateCache();
    if (!skyStream_.deviceStream.bind(cache) || !skyIndices_.bind(cache))
        return false;
    // Stamped before the draw call, so a draw the device refuses also counts as a use, while one
    // stopped by a missing buffer or failed bind does not.
    skyLastUse_ = CurrentTime(-1.0).real.time;
    render_.prepareDraw(render_.shaders().passState(), false);
    const auto vertices = static_cast<uint32_t>(skyStream_.count());
    const auto triangles = static_cast<uint32_t>(indexedFor_.triangleCount());
    return gfx::succeeded(device->drawIndexedPrimitive(gfx::PrimitiveType::TRIANGLELIST, 0, 0, vertices, 0, triangles));
}
