// Collide-and-slide controllers: up pass by the step offset, side pass sliding
// along walls on horizontal normals, down pass back by the step plus the
// caller's fall. A landing steeper than the slope limit after a step undoes
// the step and slides instead.

#include "platform/physics/Controller.h"

#include <algorithm>
#include <cmath>

#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "platform/physics/Actor.h"
#include "platform/physics/BulletBridge.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Owned.h"
#include "platform/physics/Scene.h"

namespace platform::physics {

namespace {

// Sweeps in one pass; motion still left after the last one is dropped.
constexpr int MaxSlideIterations = 4;
// Push-out rounds per move; an overlap remaining after them is left for the next move.
constexpr int MaxRecoverIterations = 4;
// Overlap up to this depth counts as touching: 0.003 is left alone, 0.02 is pushed out.
constexpr float PenetrationTolerance = 0.005f;

// A vector too short to have a direction gives zero instead of dividing by almost nothing; slide
// tests for that result.
Vec3 normalised(Vec3 v)
{
    float length = v.magnitude();
    return length > 1e-6f ? v * (1.0f / length) : Vec3{};
}

// The one filter for sweeps and penetration tests. Each bit of groups admits one shape group: a
// mask of 5 (binary 101) lets groups 0 and 2 block and group 1 pass. Objects without an actor do
// not block.
bool blocks(const Actor* actor, const Actor* self, std::uint32_t groups)
{
    return actor && actor != self && !actor->getShape().isTrigger() && !(actor->getFlags() & actorflag::DisableCollision) &&
           ((groups >> actor->getShape().getGroup()) & 1u);
}

struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback {
    // The direction needs a motion of some length; slide stops below 1e-6 before it sweeps.
    SweepCallback(const btVector3& from, const btVector3& to, const Actor* owner, std::uint32_t mask)
        : ClosestConvexResultCallback(from, to), self(owner), groups(mask), direction((to - from).normalized())
    {
    }

    // Replaces Bullet's own filter group and mask test, so blocks alone decides.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return blocks(actorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)), self, groups);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        // The motion is in world space, so a normal given in the object's frame is turned first. A
        // rejected hit returns before the closest fraction or the triangle is changed.
        btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                              : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // Surfaces the motion leaves behind do not stop it.
        if (normal.dot(direction) > 0.0f)
            return 1.0f;
        // Stored together with the closest hit, so that sweep can look up the face. Stays -1 when
        // Bullet gives no shape information.
        triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    const Actor* self;
    std::uint32_t groups;
    btVector3 direction;
    int triangle = -1;
};

struct PenetrationCallback final : btCollisionWorld::ContactResultCallback {
    PenetrationCallback(const btCollisionObject* probeObject, const Actor* owner, std::uint32_t mask)
        : probe(probeObject), self(owner), groups(mask)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return blocks(actorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)), self, groups);
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        // Touching is fine; only a real penetration pushes, by its deepest point.
        if (point.getDistance() < -PenetrationTolerance && point.getDistance() < deepest) {
            deepest = point.getDistance();
            // Bullet's normal points from the second object towards the first, so it is flipped
            // when the probe is the second. It then points out of the obstacle, towards the probe.
            btVector3 normal = wrapper0->getCollisionObject() == probe ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
            // The distance is negative in an overlap: -0.02 gives a push of 0.02 along the normal.
            push = -normal * point.getDistance();
            touched = true;
        }
        return 0;
    }

    const btCollisionObject* probe;
    const Actor* self;
    std::uint32_t groups;
    btVector3 push{0, 0, 0};
    btScalar deepest = 0;
    bool touched = false;
};

// Bullet takes half sizes for a box, and for a capsule the distance between the centres of its end
// spheres, along Y. halfHeight relies on the same reading.
std::unique_ptr<btConvexShape> shapeOf(const ControllerDesc& desc)
{
    if (desc.type == ControllerType::Box)
        return std::make_unique<btBoxShape>(toBt(desc.extents));
    return std::make_unique<btCapsuleShape>(desc.radius, desc.height);
}

