// What rigits make: actors of four kinds with their shape, character
// controllers, cloths; their release, the controllers' rescaling, the
// groups, and the XML dump.

#include "physics/Q7PhysicsRigit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/CoreServices.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/XmlDocument.h"
#include "physics/ClothRenderData.h"
#include "physics/PhysicsCooking.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsPose.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace physics = platform::physics;

namespace {

// Every shape made from a rigit gets this skin width in setupShape, whatever its kind. Controllers
// take theirs from the physics settings instead.
constexpr float ShapeSkinWidth = 0.00025f;
// Given as the density of a body whose rigit has mass 0, so that createActorWith has something
// other than a zero mass to put in the descriptor.
constexpr float MassFreeDensity = 10.0f;
constexpr std::uint32_t ClothFlags = physics::clothflag::Bending | physics::clothflag::BendingOrtho |
                                     physics::clothflag::Damping | physics::clothflag::Tearable;

// The position in the table is the bit number in flags, so the order is fixed by the file format:
// flags of 0x11 have bits 0 and 4 set and dump as "static" and "modelLink". A new flag goes at the
// end.
constexpr const char* RigitFlagNames[] = {"static",        "trigger",       "controller",         "swept", "modelLink",
                                     "multimaterial", "lock-pathfind", "overwrite-pathfind", "cloth"};
// Indexed by the raw collisionGroup. Seven names cover groups 0 to 6, and writeXml checks that
// range before it looks here.
constexpr const char* GroupNames[] = {"Static",  "Static invisible",  "Main character", "NPC",
                                      "Dynamic", "Dynamic invisible", "Trigger"};

// The name of the object the link's low 24 bits name; empty when it names none.
std::string linkedName(std::uint32_t userData)
{
    // The mask drops the bits above the index for the lookup alone; actors, shapes and controllers
    // still receive the whole userData. A handle that is not empty may still resolve to no object,
    // hence the second null test below.
    const ObjectHandle handle(userData & ObjectHandle::IndexMask);
    const GameObject* object = handle.empty() ? nullptr : handle.get();
    return object ? object->name() : "";
}

} // namespace

// The kind number is the index, so the names have to stay in the order of the Kind values. A kind
// of 6 or more gives "invalid", which keeps this usable in error messages about bad data.
const char* Q7PhysicsRigit::kindName(std::uint32_t kind)
{
    static constexpr const char* Names[] = {"box", "capsule", "sphere", "convex", "mesh", "cloth"};
    return kind < std::size(Names) ? Names[kind] : "invalid";
}

// The group the physics layer is given, which can differ from the stored one. A cloth ignores its
// stored group, and a mesh stored with group 0 moves to the last group, GroupCount - 1. Other
// rigits pass theirs through unchecked, so groupValid has to come first wherever the result is
// used as an index.
std::int32_t Q7PhysicsRigit::effectiveGroup() const
{
    if (kind() == Cloth)
        return PhysicsCollisionGroup::Dynamic;
    if (kind() == Mesh && collisionGroup == 0)
        return physics::GroupCount - 1;
    return collisionGroup;
}

// The first test repeats the two special cases of effectiveGroup, because there the stored number
// is not used as it stands. Keep the two methods in step. The range check matters for the rest:
// the reader takes collisionGroup from the file as it is, and setupShape indexes the mask table
// with it.
bool Q7PhysicsRigit::groupValid() const
{
    if (kind() == Cloth || (kind() == Mesh && collisionGroup == 0))
        return true;
    if (collisionGroup >= 0 && collisionGroup < physics::GroupCount)
        return true;
    return engineLog().error("Physic rigit [%s] has INVALID collision group", name.data());
}

