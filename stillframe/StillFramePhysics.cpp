/*
 * Gives still-frame items rigid-body physics in a scene whose x and z axes span the screen, with z
 * upwards and y as depth. The world owns the stepping, the surfaces and a list of live actors,
 * while each item's record builds and removes its own actor. Positions of non-dynamic items go
 * into the scene through sync(false), simulate() starts whole fixed steps, fetchResults() ends
 * them, and sync(true) copies dynamic actors back to their items. Actors are removed before their
 * scene is released, since a record reaches the scene through its actor and the world.
 */
#include "stillframe/StillFramePhysics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "core/CoreServices.h"
#include "core/CrashReport.h"
#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Sdk.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/WallMesh.h"

namespace layer = platform::physics;

namespace {

// Screen y runs down and scene z runs up, so each is this height minus the other.
constexpr float SfScreenHeight = 768.0f;
// The names of the actor types by value; only the first four make actors.
constexpr const char* SfActorTypeNames[] = {"none", "box", "sphere", "image", "particle", "model"};
// "none" is accepted as well and gets a record, but create() refuses to build an actor from it.
constexpr int SfAcceptedTypes = 4;

bool sfFiniteRect(const StillFrameRect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           std::isfinite(r.angle);
}

// The actor pose of an item: its centre with y up the screen, turned about the depth axis.
layer::Mat34 sfPoseOf(const StillFrameRect& r)
{
    // A rectangle at (100, 200) of 50 x 40 gives the centre (125, 0, 548), as 768 - 220 is 548.
    // sync() undoes this when it reads a pose back.
    const float radians = r.angle * DegreesToRadians;
    const float c = std::cos(radians), s = std::sin(radians);
    layer::Mat34 pose;
    pose.M.m[0][0] = c;
    pose.M.m[0][2] = s;
    pose.M.m[2][0] = -s;
    pose.M.m[2][2] = c;
    pose.t = {r.x + r.width * 0.5f, 0.0f, SfScreenHeight - (r.y + r.height * 0.5f)};
    return pose;
}

// The item's angle in degrees from the turn of an actor pose about the depth axis.
float sfAngleOf(const layer::Mat34& pose)
{
    const double s = pose.M.m[0][2];
    const double c = pose.M.m[0][0];
    // This gives 90 degrees minus the turn, in radians, and the last line takes it back: for 30
    // degrees, s is 0.5 and c 0.866, e is 1.0472, and (1.0472 - 1.5708) * -57.296 is 30. Results
    // lie between about -90 and 270, so an item at -120 degrees reads back as 240. A zero sine is
    // decided by the cosine's sign, giving nearly 0 or 180.
    double e = s == 0.0 ? (c > 0.0 ? 1.57075 : -1.57075) : -std::atan2(-c, s);
    if (e > 3.1415)
        e -= 6.283;
    else if (e < -3.1415)
        e += 6.283;
    return static_cast<float>((e - 1.5707964) * -57.295776);
}

bool sfDiffers(float a, float b)
{
    // The tolerance keeps float noise from causing a setter call on the actor.
    return std::fabs(a - b) > 0.001f;
}

} // namespace

// --- The world ---

StillFramePhysics::StillFramePhysics() = default;

// A scene still present here is logged and then released, so its actors do not keep pointing to a
// destroyed world.
StillFramePhysics::~StillFramePhysics()
{
    if (scene_) {
        engineLog().error("Remove SF physics scene");
        release();
    }
}

PhysicsCore& StillFramePhysics::core() const
{
    return core_ ? *core_ : GameCore::instance().physics();
}

// The picture comes from the loader when one is set, and otherwise from a temporary texture slot
// of the renderer. Both paths trace it at the item's current size, so a later resize needs a new
// actor to change the walls.
bool StillFramePhysics::traceMask(StillFrameScriptDataItem& item, const char* name, WallMesh& walls) const
{
    const StillFrameRect& rect = item.rect;
    if (pictureLoader_) {
        ImageBuffer image;
        if (!pictureLoader_(name, image))
            return engineLog().error("Can't allocate SF physics image [%s]", name);
        return walls.trace(&image, name, rect.width, rect.height, settings.actorDepth);
    }
    RenderCore* render = item.data().services().render;
    StillFrameItemImage slot;
    if (!render || !slot.set(0, item, name) || !slot.texture.currentHandler()) {
        if (render)
            slot.release(render->textures());
        return engineLog().error("Can't allocate SF physics image [%s]", name);
    }
    const bool traced = walls.trace(slot.currentImage(), name, rect.width, rect.height, settings.actorDepth);
    // The slot can go only now, because the trace reads its image.
    slot.release(render->textures());
    return traced;
}

