#pragma once
// Box-shaped meshes for the demo's simple props (the gate, the lantern, the
// fence posts and the yard's frames are all made of textured boxes), and the
// one-element models most of the demo's models are.

#include <array>
#include <cstdint>
#include <span>

#include "tools/packwriter/ModelWriter.h"

namespace demodata {

struct BoxCorners {
    std::array<float, 3> low;
    std::array<float, 3> high;
};

// A matrix that only moves by (x, y, z).
packwriter::Floats12 translationTo(float x, float y, float z);

// The boxes as one mesh of one range in one picture: each face two triangles
// wound clockwise seen from outside, with the face's normal on its own four
// vertices; the range's box bounds them all.
packwriter::MeshRecord boxesMesh(std::span<const BoxCorners> boxes, int32_t materialType, const char* texture);

// A model of one element, "body", whose first level is `mesh`. Its flags
// always hold 0x2: the empty levels have no root bone.
packwriter::ModelRecord bodyModel(packwriter::MeshRecord mesh, uint32_t flags);

} // namespace demodata
