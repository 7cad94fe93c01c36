// Material set-up, opacity, texture allocation by capability, release and the
// comparisons and fallbacks the passes and the quad batch use.

#include "render/Material.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Prefetch.h"
#include "render/RenderCore.h"
#include "render/RenderPassState.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/TextureManager.h"

namespace {

// One material type's capability words, indexed by the details setting.
struct CapabilityRow {
    uint32_t levels[3];
};

// The capability words of types 0 to 62 at details 0, 1 and 2.
constexpr CapabilityRow Capabilities[materialtype::TableSize] = {
    {{0x20, 0x0, 0x0}},       {{0x20, 0x10, 0x10}},     {{0x20, 0x1010, 0x1010}}, // 0-2
    {{0x20, 0x0, 0x0}},       {{0x20, 0x10, 0x10}},     {{0x20, 0x1010, 0x1010}}, // 3-5
    {{0xa0, 0x84, 0x84}},     {{0xa0, 0x94, 0x94}},     {{0xa0, 0x1094, 0x1094}}, // 6-8
    {{0xa0, 0x84, 0x84}},     {{0xa0, 0x94, 0x94}},     {{0xa0, 0x1094, 0x1094}}, // 9-11
    {{0xa0, 0x84, 0x284}},    {{0xa0, 0x8c, 0x28c}},    {{0xa0, 0x84, 0x284}},    // 12-14
    {{0xa0, 0x84, 0x28c}},    {{0x20, 0x0, 0x0}},       {{0x20, 0x0, 0x0}},       // 15-17
    {{0x20, 0x100, 0x100}},   {{0x20, 0x100, 0x100}},   {{0xa0, 0x110, 0x110}},   // 18-20
    {{0xa0, 0x110, 0x110}},   {{0xa0, 0x184, 0x184}},   {{0xa0, 0x194, 0x194}},   // 21-23
    {{0xa0, 0x194, 0x194}},   {{0xa0, 0x194, 0x194}},   {{0x4a0, 0x480, 0x480}},  // 24-26
    {{0x4a0, 0x480, 0x480}},  {{0x4a0, 0x480, 0x480}},  {{0xa0, 0x184, 0x384}},   // 27-29
    {{0xa0, 0x18c, 0x38c}},   {{0xa0, 0x184, 0x384}},   {{0xa0, 0x184, 0x38c}},   // 30-32
    {{0xa0, 0x94, 0x294}},    {{0xa0, 0x109c, 0x129c}}, {{0xa0, 0x94, 0x294}},    // 33-35
    {{0xa0, 0x109c, 0x129c}}, {{0xa0, 0x94, 0x294}},    {{0xa0, 0x109c, 0x129c}}, // 36-38
    {{0xa0, 0x109c, 0x129c}}, {{0xa0, 0x109c, 0x129c}}, {{0xa0, 0x9c, 0x29c}},    // 39-41
    {{0xa0, 0x109c, 0x129c}}, {{0xa0, 0x9c, 0x29c}},    {{0xa0, 0x109c, 0x129c}}, // 42-44
    {{0xa0, 0x9c, 0x29c}},    {{0xa0, 0x109c, 0x129c}}, {{0xa0, 0x109c, 0x129c}}, // 45-47
    {{0xa0, 0x109c, 0x129c}}, {{0xa0, 0x884, 0x884}},   {{0xa0, 0x894, 0x894}},   // 48-50
    {{0xa0, 0x1894, 0x1894}}, {{0xa0, 0x884, 0xa84}},   {{0xa0, 0x88c, 0xa8c}},   // 51-53
    {{0xa0, 0x89c, 0xa9c}},   {{0xa0, 0x189c, 0x1a9c}}, {{0xa0, 0x89c, 0xa9c}},   // 54-56
    {{0xa0, 0x189c, 0x1a9c}}, {{0x20, 0x0, 0x0}},       {{0x20, 0x0, 0x0}},       // 57-59
    {{0x20, 0x0, 0x0}},       {{0x0, 0x0, 0x0}},        {{0x0, 0x0, 0x0}},        // 60-62
};

struct SlotInfo {
    const char* name;
    int stored;
    const char* suffix;
};

// Indexed by slot number, so the rows must keep the order of the slot constants. The stored index
// and suffix match what allocate() passes to loadSlot() for the same slot.
constexpr SlotInfo Slots[Material::SlotCount] = {
    {"Diffuse", 0, ""},          {"Lightmap", 1, ""},       {"Environment", 2, ""},   {"Terrain", 3, ""},
    {"Specular", 0, "-s"},       {"NormalMap", 0, "-n2"},   {"HeightMap", 0, "-b"},   {"TerainSpecular", 3, "-s"},
    {"TerainNormalMap", 3, "-n2"}, {"TerainHeightMap", 3, "-b"}, {"LightMask", 1, "-lod"},
};

// One of red, green or blue reaching the limit is enough; alpha is ignored.
bool atLeast(const std::array<float, 4>& color, float limit)
{
    return color[0] >= limit || color[1] >= limit || color[2] >= limit;
}

uint32_t creationFlagsFor(int32_t type, const VideoSettings& settings)
{
    switch (type) {
    case materialtype::Unnamed60: return texturecreate::Bit21;
    case materialtype::Video: return 0x300;
    case materialtype::Sprite2D:
        return texturecreate::NoMipFilter | (settings.sprite >= 2 ? texturecreate::Uncompressed : 0u);
    default: return 0;
    }
}

} // namespace

