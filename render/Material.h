#pragma once
// The run-time material of one model subset: set up from its stored record, it
// loads its textures into eleven slots and fixes the shader features its type
// may use on this adapter and these video settings; the material passes turn
// that into shader switches, texture stages and render states. The quad batch
// and still frames use materials for their batches too.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/Vector.h"
#include "core/RecycledBlocks.h"
#include "platform/gfx/Device.h"
#include "render/MaterialData.h"
#include "render/TextureHandlerRef.h"

namespace gfx = platform::gfx;

class IniFile;
class RenderCore;
class ScriptVariable;
class Shader;
class TextureManager;

// The waves of a water material: up to two, each a direction and (0, frequency,
// amplitude, scale), moved by a common offset.
struct MaterialWaves {
    int32_t count = 0;
    std::array<float, 3> offset{};
    struct Wave {
        std::array<float, 3> direction{};
        std::array<float, 4> powerFreqAmpScale{};
    };
    std::array<Wave, 2> waves{};
};

// Section "render-cache": idle times after which cached render data is freed.
struct RenderCacheSettings {
    float meshTime = 30.0f;
    bool meshCaching = true;
    // Stored only; nothing reads the sky's time.
    float skyTime = 30.0f;
    // Off: restoring the render resources re-creates the sky's data at once.
    bool skyCaching = true;
};
void readRenderCacheConfig(IniFile& config, RenderCacheSettings& out);

// An RGBA colour of the material.
using MaterialColor = std::array<float, 4>;
// One colour set of a model: the six material colours.
using MaterialColorSet = std::array<MaterialColor, 6>;

namespace materialflag {
constexpr uint32_t Specular = 0x1;
constexpr uint32_t Lightmap = 0x2;
constexpr uint32_t EnvironmentMap = 0x4;
constexpr uint32_t DynamicLit = 0x8;
constexpr uint32_t PositiveDeterminant = 0x10;
constexpr uint32_t NormalMapAllowed = 0x20;
constexpr uint32_t HeightMapAllowed = 0x40;
constexpr uint32_t Water = 0x80;
constexpr uint32_t Visible = 0x100;
constexpr uint32_t Shown = 0x200;
constexpr uint32_t LoadAtOnce = 0x400;
constexpr uint32_t TwoLayerTerrain = 0x800;
constexpr uint32_t Parallax2 = 0x1000;
} // namespace materialflag

// Bits of the capability words: what a type may load at a details level.
namespace materialcaps {
constexpr uint32_t NormalMap = 0x4;
constexpr uint32_t SpecularMap = 0x8;
constexpr uint32_t EnvironmentMap = 0x10;
constexpr uint32_t Level0 = 0x20;
constexpr uint32_t DynamicLit = 0x80;
constexpr uint32_t TerrainLayer = 0x100;
constexpr uint32_t HeightMap = 0x200;
constexpr uint32_t Water = 0x400;
constexpr uint32_t TiledAmbient = 0x800;
constexpr uint32_t EnvironmentMask = 0x1000;
} // namespace materialcaps

// Four channels, each limited to 0..1 and truncated, as 0xAARRGGBB.
uint32_t packColorARGB(float r, float g, float b, float a);
// The capability word of a type at a details level (0 outside the tables).
uint32_t materialCapabilities(int32_t type, uint32_t details);
// The reflection class of a type: 1, 2 view space, 3, 4 cube map; 2 and 4 masked.
int32_t materialEnvironmentClass(int32_t type);

// Aligned so that its leading per-frame fields start a cache line.
class alignas(64) Material : public KeepsFreedBlocks<Material> {
public:
    static constexpr int SlotCount = 11;
    enum SlotIndex : int {
        DiffuseSlot, LightmapSlot, EnvironmentSlot, TerrainSlot, SpecularSlot, NormalMapSlot, HeightMapSlot,
        TerrainSpecularSlot, TerrainNormalMapSlot, TerrainHeightMapSlot, LightMaskSlot,
    };
    // The sampler kind of a diffuse texture named "@…" on a 1280 x 1024 display.
    static constexpr int32_t SpriteSamplerKind = 14;
    // The colours given to the shaders.
    enum ColorIndex : int { Ambient, DiffuseColor, SpecularColor, EnvironmentColor, MainColor, GlobalColor };

    // Features the passes give the shader switches.
    struct Features {
        int32_t ambient = 0, spec = 0, terrain = 0, nmap = 0, envmap = 0;
    };

    // The display name of a slot, as messages print it.
    static const char* slotName(int slot);