void StillFramePhysics::attach(layer::Scene& scene)
{
    scene_ = &scene;
    scene.setTriggerReport(&reports_);
    // Fast items must not pass through thin walls; the game's scenes keep their discrete steps.
    scene.setContinuousCollision(true);
    // The core is remembered so that detach() unregisters from the same one, even if core() would
    // answer differently by then.
    registered_ = &core();
    registered_->setStillFramePhysics(this);
}

// Forgets the actors and meshes without releasing them, so any that should be released must be
// removed while the scene is still attached, as release() does.
void StillFramePhysics::detach()
{
    for (StillFramePhysicsActor* record : live_)
        record->forgetActor();
    live_.clear();
    scene_ = nullptr;
    pending_ = 0;
    stepTime_ = 0.0;
    // Unregisters only if the core still points here, leaving another world that has registered
    // since in place.
    if (registered_ && registered_->stillFramePhysics() == this)
        registered_->setStillFramePhysics(nullptr);
    registered_ = nullptr;
}

bool StillFramePhysics::create()
{
    if (scene_)
        return true;
    layer::PhysicsSDK* sdk = core().getSDK();
    if (!sdk)
        return engineLog().error("Can't create SF physics scene: PhysiX SDK NOT created");
    // Every world starts with the configured gravity, whatever an earlier one was turned to.
    layer::SceneDesc desc;
    desc.gravity = {settings.gravity.x, settings.gravity.y, settings.gravity.z};
    desc.userTriggerReport = &reports_;
    desc.timeStepMethod = layer::TimeStepMethod::Fixed;
    // One simulate() call is split into steps of this length, at most 32 of them.
    desc.maxTimestep = StepTime;
    desc.maxIter = 32;
    layer::Scene* scene = sdk->createScene(desc);
    if (!scene)
        return engineLog().error("Can't create SF physics scene: Physics SDK ERROR");
    // Attached before the surfaces load, since loadSurfaces() creates its materials in scene_.
    attach(*scene);
    loadSurfaces();
    return true;
}

// Another scene is released first, together with the surface names; the same scene is merely
// attached again. No surfaces are loaded here, and until they are, surface names fall back to
// material 0.
void StillFramePhysics::takeScene(layer::Scene& scene)
{
    if (scene_ && scene_ != &scene)
        release();
    attach(scene);
}

// A surface's place in surfaces_ is its material index in the scene, with "default" at 0. The
// first pass adds materials for new names, the second writes the values of all of them, so calling
// this again refreshes surfaces already known.
void StillFramePhysics::loadSurfaces()
{
    if (surfaces_.empty())
        surfaces_.emplace_back("default");
    const std::string path = surfaceFile.empty() ? std::string(enginePaths()[PathTable::SurfaceIni]) : surfaceFile;
    IniFile file;
    if (file.read(path.c_str(), false) < 0) {
        engineLog().error("Can't read SF surfaces INI file [%s]", path.c_str());
        return;
    }
    for (const IniCategory& section : file.categories()) {
        const std::string name = asciiLowerCase(section.name().substr(0, 127));
        // Repeated names are skipped, since a second material would shift the indices that follow
        // it.
        if (!scene_ || findSurface(name.c_str()) >= 0)
            continue;
        layer::MaterialDesc material;
        // The material is created and its name added together to keep both lists in step; this
        // relies on the scene numbering materials one after another.
        scene_->createMaterial(material);
        surfaces_.push_back(name);
    }
    for (std::size_t index = 0; index < surfaces_.size() && scene_; ++index) {
        const std::string& name = surfaces_[index];
        const IniCategory* section = nullptr;
        // The search does not stop at a match, so the last section of that name supplies the
        // values.
        for (const IniCategory& candidate : file.categories())
            if (asciiLowerCase(candidate.name()) == name)
                section = &candidate;
        // A missing section or key gives 0, so a "default" surface without a section has neither
        // friction nor bounce.
        auto value = [section](const char* key) {
            const IniVariable* variable = section ? section->find(key) : nullptr;
            float result = 0.0f;
            if (variable)
                variable->getFloat(result, 0.0f);
            return result;
        };
        const auto materialIndex = static_cast<uint16_t>(index);
        const layer::MaterialDesc* current = scene_->getMaterial(materialIndex);
        layer::MaterialDesc material = current ? *current : layer::MaterialDesc{};
        material.dynamicFriction = value("dynamicFriction");
        material.staticFriction = value("staticFriction");
        material.restitution = value("restitution");
        scene_->setMaterial(materialIndex, material);
        engineLog().systemInfo("Load SF surface [%s] (%f,%f,%f)", name.c_str(),
                               static_cast<double>(material.dynamicFriction),
                               static_cast<double>(material.staticFriction), static_cast<double>(material.restitution));
    }
}