void readRenderCacheConfig(IniFile& config, RenderCacheSettings& out)
{
    IniCategory& section = config.category("render-cache");
    section.variable("render_cache_time[CacheRenderTime_MESH]", true).getFloat(out.meshTime, 30.0f);
    section.variable("enable_render_caching[CacheRenderTime_MESH]", true).getBool(out.meshCaching, true);
    section.variable("render_cache_time[CacheRenderTime_SKY]", true).getFloat(out.skyTime, 30.0f);
    section.variable("enable_render_caching[CacheRenderTime_SKY]", true).getBool(out.skyCaching, true);
}

// A type outside the table has no capabilities, and details above 2 read the last column. Type 8
// gives 0xa0 at details 0 and 0x1094 at 1, 2 or more.
uint32_t materialCapabilities(int32_t type, uint32_t details)
{
    if (type < 0 || type >= materialtype::TableSize)
        return 0;
    return Capabilities[type].levels[std::min(details, 2u)];
}

// Classes 2 and 4 need a mask from the "-s" texture; without it allocate() lowers them to 1 and 3.
// Class 0 keeps the EnvironmentMap flag off in setup().
int32_t materialEnvironmentClass(int32_t type)
{
    switch (type) {
    case 1: case 4: case 7: case 10: case 20: case 21: case 24: case 25: case 33: case 35: case 37: case 39:
        return 3;
    case 2: case 5: case 8: case 11: case 34: case 36: case 38: case 40:
        return 4;
    case 41: case 43: case 45: case 47:
        return 1;
    case 42: case 44: case 46: case 48:
        return 2;
    default:
        return 0;
    }
}

const char* Material::slotName(int slot)
{
    return slot >= 0 && slot < SlotCount ? Slots[slot].name : "";
}

// Works on squared lengths to avoid a square root, so the result serves for ordering and is no
// true distance to the sphere. An eye 10 units from the centre with sphereRadiusSquared 36 gives
// 64; inside the sphere it is 0.
float Material::queueDistance(const Vector& eye) const
{
    const Vector offset = eye - sphereCentre;
    return std::max(0.0f, dot(offset, offset) - sphereRadiusSquared);
}

namespace {

// Counts the calls of reset() and setFailed(), so a reader that kept an earlier value can tell
// that some material's colours were overwritten. applyColorSet() does not count. Relaxed order is
// enough for the number itself but publishes nothing about the colours.
std::atomic<uint32_t> materialColorResets{0};

} // namespace

