// The scene's lights: made from the light records of its scene data or by
// name, found by name, pushed and popped with the scene, deleted; and the
// lights and light sets its models are lit with.

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "render/LightDataManager.h"
#include "render/RenderCore.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "scene/Q7SceneDataInstance.h"
#include "scene/Scene.h"
#include "scene/SceneDataManager.h"

namespace {

// The light a light-list handle names, or null (the list may hold other objects of the kind).
Light* lightOfHandle(int32_t value)
{
    // Lists keep handles as signed integers; the cast back restores the same bits.
    return dynamic_cast<Light*>(ObjectHandle(static_cast<uint32_t>(value)).get());
}

} // namespace

// Entries that no longer resolve to a light are skipped, and an empty handle means that no light
// has the name.
ObjectHandle Scene::findLight(std::string_view lightName) const
{
    for (const int32_t value : list(List::Lights).items) {
        if (const Light* light = lightOfHandle(value); light && lightName == light->name())
            return light->handle();
    }
    return {};
}

// A light must have a name unused in this scene, and a null name counts as the empty one in that
// check. On success the scene owns the light and the returned pointer is only borrowed.
Light* Scene::addLight(const char* lightName, const char* lightDataName, const Matrix43* transform, bool noPush)
{
    if (!lightName)
        lightName = "";
    if (!findLight(lightName).empty()) {
        engineLog().error("Can't add light [%s] to scene [%s]: Name already used", lightName, name());
        return nullptr;
    }
    LightDataManager* manager = GameCore::instance().render().lights();
    LightDataManager::Slot* slot = manager ? manager->request(lightDataName ? lightDataName : "") : nullptr;
    std::unique_ptr<Light> made = slot ? Light::create(false, *slot, *this, lightName) : nullptr;
    if (!made) {
        engineLog().error("Can't add light [%s] to scene [%s]", lightName, name());
        return nullptr;
    }
    auto& light = static_cast<Light&>(adopt(List::Lights, std::move(made)));
    // The transform is set before the push, so the light is already in place when it is
    // registered.
    if (transform)
        light.setTransform(*transform);
    // A light added before its scene is pushed waits for pushLights.
    if ((flags & PushedBit) && !noPush)
        light.push();
    return &light;
}

bool Scene::initializeLights()
{
    const Q7SceneDataInstance* data =
        data_ && data_->entry.has(ResourceEntryBase::headerLoaded) ? data_->entry.data.get() : nullptr;
    if (!data)
        return engineLog().error("Can't initialize scene [%s] lights: Allocate scene data first", name());
    bool ok = true;
    for (const auto& record : data->lights) {
        // The joined name serves as both the object name and the light data name: record "lamp" in
        // scene "harbor" gives "harbor.lamp". One failed light does not stop the others.
        const std::string lightName = std::string(name()) + "." + record->name;
        if (!addLight(lightName.c_str(), lightName.c_str(), nullptr, false))
            ok = false;
    }
    return ok;
}

bool Scene::deleteLight(Light* light)
{
    if (!light)
        engineLog().error("Memory broken in GameObject index access");
    IntArray& lights = list(List::Lights);
    // A null light takes index -1 and so leaves through the error below without being touched.
    const int32_t index = light ? lights.indexOf(static_cast<int32_t>(light->handle().value())) : -1;
    if (index < 0)
        return engineLog().error("Can't delete light [%s] from scene [%s]: Light not found", light ? light->name() : "",
                                 name());
    // The handle leaves the list before the light is destroyed, so no walk over the list meets a
    // dying light.
    lights.removeAt(index);
    // The light is destroyed when this goes out of scope, so the caller's pointer is dead after a
    // successful call. Before that it is popped if registered, then released.
    std::unique_ptr<Light> owned(light);
    if (owned->hasFlag(lightobject::Registered))
        owned->pop(0);
    owned->release();
    return true;
}

