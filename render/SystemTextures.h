#pragma once
// The engine's fixed texture references: loading screens, procedural maps and
// render targets, named at construction and released together.

#include <array>
#include <cstddef>

#include "render/TextureHandlerRef.h"

class TextureManager;

class SystemTextures {
public:
    static constexpr std::size_t Count = 26;

    SystemTextures();

    // Releases all references (their textures stay until the cache takes them).
    void release(TextureManager& manager);

    TextureHandlerRef& operator[](std::size_t slot) { return references_[slot]; }
    const TextureHandlerRef& operator[](std::size_t slot) const { return references_[slot]; }

private:
    std::array<TextureHandlerRef, Count> references_;
};