ExtendedVec3 extended(Vec3 v) { return {v.x, v.y, v.z}; }

}  // namespace

struct Controller::Sweep {
    // Share of the swept motion covered before the hit.
    float fraction = 1.0f;
    Vec3 point;
    // On an edge this can lean between the neighbouring faces, which is why move judges steepness
    // by surfaceNormal.
    Vec3 normal;
    Vec3 surfaceNormal;  // the touched triangle's own normal on meshes, else the contact normal
    Actor* actor = nullptr;
};

bool ControllerDesc::isValid() const
{
    // Only the sizes of the chosen type are checked. A capsule may have zero height, which makes
    // it a sphere. The slope limit is compared with a unit normal's y, hence 0 to 1: about 0.707
    // stands for 45 degrees.
    bool sized = type == ControllerType::Box
                     ? isFinite(extents) && extents.x > 0 && extents.y > 0 && extents.z > 0
                     : std::isfinite(radius) && std::isfinite(height) && radius > 0 && height >= 0;
    return sized && std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
           std::isfinite(slopeLimit) && slopeLimit >= 0 && slopeLimit <= 1 && std::isfinite(skinWidth) && skinWidth >= 0 &&
           std::isfinite(stepOffset) && stepOffset >= 0;
}

Controller::Controller(Scene& scene, const ControllerDesc& desc)
    : userData(desc.userData), scene_(scene), desc_(desc),
      position_{float(desc.position.x), float(desc.position.y), float(desc.position.z)}, reported_(desc.position)
{
    // Can leave actor_ null; createController checks for that and drops the controller.
    makeActor();
}

Controller::~Controller()
{
    // Goes through scene_, so the scene must still exist while actor_ is set.
    if (actor_)
        scene_.releaseActor(*actor_);
}

float Controller::halfHeight() const
{
    // From the centre to the foot: a capsule of height 1.2 and radius 0.4 gives 0.6 + 0.4 = 1.
    return desc_.type == ControllerType::Box ? desc_.extents.y : desc_.height * 0.5f + desc_.radius;
}

// Makes the kinematic actor at the current position, both at first and after a change of size. A
// resize releases the old actor, so pointers to it must not be kept across one.
bool Controller::makeActor()
{
    if (sceneGone_)
        return false;
    ActorDesc actor;
    actor.shape.type = desc_.type == ControllerType::Box ? ShapeType::Box : ShapeType::Capsule;
    actor.shape.dimensions = desc_.extents;
    actor.shape.radius = desc_.radius;
    actor.shape.height = desc_.height;
    actor.hasBody = true;
    actor.body.flags = bodyflag::Kinematic | bodyflag::DisableGravity;
    actor.globalPose.t = position_;
    actor.userData = userData;
    // Values callers may have changed on the old actor are carried over. They must be copied
    // before the release, and the actor's userData replaces the descriptor's set above.
    if (actor_) {
        actor.group = actor_->getGroup();
        actor.shape.group = actor_->getShape().getGroup();
        actor.name = actor_->getName();
        actor.userData = actor_->userData;
        actor.shape.userData = actor_->getShape().userData;
        actor.shape.name = actor_->getShape().getName();
        scene_.releaseActor(*actor_);
        actor_ = nullptr;
    }
    actor_ = scene_.createActor(actor);
    // The link back lets reportHit and controllerOf tell a controller's actor from an ordinary
    // one.
    if (actor_)
        actor_->controller = this;
    return actor_ != nullptr;
}

bool Controller::setExtents(Vec3 extents)
{
    // A wrong type or a bad size changes nothing.
    if (desc_.type != ControllerType::Box || !isFinite(extents) || extents.x <= 0 || extents.y <= 0 || extents.z <= 0)
        return false;
    // The centre stays in place, so growing y from 0.9 to 1 also lowers the foot by 0.1. An
    // overlap made this way is pushed out at the start of the next move.
    desc_.extents = extents;
    return makeActor();
}