uint32_t Material::colorResets()
{
    return materialColorResets.load(std::memory_order_relaxed);
}

// Returns the draw state to its defaults but leaves the stored texture references, sampler kinds
// and relief lights, which setup() overwrites. If slots still hold textures, release() has to come
// before the next allocate(), since loadSlot() refuses an occupied slot.
void Material::reset()
{
    materialColorResets.fetch_add(1, std::memory_order_relaxed);
    allocated = false;
    failureLogged_ = false;
    flags = materialflag::Visible | materialflag::Shown;
    priority = 0;
    blendMode = blendmode::Opaque;
    alphaTestMode = alphamode::Off;
    opacity = 1.0f;
    depthFunction = depthfunc::LessEqual;
    solid = true;
    for (MaterialColor& color : colors)
        color = {1.0f, 1.0f, 1.0f, 1.0f};
    falloff = {1.0f, 1.0f, 1.0f};
    fillColor = {};
    textureSet = 0;
    animationFrames = 0;
    animationFps = 0.0f;
    animationHorizontal = true;
    features = {};
    fogFactor = 1.0f;
    inView = false;
    keyOffset = 0;
    sphereCentre = {};
    sphereRadiusSquared = 0.0f;
    waves.count = 0;
    header = MaterialHeader{};
    // Slots still holding textures keep them until released.
    for (TextureHandlerRef& slot : slots) {
        if (!slot.handler)
            slot.clear();
    }
}