// Answers -1 for an unknown name; create() turns that into index 0. A null name is looked up as an
// empty one.
int32_t StillFramePhysics::findSurface(const char* name) const
{
    const std::string key = asciiLowerCase(std::string_view(name ? name : "").substr(0, 127));
    const auto it = std::find(surfaces_.begin(), surfaces_.end(), key);
    return it == surfaces_.end() ? -1 : static_cast<int32_t>(it - surfaces_.begin());
}

void StillFramePhysics::setGravity(const Vector& value)
{
    if (!scene_)
        return;
    scene_->setGravity({value.x, value.y, value.z});
    // A sleeping body would not react to the new gravity until something else woke it.
    for (uint32_t i = 0; i < scene_->getNbActors(); ++i)
        scene_->getActor(i)->wakeUp();
}

void StillFramePhysics::simulate(double delta)
{
    // While a step awaits fetchResults() no other may start, and the time passed to this call is
    // not counted.
    if (!scene_ || (pending_ & 1u))
        return;
    // A negative, infinite or NaN delta adds nothing, as it would spoil the accumulated time for
    // later frames.
    if (std::isfinite(delta) && delta > 0.0)
        stepTime_ += delta;
    // Caps the backlog, so a long stall does not turn into a long burst of steps.
    stepTime_ = std::min(stepTime_, MaxStepTime);
    // Steps are counted at 80 a second and the remainder waits for the next call: 0.03 s makes
    // 2.4, so 2 steps run and the rest is carried over.
    const auto steps = static_cast<int>(stepTime_ * 80.0);
    stepTime_ -= steps * static_cast<double>(StepTime);
    // Without a whole step nothing is started, and fetchResults() then returns at once.
    if (steps > 0) {
        scene_->simulate(static_cast<float>(steps) * StepTime);
        scene_->flushStream();
        pending_ |= 1u;
    }
}

void StillFramePhysics::fetchResults()
{
    if (!scene_ || !(pending_ & 1u))
        return;
    // One call: a lasting error must not hold the frame.
    uint32_t error = 0;
    if (!scene_->fetchResults(true, &error))
        engineLog().error("Failed physics fetch results. Error [%i]", static_cast<int>(error));
    // Cleared after a failure too, or simulate() would refuse to run from then on.
    pending_ &= ~1u;
}

void StillFramePhysics::release()
{
    if (scene_) {
        layer::Scene& scene = *scene_;
        // A copy is walked because remove() erases each record from live_.
        std::vector<StillFramePhysicsActor*> records = live_;
        for (StillFramePhysicsActor* record : records)
            record->remove();
        // Detaching clears scene_, which is why the local reference is needed for the release that
        // follows.
        detach();
        scene.getPhysicsSDK().releaseScene(scene);
    }
    surfaces_.clear();
}

