// Actors over Bullet rigid bodies: shape building with margins from the skin
// widths, mass from mass or density, body flags, forces and sleep.

#include "platform/physics/Actor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "platform/physics/BulletBridge.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace platform::physics {

// The serial of the next actor made.
static std::atomic<std::uint64_t> nextActorSerial{1};

namespace {

// PhysX's sleep thresholds, far below Bullet's defaults.
constexpr float DefaultSleepLinearVelocity = 0.15f;
constexpr float DefaultSleepAngularVelocity = 0.14f;
// The least margin a box asks for, even when the skin width is smaller; the Actor constructor
// still caps it for thin boxes.
constexpr float BoxMargin = 0.04f;

bool finite(float v) { return std::isfinite(v); }

// An exact comparison: a pose off by mere rounding is no identity, so a mesh carrying it is
// refused and any other shape is wrapped in a compound.
bool isIdentity(const Mat34& pose) { return pose == Mat34{}; }

// Orthonormal rows and no mirroring: anything else (a stretched or collapsed
// frame) sends points through the inverse far out of the shape's reach.
bool isRotation(const Mat33& m)
{
    constexpr float Tolerance = 1e-3f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const float dot = m.m[i][0] * m.m[j][0] + m.m[i][1] * m.m[j][1] + m.m[i][2] * m.m[j][2];
            // Written as a negated `<=` so that a NaN element, for which every comparison is
            // false, is refused too.
            if (!(std::fabs(dot - (i == j ? 1.0f : 0.0f)) <= Tolerance))
                return false;
        }
    // Orthonormal rows leave a determinant near +1 or -1, and only its sign tells a rotation from
    // a mirror: diag(1, 1, -1) passes every dot product above but gives -1.
    const float det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                      m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                      m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    return det > 0;
}

// Box dimensions are half extents, hence the 8: (1, 2, 0.5) gives 8. A capsule's height is the
// straight part between its caps, so radius 1 and height 2 give pi * (2 + 4/3), about 10.47. A
// mesh counts as volume 0, so density alone can give it no mass.
float volumeOf(const ShapeDesc& shape)
{
    constexpr float pi = std::numbers::pi_v<float>;
    switch (shape.type) {
    case ShapeType::Box:
        return 8.0f * shape.dimensions.x * shape.dimensions.y * shape.dimensions.z;
    case ShapeType::Sphere:
        return 4.0f / 3.0f * pi * shape.radius * shape.radius * shape.radius;
    case ShapeType::Capsule:
        return pi * shape.radius * shape.radius * (shape.height + 4.0f / 3.0f * shape.radius);
    case ShapeType::TriangleMesh:
        break;
    }
    return 0.0f;
}

// A body's mass: its own, else the density's over the shape's volume.
float massOf(const ActorDesc& desc)
{
    if (desc.body.mass > 0)
        return desc.body.mass;
    // The actor's density wins over the shape's when above zero. With neither set the result is 0,
    // which hasUsableMass() turns down for a dynamic body.
    const float density = desc.density > 0 ? desc.density : desc.shape.density;
    return density * volumeOf(desc.shape);
}

}  // namespace

// Static and kinematic actors pass without a mass, since neither is moved by forces. For the rest
// the derived mass is tested, not just the inputs: finite sizes and densities can still multiply
// to zero or overflow to infinity.
bool ActorDesc::hasUsableMass() const
{
    if (!hasBody || (body.flags & bodyflag::Kinematic))
        return true;
    const float mass = massOf(*this);
    return mass > 0 && finite(mass);
}