// Derives the draw state from loaded data; the textures themselves come later, in allocate().
// Flags and the texture set chosen before this call are lost in reset(), so a caller that wants
// LoadAtOnce has to set it afterwards.
void Material::setup(RenderCore& render, const MaterialData& data)
{
    const VideoSettings& settings = render.video().settingsInForce();
    reset();
    flags = (flags & ~materialflag::Parallax2) |
            ((data.header.flags & materialheader::FlagTwoLayerTerrain) ? materialflag::TwoLayerTerrain : 0u);
    allocated = false;

    header = data.header;
    for (int k = 0; k < MaterialData::TextureCount; ++k)
        stored[static_cast<std::size_t>(k)].assign(data.textures[static_cast<std::size_t>(k)]);

    // Only at exactly 1280 by 1024 do stored textures whose name starts with '@' get the sprite
    // sampler; otherwise a slot's sampler kind is its own number.
    const bool spriteDisplay = settings.width == 1280 && settings.height == 1024;
    for (int k = 0; k < SlotCount; ++k) {
        samplerKinds[static_cast<std::size_t>(k)] = k;
        if (k < MaterialData::TextureCount && spriteDisplay && stored[static_cast<std::size_t>(k)].name()[0] == '@')
            samplerKinds[static_cast<std::size_t>(k)] = SpriteSamplerKind;
    }

    readAnimatedTexture();

    // The header falloffs are divisors, so a zero there gives infinity. Falloffs 4 and 2 give {1,
    // 0.25, 0.5}.
    falloff = {header.falloff1 * 0.25f, 1.0f / header.falloff1, 1.0f / header.falloff2};
    colors[Ambient] = {0.01f, 0.01f, 0.01f, 1.0f};
    colors[DiffuseColor] = colors[MainColor] = colors[GlobalColor] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Header colours are stored at half strength: 0.5 becomes 1.0 here. The alpha of both colours
    // stays at the 1 that reset() gave it.
    for (int c = 0; c < 3; ++c) {
        colors[SpecularColor][static_cast<std::size_t>(c)] = 2.0f * header.specularColor[static_cast<std::size_t>(c)];
        colors[EnvironmentColor][static_cast<std::size_t>(c)] =
            2.0f * header.environmentColor[static_cast<std::size_t>(c)];
    }
    // Tested after the doubling. Without this flag allocate() does not load the "-s" texture for
    // specular use, though an environment mask may still ask for it.
    if (atLeast(colors[SpecularColor], 0.0001f))
        flags |= materialflag::Specular;
    if (stored[MaterialData::LightmapSlot].used)
        flags |= materialflag::Lightmap;
    flags |= materialflag::NormalMapAllowed | materialflag::HeightMapAllowed;

    priority = header.priority + (header.overlay ? 1 : 0);
    // Has to precede setOpacity(), which reads the alpha test mode to decide whether the material
    // is solid and whether its priority rises.
    alphaTestMode = alphaTestModeFor(render.video().device().deviceCaps());
    blendMode = blendmode::Opaque;
    features = {};
    waves.count = 0;
    depthFunction = depthfunc::LessEqual;
    fogFactor = 1.0f;

    features.envmap = materialEnvironmentClass(header.type);
    if (features.envmap != 0)
        flags |= materialflag::EnvironmentMap;

    const float a1 = header.reliefAngle1 * DegreesToRadians;
    const float a2 = header.reliefAngle2 * DegreesToRadians;
    const float s1 = header.reliefStrength1;
    const float s2 = header.reliefStrength2;
    // The first relief light is scaled but not normalised: angle 90 and strength 1 give about
    // {0.7, 0, 0.5}.
    reliefLight1 = {std::sin(a1) * s1 * 0.7f, std::cos(a1) * s1 * 0.7f, 0.5f};
    const float x = std::sin(a2) * s2;
    const float y = std::cos(a2) * s2;
    // The constant 1 under the root keeps the length at 1 or more, so the division cannot fail on
    // zero strength. Angle 0 and strength 1 give about {0, 0.707, 0.707}.
    const float length = std::sqrt(x * x + y * y + 1.0f);
    reliefLight2 = {x / length, y / length, 1.0f / length};

    setOpacity(header.opacity);

    // At details 1 a lightmapped material gives up its height map, and without an environment map
    // its specular and normal maps too. Clearing the Lightmap flag does not stop allocate() from
    // loading the lightmap, as that goes by the slot.
    if (settings.details == 1 && (flags & materialflag::Lightmap)) {
        if (features.envmap == 0) {
            flags &= ~(materialflag::Specular | materialflag::NormalMapAllowed);
            features.spec = 0;
            features.nmap = 0;
        }
        flags &= ~(materialflag::Lightmap | materialflag::HeightMapAllowed);
    }
}

// Reads the frame layout from the diffuse name: "fire#h8x12" means 8 horizontal frames at 12 per
// second, "#v" the same vertically. "#h" is looked for first and wins wherever it stands. Without
// a complete marker the frame count stays at the 0 set by reset().
void Material::readAnimatedTexture()
{
    // Only the first 126 characters of the diffuse name count.
    const std::string_view name(stored[0].resolvedName(),
                                std::min<std::size_t>(std::strlen(stored[0].resolvedName()), 126));
    std::size_t at = name.find("#h");
    if (at == std::string_view::npos) {
        animationHorizontal = false;
        at = name.find("#v");
    }
    // A marker at the very start does not count; some name has to come before it.
    if (at == std::string_view::npos || at == 0)
        return;
    std::size_t cursor = at + 2;
    const auto digits = [&name, &cursor] {
        int value = 0;
        while (cursor < name.size() && name[cursor] >= '0' && name[cursor] <= '9') {
            // The cap keeps a long run of digits from overflowing: the largest intermediate value
            // is 10485769, well inside an int.
            value = std::min(value * 10 + (name[cursor] - '0'), 1 << 20);
            ++cursor;
        }
        return value;
    };
    // Missing digits read as 0, and whatever follows the second number is ignored.
    const int frameCount = digits();
    if (cursor >= name.size() || name[cursor] != 'x')
        return;
    ++cursor;
    const int fps = digits();
    animationFrames = frameCount;
    animationFps = static_cast<float>(fps);
    engineLog().info("Setup animated texture [%s] %s for %i frames with PFS=%i", stored[0].resolvedName(),
                     animationHorizontal ? "HORIZONTAL" : "VERTICAL", frameCount, fps);
}