bool Controller::setRadius(float radius)
{
    // Written as a negated comparison so that NaN is refused as well.
    if (desc_.type != ControllerType::Capsule || !(radius > 0) || !std::isfinite(radius))
        return false;
    desc_.radius = radius;
    return makeActor();
}

bool Controller::setHeight(float height)
{
    // Zero is allowed, as in isValid.
    if (desc_.type != ControllerType::Capsule || !(height >= 0) || !std::isfinite(height))
        return false;
    desc_.height = height;
    return makeActor();
}

// Places the controller without sweeping, so it may end up inside something until the next move
// pushes it out. The reported position does not change before updateReported.
bool Controller::setPosition(const ExtendedVec3& position)
{
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return false;
    position_ = {float(position.x), float(position.y), float(position.z)};
    if (actor_) {
        Mat34 pose;
        pose.t = position_;
        actor_->setGlobalPose(pose);
    }
    return true;
}

ExtendedVec3 Controller::getDebugPosition() const { return extended(position_); }

// Publishes the working position; move and setPosition change only position_.
void Controller::updateReported() { reported_ = extended(position_); }

// Sweeps the unrotated shape over the motion and describes the nearest blocking hit. Returns false
// with hit untouched when the way is free.
bool Controller::sweep(Vec3 from, Vec3 motion, std::uint32_t groups, Sweep& hit) const
{
    std::unique_ptr<btConvexShape> shape = shapeOf(desc_);
    btTransform start(btMatrix3x3::getIdentity(), toBt(from));
    btTransform end(btMatrix3x3::getIdentity(), toBt(from + motion));
    SweepCallback callback(start.getOrigin(), end.getOrigin(), actor_, groups);
    scene_.world().convexSweepTest(shape.get(), start, end, callback, 0.0f);
    if (!callback.hasHit())
        return false;
    hit.fraction = callback.m_closestHitFraction;
    hit.point = fromBt(callback.m_hitPointWorld);
    hit.normal = normalised(fromBt(callback.m_hitNormalWorld));
    hit.surfaceNormal = hit.normal;
    hit.actor = actorOf(callback.m_hitCollisionObject);
    if (hit.actor && callback.triangle >= 0) {
        if (const TriangleMesh* mesh = hit.actor->getShape().getTriangleMesh();
            mesh && std::uint32_t(callback.triangle) < mesh->triangleCount()) {
            // Three indices per triangle: triangle 5 starts at index 15.
            const std::uint32_t* t = &mesh->indices[std::size_t(callback.triangle) * 3];
            Mat34 pose = hit.actor->getGlobalPose();
            Vec3 a = pose.transform(mesh->points[t[0]]);
            Vec3 b = pose.transform(mesh->points[t[1]]);
            Vec3 c = pose.transform(mesh->points[t[2]]);
            btVector3 n = toBt(b - a).cross(toBt(c - a));
            Vec3 face = normalised(fromBt(n));
            // The winding may give either side of the face, so the normal is turned to the side
            // the contact normal is on.
            hit.surfaceNormal = face.dot(hit.normal) < 0 ? face * -1.0f : face;
        }
    }
    return true;
}

void Controller::reportHit(const Sweep& hit, Vec3 motion)
{
    // Each actor is reported once per move, at its first hit, even if several passes touch it.
    if (!desc_.callback || !hit.actor || std::find(hitActors_.begin(), hitActors_.end(), hit.actor) != hitActors_.end())
        return;
    hitActors_.push_back(hit.actor);
    if (hit.actor->controller) {
        desc_.callback->onControllerHit({this, hit.actor->controller});
        return;
    }
    ControllerShapeHit report;
    report.controller = this;
    report.shape = &hit.actor->getShape();
    report.worldPos = extended(hit.point);
    report.worldNormal = hit.normal;
    // Direction and length are of the motion still left at this hit, not of the whole displacement
    // given to move.
    report.dir = normalised(motion);
    report.length = motion.magnitude();
    desc_.callback->onShapeHit(report);
}

