// A physics scene's surface entries (the materials it made from the physics
// surfaces, sorted by name) and its queries: rays, box overlaps and the
// surface under a point, and the models' obstacles in the navigation grid.
// Queries with non-finite input answer a miss without asking the layer.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsPose.h"
#include "physics/PhysicsScene.h"
#include "physics/SurfaceDataManager.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Scene.h"

namespace physics = platform::physics;

namespace {

// Resolves surface names to material indices and answers spatial queries against the layer's
// scene. materialIndex looks a name up in surfaces_ and, on a miss, has createSurface build an
// entry that it inserts in place, so the list stays sorted and a stored name is not built again.
// findSurfaceBelow goes the other way, from the material index of a hit back to the entry. The ray
// and box queries need layerScene_ and answer a miss without it. No material is created or
// released while the scene is stepping.
constexpr float SurfaceRayLift = 0.5f;

// False for NaN and infinity as well as for zero and negative distances, so a ray is cast only
// over a finite, positive length.
bool usableDistance(float distance)
{
    return std::isfinite(distance) && distance > 0.0f;
}

} // namespace

// Null means only that the scene is stepping. With no layer scene, or no surface record of that
// name, the entry still comes back but without a material made for it, and materialIndex() stores
// it, so the failed lookup is not repeated on later calls.
std::unique_ptr<PhysicsSurfaceEntry> PhysicsScene::createSurface(const char* surfaceName)
{
    Logger& log = engineLog();
    // An entry made now would hold no name at a named place in the sorted list.
    if (stepping()) {
        log.error("PANIC: Try to create  physics surface until physics scene simulation in progress");
        return nullptr;
    }
    auto entry = std::make_unique<PhysicsSurfaceEntry>();
    copyToField(entry->name, surfaceName ? surfaceName : "");
    if (!layerScene_) {
        log.error("Can't create physics surface: create physics scene first");
        return entry;
    }
    entry->surface = core_.surfaces().get(entry->name);
    if (!entry->surface) {
        log.error("Can't create physics surface [%s]: surface ignored", entry->name);
        return entry;
    }
    const SurfaceMaterial& surface = entry->surface->material;
    physics::MaterialDesc material;
    material.dynamicFriction = surface.dynamicFriction;
    material.staticFriction = surface.staticFriction;
    material.restitution = surface.restitution;
    material.dynamicFrictionV = surface.dynamicFrictionV;
    material.staticFrictionV = surface.staticFrictionV;
    material.dirOfAnisotropy = {surface.dirOfAnisotropy[0], surface.dirOfAnisotropy[1], surface.dirOfAnisotropy[2]};
    material.flags = surface.flags;
    material.frictionCombineMode = static_cast<physics::CombineMode>(surface.frictionCombineMode);
    material.restitutionCombineMode = static_cast<physics::CombineMode>(surface.restitutionCombineMode);
    // The spring acts only while the record points at its values.
    if (const SurfaceSpring* spring = entry->surface->spring)
        material.spring = {spring->spring, spring->damper, spring->targetValue};
    else
        material.flags &= ~physics::materialflag::SpringContact;
    entry->materialIndex = layerScene_->createMaterial(material);
    return entry;
}

// An entry that never got its surface has no material in the layer, so releasing it succeeds at
// once, even while stepping. The entry itself stays in surfaces_; only the layer's material goes.
bool PhysicsScene::releaseSurface(PhysicsSurfaceEntry& entry)
{
    if (!entry.surface)
        return true;
    Logger& log = engineLog();
    if (stepping())
        return log.error("PANIC: Try to release physics surface until physics scene simulation in progress");
    if (!layerScene_)
        return log.error("Can't release physics surface [%s]: physics scene NOT exist", entry.name);
    if (!layerScene_->releaseMaterial(entry.materialIndex))
        return log.error("Can't find physics surface [%s] in Ageia physics engine", entry.name);
    return true;
}

