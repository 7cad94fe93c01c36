#pragma once
// The visibility areas the PVS tests share, as the area data writer takes them.

#include "tools/packwriter/PvsWriter.h"

namespace scenetest {

// Three areas: the hall around the origin, the yard of two boxes at x = 20 and
// 30, and the cellar below; a door between hall and yard linked to the model
// "gate"; the cellar never tests "statue" and hides "ghost".
inline packwriter::PvsSpec town()
{
    packwriter::PvsSpec spec;
    spec.areas = {
        {.name = "hall", .boxes = {packwriter::pvsBox({0, 0, 0}, {5, 5, 5})}, .portals = {0}},
        {.name = "yard", .boxes = {packwriter::pvsBox({20, 0, 0}, {5, 5, 5}), packwriter::pvsBox({30, 0, 0}, {5, 5, 5})},
         .portals = {0}},
        {.name = "cellar", .boxes = {packwriter::pvsBox({0, -20, 0}, {5, 5, 5})}, .excluded = {{-1, "statue"}},
         .hidden = {{-1, "ghost"}}},
    };
    spec.portals = {{.name = "door", .box = packwriter::pvsBox({10, 0, 0}, {1, 3, 3}), .side0 = 0, .values0 = {7},
                     .side1 = 1, .linkedName = "gate", .words = {1, 2, 3}, .excludedAreas = {2},
                     .excludedPortals = {0}}};
    return spec;
}

} // namespace scenetest
