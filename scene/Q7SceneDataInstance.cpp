/*
 * Turns a scene's compiled data into lists of placements, lights and poses plus its visibility
 * areas. Loading goes through createFromHeader, which makes an instance, lets read fill it section
 * by section and, on success, hands the lights to the light data. Each list is stored as a count
 * followed by its records, and the count is checked against the bytes left before the list is
 * sized. One running total carries either the bytes read or the failure, so the first failing step
 * ends the read.
 */
#include "scene/Q7SceneDataInstance.h"

#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "render/LightDataManager.h"
#include "render/RenderCore.h"
#include "scene/StoredName.h"

namespace {

// The fewest bytes a stored model placement, sprite placement, light and pose take.
constexpr int MinModelSize = 1 + 1 + 48 + 4;
constexpr int MinSpriteSize = 1 + 1 + 48;
constexpr int MinLightSize = 4 + 4 + 12 + 4 + Q7Light::ReservedBytes;
constexpr int MinPoseSize = 4 + 4 + 1 + 48;


// A count whose records take at least `minimum` bytes each; one the data left
// cannot hold fails before anything is allocated.
int readSceneCount(DataStream& stream, uint32_t& count, int minimum)
{
    const int result = streamio::read(stream, count);
    if (result < 0)
        return result;
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    // The stream already stands behind the count, so only the bytes after it are compared. The
    // product is taken in 64 bits because a large count would overflow 32. With a minimum of 50, a
    // count of 3 needs 150 bytes and is refused when 149 are left.
    if (static_cast<int64_t>(count) * minimum > left) {
        engineLog().resourceError("Can't read scene data: count %u is over the data left", count);
        return -1;
    }
    return result;
}

} // namespace

Q7SceneDataInstance::~Q7SceneDataInstance()
{
    release();
}

std::unique_ptr<Q7SceneDataInstance> Q7SceneDataInstance::createFromHeader(DataStream& stream, const char* name,
                                                                         int& status, RenderCore& render)
{
    auto instance = std::make_unique<Q7SceneDataInstance>();
    // On failure the partly filled instance is destroyed on return, and the caller learns the
    // reason from the status alone.
    status = instance->read(stream);
    if (status < 0)
        return nullptr;
    // A light that cannot be registered does not fail the load: the result of registerLights is
    // not looked at here.
    if (LightDataManager* lights = render.lights())
        instance->registerLights(*lights, name);
    return instance;
}

int Q7SceneDataInstance::read(DataStream& stream)
{
    // Emptying first lets one instance be read again without records of an earlier read staying
    // among the new ones.
    release();
    int total = 0;
    uint32_t magic = 0;
    if (!streamio::accumulate(total, streamio::read(stream, magic)))
        return total;
    if (magic != Magic)
        return -1;
    uint32_t count = 0;
    if (!streamio::accumulate(total, readStoredName(stream, name, "scene data")) ||
        !streamio::accumulate(total, readSceneCount(stream, count, MinModelSize)))
        return total;
    models.resize(count);
    for (ModelPlacement& model : models) {
        model.properties.clear();
        if (!streamio::accumulate(total, readStoredName(stream, model.instanceName, "scene data")) ||
            !streamio::accumulate(total, readStoredName(stream, model.modelName, "scene data")) ||
            !streamio::accumulate(total, streamio::read(stream, model.world)) ||
            !streamio::accumulate(total, model.properties.read(stream)))
            return total;
    }
    if (!streamio::accumulate(total, readSceneCount(stream, count, MinSpriteSize)))
        return total;
    sprites.resize(count);
    for (SpritePlacement& sprite : sprites) {
        if (!streamio::accumulate(total, readStoredName(stream, sprite.instanceName, "scene data")) ||
            !streamio::accumulate(total, readStoredName(stream, sprite.spriteName, "scene data")) ||
            !streamio::accumulate(total, streamio::read(stream, sprite.world)))
            return total;
    }
    if (!streamio::accumulate(total, readSceneCount(stream, count, MinLightSize)))
        return total;
    lights.resize(count);
    for (auto& light : lights) {
        if (!streamio::accumulate(total, Q7Light::read(stream, light)))
            return total;
    }
    if (!streamio::accumulate(total, readSceneCount(stream, count, MinPoseSize)))
        return total;
    poses.resize(count);
    for (auto& pose : poses) {
        if (!streamio::accumulate(total, readPoseRecord(stream, pose)))
            return total;
    }
    // Poses refused alone (logged) leave no place in the list.
    std::erase(poses, nullptr);
    streamio::accumulate(total, areas.readAreas(stream));
    return total;
}

bool Q7SceneDataInstance::registerLights(LightDataManager& lightData, const char* resourceName) const
{
    bool ok = true;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        // The list is sized with null places before its records are read, so a read that broke off
        // can leave some of them null.
        const Q7Light* light = lights[i].get();
        if (!light)
            continue;
        // Light "lamp" of resource "harbor" becomes "harbor.lamp"; a null resource name gives
        // ".lamp". The loop goes on after a failure so the remaining lights still get registered.
        const std::string lightName = std::string(resourceName ? resourceName : "") + "." + light->name;
        LightDataManager::Slot* slot = lightData.request(lightName);
        if (!slot || !lightData.storeCopy(*slot, *light)) {
            engineLog().error("Can't load scene [%s] light [%i:%s]", lightName.c_str(), static_cast<int>(i),
                              light->name);
            ok = false;
        }
    }
    return ok;
}

void Q7SceneDataInstance::release()
{
    for (ModelPlacement& model : models)
        model.properties.clear();
    models.clear();
    sprites.clear();
    lights.clear();
    poses.clear();
    areas.clear();
}
