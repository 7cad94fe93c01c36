#pragma once
// A scene's compiled data (".ms4"): the placements of its models and sprites, its
// lights, its waypoint poses and its visibility areas, read whole or refused. The
// header load registers each light as light data "<scene>.<light>".

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Matrix43.h"
#include "model/ModelInstanceProperties.h"
#include "render/Q7Light.h"
#include "scene/PVSSystem.h"
#include "scene/Q7Pose.h"

class DataStream;
class LightDataManager;
class RenderCore;

struct ModelPlacement {
    ModelInstanceProperties properties;
    char instanceName[128] = {};
    char modelName[128] = {};
    Matrix43 world;
};

struct SpritePlacement {
    char instanceName[128] = {};
    char spriteName[128] = {};
    Matrix43 world;
};

class Q7SceneDataInstance {
public:
    static constexpr uint32_t Magic = 0x9A70DE16u;

    Q7SceneDataInstance() = default;
    ~Q7SceneDataInstance();
    Q7SceneDataInstance(const Q7SceneDataInstance&) = delete;
    Q7SceneDataInstance& operator=(const Q7SceneDataInstance&) = delete;

    // The render core whose light data the scene's lights go to.
    using Owner = RenderCore;

    // The scene data entries' header: reads the file and registers its lights in
    // the render core's light data.
    static std::unique_ptr<Q7SceneDataInstance> createFromHeader(DataStream& stream, const char* name, int& status,
                                                                 RenderCore& render);

    // Bytes read or the first negative result: a wrong magic, an unknown light
    // or pose kind, a name over 127 characters, a count the data left cannot hold,
    // an index outside its count or a short read.
    int read(DataStream& stream);
    // Registers a copy of every light as "<resource>.<light>"; a light already
    // registered keeps its data. False, logged, when one could not be registered.
    bool registerLights(LightDataManager& lights, const char* resourceName) const;
    // Frees everything the instance holds.
    void release();

    char name[128] = {};
    std::vector<ModelPlacement> models;
    std::vector<SpritePlacement> sprites;
    std::vector<std::unique_ptr<Q7Light>> lights;
    std::vector<std::unique_ptr<Q7Pose>> poses;
    PVSSystem areas;
};
