#pragma once
// The routines that draw one subset of a model element with its material: the
// choice of passes per light, the shader passes of the dynamic, falloff, ghost,
// water and failed materials, the depth, shadow and rain-map passes, and the
// fixed-pipeline passes used at details 0. The element itself (its matrices,
// lights and geometry) is reached through MaterialPassTarget, which the model
// implements.

#include <array>
#include <cstdint>

#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

class IniFile;
class Material;
class RenderCore;
class Shader;
class TextureHandlerRef;

// What the passes ask of the element being drawn.
class MaterialPassTarget {
public:
    virtual ~MaterialPassTarget() = default;

    // Matrices and light constants of a shader pass (light -1: none); the
    // material's colours, then Material::applyConstants with both shaders.
    virtual void setupElementShaderPass(Material& material, Shader* vertexShader, Shader* pixelShader, int32_t light,
                                        int32_t subPass, int32_t passCounter) = 0;
    // The fixed-function transform and device lights (none with `lightingOff`),
    // then Material::applyConstants for the fixed pipeline.
    virtual void setupElementFixedPass(Material& material, bool lightingOff) = 0;
    // Draws the subset's geometry (twice for two-pass double-sided materials).
    virtual void drawElementGeometry(Material& material) = 0;
    // The element's local matrix times the model's world matrix.
    virtual bool getElementWorldMatrix(gfx::Matrix& out) = 0;

    virtual int32_t lightCount() const = 0;
    // The flag word of a light of the model's list.
    virtual uint32_t lightFlags(int32_t light) const = 0;
    // Whether a light that lights the material gets its passes; false when the
    // model's distance rules make it a fill light (the model adds its colour).
    virtual bool usesLightPass(int32_t light, Material& material) = 0;
    // The light's own test for this material (a masked projection).
    virtual bool lightMasksMaterial(int32_t light, const Material& material) const = 0;
    // The limit of light passes of the element's current level of detail.
    virtual int32_t lightPassLimit() const = 0;
};

// Bits of a scene light's flag word (the passes read some of them).
namespace lightobject {
constexpr uint32_t Created = 0x2;         // set at construction, never cleared
constexpr uint32_t Visible = 0x4;
constexpr uint32_t Active = Created | Visible;
constexpr uint32_t RangeLimited = 0x100;
constexpr uint32_t SecondTexture = 0x200;
constexpr uint32_t FirstTexture = 0x400;
constexpr uint32_t Hollywood = 0x800;     // drawn in three slots around the camera
constexpr uint32_t Point = 0x8000;
constexpr uint32_t Direct = 0x10000;
constexpr uint32_t Registered = 0x20000;  // in its light data entry's referrer list
constexpr uint32_t Pushed = 0x100000;
constexpr uint32_t Fill = 0x200000;
constexpr uint32_t Shadow = 0x400000;
constexpr uint32_t Changed = 0x800000;    // bounds, matrices and light set recomputed at the next update
constexpr uint32_t Black = 1u << 27;      // the colour packs to black
constexpr uint32_t Exterior = 1u << 28;
constexpr uint32_t Interior = 1u << 29;
constexpr uint32_t FromDescription = 1u << 30;  // bits 8 to 29 taken from the description
} // namespace lightobject

// What the current scene and the render settings give the passes each frame.
struct MaterialPassValues {
    bool sceneCurrent = false;
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
    std::array<float, 3> fogColor{};
    // The sky's environment texture, which the water binds without its
    // reflection; the sky's records name none, so it stays empty.
    const TextureHandlerRef* skyEnvironment = nullptr;
    // The current camera's depth-of-field distances d0, d1, d2 and the value d3.
    std::array<float, 4> depthOfField{};
    // "HDR_depth_alpha_clip" of the render settings, divided by 255.
    float depthAlphaClip = 0.0f;
    // "shadow_offset" of the render settings.
    float shadowOffset = 0.0f;
};

// Section "render_ffp": the fixed-pipeline water and the passes' switches.
struct FfpWaterSettings {
    std::array<float, 3> scale{1.0f, 0.75f, 0.5f};
    std::array<float, 3> speedX{0.1f, -0.1f, 0.015f};
    std::array<float, 3> speedY{-0.05f, 0.1f, -0.005f};
    float blendSpeed = 4.0f;
    float blendAmp = 0.1f;
    float blendBase = 0.5f;
    bool disableOverlayRender = false;
    bool disableLighting = false;
    bool disableWaterAmbient = false;
    bool disableWaterLightPass = true;
};
void readFfpWaterConfig(IniFile& config, FfpWaterSettings& out);

// A projected shadow as the passes read it.
struct ShadowRecord {
    std::array<float, 3> lightDirection{};
    std::array<float, 3> lightPosition{};
    // World to the light's clip space, placed in the shadow's rectangle.
    gfx::Matrix lightMatrix;
    float depthRange = 0.0f;
    // x, y, width, height in fractions of the shadow texture.
    std::array<float, 4> rectangle{0.0f, 0.0f, 1.0f, 1.0f};
    float fade = 1.0f;
    // The light set's shadow values of the casting light (these without one).
    float power = 1.0f;
    float density = 16.0f;
    float length = 2.0f;
    std::array<float, 3> color{};
};

// One pass over a subset: its light (-1 none), the pass counter across the
// subset's lights (-1 or 0 first) and the sub-pass of the light.
struct ElementPass {
    RenderCore& render;
    MaterialPassTarget& element;
    Material& material;
    int32_t light = -1;
    int32_t passCounter = -1;
    int32_t subPass = 0;
};

// The element draw's choice for a visible subset: a shader pass per light
// sub-pass, one without a light, or the fixed-pipeline pass of the type.
void renderElementMaterial(RenderCore& render, MaterialPassTarget& element, Material& material);

void renderElementShaderMaterial(const ElementPass& pass);
void renderElementFalloffGhost(const ElementPass& pass);
void renderElementFailedMaterial(const ElementPass& pass);
void renderElementWaterLevel1(const ElementPass& pass);
void renderElementWaterLevel2(const ElementPass& pass);
void renderElementDepth(RenderCore& render, MaterialPassTarget& element, Material& material);
void renderElementShadowCaster(RenderCore& render, MaterialPassTarget& element, Material& material,
                               const ShadowRecord& shadow);
void renderElementShadowReceiver(RenderCore& render, MaterialPassTarget& element, Material& material,
                                 const ShadowRecord& shadow);
void renderElementRainMap(RenderCore& render, MaterialPassTarget& element, Material& material);
void bindWaterTextures(RenderCore& render, Shader* pixelShader, Shader* vertexShader, bool reflection);

// The fixed-pipeline passes (light -1: none).
void renderElementFfpDiffuse(const ElementPass& pass);
void renderElementFfpLightmap(const ElementPass& pass);
void renderElementFfpDynamic(const ElementPass& pass);
void renderElementFfpDynamicLightmap(const ElementPass& pass);
void renderElementFfpWater(const ElementPass& pass);
// The element-wide light-mask set-up; the caller draws each part of the level.
bool renderElementFfpLightMask(RenderCore& render, MaterialPassTarget& element, Material& material);
// Binds the current frame of the animated water texture to a stage.
bool setFfpWaterStage(RenderCore& render, int stage);