// Moves position_ along the motion and, at each hit, turns what is left along the surface. Returns
// whether anything was hit; last receives the latest hit and stays untouched without one.
bool Controller::slide(Vec3 motion, std::uint32_t groups, float minDistance, bool sidePass, Sweep* last)
{
    bool touched = false;
    Vec3 remaining = motion;
    for (int i = 0; i < MaxSlideIterations; ++i) {
        float length = remaining.magnitude();
        if (length <= minDistance || length < 1e-6f)
            break;
        Sweep hit;
        if (!sweep(position_, remaining, groups, hit)) {
            position_ = position_ + remaining;
            break;
        }
        touched = true;
        reportHit(hit, remaining);
        if (last)
            *last = hit;
        // Uses the contact normal, so an edge can hold the controller up; move then checks the
        // face itself for steepness.
        bool standing = !sidePass && remaining.y < 0.0f && hit.normal.y >= desc_.slopeLimit;
        Vec3 direction = remaining * (1.0f / length);
        // Stop the skin width short of the surface, measured along its normal.
        float along = -direction.dot(hit.normal);
        // Turns the skin width into a distance along the motion: a skin of 0.1 met at along = 0.5
        // needs 0.2. A grazing motion gets no back-off, as the quotient would grow without bound.
        float back = along > 1e-3f ? desc_.skinWidth / along : 0.0f;
        // With length 1, a hit at 0.5 and back 0.2, the travel is 0.3. The lower bound of zero
        // prevents a step backwards when already inside the skin.
        float travel = std::max(0.0f, length * hit.fraction - back);
        position_ = position_ + direction * travel;
        // Coming down onto walkable ground (an edge included) ends the pass there.
        if (standing)
            break;
        // What was held back for the skin counts as leftover too, 0.7 in that example.
        Vec3 leftover = remaining - direction * travel;
        Vec3 normal = hit.normal;
        if (sidePass) {
            // A slope is treated as an upright wall, so the side pass neither climbs nor sinks. A
            // normal that was wholly vertical leaves no wall to slide on and ends the pass.
            normal.y = 0;
            normal = normalised(normal);
            if (normal == Vec3{})
                break;
        }
        // Removes the part going into the surface: (1, 0, 1) against a wall with normal (-1, 0, 0)
        // leaves (0, 0, 1).
        remaining = leftover - normal * leftover.dot(normal);
        if (sidePass)
            remaining.y = 0;
    }
    return touched;
}

// Pushes the position out by the deepest overlap and tests again, since a push may lead into
// another object. Only position_ changes; the actor follows at the end of move.
void Controller::recoverFromPenetration(std::uint32_t groups)
{
    // The probe keeps a bare pointer to the shape, so the shape is declared first and destroyed
    // last.
    std::unique_ptr<btConvexShape> shape = shapeOf(desc_);
    btCollisionObject probe;
    probe.setCollisionShape(shape.get());
    for (int i = 0; i < MaxRecoverIterations; ++i) {
        probe.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), toBt(position_)));
        PenetrationCallback callback(&probe, actor_, groups);
        scene_.world().contactTest(&probe, callback);
        if (!callback.touched)
            break;
        position_ = position_ + fromBt(callback.push);
    }
}

