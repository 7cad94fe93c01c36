#pragma once
// A light of a scene: the game object (kind 9) that places one light
// description of the light data in a scene. It adds the instance state: its
// name in the scene, its transform and scale, visibility, the light set of the
// current time of day, its bounds and light-space matrices, and the flags the
// models' light selection and the light shading read every frame. Several
// lights of one resource share its description.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "render/LightDataManager.h"
#include "render/MaterialPasses.h"
#include "script/bind/Lifetime.h"

class DataStream;
class Intersection;
struct LightSet;
class LightSetLibrary;
class Q7Light;
class RenderCore;
class Scene;
class Shader;
class TextureHandlerRef;

// The lighting state of the model element being drawn, as the light shading
// reads and fills it.
struct LightingState {
    // 0 exterior, 1 interior.
    uint32_t environment = 0;
    std::array<float, 3> diffuseMult{1.0f, 1.0f, 1.0f};
    std::array<float, 3> specularMult{1.0f, 1.0f, 1.0f};
    // Accumulated by addFillLightColor.
    std::array<float, 3> fillColor{};
};

class Light final : public GameObject, public bind::Lifetime {
public:
    using Entry = LightDataManager::Slot;

    // Hollywood lights are copied around the camera in three slots.
    static constexpr int HollywoodSlots = 3;
    static constexpr std::array<float, HollywoodSlots> HollywoodFactors{0.7f, 0.4f, 0.2f};

    // A new light of the entry in the scene, named `lightName` (none with
    // `noName`); null when the entry is invalid.
    static std::unique_ptr<Light> create(bool noName, Entry& entry, Scene& scene, const char* lightName);
    // Logs a light still pushed or registered, and pops it.
    ~Light() override;

    GameObjectKind kind() const override { return GameObjectKind::Light; }
    const char* name() const override { return name_; }
    // The owning scene's handle.
    ObjectHandle ownerHandle() const override;
    // Registers the light in its entry and allocates the description.
    bool push() override;
    bool pop(int32_t reason) override;
    // The saved record; bytes moved or the first negative result. A record with
    // a name over 127 characters, an unknown bounds type or a value that is not
    // finite is refused and leaves the light unchanged.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    // False (logged) for a light without a name.
    bool validate() override;
    // Follows a linked object and recomputes a changed light; always false.
    bool updateSubStep(const CurrentTime& time, int32_t updateFlags) override;
    bool updateSubStepLate(const CurrentTime&, int32_t) override { return true; }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    // Sets the changed flag.
    bool setupLighting() override;
    bool release() override { return true; }

    // False (logged) when another light of the scene has the name; an unchanged
    // name is accepted at once.
    bool rename(const char* newName);
    // A matrix with scale: the scale is the rows' lengths, the world matrix the
    // normalised rows; takes the light set of the current time of day.
    void setTransform(const Matrix43& transform);
    // Stores the matrix with normalised rows; a changed active light recomputes.
    void setMatrix(const Matrix43& matrix);
    // The script's "hide" and "show".
    void hide();
    void show();

    // Visible and created (flag bits 1 and 2).
    bool isActive() const;
    bool hasFlag(uint32_t bit) const { return (flags & bit) != 0; }
    // The description in the entry, or null.
    Q7Light* description() const;

    // The light shading's view of the light.
    // The description to light an element of that environment with, or null;
    // an entry without its description is flagged invalid (reported once).
    Q7Light* resolveDescription(const LightingState& state);
    // The world matrix of slot k: a hollywood light's copies stand around the
    // current camera.
    void slotMatrix(int slot, Matrix43& out) const;
    // The description's colour for slot k with the scales and the element's multipliers.
    std::array<float, 3> slotColor(int slot, const LightingState& state, bool specular) const;
    // Index 0: whether the description has a second texture; any other index: false.
    bool getMaterialFlag(int index) const;

    Entry& entry() const { return entry_; }
    Scene& scene() const { return scene_; }
    const Intersection* bounds() const { return bounds_.get(); }
    LightSet* lightSet() const { return lightSet_; }
    // The link key a model gives its own lights: the model's light set.
    void setLightSet(LightSet* set) { lightSet_ = set; }

    uint32_t flags = 0;
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    Matrix43 world = Matrix43::identity();
    Matrix43 projection = Matrix43::identity();
    float diffuseScale = 1.0f;
    float specularScale = 1.0f;
    float inverseRange = 0.0f;

private:
    Light(Entry& entry, Scene& scene, const char* lightName);

    // The light set of the link or of the description's time of day.
    void linkLightSet();
    // Bounds, matrices and light set of a changed light.
    void recompute(Q7Light& description);
    // Takes bits 8 to 29 from the description.
    void takeDescriptionFlags(Q7Light& description);
    // The library's set of that name, or null.
    static LightSet* findLightSet(const char* setName);

    char name_[NameSize] = {};
    std::unique_ptr<Intersection> bounds_;
    LightSet* lightSet_ = nullptr;
    Entry& entry_;
    Scene& scene_;
};

// Whether a texture reference of a light description names a texture.
bool namesLightTexture(const TextureHandlerRef* reference);

// The operations that turn a light into what the renderer consumes.
// Adds [render] fill_color_diffuse_mult times the slot-0 diffuse colour to the fill colour.
void addFillLightColor(RenderCore& render, Light& light, LightingState& state);
// The light's shader variables of the pass for slot k; false when it lights nothing.
bool setLightShaderConstants(RenderCore& render, Light& light, const LightingState& state,
                             const Matrix43& inverseObjectWorld, Shader* vertexShader, Shader* pixelShader, int slot);
// The light's fixed-function record in device light `index`; false when it lights nothing.
bool setFixedFunctionLight(RenderCore& render, Light& light, const LightingState& state, uint32_t index);

struct lua_State;
// The script class "Light": "classof", "hide" and "show".
void registerLightScript(lua_State* state);