// Fills in what the shapes of all kinds share. The caller sets the type and the sizes or mesh
// first, since the descriptor is checked as a whole at the end. On false an error has been logged
// and the shape must not be used.
bool Q7PhysicsRigit::setupShape(physics::ShapeDesc& shape, std::uint32_t userData, PhysicsScene& scene,
                                const char* modelName, bool featureIndices) const
{
    shape.name = name.data();
    shape.mass = mass;
    shape.userData = userData;
    // The shape as a whole takes the first material; a rigit without materials asks the scene for
    // the empty name.
    shape.materialIndex =
        scene.materialIndex(materials.empty() ? "" : materials.front().data(), name.data(), modelName);
    shape.skinWidth = ShapeSkinWidth;
    // This has to stay ahead of the mask lookup: a stored group of -1 would otherwise become a
    // huge index.
    if (!groupValid())
        return false;
    shape.group = static_cast<physics::CollisionGroup>(effectiveGroup());
    shape.groupsMask = collisionGroupsMask[static_cast<std::size_t>(effectiveGroup())];
    // A trigger takes precedence: it gets no feature indices even when the caller asks for them.
    if (flags & TriggerFlag)
        shape.shapeFlags |= TriggerShapeFlags;
    else if (featureIndices)
        shape.shapeFlags |= physics::shapeflag::FeatureIndices;
    if (!shape.isValid())
        return engineLog().error(" Can't setup shape for rigit body [%s]: Invalid shape descriptor", name.data());
    return true;
}

// Second half of making an actor, for a shape that setupShape has accepted. It takes no scale: the
// callers have already put that into the shape, and the offset in rigit2parent stays unscaled.
physics::Actor* Q7PhysicsRigit::createActorWith(const physics::ShapeDesc& shape, std::uint32_t userData,
                                                PhysicsScene& scene, const Matrix43& world) const
{
    physics::ActorDesc desc;
    desc.shape = shape;
    desc.userData = userData;
    desc.name = linkedName(userData);
    // The actor goes without a body only if the rigit is static, names no bone and is not
    // model-linked. A static rigit with a bone therefore still gets a body, because something has
    // to move it.
    desc.hasBody = !(isStatic() && bone[0] == '\0' && !(flags & ModelLinkFlag));
    if (desc.hasBody) {
        physics::BodyDesc& body = desc.body;
        body.linearDamping = linearDamping;
        body.angularDamping = angularDamping;
        body.maxAngularVelocity = maxAngularVelocity;
        // A mass of 0 means "not given": the density is set and the body's mass keeps its default.
        // Otherwise the mass is set and the density is left alone.
        if (mass == 0.0f)
            desc.density = MassFreeDensity;
        else
            body.mass = mass;
        // Reached by static rigits that follow a bone or a linked model. Kinematic bodies are
        // moved by setting their pose, so gravity and forces must not drive them.
        if (isStatic())
            body.flags |= physics::bodyflag::DisableGravity | physics::bodyflag::Kinematic;
        if (!body.isValid()) {
            engineLog().error(" Can't create actor [%s]: Invalid physics body descriptor", name.data());
            return nullptr;
        }
    }
    desc.group = static_cast<physics::CollisionGroup>(effectiveGroup());
    // The order matters: the rigit's place in its parent comes first and the parent's world matrix
    // is applied to it. Swapping the two would turn and shift the offset wrongly for any rotated
    // parent.
    Matrix43 pose = rigit2parent;
    pose.multiply(world);
    desc.globalPose = toPhysicsPose(pose);
    // The trigger flag acts twice, here on the actor and in setupShape on the shape.
    if (flags & TriggerFlag)
        desc.flags |= physics::actorflag::DisableCollision;
    if (!desc.isValid()) {
        engineLog().error(" Cannot create physics actor [%s]. Invalid descriptor", name.data());
        return nullptr;
    }
    if (!scene.layerScene()) {
        engineLog().error(" Required scene object to create physics actor");
        return nullptr;
    }
    return scene.layerScene()->createActor(desc);
}

// The fallback for kinds that make no actor. It logs nothing, unlike createController and
// createCloth, so the caller sees just the null.
physics::Actor* Q7PhysicsRigit::createActor(std::uint32_t, PhysicsScene&, const Matrix43&, const Vector&,
                                            const char*) const
{
    return nullptr;
}

