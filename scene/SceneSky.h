#pragma once
// A scene's sky: a dome of up to three textured layers (the sky gradient, the
// stars, the clouds) drawn around the camera in the colours of the scene's
// weather and light mode, and the atmosphere of that record (depth of field,
// bloom, fog) published every frame. The sixteen records come from the
// scene's sky entry; the dome is the render core's.

#include <array>
#include <cstdint>

#include "render/TextureHandlerRef.h"
#include "scene/ResourceReference.h"
#include "scene/SkyDataManager.h"

class CurrentTime;
class DataStream;
class RenderCore;
class Scene;
class TextureManager;

// One layer of the dome: a texture (its colour or its alpha channel), a colour
// and the transform of the dome's texture coordinates (u * scale + offsetU).
struct SkyLayer {
    enum Kind { Sky, Stars, Clouds, RainClouds };

    Kind kind = Sky;
    TextureHandlerRef* texture = nullptr;
    std::array<float, 3> color{};
    float scale = 1.0f;
    float offsetU = 0.0f;
    float offsetV = 0.0f;
};

// The layers of a record in drawing order.
struct SkyLayers {
    std::array<SkyLayer, 3> layers{};
    int count = 0;

    bool has(SkyLayer::Kind kind) const;
};

class SceneSky final : public ResourceReferrer {
public:
    // Flag bits besides RegisteredBit.
    static constexpr uint32_t PushedBit = 0x4;
    static constexpr uint32_t HiddenBit = 0x8;
    // The four texture parts.
    enum Part { MainPart, CloudsPart, RainPart, FogPart, PartCount };
    // The size of the saved record: five u32.
    static constexpr int RecordSize = 20;

    explicit SceneSky(SkyDataManager::Slot& entry);
    ~SceneSky() override;
    SceneSky(const SceneSky&) = delete;
    SceneSky& operator=(const SceneSky&) = delete;

    const char* name() const override { return entry_.entry.name; }

    // Registers the sky with its entry; false ("Can't register sky [%s]") when refused.
    bool push();
    // Releases the texture parts and unregisters; false ("Can't pop sky [%s]") when refused.
    bool pop();
    // Hiding releases the dome's device buffers and pops the sky; showing only
    // clears the hidden bit. Nothing happens in the state already held.
    void setVisible(bool show);
    bool visible() const { return (flags & HiddenBit) == 0; }

    // Only 0 to 3 are taken; any other value is refused (logged, false) and the
    // previous one stays, so the record index never leaves the sixteen.
    bool setWeather(int32_t weather);
    bool setLightMode(int32_t mode);
    // The lightmap texture sets of the variable "lightmap.lm_" + the scene's
    // name + "." + daytime + "." + weather (those of the current scene's sky)
    // applied to the scene's models; false when the variable does not exist.
    bool updateLightmaps(Scene& scene);
    SkyWeather weather() const { return weather_; }
    SkyLightMode lightMode() const { return lightMode_; }

    // Moves the clouds by the record's speed over the game clock's delta and
    // publishes the record's atmosphere; false (nothing changed) when the sky
    // entry has no record.
    bool update(const CurrentTime& time);
    // The dome through the sky programs, or through the fixed-function stages
    // (two draws when clouds are present); false when nothing was drawn.
    bool renderShader(RenderCore& render);
    bool renderFixed(RenderCore& render);
    // The layers of the current record with the scales of a path ("fixed":
    // the fixed pipeline) at a horizontal resolution of `width` pixels.
    SkyLayers layers(const SkySettings& record, bool fixed, int32_t width);

    // Cloud offsets, flags, weather and light mode: bytes moved or the first
    // negative result. A read of a weather or light mode outside 0 to 3, or of
    // an offset that is not finite, fails (-1) with the sky unchanged; a read
    // never restores the registered and pushed bits.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // The current record, its entry's header loaded when needed; null when the
    // entry is busy or has no instance.
    const SkySettings* record();

    SkyDataManager::Slot& entry() const { return entry_; }
    TextureHandlerRef& part(Part which) { return parts_[static_cast<std::size_t>(which)]; }
    float cloudOffsetU() const { return cloudOffsetU_; }
    float cloudOffsetV() const { return cloudOffsetV_; }

private:
    // The program choice, constants, textures and pass state of the shader path.
    void setShaderLayers(RenderCore& render, const SkyLayers& list, const SkySettings& record);
    // The fixed-function stages of the layers below the clouds.
    void setFixedLayers(RenderCore& render, const SkyLayers& list);
    // The pass state both paths draw with.
    static void setSkyPassState(RenderCore& render, const SkySettings& record);
    // The texture parts go back to the texture manager.
    void releaseParts();

    std::array<TextureHandlerRef, PartCount> parts_;
    // The texture manager of the render core that drew the sky last: the
    // parts' handlers come from it.
    TextureManager* partsManager_ = nullptr;
    SkyDataManager::Slot& entry_;
    float cloudOffsetU_ = 0.0f;
    float cloudOffsetV_ = 0.0f;
    SkyWeather weather_ = SkyWeather::Clear;
    SkyLightMode lightMode_ = SkyLightMode::Day;
};