// Makes only the item's record; the actor appears when enableActor() calls create(). On failure
// the item keeps the record it had.
bool StillFramePhysics::createActorRecord(StillFrameScriptDataItem& item, const char* typeName, float mass,
                                          const char* surfaceName, const char* pictureName)
{
    const std::string name = asciiLowerCase(std::string_view(typeName ? typeName : "").substr(0, 127));
    if (!name.empty()) {
        for (int value = 0; value < SfAcceptedTypes; ++value) {
            if (name != SfActorTypeNames[value])
                continue;
            auto record = std::make_unique<StillFramePhysicsActor>(item.data().physics(), item);
            // A mass of 0 or less leaves the Dynamic flag off, so the item steers the actor
            // instead of the simulation.
            record->mass = mass < 0.0f ? 0.0f : mass;
            copyToField(record->surfaceName, surfaceName ? surfaceName : "");
            copyToField(record->pictureName, pictureName ? pictureName : "");
            record->type = static_cast<StillFramePhysicsActorType>(value);
            record->flags = StillFramePhysicsActor::SettingsChanged;
            if (record->mass > 0.0f)
                record->flags |= StillFramePhysicsActor::Dynamic;
            // For a sphere this is the radius, taken from the width alone.
            record->halfWidth = item.rect.width * 0.5f;
            if (record->type != StillFramePhysicsActorType::Sphere) {
                record->halfDepth = item.data().physics().settings.actorDepth;
                record->halfHeight = item.rect.height * 0.5f;
            }
            // A previous record is destroyed here, and its destructor removes its actor from the
            // scene.
            item.physics = std::move(record);
            return true;
        }
        engineLog().error("Invalid StillFramePhysicsActorType map name [%s]", name.c_str());
    }
    return engineLog().error("Can't create physics for stillframe [%s]: rigit type is invalid [%s]", item.name(),
                             name.c_str());
}

bool StillFramePhysics::enableActor(StillFrameScriptDataItem& item, bool on)
{
    if (!item.physics)
        return false;
    return on ? item.physics->create() : item.physics->remove();
}

void StillFramePhysics::Reports::onTrigger(layer::Shape& triggerShape, layer::Shape& otherShape, std::uint32_t status)
{
    // The physics library makes this call from inside its own code, so no exception may leave it.
    // Only the first one is logged, to keep a failing hook from filling the log.
    CrashGuard guard(CrashPhase::StillFrameOnTrigger);
    try {
        // The actors are named after their items.
        const std::string trigger = triggerShape.getActor().getName();
        const std::string other = otherShape.getActor().getName();
        if (!world_.triggerHook_)
            return;
        // Enter and leave are tested separately, so one report carrying both bits calls the hook
        // twice, entering first.
        if (status & layer::triggerflag::Enter)
            world_.triggerHook_(other.c_str(), trigger.c_str(), true);
        if (status & layer::triggerflag::Leave)
            world_.triggerHook_(other.c_str(), trigger.c_str(), false);
    } catch (const std::exception& error) {
        if (!std::exchange(exceptionReported_, true))
            engineLog().error("%s: %s", CrashPhase::StillFrameOnTrigger, error.what());
    } catch (...) {
        if (!std::exchange(exceptionReported_, true))
            engineLog().error("%s", CrashPhase::StillFrameOnTrigger);
    }
}

// --- One item's actor ---

StillFramePhysicsActor::StillFramePhysicsActor(StillFramePhysics& world, StillFrameScriptDataItem& owner)
    : world_(&world), owner_(&owner)
{
}

StillFramePhysicsActor::~StillFramePhysicsActor()
{
    remove();
}

void StillFramePhysicsActor::forgetActor()
{
    actor = nullptr;
    mesh_ = nullptr;
}

void StillFramePhysicsActor::releaseMesh()
{
    // The mesh belongs to the SDK reached through the scene, so without a scene the pointer is
    // only dropped.
    if (mesh_ && world_->scene_)
        world_->scene_->getPhysicsSDK().releaseTriangleMesh(*mesh_);
    mesh_ = nullptr;
}

// True also without an actor, so it can be called at any time, as create() and the destructor do.
bool StillFramePhysicsActor::remove()
{
    if (!actor)
        return true;
    // The actor goes before the mesh that its shape uses.
    actor->getScene().releaseActor(*actor);
    actor = nullptr;
    releaseMesh();
    std::erase(world_->live_, this);
    return true;
}