physics::Actor* Q7PhysicsRigit_BOX::createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                                const Vector& scale, const char* modelName) const
{
    physics::ShapeDesc shape;
    shape.type = physics::ShapeType::Box;
    // Each half extent follows its own axis, so a box can be stretched unevenly: half extents (1,
    // 2, 1) at scale (2, 1, 3) give (2, 2, 3).
    shape.dimensions = {halfExtents.x * scale.x, halfExtents.y * scale.y, halfExtents.z * scale.z};
    if (!setupShape(shape, userData, scene, modelName, false))
        return nullptr;
    return createActorWith(shape, userData, scene, world);
}

physics::Actor* Q7PhysicsRigit_CAPSULE::createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                                    const Vector& scale, const char* modelName) const
{
    physics::ShapeDesc shape;
    shape.type = physics::ShapeType::Capsule;
    // The cross-section must stay round, so the smaller of the two sideways scales is used. With
    // radius 0.5, height 2 and scale (2, 3, 1) the shape has radius 0.5 and height 6.
    // scaleController follows the same rule for controllers.
    shape.radius = radius * std::min(scale.x, scale.z);
    shape.height = height * scale.y;
    if (flags & SweptFlag)
        shape.shapeFlags |= physics::shapeflag::SweptShape;
    if (!setupShape(shape, userData, scene, modelName, false))
        return nullptr;
    return createActorWith(shape, userData, scene, world);
}

physics::Actor* Q7PhysicsRigit_SPHERE::createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                                   const Vector& scale, const char* modelName) const
{
    physics::ShapeDesc shape;
    shape.type = physics::ShapeType::Sphere;
    shape.radius = radius * scale.length();
    if (!setupShape(shape, userData, scene, modelName, false))
        return nullptr;
    return createActorWith(shape, userData, scene, world);
}

physics::Actor* Q7PhysicsRigit_MESH::createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                                 const Vector& scale, const char* modelName) const
{
    // The scale goes into the cooked mesh itself, as the shape descriptor below gets no sizes.
    // From here on this method has to hand the mesh to an actor or release it.
    physics::TriangleMesh* mesh = cookTriangleMesh(*this, scene, scale, modelName);
    if (!mesh) {
        engineLog().error(" Can't create rigit [%s]. Allocate triangle mesh first", name.data());
        return nullptr;
    }
    physics::ShapeDesc shape;
    shape.type = physics::ShapeType::TriangleMesh;
    shape.meshData = mesh;
    shape.meshFlags = 0;
    // Starts as null so that a refused shape and a failed actor both end in the single release
    // below.
    physics::Actor* actor = nullptr;
    // Feature indices are requested only for more than one material, where a contact has to be
    // traced back to its triangle.
    if (setupShape(shape, userData, scene, modelName, materials.size() > 1))
        actor = createActorWith(shape, userData, scene, world);
    // Only an actor keeps the mesh.
    if (!actor)
        scene.core().sdkIfCreated()->releaseTriangleMesh(*mesh);
    return actor;
}

// The fallback for kinds without a controller of their own: an error that names the rigit and its
// kind, and null.
physics::Controller* Q7PhysicsRigit::createController(std::uint32_t, PhysicsScene&, const Matrix43&, bool,
                                                      const char* modelName) const
{
    engineLog().error(" Rigit [%s] (%s) is not supported by character controller [%s]", name.data(), kindName(kind()),
                      modelName ? modelName : "");
    return nullptr;
}