uint16_t PhysicsScene::materialIndex(const char* surfaceName, const char* rigitName, const char* modelName)
{
    const char* text = surfaceName ? surfaceName : "";
    // The key is cut to NameSize - 1 characters, so two longer names that agree that far share one
    // entry. Null and empty names both end up as "default" below.
    std::string_view key(text, strnlen(text, GameObject::NameSize - 1));
    if (key.empty()) {
        key = "default";
        engineLog().error(" Required physics material assign for rigit [%s] in element [%s] for physics model [%s]. "
                          "Now assigned 'default' physics material",
                          "default", rigitName ? rigitName : "", modelName ? modelName : "");
    }
    // lower_bound gives the first entry not less than the key, which is either the match or the
    // place to insert. With "ice" and "wood" listed, "metal" lands on "wood" and goes in before
    // it. The iterator is used again after createSurface, so that method must not change
    // surfaces_.
    auto place = std::lower_bound(surfaces_.begin(), surfaces_.end(), key,
                                  [](const std::unique_ptr<PhysicsSurfaceEntry>& entry, std::string_view wanted) {
                                      return std::string_view(entry->name) < wanted;
                                  });
    if (place != surfaces_.end() && std::string_view((*place)->name) == key)
        return (*place)->materialIndex;
    std::unique_ptr<PhysicsSurfaceEntry> entry = createSurface(std::string(key).c_str());
    // Refused while stepping: nothing is stored, so a later call tries again, and the caller gets
    // index 0 meanwhile.
    if (!entry)
        return 0;
    return (*surfaces_.insert(place, std::move(entry)))->materialIndex;
}

bool PhysicsScene::overlapTest(const Matrix43& frame, const Vector& size, uint32_t groupMask)
{
    if (!layerScene_ || !finite(size) || !finite(frame.translation()) || !finite(frame.axis(0)) ||
        !finite(frame.axis(1)) || !finite(frame.axis(2)))
        return false;
    const physics::Mat34 pose = toPhysicsPose(frame);
    physics::Box box;
    box.center = pose.t;
    box.rot = pose.M;
    // The box is centred on the frame's origin. Only y is halved: a size of (1, 2, 1) gives
    // extents of (1, 1, 1).
    box.extents = {size.x, size.y * 0.5f, size.z};
    return layerScene_->checkOverlapOBB(box, physics::ShapesType::All, groupMask);
}

const PhysicsSurfaceEntry* PhysicsScene::findSurfaceBelow(const Vector& position, float maxDistance,
                                                         uint32_t groupMask)
{
    if (!layerScene_ || !finite(position) || !usableDistance(maxDistance))
        return nullptr;
    physics::Ray ray;
    // The ray starts 0.5 above the point, so a point lying on a surface or slightly under it still
    // finds it. maxDistance counts from that raised start: 2.0 reaches 1.5 below the position, and
    // 0.5 or less reaches nothing under it.
    ray.orig = {position.x, position.y + SurfaceRayLift, position.z};
    ray.dir = {0.0f, -1.0f, 0.0f};
    physics::RaycastHit hit;
    if (!layerScene_->raycastClosestShape(ray, physics::ShapesType::Static, hit, groupMask, maxDistance) ||
        hit.distance > maxDistance)
        return nullptr;
    // The list is sorted by name, not by index, so this has to be a linear scan. A hit on a
    // material that no entry holds gives null, just as a miss does.
    for (const auto& entry : surfaces_)
        if (entry->materialIndex == hit.materialIndex)
            return entry.get();
    return nullptr;
}

// A miss, unusable input or a missing layer scene returns maxDistance and leaves normal as the
// caller had it, so normal must be set beforehand if it is read after a miss. The direction is
// passed on without being normalised.
float PhysicsScene::raycast(const Vector& origin, const Vector& direction, float maxDistance, uint32_t groupMask,
                            Vector& normal)
{
    if (!layerScene_ || !finite(origin) || !finite(direction) || !usableDistance(maxDistance))
        return maxDistance;
    physics::RaycastHit hit;
    if (!layerScene_->raycastClosestShape({toVec3(origin), toVec3(direction)}, physics::ShapesType::All, hit,
                                          groupMask, maxDistance))
        return maxDistance;
    normal = {hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z};
    return hit.distance;
}

// Gathers the obstacles of all models into the same two vectors, which are not cleared here, and
// skips handles that modelAt does not resolve. The result is always true.
bool PhysicsScene::applyToPathGrid(const PhysicsPathGrid& grid, std::vector<uint32_t>& blocked,
                                   std::vector<uint32_t>& touched, float heightLimit)
{
    for (int32_t handle : models.items) {
        if (const PhysicsModel* model = modelAt(handle))
            model->addPathGridObstacles(grid, blocked, touched, heightLimit);
    }
    return true;
}