// A negative skin width is accepted, because the Actor constructor reads it as "use the SDK's
// parameter". Boxes may be flat (a side of 0), but then have no volume to draw a mass from. A mesh
// must sit at the identity, so the constructor never wraps one in a compound.
bool ShapeDesc::isValid() const
{
    if (group >= GroupCount || !finite(mass) || !finite(density) || !finite(skinWidth) || !isFinite(localPose.t) ||
        !isRotation(localPose.M))
        return false;
    switch (type) {
    case ShapeType::Box:
        return isFinite(dimensions) && dimensions.x >= 0 && dimensions.y >= 0 && dimensions.z >= 0;
    case ShapeType::Sphere:
        return finite(radius) && radius > 0;
    case ShapeType::Capsule:
        return finite(radius) && finite(height) && radius > 0 && height >= 0;
    case ShapeType::TriangleMesh:
        return meshData && isIdentity(localPose);
    }
    return false;
}

// A negative maxAngularVelocity is allowed and means the SDK's limit, see clampAngularVelocity().
// Damping has no upper bound here; the Actor constructor cuts it to 1.
bool BodyDesc::isValid() const
{
    return finite(mass) && mass >= 0 && isFinite(linearVelocity) && isFinite(angularVelocity) && finite(linearDamping) &&
           linearDamping >= 0 && finite(angularDamping) && angularDamping >= 0 && finite(maxAngularVelocity);
}

bool ActorDesc::isValid() const
{
    if (!shape.isValid() || group >= GroupCount || !isFinite(globalPose.t) || !finite(density) || density < 0)
        return false;
    if (!hasBody)
        return true;
    bool kinematic = (body.flags & bodyflag::Kinematic) != 0;
    // Bullet's BVH triangle mesh supports no dynamic bodies, so a mesh with a body must be
    // kinematic.
    if (shape.type == ShapeType::TriangleMesh && !kinematic)
        return false;
    return body.isValid() && hasUsableMass();
}

