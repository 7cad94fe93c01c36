#pragma once
// The still frames' own physics world; so far it keeps the gravity the
// screens ask for, in the world's axes (y' = 768 - y in the plane x, z).

#include "core/Vector.h"

class StillFramePhysics {
public:
    Vector gravity{0.0f, -500.0f, 0.0f};
};
