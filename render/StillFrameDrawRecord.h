#pragma once
// What the still-frame screens hand the quad batch: one record per quad with
// its rectangle, rotation, colour, texture transforms and batch state, and
// optionally a list of pieces (text glyphs) drawn instead of the whole quad.
// Records of equal batch state are drawn in one run.

#include <array>
#include <cstdint>
#include <vector>

#include "core/Matrix43.h"

class TextureHandlerRef;

// One quad of a still-frame item: a rectangle in units of the item size (item
// centre at 0, so -0.5 .. 0.5 is the whole item) and its rectangle of the image.
struct StillFramePiece {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float texLeft = 0.0f;
    float texTop = 0.0f;
    float texRight = 0.0f;
    float texBottom = 0.0f;
};
static_assert(sizeof(StillFramePiece) == 32);

// The textures, blending and shader of a still-frame quad; quads whose states
// compare equal (QuadBatch::sameState) are drawn together.
struct BatchState {
    // Bits 0 and 1 of imageFlags and maskFlags: U and V address-mode index of the reference.
    static constexpr uint32_t AddressUBit = 0x1;
    static constexpr uint32_t AddressVBit = 0x2;
    // imageFlags: add the quad to what is drawn (one / one) instead of alpha blending.
    static constexpr uint32_t Additive = 0x400;

    TextureHandlerRef* image = nullptr;
    TextureHandlerRef* mask = nullptr;
    uint32_t imageFlags = 0;
    uint32_t maskFlags = 0;
    // 0 the fixed-function stages; 1 and 2 the post-effect filter shaders.
    int32_t shaderMode = 0;
    // The filter's amount.
    float shaderParameter = 0.0f;
};

struct StillFrameDrawRecord {
    // Top-left corner and size on the 1024 x 768 still-frame screen, y down.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // Degrees, about the centre moved by the pivot.
    float angle = 0.0f;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    std::array<float, 3> colour{};
    float alpha = 0.0f;
    // Applied to the texture coordinates as points.
    Matrix43 imageTransform = Matrix43::identity();
    Matrix43 maskTransform = Matrix43::identity();
    // The item's draw order; the still frames group records by it.
    int32_t order = 0;
    BatchState state;
    // When it holds pieces they are drawn instead of the whole quad; not owned.
    const std::vector<StillFramePiece>* pieces = nullptr;
};
