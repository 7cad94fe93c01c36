#pragma once
// A named texture reference held by value by materials, still-frame items and
// the engine's system textures. So far it carries the fields the texture
// manager fills (the main handler, the animation frames, the creation flags),
// its set-up and release, and the caching side of a bind.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gfx/Device.h"

class DXTextureHandler;
class TextureManager;
struct VideoSettings;

// The texture quality of the settings: 0 below a width of 800 or with
// "quality" 0, else "quality" 1 or 2, any other value 0.
uint32_t textureQuality(const VideoSettings& settings);

class TextureHandlerRef {
public:
    static constexpr int NameSize = 128;

    TextureHandlerRef() = default;
    TextureHandlerRef(const TextureHandlerRef&) = delete;
    TextureHandlerRef& operator=(const TextureHandlerRef&) = delete;

    // In use; both names the given one cut to 127 characters and lower-cased.
    void set(std::string_view name, int32_t kind, int32_t addressU, int32_t addressV, uint8_t flag = 0);
    // Detaches the handler and every frame; `release` frees a texture whose
    // last reference goes (always for movies).
    void release(TextureManager& manager, bool release);
    // The handler of the current frame: the main one for frame 0 or less, none past the frames.
    DXTextureHandler* currentHandler() const;
    // The texture a bind of this reference sets. With caching on, a handler
    // without a texture is made now (once: a failure is not retried on bind)
    // and every bind stamps its last use with the real clock.
    platform::gfx::BaseTexture* bindTexture(TextureManager& manager) const;

    // The slot of index 0 (the main handler) or k (frame k); none past the frames.
    DXTextureHandler** slot(int32_t index);

    bool used = false;
    int32_t kind = 0;
    int32_t addressU = 0;
    int32_t addressV = 0;
    uint8_t flag = 0;
    char name[NameSize] = {};
    char resolvedName[NameSize] = {};
    uint32_t creationFlags = 0;
    DXTextureHandler* handler = nullptr;
    std::vector<DXTextureHandler*> frames;
    int32_t currentFrame = 0;
};
