#pragma once
// The scene data writer (".ms4"): magic, scene name, model placements with their
// instance properties, sprite placements, lights, poses and the visibility area
// data. Everything is written as given, so tests can build damaged files too.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/PvsWriter.h"

namespace packwriter {

constexpr uint32_t SceneDataMagic = 0x9A70DE16u;

struct ModelPlacementSpec {
    std::string instance;
    std::string model;
    Floats12 world = identityMatrix();
    PropertiesRecord properties;
};

struct SpritePlacementSpec {
    std::string instance;
    std::string sprite;
    Floats12 world = identityMatrix();
};

struct SceneDataSpec {
    uint32_t magic = SceneDataMagic;
    std::string name;
    std::vector<ModelPlacementSpec> models;
    std::vector<SpritePlacementSpec> sprites;
    std::vector<LightRecord> lights;
    std::vector<PoseSpec> poses;
    PvsSpec areas;
};

Bytes sceneDataFile(const SceneDataSpec& scene);

} // namespace packwriter
