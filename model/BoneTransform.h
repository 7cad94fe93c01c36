#pragma once
// The pose of one bone as stored and blended: rotation quaternion (x, y, z, w),
// translation, scale; 40 bytes in every stored form.

#include <array>

#include "core/Vector.h"

struct BoneTransform {
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector translation;
    Vector scale{1.0f, 1.0f, 1.0f};
};
static_assert(sizeof(BoneTransform) == 40, "a bone transform is stored as 40 bytes");