    Material() { reset(); }
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    void reset();
    // Fills a reset material from a stored record for the settings in force.
    void setup(RenderCore& render, const MaterialData& data);
    // Blend mode, opacity and priority for an opacity (0 hides the material).
    void setOpacity(float opacity);
    // Loads the textures and fixes the shader features; false when a reported
    // load failed or the material was allocated already. A missing normal map
    // only switches the normal mapping off.
    bool allocate(RenderCore& render);
    // Releases every slot; `release` frees textures whose last reference goes.
    void release(TextureManager& manager, bool release);
    // The same, and the render core's quad batch stops pointing at the material.
    void release(RenderCore& render, bool release);
    // Logs each used stored texture that no package holds; false when any.
    bool validateTextures(TextureManager& manager) const { return validateStoredTextures(manager, stored); }
    static bool validateStoredTextures(TextureManager& manager,
                                       const std::array<TextureHandlerRef, MaterialData::TextureCount>& slots);
    // Whether the quad batch may draw both in one batch: the same alpha-test,
    // blend and depth modes, packed colour and current handler in every slot.
    bool equals(const Material& other) const;
    // Asks ahead for the lines `equals` and a draw's allocation check read:
    // the flags and modes, the ambient colour and the remembered handlers,
    // which lie after the slots.
    void prefetchCompared() const;
    // The model's colour set of this material's environment, doubled.
    void applyColorSet(std::span<const MaterialColorSet> table);
    // Counts, over every material, the resets and failures that put back
    // colours a colour set gave: while it stands still, colours given stay.
    static uint32_t colorResets();
    // Turns the material into the failed material (type 62); its textures stay.
    // Logged once per set-up.
    void setFailed();
    // The per-material constants and states of a pass: the fixed-function
    // material, or the shaders' texture, animation and wave constants; then the
    // alpha and blend modes and the fog.
    void applyConstants(RenderCore& render, Shader* vertexShader, Shader* pixelShader, bool fixedPipeline);
    // The alpha-test mode the header asks for on this device.
    int32_t alphaTestModeFor(const gfx::Caps& caps) const;
    // Colour 0 packed as 0xAARRGGBB (the quad batch and the texture factor).
    uint32_t packedColor() const;
    // The fixed-function material: white diffuse, half colour 0 as ambient.
    gfx::Material fixedFunctionMaterial() const;

    // Fills waves from the global script variables (none: logged, false); the
    // first entry of "materials.mat_<group>.wave" named `key` or `key:subKey` counts.
    static bool readWaveVariables(MaterialWaves& waves, ScriptVariable* globals, std::string_view key,
                                  const char* subKey, std::string_view group);

    int32_t type() const { return header.type; }
    float opacityAlpha() const { return colors[Ambient][3]; }
    // The render queue of the material's items: 1, drawn front to back, for a
    // solid material; 0, drawn back to front, for a blended one.
    int32_t queueIndex() const { return solid ? 1 : 0; }
    // The key of its items within the queue: the render priority.
    int32_t queueKey() const { return priority; }
    // The queue takes the material while both ready flags are set (its textures
    // are allocated and the owner found it in view this frame) and it is not
    // transparent.
    bool ready() const { return allocated && inView && opacity != 0.0f; }
    // The squared distance from `eye` to the bounding sphere's surface; 0 inside it.
    float queueDistance(const Vector& eye) const;

    // What the frame reads of every material comes first. The first cache
    // line holds all that the visibility update and the queueing read (the
    // flags and modes, the view flag and the bounding sphere) and what every
    // drawing reads besides (the fog factor and the fill colour). The header
    // follows it at once, so that its type shares that line and its
    // environment, overlay and sides the next; the colours follow the header,
    // the ambient one on the line after. The fixed pipeline's drawing reads
    // those three lines and the main texture slot's; the shaders read on to
    // the end of the colours and what follows up to the slots.
    bool allocated = false;
    bool solid = true;
    // Written by the owner each frame: the subset passed its view test.
    bool inView = false;
    bool animationHorizontal = true;
    uint32_t flags = 0;
    float opacity = 1.0f;
    int32_t priority = 0;
    int32_t blendMode = 0;
    int32_t alphaTestMode = 0;
    int32_t depthFunction = 6;
    // The subset's bounding sphere in world space, kept by the owner.
    float sphereRadiusSquared = 0.0f;
    Vector sphereCentre;
    float fogFactor = 1.0f;
    std::array<float, 3> fillColor{};
    MaterialHeader header;
    std::array<MaterialColor, 6> colors{};
    std::array<float, 3> falloff{};
    Features features;
    int32_t animationFrames = 0;
    float animationFps = 0.0f;
    // Added to the key of the owner's items; a level keeps the largest of its materials'.
    int32_t keyOffset = 0;
    alignas(64) std::array<TextureHandlerRef, SlotCount> slots;

private:
    // The current handler of every slot and the count of reference changes
    // when they were read: good while TextureHandlerRef::changes() still
    // gives that count. A comparison reads these few lines instead of one
    // line per slot, the slots lying hundreds of bytes apart.
    struct SlotHandlers {
        uint64_t changes = 0;
        std::array<const DXTextureHandler*, SlotCount> current{};
    };
    mutable SlotHandlers slotHandlers_;
    const std::array<const DXTextureHandler*, SlotCount>& currentHandlers() const;

public:
    std::array<int32_t, SlotCount> samplerKinds{};
    std::array<TextureHandlerRef, MaterialData::TextureCount> stored;
    uint8_t textureSet = 0;
    std::array<float, 3> reliefLight1{};
    std::array<float, 3> reliefLight2{};
    MaterialWaves waves;

private:
    // Loads slot `slot` from stored texture `from` with a name suffix.
    bool failureLogged_ = false;

    bool loadSlot(RenderCore& render, int slot, int from, uint32_t quality, const char* suffix, bool takeAlphaFlag,
                  bool report);
    void readAnimatedTexture();
};