// Runs the up, side and down passes on position_ and hands the result to the actor once, at the
// end. Without an actor, or with a displacement that is not finite, nothing moves and the flags
// are 0.
void Controller::move(Vec3 displacement, std::uint32_t groups, float minDistance, std::uint32_t& collisionFlags, float)
{
    collisionFlags = 0;
    if (!actor_ || !isFinite(displacement))
        return;
    hitActors_.clear();
    // Done before the start is noted, so that undoing a step does not return into an overlap.
    recoverFromPenetration(groups);
    const Vec3 start = position_;
    Vec3 side{displacement.x, 0.0f, displacement.z};
    bool walking = side.magnitude() > 0.0f;
    float rise = std::max(displacement.y, 0.0f);
    float fall = std::max(-displacement.y, 0.0f);
    // No step offset without sideways motion, so a standing controller is not lifted and lowered.
    float step = walking ? desc_.stepOffset : 0.0f;

    // Up: the step offset and any upward motion.
    float climbed = 0.0f;
    if (step + rise > 0.0f) {
        Vec3 before = position_;
        // The vertical passes use a minimum distance of 0; the caller's applies to sideways
        // motion, so a small fall is not lost.
        if (slide({0.0f, step + rise, 0.0f}, groups, 0.0f, false, nullptr))
            collisionFlags |= controllerflag::CollisionUp;
        // Only the step is paid back later, not the wanted rise: with a step of 0.3, a rise of 0.2
        // and a free climb of 0.5, the down pass takes back 0.3. Under a ceiling that allows 0.1,
        // it takes back just 0.1.
        climbed = std::min(position_.y - before.y, step);
    }
    // Side: slide along walls, staying horizontal.
    if (walking && slide(side, groups, minDistance, true, nullptr))
        collisionFlags |= controllerflag::CollisionSides;
    // Down: undo the step and fall.
    Sweep ground;
    float down = climbed + fall;
    if (down > 0.0f && slide({0.0f, -down, 0.0f}, groups, 0.0f, false, &ground)) {
        collisionFlags |= controllerflag::CollisionDown;
        bool steep = ground.surfaceNormal.y < desc_.slopeLimit;
        // A round bottom can land on an edge higher than the step offset; that is no step either.
        bool tooHigh = ground.point.y - (start.y - halfHeight()) > desc_.stepOffset;
        // Landings no higher than the start are kept even when steep, since the step gained
        // nothing there.
        if ((steep || tooHigh) && climbed > 0.0f && position_.y > start.y + 1e-4f) {
            // The step took us somewhere we may not stand: go back and slide without stepping.
            position_ = start;
            // The flags of the abandoned attempt go, but hitActors_ stays, so actors already
            // reported are not reported again.
            collisionFlags = 0;
            // Slides on full normals this time, so the motion can follow a slope downwards; the
            // cap below stops it from gaining height.
            if (slide(side, groups, minDistance, false, nullptr))
                collisionFlags |= controllerflag::CollisionSides;
            position_.y = std::min(position_.y, start.y);
            // Only the fall remains, as no step was climbed this time.
            if (fall > 0.0f && slide({0.0f, -fall, 0.0f}, groups, 0.0f, false, nullptr))
                collisionFlags |= controllerflag::CollisionDown;
        }
    }
    // Hit callbacks have run since the first check, so the actor is tested again.
    if (actor_) {
        Mat34 pose;
        pose.t = position_;
        actor_->moveGlobalPose(pose);
    }
}

// Each controller's destructor releases its actor through its scene, so those scenes must still
// exist.
ControllerManager::~ControllerManager() { controllers_.clear(); }

// Returns null when the descriptor is invalid or the scene makes no actor. The manager owns the
// result.
Controller* ControllerManager::createController(Scene& scene, const ControllerDesc& desc)
{
    if (!desc.isValid()) {
        scene.reportInvalid("createController: invalid controller descriptor");
        return nullptr;
    }
    auto controller = std::make_unique<Controller>(scene, desc);
    if (!controller->getActor())
        return nullptr;
    // Held by pointer, so growth of the list does not move a controller that its actor points back
    // to.
    controllers_.push_back(std::move(controller));
    return controllers_.back().get();
}

void ControllerManager::releaseController(Controller& controller) { eraseOwned(controllers_, &controller); }

// Makes the positions reached since the last call the reported ones, for all controllers together.
void ControllerManager::updateControllers()
{
    for (const auto& controller : controllers_)
        controller->updateReported();
}

Controller* ControllerManager::controllerOf(const Actor& actor) { return actor.controller; }

}  // namespace platform::physics