// Derives blend mode, solidity and alpha test from the opacity and the header. Zero only hides the
// material and keeps the previous opacity and blend mode. A later non-zero value brings back
// Visible but not Shown.
void Material::setOpacity(float value)
{
    flags |= materialflag::Visible;
    if (value == 0.0f) {
        flags &= ~(materialflag::Visible | materialflag::Shown);
    } else {
        opacity = value;
        const bool overlay = header.overlay != 0;
        switch (header.blendType) {
        case materialheader::BlendAdd:
            blendMode = blendmode::Additive;
            solid = false;
            break;
        case materialheader::BlendSubtract:
            blendMode = 5;
            solid = false;
            break;
        case materialheader::BlendAuto:
            // Overlay is tested first, so an overlay of opacity 0.5 gets AlphaDepthWrite and not
            // Alpha.
            if (overlay) {
                blendMode = blendmode::AlphaDepthWrite;
                solid = alphaTestMode != alphamode::Smooth;
            } else if (materialtype::isWater(header.type) || header.forcedBlend != 0 || value < 1.0f) {
                blendMode = blendmode::Alpha;
                solid = false;
            } else {
                blendMode = blendmode::Opaque;
                solid = alphaTestMode != alphamode::Smooth;
            }
            break;
        // Other blend types keep the current mode and solidity, which within setup() are opaque
        // and solid.
        default:
            break;
        }
    }
    // The alpha of the Ambient colour carries the opacity into packedColor() and
    // fixedFunctionMaterial(), and so into equals().
    colors[Ambient][3] = opacity;
    // Blended modes take the smooth alpha test even where alphaTestModeFor() chose Off.
    if (blendMode >= blendmode::Alpha)
        alphaTestMode = alphamode::Smooth;
    // Added on top of the priority already set: a header priority of 2 on an automatically blended
    // overlay with smooth alpha becomes 3 in setup() and 4 here.
    if (!solid && alphaTestMode == alphamode::Smooth)
        ++priority;
}

// The header's wish counts only on a device that can compare with greater-or-equal; on others the
// test stays off.
int32_t Material::alphaTestModeFor(const gfx::Caps& caps) const
{
    if (!(caps.alphaCmpCaps & gfx::caps::PCMPCAPS_GREATEREQUAL))
        return alphamode::Off;
    switch (header.alphaTest) {
    case materialheader::AlphaNotZero: return alphamode::Smooth;
    case materialheader::AlphaAbove127: return alphamode::Sharp;
    default: return alphamode::Off;
    }
}

// Copies a stored reference into a slot, extends its name and requests the texture. `report` is
// false for textures the material can do without. Success alone does not prove that a handler is
// held, so allocate() looks at the handler as well where it matters.
bool Material::loadSlot(RenderCore& render, int slot, int from, uint32_t quality, const char* suffix,
                        bool takeAlphaFlag, bool report)
{
    TextureHandlerRef& target = slots[static_cast<std::size_t>(slot)];
    const TextureHandlerRef& source = stored[static_cast<std::size_t>(from)];
    // Checked before the copy, which would lose the reference that is held.
    if (target.handler)
        return engineLog().error("Material %s texture [%s] already allocated. Can't allocate twice", slotName(slot),
                                 target.name());
    target.assign(source);
    // The suffix goes on the slot's copy only, so one stored name can serve several slots: "wall"
    // yields "wall-s", "wall-n2" and "wall-b".
    target.setResolvedName(std::string(target.resolvedName()) + suffix);

    const VideoSettings& settings = render.video().settingsInForce();
    TextureManager& manager = render.textures();
    if (!target.allocateWithQuality(manager, quality, textureSet, creationFlagsFor(header.type, settings), true,
                                    !report)) {
        if (report)
            engineLog().error("Can't allocate %s texture [%s%s].", slotName(slot), source.name(), suffix);
        return false;
    }
    DXTextureHandler* current = target.currentHandler();
    // With LoadAtOnce the handler is allocated here and now; a slot may have no current handler to
    // do this for.
    if ((flags & materialflag::LoadAtOnce) && current)
        current->allocate();
    if (takeAlphaFlag && target.handler)
        target.flag = (target.handler->stateFlags & texturestate::HasAlpha) ? 1 : 0;
    return true;
}

