// The 26 system texture references.

#include "render/SystemTextures.h"

#include <cstdint>

namespace {

// Names the engine's fixed texture references from a constant table whose row number is the slot
// number. The constructor sets a reference for each named row, using one address value for both
// directions, and release later hands the whole array back to the texture manager.
struct SystemTexture {
    const char* name;  // none: the slot stays unused
    int32_t kind;
    int32_t address;   // both address modes
};

// Rows must stay in step with the Slot enum: row 14 is ProcMirror and row 24 the screenshot. The
// nameless row 4 holds its place so that later rows keep their numbers.
constexpr SystemTexture Table[SystemTextures::Count] = {
    {"startuploading", 0, 3},
    {"loading", 0, 3},
    {"proc2DLightMask", 0, 3},
    {"procLightAttenuation", 0, 3},
    {nullptr, 0, 0},
    {"procNormalizerCubeMap", 1, 3},
    {"procSpecularmap", 0, 3},
    {"procGhostmap", 0, 3},
    {"procWhiteMap", 0, 1},
    {"procClearNormalMap", 0, 1},
    {"procClearCompressedNormalMap", 0, 1},
    {"debug_bricks", 0, 1},
    {"water20_wave", 0, 1},
    {"water20_normal", 0, 1},
    {"ProcMirror", 0, 0},
    {"ProcHDR1", 0, 0},
    {"ProcHDR2", 0, 0},
    {"ProcHDR3", 0, 0},
    {"ProcHDR4", 0, 0},
    {"ProcHDR5", 0, 0},
    {"ProcSHADOW1", 0, 1},
    {"ProcSHADOW2", 0, 1},
    {"ProcDepth", 0, 0},
    {"ProcPoissonDOF", 0, 0},
    {"procsavescreenshot", 0, 1},
    {"water_ls_x", 0, 1},
};

} // namespace

SystemTextures::SystemTextures()
{
    for (std::size_t slot = 0; slot < Count; ++slot) {
        if (Table[slot].name)
            references_[slot].set(Table[slot].name, Table[slot].kind, Table[slot].address, Table[slot].address);
    }
}

void SystemTextures::release(TextureManager& manager)
{
    for (TextureHandlerRef& reference : references_)
        reference.release(manager, false);
}
