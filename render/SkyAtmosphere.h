#pragma once
// The atmosphere of the current sky record, overwritten by every sky update and
// read by the camera and the renderer: depth of field, bloom, the fog range and
// the fog (horizon) colour.

#include <array>

struct SkyAtmosphere {
    // The sky's depth-of-field values; the camera replaces 0 to 2 while the
    // effect is in use, 3 also sets the alpha of the frame clear.
    std::array<float, 8> depthOfField{0.5f, 6.0f, 50.0f, 0.8f, 0.1f, -2.0f, 4.0f, 4.0f};
    std::array<float, 3> bloom{0.4f, 1.0f, 0.9f};
    // The linear fog range of the materials; the camera's near-shape test uses the end.
    float fogStart = 100.0f;
    float fogEnd = 1500.0f;
    std::array<float, 3> fogColor{0.85f, 0.85f, 0.85f};
};
static_assert(sizeof(SkyAtmosphere) == 16 * sizeof(float));