// Registered lights are skipped, so a repeated call pushes only what is left. A failure is logged
// and remembered, but the remaining lights are still pushed.
bool Scene::pushLights()
{
    bool ok = true;
    for (const int32_t value : list(List::Lights).items) {
        Light* light = lightOfHandle(value);
        if (!light || light->hasFlag(lightobject::Registered))
            continue;
        if (!light->push())
            ok = engineLog().error("Can't push light [%s] to scene [%s]", light->name(), name());
    }
    return ok;
}

// Mirrors pushLights: only registered lights are popped, and a failure does not stop the rest.
bool Scene::popLights()
{
    bool ok = true;
    for (const int32_t value : list(List::Lights).items) {
        Light* light = lightOfHandle(value);
        if (!light || !light->hasFlag(lightobject::Registered))
            continue;
        if (!light->pop(0))
            ok = engineLog().error("Can't pop scene [%s] light [%s]", name(), light->name());
    }
    return ok;
}

bool Scene::checkLightHandles() const
{
    // Resolving a dead handle reports it; nothing else happens to the lights here.
    bool ok = true;
    // The handle is resolved on the left of the && so that each dead one is reported, not just the
    // first.
    for (const int32_t value : list(List::Lights).items)
        ok = ObjectHandle(static_cast<uint32_t>(value)).get() != nullptr && ok;
    return ok;
}

// True means that the search stopped early because too many lights matched, not that it succeeded;
// a null key gives false and an empty list.
bool Scene::collectLinkedLights(IntArray& out, const Intersection* shape, const LightSet* key) const
{
    out.items.clear();
    if (!key)
        return false;
    // The clamp keeps a negative limit from turning into a huge unsigned one. With a limit of 4
    // this is 8, and the ninth match ends the search with nine handles in the list; with 0 the
    // first match does.
    const std::size_t limit = 2 * static_cast<std::size_t>(std::max(lodLightsLimits[0], 0));
    for (const int32_t value : list(List::Lights).items) {
        const Light* light = lightOfHandle(value);
        if (!light || !light->hasFlag(lightobject::Registered) || !light->hasFlag(lightobject::Pushed) ||
            light->lightSet() != key)
            continue;
        // A light with a volume lights only what its volume meets.
        if (light->bounds() && shape && !light->bounds()->test(*shape))
            continue;
        out.append(value);
        if (out.items.size() > limit)
            return true;
    }
    return false;
}

// A null or empty set name gives a null key and so no handles. The early-stop result is dropped,
// so the caller can't tell a cut list from a full one.
void Scene::collectLinkedLights(const char* lightSet, const Intersection& shape, std::vector<ObjectHandle>& out) const
{
    out.clear();
    const LightSet* key =
        lightSet && lightSet[0] ? GameCore::instance().lightSets().getLightSet(lightSet, true) : nullptr;
    IntArray found;
    collectLinkedLights(found, &shape, key);
    for (const int32_t value : found.items)
        out.emplace_back(static_cast<uint32_t>(value));
}

// Uses the sky's current light mode; null, not an empty string, means that no set applies.
const char* Scene::selectModelLightSet(const BoundingSphere& place) const
{
    const LightSet* set = selectModelLightSet(SceneLightSets::CurrentMode, place);
    return set ? set->name : nullptr;
}

bool Scene::lightSetColors(const char* setName, std::array<LightSetColors, 2>& out) const
{
    const LightSet* set =
        setName && setName[0] ? GameCore::instance().lightSets().getLightSet(setName, false) : nullptr;
    if (!set)
        return false;
    // The values are placed by position, so their order must follow the members of LightSetColors.
    const auto materialOrder = [](const LightEnvironment& e) {
        return LightSetColors{e.ambient, e.diffuse, e.specular, e.env, e.main, e.global};
    };
    // Index 0 is the exterior and index 1 the interior; on failure the output is left as it was.
    out = {materialOrder(set->exterior), materialOrder(set->interior)};
    return true;
}

// A null or empty name passes a null set to the light, and a handle that is no longer a light is
// ignored.
void Scene::setModelLightSet(ObjectHandle light, const char* setName)
{
    if (auto* found = dynamic_cast<Light*>(light.get()))
        found->setLightSet(setName && setName[0] ? GameCore::instance().lightSets().getLightSet(setName, true) : nullptr);
}
