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
    // The slots of the render targets.
    enum Slot : std::size_t {
        ProcMirror = 14,
        ProcHDR1 = 15,
        ProcHDR2 = 16,
        ProcHDR3 = 17,
        ProcHDR4 = 18,
        ProcHDR5 = 19,
        ProcSHADOW1 = 20,
        ProcSHADOW2 = 21,
        ProcDepth = 22,
        ProcPoissonDOF = 23,
        ProcSaveScreenshot = 24,
    };

    SystemTextures();

    // Releases all references (their textures stay until the cache takes them).
    void release(TextureManager& manager);

    TextureHandlerRef& operator[](std::size_t slot) { return references_[slot]; }
    const TextureHandlerRef& operator[](std::size_t slot) const { return references_[slot]; }

private:
    std::array<TextureHandlerRef, Count> references_;
};
