#pragma once
// Visibility area writers: the area data form of a scene's areas and portals (as
// scene data files hold it) and the saved form with the registered objects'
// entries after it. Indices, counts and names are written as given, so tests can
// build damaged data too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"

namespace packwriter {

// An oriented box as stored: its transform and half extents, then the transform
// and radius of the sphere around it (112 bytes).
struct PvsBox {
    Floats12 transform = identityMatrix();
    Floats3 extents{1.0f, 1.0f, 1.0f};
    Floats12 sphereTransform = identityMatrix();
    float radius = 1.0f;
};

// An axis-aligned box at a centre with half extents, its sphere through the corners.
PvsBox pvsBox(const Floats3& centre, const Floats3& halfExtents);
// The box's 112 bytes.
void writePvsBox(ByteWriter& out, const PvsBox& value);

// An object an area names: its index and a 128-byte raw name.
struct PvsItem {
    int32_t index = -1;
    std::string name;
};

struct PvsAreaSpec {
    std::string name;
    std::vector<PvsBox> boxes;
    std::vector<int32_t> portals;
    std::vector<PvsItem> excluded;
    std::vector<PvsItem> hidden;
};

struct PvsPortalSpec {
    std::string name;
    PvsBox box;
    int32_t side0 = -1;
    std::vector<int32_t> values0;
    int32_t side1 = -1;
    std::vector<int32_t> values1;
    int32_t linkedIndex = -1;
    std::string linkedName;
    std::array<int32_t, 3> words{};
    std::vector<int32_t> excludedAreas;
    std::vector<int32_t> excludedPortals;
};

struct PvsSpec {
    std::vector<PvsAreaSpec> areas;
    std::vector<PvsPortalSpec> portals;
};

struct PvsElementSpec {
    std::vector<int32_t> areas;
    uint8_t visible = 0;
};

struct PvsEntrySpec {
    uint32_t handle = 1;
    std::vector<PvsElementSpec> elements;
    std::vector<int32_t> hideAreas;
    std::vector<int32_t> showAreas;
};

Bytes pvsAreaData(const PvsSpec& spec);
// The area data, the object count and each slot (u32 0 for an empty one).
Bytes pvsSaveData(const PvsSpec& spec, const std::vector<std::optional<PvsEntrySpec>>& objects);

} // namespace packwriter
