#pragma once
// Physics surface files: the compiled ".mat" block and the surface text, written
// from plain values for fixtures.

#include <cstdint>
#include <string>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct Surface {
    std::string name;
    float dynamicFriction = 1.0f;
    float staticFriction = 1.0f;
    float restitution = 0.0f;
    float dynamicFrictionV = 0.0f;
    float staticFrictionV = 0.0f;
    float dirOfAnisotropy[3] = {1.0f, 0.0f, 0.0f};
    uint32_t flags = 0;
    uint32_t frictionCombineMode = 0;
    uint32_t restitutionCombineMode = 0;
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};

// The ".mat" file: one zlib block of length byte, name, and the 60 value bytes
// (the pointer slot written as `pointerSlot`).
Bytes surfaceMat(const Surface& surface, uint32_t pointerSlot = 0);
// The surface text, one "key=value" line each, lines joined by "\r\n";
// `springOn` and `anisotropic` give the two switch lines.
std::string surfaceText(const Surface& surface, bool springOn, bool anisotropic);

} // namespace packwriter
