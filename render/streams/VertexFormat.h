#pragma once
// The 49 vertex formats: each index names a subset of nine attributes packed in
// a fixed memory order, from which the record layout, the display name, the
// fixed-pipeline fallback and the device declaration follow.

#include <cstdint>
#include <span>
#include <string>

#include "platform/gfx/Types.h"

namespace vertexformat {

constexpr int Count = 49;
// The format with the layout of DC under an index of its own.
constexpr int Temp = 48;
// The stored index that stands for no format.
constexpr int None = 50;
// An absent attribute's offset.
constexpr int Absent = -1;

// Byte offsets of the attributes within one vertex record.
struct VertexLayout {
    int stride = 0;
    int normal = Absent;
    int colour = Absent;
    int baseUv = 12;
    int lightmapUv = Absent;
    int base2Uv = Absent;
    int binormal = Absent;
    int blendIndices = Absent;
    int blendWeights = Absent;
};

constexpr bool valid(int index)
{
    return index >= 0 && index < Count;
}

// The layout of a format; every attribute follows the present ones before it
// in memory order: position, normal, colour, base UV, lightmap UV, second base
// UV, binormal, blend indices, blend weights.
constexpr VertexLayout layoutOf(int index)
{
    if (index == Temp)
        index = 2;
    const bool base2 = index >= 24;
    const int inGroup = index % 24;
    const bool lightmap = inGroup >= 12;
    const int surface = (inGroup % 12) / 4;  // 0 none, 1 normal, 2 bump
    const bool colour = (inGroup % 4) >= 2;
    const bool blend = (inGroup % 2) != 0;

    VertexLayout layout;
    int at = 12;
    if (surface > 0) {
        layout.normal = at;
        at += 12;
    }
    if (colour) {
        layout.colour = at;
        at += 4;
    }
    layout.baseUv = at;
    at += 8;
    if (lightmap) {
        layout.lightmapUv = at;
        at += 8;
    }
    if (base2) {
        layout.base2Uv = at;
        at += 8;
    }
    if (surface == 2) {
        layout.binormal = at;
        at += 12;
    }
    if (blend) {
        layout.blendIndices = at;
        layout.blendWeights = at + 4;
        at += 20;
    }
    layout.stride = at;
    return layout;
}

constexpr int strideOf(int index)
{
    return valid(index) ? layoutOf(index).stride : 0;
}

// The format drawn instead on the fixed pipeline: without blend data, and the
// normal kind for a bump kind; its layout is the first bytes of the source's.
constexpr int fallbackOf(int index)
{
    if (index == Temp)
        return Temp;
    const VertexLayout layout = layoutOf(index);
    return index - (layout.blendIndices != Absent ? 1 : 0) - (layout.binormal != Absent ? 4 : 0);
}

// "D", "2+LMC+Bump+Weights", "TEMP"; empty for an invalid index.
std::string displayName(int index);
// "Q7MeshStream_Q7MS2_W_LMC_BUMP"; empty for an invalid index.
std::string className(int index);

// The declaration elements of a format: its attributes at their offsets in
// memory order, stream 0, ended by the end marker.
std::span<const platform::gfx::VertexElement> elementsOf(int index);

} // namespace vertexformat