// Loads the slots that the type's capabilities, the details setting and the flags ask for. A
// failed load does not end the run, so one call logs as many problems as it can find. After a
// failure the slots already filled keep their textures, and release() is needed before another
// try.
bool Material::allocate(RenderCore& render)
{
    if (allocated)
        return engineLog().error("Material already allocated");
    const VideoSettings& settings = render.video().settingsInForce();
    const uint32_t caps = materialCapabilities(header.type, settings.details);
    const auto has = [caps](uint32_t bit) { return (caps & bit) != 0; };
    flags = has(materialcaps::DynamicLit) ? flags | materialflag::DynamicLit : flags & ~materialflag::DynamicLit;
    flags = materialtype::isWater(header.type) ? flags | materialflag::Water : flags & ~materialflag::Water;
    features.nmap = 0;
    features.spec = 0;
    features.ambient = 0;
    features.terrain = has(materialcaps::TerrainLayer) ? ((flags & materialflag::TwoLayerTerrain) ? 2 : 1) : 0;

    const uint32_t quality = textureQuality(settings);
    // Only 1 and 2 are passed on as normal map quality; other settings count as 0.
    const uint32_t nmapQuality = settings.nmap == 1 || settings.nmap == 2 ? settings.nmap : 0;

    bool result = loadSlot(render, DiffuseSlot, 0, quality, "", false, true);
    // The call stands left of && on purpose: the other way round, an earlier failure would skip
    // this load and its log entry.
    result = loadSlot(render, LightmapSlot, 1, quality, "", false, true) && result;

    // Tiled ambient wins over a lightmap, and 1 remains for materials with neither.
    features.ambient = has(materialcaps::TiledAmbient) ? 2 : slots[LightmapSlot].used ? 3 : 1;

    const bool specular = (flags & materialflag::Specular) && has(materialcaps::SpecularMap);
    // The environment mask is read from the same "-s" texture as the specular map, so either need
    // is enough to load it.
    const bool envMask = (flags & materialflag::EnvironmentMap) && has(materialcaps::EnvironmentMask);
    if (specular || envMask) {
        if (loadSlot(render, SpecularSlot, 0, quality, "-s", true, true)) {
            if (has(materialcaps::TerrainLayer))
                result = loadSlot(render, TerrainSpecularSlot, 3, quality, "-s", false, true) && result;
            else
                slots[TerrainSpecularSlot].used = false;
        } else {
            result = false;
        }
        // Specular maps count only when the "-s" texture was found.
        if (specular)
            features.spec = slots[SpecularSlot].handler ? 2 : 1;
    } else {
        slots[SpecularSlot].used = false;
    }

    // Without a mask texture the masked classes drop to their plain forms, 2 to 1 and 4 to 3. Only
    // setup() raises them again, so the lower class outlives a release() and a new allocate().
    if (!(envMask && slots[SpecularSlot].handler)) {
        if (features.envmap == 2)
            features.envmap = 1;
        else if (features.envmap == 4)
            features.envmap = 3;
    }

    // Details 0 skips the terrain, environment, normal and height maps, and features.nmap keeps
    // the 0 set above.
    if (settings.details != 0) {
        result = loadSlot(render, TerrainSlot, 3, quality, "", false, true) && result;
        if (has(materialcaps::EnvironmentMap))
            result = loadSlot(render, EnvironmentSlot, 2, quality, "", false, true) && result;
        // A missing normal map is reported and leaves the material allocated: it
        // draws without one.
        bool normalMap = false;
        if ((flags & materialflag::NormalMapAllowed) && has(materialcaps::NormalMap)) {
            if (loadSlot(render, NormalMapSlot, 0, nmapQuality, "-n2", false, true)) {
                // A terrain type needs both normal maps. If the terrain's own is missing, the
                // first one is given back, so the material never draws with half a pair.
                if (!has(materialcaps::TerrainLayer))
                    normalMap = true;
                else if (loadSlot(render, TerrainNormalMapSlot, 3, nmapQuality, "-n2", false, true))
                    normalMap = true;
                else
                    slots[NormalMapSlot].release(render.textures(), false);
            }
            if (!normalMap)
                engineLog().error("Expected compressed normal map for diffuse texture [%s]. Material nmap disabled",
                                  stored[0].name());
        }
        features.nmap = normalMap ? 1 : 0;
        if (!normalMap) {
            slots[NormalMapSlot].used = false;
            slots[TerrainNormalMapSlot].used = false;
        }
        // The conditions run left to right, and the loads are part of them. A missing base height
        // map is accepted silently; only a terrain type that has the base one but not the terrain
        // one fails the allocation.
        if (normalMap && (flags & materialflag::HeightMapAllowed) && has(materialcaps::HeightMap) &&
            loadSlot(render, HeightMapSlot, 0, nmapQuality, "-b", false, false) && has(materialcaps::TerrainLayer) &&
            !loadSlot(render, TerrainHeightMapSlot, 3, nmapQuality, "-b", false, true)) {
            slots[HeightMapSlot].release(render.textures(), false);
            result = false;
        }
    }

    // The light mask is optional: its result is dropped and nothing is logged here when it is
    // absent.
    if (slots[LightmapSlot].used)
        loadSlot(render, LightMaskSlot, 1, quality, "-lod", false, false);

    allocated = result;
    return result;
}