// Common end of the createController methods: works out the position, creates the controller and
// labels its actor. The caller has set the type and sizes in desc.
physics::Controller* Q7PhysicsRigit::placeController(physics::ControllerDesc& desc, float heightOffset,
                                                     std::uint32_t userData, PhysicsScene& scene,
                                                     const Matrix43& placement, bool direct,
                                                     const char* modelName) const
{
    Matrix43 at = placement;
    // With direct set, placement is the final position, and both rigit2parent and heightOffset are
    // ignored. Otherwise the stored height is replaced by heightOffset while x and z are kept.
    // With no sideways offset, a heightOffset of 1 and an unrotated placement at (10, 0, 5), the
    // controller stands at (10, 1, 5).
    if (!direct) {
        at = rigit2parent;
        at.translation().y = heightOffset;
        at.multiply(placement);
    }
    // Only the translation is handed on; a rotation in placement can shift the offset but does not
    // turn the controller.
    const Vector& position = at.translation();
    desc.position = {position.x, position.y, position.z};
    desc.userData = userData;
    physics::Controller* controller = scene.createController(desc, scene.core().settings.characters);
    Logger& log = engineLog();
    if (!controller) {
        log.error("Failed create controller [%08X] for [%s] at (%.2f,%.2f,%.2f)", 0u, modelName,
                  static_cast<double>(position.x), static_cast<double>(position.y), static_cast<double>(position.z));
        return nullptr;
    }
    log.info("Create controller [%08X] for [%s] at (%.2f,%.2f,%.2f)", addressText(controller), modelName,
             static_cast<double>(position.x), static_cast<double>(position.y), static_cast<double>(position.z));
    controller->userData = userData;
    // The descriptor carried no group or name from here, so the controller's actor and its shape
    // are given them afterwards, if it has an actor.
    if (physics::Actor* actor = controller->getActor()) {
        const auto group = static_cast<physics::CollisionGroup>(effectiveGroup());
        const std::string objectName = linkedName(userData);
        actor->setGroup(group);
        actor->setName(objectName);
        actor->userData = userData;
        physics::Shape& shape = actor->getShape();
        shape.setGroup(group);
        shape.setName(objectName);
    }
    return controller;
}

physics::Controller* Q7PhysicsRigit_BOX::createController(std::uint32_t userData, PhysicsScene& scene,
                                                          const Matrix43& placement, bool direct,
                                                          const char* modelName) const
{
    physics::ControllerDesc desc;
    desc.type = physics::ControllerType::Box;
    desc.extents = {halfExtents.x, halfExtents.y, halfExtents.z};
    const PhysicsSettings& settings = scene.core().settings;
    const float offset = settings.controllerSkinMultiplier * settings.characters.skinWidth + 0.5f * halfExtents.y;
    return placeController(desc, offset, userData, scene, placement, direct, modelName);
}

physics::Controller* Q7PhysicsRigit_CAPSULE::createController(std::uint32_t userData, PhysicsScene& scene,
                                                              const Matrix43& placement, bool direct,
                                                              const char* modelName) const
{
    physics::ControllerDesc desc;
    desc.type = physics::ControllerType::Capsule;
    desc.radius = radius;
    desc.height = height;
    const PhysicsSettings& settings = scene.core().settings;
    // Lifts the centre so that the capsule's lower end rests just above the placement point: half
    // the cylinder, one cap and the skin. Height 1.2, radius 0.3, skin 0.1 and multiplier 1 give
    // 0.1 + 0.6 + 0.3 = 1.0.
    const float offset = settings.controllerSkinMultiplier * settings.characters.skinWidth + 0.5f * height + radius;
    return placeController(desc, offset, userData, scene, placement, direct, modelName);
}

// Works from the rigit's stored extents, not the controller's present ones, so repeated calls do
// not add up: scaling by 2 twice still gives twice the size.
bool Q7PhysicsRigit_BOX::scaleController(const Vector& scale, physics::Controller& controller) const
{
    return controller.setExtents({halfExtents.x * scale.x, halfExtents.y * scale.y, halfExtents.z * scale.z});
}

bool Q7PhysicsRigit_CAPSULE::scaleController(const Vector& scale, physics::Controller& controller) const
{
    // The height is not touched when the new radius is refused.
    return controller.setRadius(radius * std::min(scale.x, scale.z)) && controller.setHeight(height * scale.y);
}