// Fills in the shape for the record's type. An image also sets StaticMesh and leaves its cooked
// mesh in mesh_, which the caller must release if no actor comes of it. Other types answer true
// with the shape untouched, and create() turns them away itself.
bool StillFramePhysicsActor::describeShape(layer::ShapeDesc& shape)
{
    switch (type) {
    case StillFramePhysicsActorType::Box:
        shape.type = layer::ShapeType::Box;
        // Half extents, with the depth second because y is the depth axis.
        shape.dimensions = {halfWidth, halfDepth, halfHeight};
        return true;
    case StillFramePhysicsActorType::Sphere:
        shape.type = layer::ShapeType::Sphere;
        shape.radius = halfWidth;
        return true;
    case StillFramePhysicsActorType::Image:
        break;
    default:
        return true;
    }
    flags |= StaticMesh;
    shape.type = layer::ShapeType::TriangleMesh;
    WallMesh walls;
    // A mask that yields no triangles counts as a failure, since there would be nothing to collide
    // with.
    if (!world_->traceMask(*owner_, pictureName, walls) || walls.indices.empty())
        return false;
    layer::TriangleMeshDesc mesh;
    // Points are stored as three floats each and triangles as three indices each.
    mesh.numVertices = static_cast<uint32_t>(walls.points.size() / 3);
    mesh.numTriangles = static_cast<uint32_t>(walls.indices.size() / 3);
    mesh.points = walls.points.data();
    mesh.triangles = walls.indices.data();
    mesh.convexEdgeThreshold = 0.001f;
    layer::Cooking* cooking = world_->core().cooking();
    layer::MemoryPhysicsStream stream;
    if (!cooking || !cooking->cookTriangleMesh(mesh, stream))
        return engineLog().error("Can't cook SF triangle mesh [%s]", pictureName);
    // Cooking leaves the stream at its end, and the mesh is read from its start.
    stream.rewind();
    mesh_ = world_->scene_->getPhysicsSDK().createTriangleMesh(stream);
    if (!mesh_)
        return engineLog().error("Can't allocate SF triangle mesh [%s]", pictureName);
    shape.meshData = mesh_;
    return true;
}

// Builds the actor anew from the record and the item's current rectangle, removing an earlier one
// first. The world is created on demand by the first item that needs it. On failure the item is
// left without an actor or mesh.
bool StillFramePhysicsActor::create()
{
    remove();
    const char* name = owner_->name();
    if (!world_->scene_)
        world_->create();
    if (!world_->scene_)
        return engineLog().error("Can't create SF [%s] physics actor: SF scene not found", name);
    const StillFrameConfig& settings = world_->settings;
    layer::ActorDesc desc;
    desc.name = name;
    desc.hasBody = true;
    desc.body.sleepLinearVelocity = settings.sleepLinearVelocity;
    desc.body.sleepAngularVelocity = settings.sleepAngularVelocity;
    // A zero, negative or non-finite mass becomes 1 here, so that the body description stays
    // valid; kinematic bodies need one as well.
    desc.body.mass = mass > 0.0f && std::isfinite(mass) ? mass : 1.0f;
    // An unknown surface takes the default material.
    desc.shape.materialIndex = static_cast<uint16_t>(std::max(world_->findSurface(surfaceName), 0));
    // Worked out again by describeShape(), as the type may have changed since the last actor.
    flags &= ~StaticMesh;
    const bool shaped = describeShape(desc.shape);
    // An actor without a body is static, so traced walls stay put even if the Dynamic flag is set.
    if (flags & StaticMesh)
        desc.hasBody = false;
    // What remains free is movement along x and z and turning about y, which keeps the actor in
    // the plane of the screen.
    desc.body.flags = layer::bodyflag::FrozenPosY | layer::bodyflag::FrozenRotX | layer::bodyflag::FrozenRotZ;
    if (!(flags & Dynamic))
        desc.body.flags |= layer::bodyflag::Kinematic;
    if (!(flags & Gravity))
        desc.body.flags |= layer::bodyflag::DisableGravity;
    // A trigger is held kinematic and weightless whatever the other flags say, as it should only
    // report overlaps and not fall.
    if (flags & Trigger) {
        desc.body.flags |= layer::bodyflag::Kinematic | layer::bodyflag::DisableGravity;
        desc.shape.shapeFlags |= layer::shapeflag::TriggerOnEnter | layer::shapeflag::TriggerOnLeave;
    }
    // Numbers a script made unusable stay with the item and never reach the world.
    const bool known = type == StillFramePhysicsActorType::Box || type == StillFramePhysicsActorType::Sphere ||
                       type == StillFramePhysicsActorType::Image;
    if (shaped && known && sfFiniteRect(owner_->rect))
        desc.globalPose = sfPoseOf(owner_->rect);
    if (!shaped || !known || !sfFiniteRect(owner_->rect) || !desc.isValid()) {
        // describeShape() may already have made a mesh, and remove() would not free it because it
        // returns early without an actor.
        releaseMesh();
        return engineLog().error("Invalid physics actor descriptor for sf [%s]", name);
    }
    actor = world_->scene_->createActor(desc);
    if (!actor) {
        releaseMesh();
        return engineLog().error("Failed create SF physics actor for [%s]", name);
    }
    world_->live_.push_back(this);
    // The description carries no damping, so the next sync() has to apply it.
    flags |= SettingsChanged;
    return true;
}

