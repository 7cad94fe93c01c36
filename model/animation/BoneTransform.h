#pragma once
// The pose of one bone: a rotation quaternion, a translation and a scale. Forty
// bytes where stored (rotation x, y, z, w, translation x, y, z, scale x, y, z).

#include "core/Quaternion.h"
#include "core/Vector.h"

struct BoneTransform {
    Quaternion rotation = identityQuaternion();
    Vector translation;
    Vector scale{1.0f, 1.0f, 1.0f};

    // Rotation identity, translation 0, scale 1.
    static constexpr BoneTransform identity() { return {}; }
    // Every one of the ten values 0.
    static constexpr BoneTransform zero() { return {Quaternion{}, Vector{}, Vector{}}; }

    friend bool operator==(const BoneTransform&, const BoneTransform&) = default;
};

static_assert(sizeof(BoneTransform) == 40);