// Also the way back after a failed allocate(), since it goes through every slot whatever
// `allocated` says. Features and flags stay as they are.
void Material::release(TextureManager& manager, bool releaseData)
{
    for (TextureHandlerRef& slot : slots)
        slot.release(manager, releaseData);
    allocated = false;
}

// Takes the material out of the quad batch before its textures go. The overload with a
// TextureManager does not do this.
void Material::release(RenderCore& render, bool releaseData)
{
    render.quadBatch().forgetMaterial(this);
    release(render.textures(), releaseData);
}

// Goes through all references even after a bad one, so each gets its own log line; unused
// references pass. Naming them with slotName() works because the first four slots follow the order
// of the stored textures.
bool Material::validateStoredTextures(TextureManager& manager,
                                      const std::array<TextureHandlerRef, MaterialData::TextureCount>& slots)
{
    bool valid = true;
    for (int k = 0; k < MaterialData::TextureCount; ++k) {
        const TextureHandlerRef& texture = slots[static_cast<std::size_t>(k)];
        if (texture.used && !manager.lookup(texture.name(), TextureManager::KindAny, true)) {
            engineLog().error("Invalid texture [%s]", slotName(k));
            valid = false;
        }
    }
    return valid;
}

// Channels are cut off, not rounded: (1, 0.5, 0, 1) gives 0xFFFF7F00, as 127.5 becomes 127.
uint32_t packColorARGB(float r, float g, float b, float a)
{
    // At most 1, and nothing below 0 (or NaN) reaches the conversion.
    const auto channel = [](float value) {
        return value > 0.0f ? static_cast<uint32_t>(std::min(value, 1.0f) * 255.0f) : 0u;
    };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// Right after setup() with opacity 1 this is 0xFF020202, since 0.01 times 255 is cut to 2.
uint32_t Material::packedColor() const
{
    const MaterialColor& c = colors[Ambient];
    return packColorARGB(c[0], c[1], c[2], c[3]);
}

// Halves the ambient colour but not its alpha, which holds the opacity.
gfx::Material Material::fixedFunctionMaterial() const
{
    const MaterialColor& c = colors[Ambient];
    gfx::Material material;
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.ambient = {c[0] * 0.5f, c[1] * 0.5f, c[2] * 0.5f, c[3]};
    return material;
}

// Keeps the handlers from the last call and reads the slots again only when the change counter
// shared by all texture references has moved. It writes to the cache although it is const, so
// calls for one material from several threads need outside locking.
const std::array<const DXTextureHandler*, Material::SlotCount>& Material::currentHandlers() const
{
    const uint64_t changes = TextureHandlerRef::changes();
    if (slotHandlers_.changes != changes) {
        for (std::size_t k = 0; k < slots.size(); ++k)
            slotHandlers_.current[k] = slots[k].currentHandler();
        slotHandlers_.changes = changes;
    }
    return slotHandlers_.current;
}

// Asks early for the memory around what equals() reads; a field added to that comparison belongs
// here too.
void Material::prefetchCompared() const
{
    prefetch::lines<false>(&allocated);
    prefetch::lines<false>(&depthFunction);
    prefetch::lines<false>(&colors[Ambient]);
    prefetch::lines<false>(&slotHandlers_);
}

// Compares the cheap state first and the handlers last. Colours are compared after packing, so
// differences lost in 8 bits do not count, and textures are compared by current handler, not by
// name.
bool Material::equals(const Material& other) const
{
    if (alphaTestMode != other.alphaTestMode || blendMode != other.blendMode ||
        depthFunction != other.depthFunction || packedColor() != other.packedColor())
        return false;
    return this == &other || currentHandlers() == other.currentHandlers();
}

// Takes the colours from the table row the header names; an index outside the table changes
// nothing. Values are doubled as in setup(). The Ambient alpha comes from the table as well and
// replaces the one setOpacity() wrote.
void Material::applyColorSet(std::span<const MaterialColorSet> table)
{
    if (header.environment < 0 || static_cast<std::size_t>(header.environment) >= table.size())
        return;
    const MaterialColorSet& set = table[static_cast<std::size_t>(header.environment)];
    for (std::size_t c = 0; c < colors.size(); ++c) {
        for (std::size_t i = 0; i < 4; ++i)
            colors[c][i] = set[c][i] * 2.0f;
    }
    // features.spec is left alone, so a changed flag affects the choice of textures only at the
    // next allocate().
    flags = atLeast(colors[SpecularColor], 0.0001f) ? flags | materialflag::Specular : flags & ~materialflag::Specular;
}

// Turns the material into a plain red one of type Failed, without touching its slots or
// `allocated`. The message goes out once until the next reset(), and before the features and type
// are overwritten, because it prints them.
void Material::setFailed()
{
    materialColorResets.fetch_add(1, std::memory_order_relaxed);
    if (!failureLogged_)
        engineLog().error("Failed material [%i]: [AMBIENT=%i][ENVMAP=%i][SPEC=%i][TERRAIN=%i][NMAP=%i]", header.type,
                          features.ambient, features.envmap, features.spec, features.terrain, features.nmap);
    failureLogged_ = true;
    priority = 0;
    blendMode = blendmode::Opaque;
    alphaTestMode = alphamode::Off;
    depthFunction = depthfunc::LessEqual;
    for (MaterialColor& color : colors)
        color = {1.0f, 0.0f, 0.0f, 0.0f};
    header.opacity = 0.0f;
    opacity = 0.0f;
    features = {};
    features.ambient = 1;
    fogFactor = 1.0f;
    // Keeps these three flags at their current values and drops the rest, Visible and Shown
    // included.
    flags &= materialflag::PositiveDeterminant | materialflag::NormalMapAllowed | materialflag::HeightMapAllowed;
    header.type = materialtype::Failed;
}
