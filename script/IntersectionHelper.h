#pragma once
// Overlap of two turned screen rectangles (typically two still-frame items), for
// scripts: fill both records, then ask testBox2Box.

#include "script/bind/Lifetime.h"

// The placement a still-frame item shows to scripts: its corner with the smallest
// coordinates, its size and its turn in degrees.
struct ItemPlacement {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;
};

struct IntersectionHelperData2D {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;  // degrees, about the rectangle's center

    // The item's rectangle grown by the margins on every side; without an item
    // the record is left as it is and the answer is false.
    bool setup(const ItemPlacement* item, float marginX, float marginY);
};

// Scripts reach the script system's helper by reference (the global "intersect").
struct IntersectionHelper : bind::Lifetime {
    IntersectionHelper() = default;
    IntersectionHelper(const IntersectionHelperData2D& first, const IntersectionHelperData2D& second)
        : box1(first), box2(second)
    {
    }

    IntersectionHelperData2D box1;
    IntersectionHelperData2D box2;

    // Each record becomes a box reaching its full width and height from its
    // center on either side; true when the two boxes overlap.
    bool testBox2Box() const;
};