void Shape::setFlag(std::uint32_t flag, bool on)
{
    desc_.shapeFlags = on ? (desc_.shapeFlags | flag) : (desc_.shapeFlags & ~flag);
    btRigidBody& body = actor_.body();
    // Worked out afresh from both sources, the shape's trigger state and the actor's
    // DisableCollision, so clearing a trigger flag does not give contact response back to an actor
    // whose collision is disabled.
    bool noResponse = isTrigger() || (actor_.getFlags() & actorflag::DisableCollision);
    body.setCollisionFlags(noResponse ? body.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE
                                      : body.getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

void Shape::setGroup(CollisionGroup group)
{
    if (group >= GroupCount)
        return;
    desc_.group = group;
    // Re-entering the world drops the old pairs; the broadphase makes the allowed ones.
    actor_.getScene().forgetActor(actor_);
    actor_.getScene().removeBody(actor_);
    actor_.getScene().addBody(actor_);
}

// Computed from the body's present transform rather than read from the broadphase, so it is right
// straight after a pose change.
Bounds3 Shape::getWorldBounds() const
{
    btVector3 min;
    btVector3 max;
    const btRigidBody& body = actor_.body();
    body.getCollisionShape()->getAabb(body.getWorldTransform(), min, max);
    return {fromBt(min), fromBt(max)};
}

// Expects a description that passed isValid() and, for a triangle mesh, a non-null `mesh`. The
// order matters: shape, then mass and inertia from it, then the body, its flags and velocities,
// then entry into the scene, and sleep last.
Actor::Actor(Scene& scene, const ActorDesc& desc, std::shared_ptr<TriangleMesh> mesh)
    : userData(desc.userData), scene_(scene), serial_(nextActorSerial++), desc_(desc), shape_(*this, desc.shape),
      mesh_(std::move(mesh))
{
    shape_.userData = desc.shape.userData;
    const ShapeDesc& s = desc.shape;
    float skin = s.skinWidth >= 0 ? s.skinWidth : scene.getPhysicsSDK().getParameter(Parameter::SkinWidth);
    switch (s.type) {
    case ShapeType::Box: {
        // The cap at half the smallest half extent keeps a core inside a thin box: with skin 0.02
        // and half extents (1, 1, 0.05) the floor gives 0.04 and the cap brings it down to 0.025.
        auto box = std::make_unique<btBoxShape>(toBt(s.dimensions));
        // A box's margin lies inside it; Bullet's usual margin keeps fast face-on contacts stable.
        box->setMargin(std::min({std::max(skin, BoxMargin), s.dimensions.x * 0.5f, s.dimensions.y * 0.5f, s.dimensions.z * 0.5f}));
        childShape_ = std::move(box);
        break;
    }
    case ShapeType::Sphere:
        childShape_ = std::make_unique<btSphereShape>(s.radius);
        break;
    case ShapeType::Capsule:
        childShape_ = std::make_unique<btCapsuleShape>(s.radius, s.height);
        break;
    case ShapeType::TriangleMesh: {
        // Bullet reads the indices and points in place without copying them, so mesh_ must stay
        // alive and its arrays must not be reallocated while this shape exists.
        meshArray_ = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(mesh_->triangleCount()), reinterpret_cast<int*>(mesh_->indices.data()), 3 * int(sizeof(int)),
            static_cast<int>(mesh_->points.size()), &mesh_->points[0].x, int(sizeof(Vec3)));
        auto triangles = std::make_unique<btBvhTriangleMeshShape>(meshArray_.get(), true);
        triangles->setMargin(skin);
        edgeInfo_ = std::make_unique<btTriangleInfoMap>();
        // Records how neighbouring triangles meet, so contacts on shared edges can be corrected
        // and bodies don't catch on the seams of a flat floor. The shape keeps only a pointer to
        // the map; edgeInfo_ owns it.
        btGenerateInternalEdgeInfo(triangles.get(), edgeInfo_.get());
        childShape_ = std::move(triangles);
        break;
    }
    }
    // Without an offset the shape is used directly and childShape_ ends up empty. Otherwise the
    // compound holds a bare pointer to the child, which childShape_ must go on owning.
    if (isIdentity(s.localPose)) {
        collisionShape_ = std::move(childShape_);
    } else {
        auto compound = std::make_unique<btCompoundShape>(false, 1);
        compound->addChildShape(toBt(s.localPose), childShape_.get());
        collisionShape_ = std::move(compound);
    }

    btVector3 inertia(0, 0, 0);
    if (desc.hasBody) {
        mass_ = massOf(desc);
        // A kinematic body may come without a usable mass; its inertia then stays zero.
        if (mass_ > 0 && finite(mass_))
            collisionShape_->calculateLocalInertia(mass_, inertia);
    }
    inertia_ = fromBt(inertia);
    // Built with mass 0 and no motion state: the pose is written straight into the body, and
    // applyBodyFlags() supplies the real mass.
    body_ = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, collisionShape_.get()));
    body_->setUserIndex(ActorTag);
    body_->setUserPointer(this);
    body_->setWorldTransform(toBt(desc.globalPose));
    body_->setInterpolationWorldTransform(body_->getWorldTransform());
    // The custom material flag makes Bullet call the global contact-added callback for this body's
    // contacts.
    int flags = body_->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (!desc.hasBody)
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    if (shape_.isTrigger() || (desc.flags & actorflag::DisableCollision))
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    body_->setCollisionFlags(flags);
    if (desc.hasBody) {
        const BodyDesc& b = desc.body;
        body_->setDamping(std::min(b.linearDamping, 1.0f), std::min(b.angularDamping, 1.0f));
        body_->setSleepingThresholds(b.sleepLinearVelocity >= 0 ? b.sleepLinearVelocity : DefaultSleepLinearVelocity,
                                     b.sleepAngularVelocity >= 0 ? b.sleepAngularVelocity : DefaultSleepAngularVelocity);
        applyBodyFlags();
        body_->setLinearVelocity(toBt(b.linearVelocity));
        body_->setAngularVelocity(toBt(b.angularVelocity));
    }
    // The body must be in the scene with its flags set before it is put to sleep, as
    // applyBodyFlags() leaves a dynamic body awake. putToSleep() also zeroes the velocities set
    // above.
    scene_.addBody(*this);
    if (desc.hasBody && desc.body.sleeping)
        putToSleep();
}