physics::Cloth* Q7PhysicsRigit::createCloth(std::uint32_t, ClothRenderData*, PhysicsScene&, const Matrix43&,
                                            const Vector&, const char*) const
{
    engineLog().error(" Rigit [%s] (%s) is not supported cloth creation", name.data(), kindName(kind()));
    return nullptr;
}

// Builds the cloth in steps that must be undone together: cook the mesh, attach the render arrays,
// fill the descriptor, create. After cooking, every failure leaves cloth null and falls through to
// the one clean-up block.
physics::Cloth* Q7PhysicsRigit_CLOTH::createCloth(std::uint32_t userData, ClothRenderData* renderData,
                                                  PhysicsScene& scene, const Matrix43& world, const Vector& scale,
                                                  const char* modelName) const
{
    Logger& log = engineLog();
    if (!renderData) {
        log.error("Can't create cloth: render data NOT created [%s]", modelName ? modelName : "");
        return nullptr;
    }
    physics::ClothMesh* mesh = cookClothMesh(*this, scene, scale);
    if (!mesh) {
        log.error(" Can't create cloth [%s]. Allocate cloth mesh first", name.data());
        return nullptr;
    }
    physics::ClothDesc desc;
    desc.clothMesh = mesh;
    physics::Cloth* cloth = nullptr;
    // Attaching comes before the descriptor check because it is given desc.meshData to fill in.
    if (!renderData->attach(clothVertices, clothTriangles.size(), desc.meshData)) {
        log.error(" Can't create cloth render data [%s]. Allocate cloth mesh first", name.data());
    } else if (groupValid()) {
        desc.name = name.data();
        desc.userData = userData;
        desc.collisionGroup = static_cast<physics::CollisionGroup>(effectiveGroup());
        desc.thickness = 0.3f;
        desc.density = 1.0f;
        desc.bendingStiffness = 1.0f;
        desc.stretchingStiffness = 1.0f;
        desc.dampingCoefficient = 0.5f;
        desc.friction = 0.5f;
        desc.attachmentResponseCoefficient = 1.0f;
        desc.attachmentTearFactor = 2.0f;
        desc.solverIterations = 5;
        desc.flags |= ClothFlags;
        // Unlike an actor's pose, this is the world matrix alone; rigit2parent is not applied. The
        // scale went into the cooked mesh.
        desc.globalPose = toPhysicsPose(world);
        if (!desc.isValid())
            log.error(" Cannot create physics cloth [%s]. Invalid descriptor", name.data());
        else if (!scene.layerScene())
            log.error(" Required scene object to create physics actor");
        else
            cloth = scene.layerScene()->createCloth(desc);
    }
    if (!cloth) {
        // Nothing may write into the arrays, and only a cloth keeps the mesh.
        renderData->clearArrays();
        scene.core().sdkIfCreated()->releaseClothMesh(*mesh);
        return nullptr;
    }
    // Set only once a cloth exists; releaseCloth clears it again.
    renderData->flags |= ClothRenderData::AttachedBit;
    return cloth;
}

// Undoes createActor. Without a scene, or before its layer scene exists, nothing is released and
// the actor stays as it was.
bool Q7PhysicsRigit::releaseActor(physics::Actor& actor, PhysicsScene* scene) const
{
    if (!scene)
        return engineLog().error(" Can't release physics actor: scene not found");
    if (!scene->layerScene())
        return engineLog().error(" Can't release physics actor: Model physics scene not initialized");
    // The mesh has to be fetched while the actor still exists, and released after it, since the
    // actor's shape uses it until then. Shapes of other types have no mesh to give back.
    physics::TriangleMesh* mesh = actor.getShape().getTriangleMesh();
    scene->layerScene()->releaseActor(actor);
    if (mesh) {
        if (physics::PhysicsSDK* sdk = scene->core().getSDK())
            sdk->releaseTriangleMesh(*mesh);
    }
    return true;
}