// Switching on also drops Dynamic and Gravity, and switching off does not bring them back. The
// actor itself changes at the next sync().
void StillFramePhysicsActor::setTrigger(bool on)
{
    flags = on ? (flags | Trigger) & ~(Dynamic | Gravity) : flags & ~Trigger;
    flags |= SettingsChanged;
}

void StillFramePhysicsActor::setGravity(bool on)
{
    flags = on ? flags | Gravity : flags & ~Gravity;
    flags |= SettingsChanged;
}

// Applies changed settings in either direction, then moves one pose: the item's to a non-dynamic
// actor when readBack is false, or a dynamic actor's to the item when it is true. The other two
// combinations move nothing, so each pose has a single source.
void StillFramePhysicsActor::sync(bool readBack)
{
    if (!actor)
        return;
    const StillFrameConfig& settings = world_->settings;
    const bool dynamic = flags & Dynamic;
    if (flags & SettingsChanged) {
        flags &= ~SettingsChanged;
        // A static mesh has no body, so the body flags, mass and damping do not apply to it.
        if (!(flags & StaticMesh)) {
            if (dynamic)
                actor->clearBodyFlag(layer::bodyflag::Kinematic);
            else
                actor->raiseBodyFlag(layer::bodyflag::Kinematic);
            if (flags & Gravity) {
                actor->clearBodyFlag(layer::bodyflag::DisableGravity);
                // Woken so that a body at rest starts to fall.
                actor->wakeUp();
            } else {
                actor->raiseBodyFlag(layer::bodyflag::DisableGravity);
            }
            if (dynamic) {
                const float bodyMass = mass < 0.0f ? 1.0f : mass;
                // A mass of 0 on a dynamic item leaves the actor's present mass alone, while a
                // negative one was turned into 1 above.
                if (std::isfinite(bodyMass) && bodyMass > 0.0f && sfDiffers(actor->getMass(), bodyMass))
                    actor->setMass(bodyMass);
                // A negative damping means the configured one, while 0 is a real value and gives
                // no damping.
                const float linear = linearDamping < 0.0f ? settings.linearDamping : linearDamping;
                if (std::isfinite(linear) && sfDiffers(actor->getLinearDamping(), linear))
                    actor->setLinearDamping(linear);
                const float angular = angularDamping < 0.0f ? settings.angularDamping : angularDamping;
                if (std::isfinite(angular) && sfDiffers(actor->getAngularDamping(), angular))
                    actor->setAngularDamping(angular);
            }
            layer::Shape& shape = actor->getShape();
            const bool trigger = flags & Trigger;
            // Both trigger flags are switched together, so testing the enter flag is enough.
            if (trigger != static_cast<bool>(shape.getFlags() & layer::shapeflag::TriggerOnEnter)) {
                shape.setFlag(layer::shapeflag::TriggerOnEnter, trigger);
                shape.setFlag(layer::shapeflag::TriggerOnLeave, trigger);
                if (trigger)
                    actor->wakeUp();
            }
        }
        // Used the next time the shape is built; the live shape keeps the depth it was made with.
        if (type == StillFramePhysicsActorType::Box)
            halfDepth = settings.actorDepth;
    }
    StillFrameRect& rect = owner_->rect;
    if (!dynamic && !readBack) {
        // A NaN or infinite value would spread into the simulation, so the actor keeps its last
        // pose instead.
        if (!sfFiniteRect(rect)) {
            engineLog().error("Invalid physics pose for sf [%s]", owner_->name());
            return;
        }
        // Static walls are simply placed. A kinematic body is moved through the next step instead,
        // so it pushes the dynamic bodies it meets.
        if (flags & StaticMesh)
            actor->setGlobalPose(sfPoseOf(rect));
        else
            actor->moveGlobalPose(sfPoseOf(rect));
    } else if (dynamic && readBack) {
        const layer::Mat34 pose = actor->getGlobalPose();
        // Goes from the centre back to the top left corner with the item's present size: a centre
        // of (125, 548) and a size of 50 x 40 give (100, 200).
        rect.x = pose.t.x - rect.width * 0.5f;
        rect.y = SfScreenHeight - pose.t.z - rect.height * 0.5f;
        rect.angle = sfAngleOf(pose);
    }
}