// Leaves the scene before the members go, so the world never holds a pointer to a destroyed body
// or shape. The scene must therefore outlive the actor.
Actor::~Actor() { scene_.removeBody(*this); }

// Brings the Bullet body in line with desc_.body.flags, mass_ and inertia_; whoever changes one of
// these stores it first and then calls this. It wakes a dynamic body as a side effect, so even a
// change of mass or of a frozen axis ends its sleep.
void Actor::applyBodyFlags()
{
    std::uint32_t f = desc_.body.flags;
    bool kinematic = f & bodyflag::Kinematic;
    // setMassProps raises or clears the static flag itself; the kinematic one is ours.
    if (kinematic) {
        // Only Bullet's mass becomes zero. mass_ and inertia_ keep their values, so clearing the
        // kinematic flag later restores them.
        body_->setMassProps(0, btVector3(0, 0, 0));
        body_->setCollisionFlags((body_->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                 btCollisionObject::CF_KINEMATIC_OBJECT);
        body_->setActivationState(DISABLE_DEACTIVATION);
    } else {
        body_->setMassProps(mass_, toBt(inertia_));
        body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        // Forced, because plain setActivationState() is ignored while the state is
        // DISABLE_DEACTIVATION, which a formerly kinematic body still has.
        body_->forceActivationState(ACTIVE_TAG);
    }
    // The flag stops the world from handing the body its gravity again; the zero gravity set next
    // removes what it already has.
    body_->setFlags(f & bodyflag::DisableGravity ? body_->getFlags() | BT_DISABLE_WORLD_GRAVITY
                                                 : body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body_->setGravity(f & bodyflag::DisableGravity ? btVector3(0, 0, 0) : toBt(scene_.getGravity()));
    // A factor of 0 blocks motion along that world axis: FrozenPosY alone gives (1, 0, 1).
    body_->setLinearFactor(btVector3(f & bodyflag::FrozenPosX ? 0 : 1, f & bodyflag::FrozenPosY ? 0 : 1, f & bodyflag::FrozenPosZ ? 0 : 1));
    body_->setAngularFactor(btVector3(f & bodyflag::FrozenRotX ? 0 : 1, f & bodyflag::FrozenRotY ? 0 : 1, f & bodyflag::FrozenRotZ ? 0 : 1));
    // setMassProps() changes only the local inverse inertia; this carries it over to the world
    // tensor at the current orientation.
    body_->updateInertiaTensor();
    scene_.applyContinuousCollision(*this);
}

void Actor::raiseBodyFlag(std::uint32_t flag)
{
    if (!desc_.hasBody)
        return;
    desc_.body.flags |= flag;
    applyBodyFlags();
}

void Actor::clearBodyFlag(std::uint32_t flag)
{
    if (!desc_.hasBody)
        return;
    // Bullet treats a body of mass 0 as static, so releasing one would leave it stuck. Only the
    // kinematic bit is dropped from the request; other flags in the same call are still cleared.
    if ((flag & bodyflag::Kinematic) && readBodyFlag(bodyflag::Kinematic) && !(mass_ > 0 && finite(mass_))) {
        scene_.reportInvalid("clearBodyFlag: a body of no mass stays kinematic");
        flag &= ~bodyflag::Kinematic;
    }
    desc_.body.flags &= ~flag;
    applyBodyFlags();
}

Mat34 Actor::getGlobalPose() const { return fromBt(body_->getWorldTransform()); }

void Actor::setGlobalPose(const Mat34& pose)
{
    body_->setWorldTransform(toBt(pose));
    // Moving the interpolation pose along makes this a teleport: Bullet derives a kinematic body's
    // velocity from the difference between the two poses, which is now none.
    body_->setInterpolationWorldTransform(body_->getWorldTransform());
    scene_.world().updateSingleAabb(body_.get());
    if (desc_.hasBody && !readBodyFlag(bodyflag::Kinematic))
        body_->activate(true);
}

void Actor::moveGlobalPose(const Mat34& pose)
{
    if (!readBodyFlag(bodyflag::Kinematic)) {
        scene_.reportInvalid("moveGlobalPose: the actor is not kinematic");
        return;
    }
    // The interpolation pose is left behind on purpose, so the next step sees the distance as
    // velocity and pushes what is in the way: 0.1 units in a step of 1/60 s act as 6 units per
    // second.
    body_->setWorldTransform(toBt(pose));
    scene_.world().updateSingleAabb(body_.get());
}

// A kinematic body reports the mass it would have when released, not the zero Bullet holds for it.
float Actor::getMass() const { return desc_.hasBody ? mass_ : 0.0f; }

void Actor::setMass(float mass)
{
    // `!(mass > 0)` also turns away NaN; bad values are ignored without a report.
    if (!desc_.hasBody || !(mass > 0) || !std::isfinite(mass))
        return;
    btVector3 inertia(0, 0, 0);
    body_->getCollisionShape()->calculateLocalInertia(mass, inertia);
    mass_ = mass;
    desc_.body.mass = mass;
    inertia_ = fromBt(inertia);
    applyBodyFlags();
}

Vec3 Actor::getLinearVelocity() const { return fromBt(body_->getLinearVelocity()); }
// A velocity set wakes a sleeping body, as PhysX does: Bullet steps no sleeping
// body, so the velocity would wait for the next contact to be seen.
void Actor::setLinearVelocity(Vec3 velocity)
{
    body_->setLinearVelocity(toBt(velocity));
    wakeUp();
}

Vec3 Actor::getAngularVelocity() const { return fromBt(body_->getAngularVelocity()); }

void Actor::setAngularVelocity(Vec3 velocity)
{
    body_->setAngularVelocity(toBt(velocity));
    wakeUp();
}
float Actor::getLinearDamping() const { return body_->getLinearDamping(); }
// Bullet sets both dampings in one call, so the other one is passed back unchanged.
void Actor::setLinearDamping(float damping) { body_->setDamping(std::clamp(damping, 0.0f, 1.0f), body_->getAngularDamping()); }
float Actor::getAngularDamping() const { return body_->getAngularDamping(); }
void Actor::setAngularDamping(float damping) { body_->setDamping(body_->getLinearDamping(), std::clamp(damping, 0.0f, 1.0f)); }

// Bullet divides forces and impulses by the mass, so modes that mean a velocity or acceleration
// are multiplied by it first: a velocity change of 3 on a mass of 4 becomes an impulse of 12, and
// 12 / 4 is 3 again.
float Actor::forceScale(ForceMode mode) const
{
    bool velocity = mode == ForceMode::VelocityChange || mode == ForceMode::SmoothVelocityChange || mode == ForceMode::Acceleration;
    return velocity ? mass_ : 1.0f;
}

void Actor::addForceAtPos(Vec3 force, Vec3 position, ForceMode mode, bool wake)
{
    if (!desc_.hasBody || readBodyFlag(bodyflag::Kinematic) || !isFinite(force) || !isFinite(position))
        return;
    btVector3 f = toBt(force) * forceScale(mode);
    // Bullet wants the point relative to the centre of mass, in world axes; an offset of zero, as
    // from addForce(), gives no torque.
    btVector3 offset = toBt(position) - body_->getCenterOfMassPosition();
    // Forces gather until the next step and act over its length, while impulses change the
    // velocity at once.
    if (mode == ForceMode::Force || mode == ForceMode::Acceleration)
        body_->applyForce(f, offset);
    else
        body_->applyImpulse(f, offset);
    if (wake)
        body_->activate(true);
}

void Actor::addForce(Vec3 force, ForceMode mode, bool wake)
{
    addForceAtPos(force, fromBt(body_->getCenterOfMassPosition()), mode, wake);
}

void Actor::addTorque(Vec3 torque, ForceMode mode, bool wake)
{
    if (!desc_.hasBody || readBodyFlag(bodyflag::Kinematic) || !isFinite(torque))
        return;
    btVector3 t = toBt(torque);
    switch (mode) {
    case ForceMode::Force:
        body_->applyTorque(t);
        break;
    case ForceMode::Acceleration:
        // Rotation needs the inertia tensor where forceScale() uses the mass. Inverting the
        // inverse tensor gives it, and Bullet's own multiplication by the inverse then leaves
        // exactly `t` as the angular acceleration.
        body_->applyTorque(body_->getInvInertiaTensorWorld().inverse() * t);
        break;
    case ForceMode::Impulse:
    case ForceMode::SmoothImpulse:
        body_->applyTorqueImpulse(t);
        break;
    case ForceMode::VelocityChange:
    case ForceMode::SmoothVelocityChange:
        // The velocity is written directly, past Bullet's own handling of frozen axes, so the
        // angular factor has to be applied here.
        body_->setAngularVelocity(body_->getAngularVelocity() + t * body_->getAngularFactor());
        break;
    }
    if (wake)
        body_->activate(true);
}

bool Actor::isSleeping() const { return desc_.hasBody && body_->getActivationState() == ISLAND_SLEEPING; }

void Actor::wakeUp()
{
    if (desc_.hasBody)
        body_->activate(true);
}

void Actor::putToSleep()
{
    // A kinematic body is kept in DISABLE_DEACTIVATION, where Bullet would ignore the sleeping
    // state anyway.
    if (!desc_.hasBody || readBodyFlag(bodyflag::Kinematic))
        return;
    body_->setLinearVelocity(btVector3(0, 0, 0));
    body_->setAngularVelocity(btVector3(0, 0, 0));
    body_->setActivationState(ISLAND_SLEEPING);
}

bool Actor::sweptMotion() const { return body_->getCcdMotionThreshold() > 0.0f; }

// Scales the whole vector so the axis of spin is kept: with a limit of 7, (6, 8, 0) of length 10
// becomes (4.2, 5.6, 0). A negative limit in the description means the SDK's, and a limit of 0
// means no clamping.
void Actor::clampAngularVelocity()
{
    if (!desc_.hasBody)
        return;
    float limit = desc_.body.maxAngularVelocity >= 0 ? desc_.body.maxAngularVelocity
                                                     : scene_.getPhysicsSDK().getParameter(Parameter::MaxAngularVelocity);
    btVector3 w = body_->getAngularVelocity();
    btScalar length = w.length();
    if (limit > 0 && length > limit)
        body_->setAngularVelocity(w * (limit / length));
}

ActorDesc Actor::saveToDesc() const
{
    ActorDesc desc = desc_;
    // Shape::setFlag() and setGroup() change the shape's own description, not the copy in desc_,
    // so the current one is taken from there.
    desc.shape = shape_.desc();
    desc.shape.userData = shape_.userData;
    desc.userData = userData;
    desc.globalPose = getGlobalPose();
    if (desc.hasBody) {
        // A mass that came from density is saved as an explicit one, which massOf() prefers, so a
        // rebuilt actor keeps it, including any later setMass().
        desc.body.mass = mass_;
        desc.body.sleeping = isSleeping();
        // A sleeping body keeps no velocity: Bullet clears it at the next step,
        // and a restore puts the body to sleep with none. Saved with one, the
        // next save would lose it.
        desc.body.linearVelocity = desc.body.sleeping ? Vec3{} : getLinearVelocity();
        desc.body.angularVelocity = desc.body.sleeping ? Vec3{} : getAngularVelocity();
        desc.body.linearDamping = getLinearDamping();
        desc.body.angularDamping = getAngularDamping();
    }
    return desc;
}

}  // namespace platform::physics