bool Q7PhysicsRigit::releaseController(physics::Controller& controller, PhysicsScene* scene,
                                       const char* modelName) const
{
    if (!scene)
        return engineLog().error(" Can't release physics controller: Model physics scene not found");
    if (!scene->controllerManager())
        return engineLog().error("Can't release physics controller: Creation not called");
    // Taken before the release, because the log line comes after it and the controller must not be
    // touched by then.
    const unsigned address = addressText(&controller);
    scene->controllerManager()->releaseController(controller);
    engineLog().info("Release controller [%08X] for [%s]", address, modelName ? modelName : "");
    return true;
}

bool Q7PhysicsRigit::releaseCloth(physics::Cloth& cloth, PhysicsScene* scene, ClothRenderData* renderData) const
{
    if (!scene)
        return engineLog().error(" Can't release physics cloth: scene not found");
    if (!scene->layerScene())
        return engineLog().error(" Can't release physics cloth: Model physics scene not initialized");
    if (renderData) {
        // The cloth is given empty mesh data first, so that it no longer refers to the arrays when
        // they are cleared. Clearing them first would leave it pointing at storage that is gone.
        cloth.setMeshData({});
        renderData->flags &= ~ClothRenderData::AttachedBit;
        renderData->clearArrays();
        renderData->cloth = nullptr;
    }
    scene->layerScene()->releaseCloth(cloth);
    return true;
}

// Writes what all kinds have in common and returns the new node, so that the overrides can call
// this first and append their own sizes to it.
XmlNode& Q7PhysicsRigit::writeXml(XmlNode& parent) const
{
    XmlNode& node = parent.addChild("rigit");
    node.setAttribute("id", "%s", name.data());
    node.setAttribute("type", "%s", kindName(kind()));
    node.setAttribute("mass", "%2.4f", static_cast<double>(mass));
    node.setAttribute("bone", "%s", bone.data());
    for (const PhysicsName& material : materials)
        node.addChild("material").setAttribute("name", "%s", material.data());
    // The stored group is written, not the effective one, so a mesh with group 0 shows as
    // "Static". A number outside the table leaves the attribute out.
    if (collisionGroup >= 0 && collisionGroup < static_cast<std::int32_t>(std::size(GroupNames)))
        node.setAttribute("collision group", "%s", GroupNames[collisionGroup]);
    Matrix43::writeXml("rigit2parent", node, rigit2parent);
    XmlNode& flagList = node.addChild("flags");
    // Bits beyond the table's nine names are passed over silently.
    for (std::size_t bit = 0; bit < std::size(RigitFlagNames); ++bit) {
        if (flags & (1u << bit))
            flagList.addChild("flag").setValue("%s", RigitFlagNames[bit]);
    }
    return node;
}

XmlNode& Q7PhysicsRigit_BOX::writeXml(XmlNode& parent) const
{
    XmlNode& node = Q7PhysicsRigit::writeXml(parent);
    XmlNode& size = node.addChild("size");
    size.setAttribute("class", "Vector");
    size.setAttribute("x", "%f", static_cast<double>(halfExtents.x));
    size.setAttribute("y", "%f", static_cast<double>(halfExtents.y));
    size.setAttribute("z", "%f", static_cast<double>(halfExtents.z));
    return node;
}

XmlNode& Q7PhysicsRigit_CAPSULE::writeXml(XmlNode& parent) const
{
    XmlNode& node = Q7PhysicsRigit::writeXml(parent);
    node.addTextChild("radius", "%5.2f", static_cast<double>(radius));
    node.addTextChild("height", "%5.2f", static_cast<double>(height));
    return node;
}

XmlNode& Q7PhysicsRigit_SPHERE::writeXml(XmlNode& parent) const
{
    XmlNode& node = Q7PhysicsRigit::writeXml(parent);
    node.addTextChild("radius", "%5.2f", static_cast<double>(radius));
    return node;
}
