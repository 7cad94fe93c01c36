// The scene's Bullet world, its group filter, stepping and reports.

#include "platform/physics/Scene.h"

#include <algorithm>
#include <cmath>

#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "platform/physics/Actor.h"
#include "platform/physics/BulletBridge.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Contacts.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Owned.h"
#include "platform/physics/Sdk.h"

namespace platform::physics {

// The scene's own pair filter: the group table decides, whatever the bodies'
// kinds (Bullet's default never pairs static with kinematic bodies, and
// triggers must meet controllers). Outside the unnamed namespace, as the
// world, declared in the header, holds one.
struct GroupFilter final : btOverlapFilterCallback {
    // Points at the scene's own table, so later changes to the group flags take effect without
    // setting the filter again.
    const bool (*table)[GroupCount] = nullptr;

    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
    {
        // The mask strips the sweep bit that filterGroupOf may add. This needs GroupCount to be a
        // power of two no larger than 256. The table is kept symmetric, so the order of the
        // proxies does not matter.
        return table[a->m_collisionFilterGroup & (GroupCount - 1)][b->m_collisionFilterGroup & (GroupCount - 1)];
    }
};

namespace {

// Bullet keeps a manifold, and points with a positive distance in it, for shapes that are merely
// close; only a distance of 0 or less counts as contact.
bool touching(const btPersistentManifold& manifold)
{
    for (int i = 0; i < manifold.getNumContacts(); ++i)
        if (manifold.getContactPoint(i).getDistance() <= 0.0f)
            return true;
    return false;
}

// Bit n of the mask admits group n: a mask of 5 admits groups 0 and 2.
bool groupInMask(CollisionGroup group, std::uint32_t mask) { return (mask >> group) & 1u; }

bool typeWanted(const Actor& actor, ShapesType types)
{
    bool dynamic = actor.isDynamic();
    return (types == ShapesType::All) || (types == ShapesType::Dynamic && dynamic) || (types == ShapesType::Static && !dynamic);
}

struct ClosestRay final : btCollisionWorld::ClosestRayResultCallback {
    ClosestRay(const btVector3& from, const btVector3& to, ShapesType wanted, std::uint32_t mask)
        : ClosestRayResultCallback(from, to), types(wanted), groups(mask)
    {
    }

    // Runs before the shape is tested, so refused bodies cost little and cannot hide an admitted
    // one behind them. Objects without an actor are skipped.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const Actor* actor = actorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return actor && !(actor->getShape().getFlags() & shapeflag::DisableRaycasting) && !actor->getShape().isTrigger() &&
               groupInMask(actor->getShape().getGroup(), groups) && typeWanted(*actor, types);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        // Bullet reports a hit only if it is nearer than the last one, so the final call belongs
        // to the closest hit. The reset to -1 clears the triangle of a mesh that turned out to lie
        // behind another shape.
        triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    ShapesType types;
    std::uint32_t groups;
    int triangle = -1;
};

struct AnyOverlap final : btCollisionWorld::ContactResultCallback {
    AnyOverlap(ShapesType wanted, std::uint32_t mask) : types(wanted), groups(mask) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const Actor* actor = actorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        // One overlap answers the question, so the remaining bodies are refused once it is found.
        return !found && actor && !actor->getShape().isTrigger() && groupInMask(actor->getShape().getGroup(), groups) &&
               typeWanted(*actor, types);
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                             int, int) override
    {
        if (point.getDistance() <= 0.0f)
            found = true;
        return 0;
    }

    ShapesType types;
    std::uint32_t groups;
    bool found = false;
};

// Bullet threads a free list through the whole of each pool when it makes it,
// so its default 4,096 manifolds and 4,096 collision algorithms fill 4.5 MiB
// of fresh memory before the first body. A scene starts with room for this
// many of each; past it Bullet allocates every further one on its own, with
// the same results.
constexpr int ScenePoolSize = 256;

btDefaultCollisionConstructionInfo scenePoolSizes()
{
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = ScenePoolSize;
    info.m_defaultMaxCollisionAlgorithmPoolSize = ScenePoolSize;
    return info;
}

}  // namespace

// The world takes pointers to the four members above it. Members are built in this order and
// destroyed in reverse, so those four must stay declared before the world.
struct SceneWorld {
    btSoftBodyRigidBodyCollisionConfiguration configuration{scenePoolSizes()};
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    ContactSolver solver;
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    GroupFilter filter;
    // The world side of joints: Bullet's shared fixed body would outlive the SDK's allocator.
    btRigidBody fixed{btRigidBody::btRigidBodyConstructionInfo(0, nullptr, nullptr)};
};

bool MaterialDesc::isValid() const
{
    // NaN and infinity fail as well as negative numbers.
    auto nonNegative = [](float v) { return std::isfinite(v) && v >= 0.0f; };
    // The direction needs a length only when the anisotropic flag is set, though it must be finite
    // in either case.
    const bool anisotropy = !(flags & materialflag::Anisotropic) || (isFinite(dirOfAnisotropy) && dirOfAnisotropy.magnitude() > 1e-6f);
    const bool springOk = nonNegative(spring.spring) && nonNegative(spring.damper) && std::isfinite(spring.targetValue);
    return nonNegative(dynamicFriction) && nonNegative(staticFriction) && nonNegative(dynamicFrictionV) && nonNegative(staticFrictionV) &&
           nonNegative(restitution) && restitution <= 1.0f && isFinite(dirOfAnisotropy) && anisotropy && springOk &&
           static_cast<std::uint32_t>(frictionCombineMode) <= 3 && static_cast<std::uint32_t>(restitutionCombineMode) <= 3;
}

bool SceneDesc::isValid() const
{
    // fetchResults divides by maxTimestep, so 0 is refused here, and maxIter is the most steps one
    // fetch may run.
    return isFinite(gravity) && maxTimestep > 0.0f && std::isfinite(maxTimestep) && maxIter >= 1 &&
           maxIter <= MaxSubSteps && simType == SimulationType::Software;
}

Scene::Scene(PhysicsSDK& sdk, const SceneDesc& desc) : sdk_(sdk), desc_(desc), world_(std::make_unique<SceneWorld>())
{
    userData = desc.userData;
    // All groups collide with each other until setGroupCollisionFlag says otherwise.
    for (auto& row : collide_)
        std::fill(std::begin(row), std::end(row), true);
    // The filter and the pair cache keep bare pointers, to collide_ and to the filter, so both
    // must stay in place while the world lives.
    world_->filter.table = collide_;
    world_->broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&world_->filter);
    world_->world.setGravity(toBt(desc.gravity));
    btSoftBodyWorldInfo& info = world_->world.getWorldInfo();
    // Soft bodies read gravity from their own world info, not from the rigid world, so it is set
    // in both.
    info.m_gravity = toBt(desc.gravity);
    info.m_sparsesdf.Initialize();
    // This callback is one global for all Bullet worlds; each scene sets the same function.
    gContactAddedCallback = onContactAdded;
    // Slot 0 holds the default material. releaseMaterial refuses it, so index 0 can always be
    // looked up.
    materials_.push_back(std::make_unique<MaterialDesc>());
}

Scene::~Scene()
{
    // Controllers hear of the end first, while their actors still exist.
    for (const auto& actor : actors_)
        if (actor->controller)
            actor->controller->sceneReleased();
    // Cloths and joints go before actors: a joint's destructor takes its constraint out of the
    // world, which touches both bodies. The world itself is a member and outlives this body.
    cloths_.clear();
    joints_.clear();
    actors_.clear();
}

btSoftRigidDynamicsWorld& Scene::world() { return world_->world; }

btRigidBody& Scene::worldBody() { return world_->fixed; }

// The text goes in as an argument, so a percent sign in it is not read as a format.
void Scene::reportInvalid(const char* what) const { sdk_.report(ErrorCode::InvalidParameter, "%s", what); }

// Three copies have to agree: the descriptor, the rigid world and the soft bodies' world info.
void Scene::setGravity(Vec3 gravity)
{
    desc_.gravity = gravity;
    world_->world.setGravity(toBt(gravity));
    world_->world.getWorldInfo().m_gravity = toBt(gravity);
}

Actor* Scene::createActor(const ActorDesc& desc)
{
    if (!desc.isValid()) {
        // Only picks the most helpful message; the descriptor is refused whichever applies.
        const bool dynamic = desc.hasBody && !(desc.body.flags & bodyflag::Kinematic);
        reportInvalid(dynamic && desc.shape.type == ShapeType::TriangleMesh
                          ? "createActor: a triangle mesh shape needs a static or kinematic actor"
                      : dynamic && desc.shape.isValid() && desc.body.isValid() && !desc.hasUsableMass()
                          ? "createActor: a dynamic actor needs a finite mass above 0"
                          : "createActor: invalid actor descriptor");
        return nullptr;
    }
    std::shared_ptr<TriangleMesh> mesh;
    if (desc.shape.type == ShapeType::TriangleMesh) {
        // The shared reference is handed on to the actor, so the mesh is looked up among the SDK's
        // own first and an unknown pointer is refused.
        mesh = sdk_.sharedTriangleMesh(desc.shape.meshData);
        if (!mesh) {
            reportInvalid("createActor: the triangle mesh is not one of this SDK's");
            return nullptr;
        }
    }
    actors_.push_back(std::make_unique<Actor>(*this, desc, std::move(mesh)));
    // The list holds owning pointers, so the actor's address stays the same when the list grows.
    return actors_.back().get();
}

void Scene::releaseActor(Actor& actor)
{
    auto it = findOwned(actors_, &actor);
    if (it == actors_.end()) {
        reportInvalid("releaseActor: the actor is not in this scene");
        return;
    }
    // Joints and cloths let go while the body still exists, then the stored pairs and events that
    // point into the actor are dropped, and only then is it destroyed.
    for (const auto& joint : joints_)
        joint->actorReleased(actor);
    for (const auto& cloth : cloths_)
        cloth->actorReleased(actor);
    forgetActor(actor);
    actors_.erase(it);
}

void Scene::addBody(Actor& actor)
{
    applyContinuousCollision(actor);
    // A mask of -1 has every bit set, so Bullet's own mask test turns on the group bits alone and
    // the group table decides the pairs.
    world_->world.addRigidBody(&actor.body(), filterGroupOf(actor), -1);
}

int Scene::filterGroupOf(const Actor& actor) const
{
    // Bullet's continuous-collision sweep meets only bodies whose filter group
    // shares a bit with the swept body's mask, and group 0 shares none: a
    // sweeping scene gives every body a bit above the group index, which the
    // scene's own pair filter ignores.
    constexpr int SweepFilterBit = 1 << 8;
    // Group 3 gives 3 as a rule and 256 + 3 = 259 while the scene sweeps.
    return actor.getShape().getGroup() | (continuousCollision_ ? SweepFilterBit : 0);
}

void Scene::setContinuousCollision(bool on)
{
    // Set before the loop, since both helpers called there read it.
    continuousCollision_ = on;
    for (const auto& actor : actors_) {
        applyContinuousCollision(*actor);
        // A body already in the world keeps the group it was added with, so the proxy is rewritten
        // in place. A body outside the world has no proxy and gets its group in addBody.
        if (btBroadphaseProxy* proxy = actor->body().getBroadphaseHandle())
            proxy->m_collisionFilterGroup = filterGroupOf(*actor);
    }
}

void Scene::applyContinuousCollision(Actor& actor)
{
    // The swept sphere is the largest one centred in the shape; meshes never move.
    float radius = 0.0f;
    // Static and kinematic bodies keep a radius of 0, which turns sweeping off for them.
    if (continuousCollision_ && actor.isDynamic() && !actor.readBodyFlag(bodyflag::Kinematic)) {
        const Shape& shape = actor.getShape();
        switch (shape.getType()) {
        case ShapeType::Box: {
            const Vec3 half = shape.getDimensions();
            // The thinnest side sets the sphere: dimensions of (1, 0.2, 3) give 0.2.
            radius = std::min({half.x, half.y, half.z});
            break;
        }
        case ShapeType::Sphere:
        case ShapeType::Capsule: radius = shape.getRadius(); break;
        case ShapeType::TriangleMesh: break;
        }
    }
    btRigidBody& body = actor.body();
    // A body is swept only in a step in which it moves further than this threshold, here its own
    // sphere's radius; slower bodies are left to ordinary contacts.
    body.setCcdMotionThreshold(radius);
    body.setCcdSweptSphereRadius(radius);
}

void Scene::removeBody(Actor& actor) { world_->world.removeRigidBody(&actor.body()); }

void Scene::forgetActor(const Actor& actor)
{
    // These four stores hold bare pointers into the actor. As its pairs vanish from the remembered
    // sets too, no leave or end-of-touch event is made for it later.
    std::erase_if(triggerPairs_, [&](const ShapePair& p) { return &p.first->getActor() == &actor || &p.second->getActor() == &actor; });
    std::erase_if(touching_, [&](const auto& p) { return p.first == &actor || p.second == &actor; });
    auto involves = [&](const Event& e) { return &e.first->getActor() == &actor || &e.second->getActor() == &actor; };
    std::erase_if(triggerEvents_, involves);
    std::erase_if(contactEvents_, involves);
}

// Returns 0 on failure, which is also the index of the default material.
std::uint16_t Scene::createMaterial(const MaterialDesc& desc)
{
    if (!desc.isValid()) {
        reportInvalid("createMaterial: invalid material descriptor");
        return 0;
    }
    noteMaterial(desc);
    // The first freed slot is used again before the list grows; slot 0 is passed over.
    for (std::size_t i = 1; i < materials_.size(); ++i)
        if (!materials_[i]) {
            materials_[i] = std::make_unique<MaterialDesc>(desc);
            return static_cast<std::uint16_t>(i);
        }
    // Indices are 16 bits wide: at 65,536 entries the last index, 65,535, is taken and the list is
    // full.
    if (materials_.size() > 0xFFFF) {
        reportInvalid("createMaterial: no free material index");
        return 0;
    }
    materials_.push_back(std::make_unique<MaterialDesc>(desc));
    return static_cast<std::uint16_t>(materials_.size() - 1);
}

bool Scene::releaseMaterial(std::uint16_t index)
{
    if (index == 0 || index >= materials_.size() || !materials_[index])
        return false;
    // The slot is emptied, not erased, as erasing would shift the indices of the materials after
    // it.
    materials_[index].reset();
    return true;
}

const MaterialDesc* Scene::getMaterial(std::uint16_t index) const
{
    return index < materials_.size() ? materials_[index].get() : nullptr;
}

bool Scene::setMaterial(std::uint16_t index, const MaterialDesc& desc)
{
    if (!desc.isValid())
        return false;
    noteMaterial(desc);
    // Writing past the end leaves empty slots in between. With 3 materials, setting index 7 makes
    // the size 8, and createMaterial fills slots 3 to 6 first.
    if (index >= materials_.size())
        materials_.resize(std::size_t(index) + 1);
    materials_[index] = std::make_unique<MaterialDesc>(desc);
    return true;
}

// The solver bits are only ever added here: they stay set after the material that needed them is
// released.
void Scene::noteMaterial(const MaterialDesc& desc)
{
    // Anisotropic contacts need two friction rows each, along the directions the solver is given.
    if (desc.flags & materialflag::Anisotropic)
        world_->world.getSolverInfo().m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
}

void Scene::setGroupCollisionFlag(CollisionGroup group1, CollisionGroup group2, bool enable)
{
    if (group1 >= GroupCount || group2 >= GroupCount)
        return;
    // Both halves are written, so lookups may name the groups in either order.
    collide_[group1][group2] = collide_[group2][group1] = enable;
    // Pairs made under the old table and now refused go at once.
    btOverlappingPairCache* pairs = world_->broadphase.getOverlappingPairCache();
    btBroadphasePairArray& array = pairs->getOverlappingPairArray();
    // Walks backwards because removal moves the last pair into the freed place; going down, that
    // pair has already been checked.
    for (int i = array.size() - 1; i >= 0; --i) {
        const btBroadphasePair& pair = array[i];
        if (!world_->filter.needBroadphaseCollision(pair.m_pProxy0, pair.m_pProxy1))
            pairs->removeOverlappingPair(pair.m_pProxy0, pair.m_pProxy1, &world_->dispatcher);
    }
}

bool Scene::getGroupCollisionFlag(CollisionGroup group1, CollisionGroup group2) const
{
    return group1 < GroupCount && group2 < GroupCount && collide_[group1][group2];
}

void Scene::setActorGroupPairFlags(CollisionGroup group1, CollisionGroup group2, std::uint32_t flags)
{
    if (group1 < GroupCount && group2 < GroupCount)
        pairFlags_[group1][group2] = pairFlags_[group2][group1] = flags;
}

// Unknown groups give 0, which collectTriggerPairs takes as no interest in the pair.
std::uint32_t Scene::getActorGroupPairFlags(CollisionGroup group1, CollisionGroup group2) const
{
    return group1 < GroupCount && group2 < GroupCount ? pairFlags_[group1][group2] : 0;
}

// Only stores the time; the steps run in fetchResults. Several calls before one fetch add up, and
// NaN, infinite, zero or negative times are ignored.
void Scene::simulate(float elapsedTime)
{
    if (std::isfinite(elapsedTime) && elapsedTime > 0.0f)
        pendingTime_ += elapsedTime;
}

bool Scene::fetchResults(bool, std::uint32_t* errorState)
{
    // An injected error is reported once: the pending time is thrown away and nothing is stepped,
    // and the next call works as usual.
    if (injectedError_) {
        if (errorState)
            *errorState = injectedError_;
        injectedError_ = 0;
        pendingTime_ = 0.0f;
        return false;
    }
    if (errorState)
        *errorState = 0;
    std::uint32_t steps = 0;
    float stepTime = desc_.maxTimestep;
    if (desc_.timeStepMethod == TimeStepMethod::Fixed) {
        // With a step of 0.02 and 0.05 pending two steps run and 0.01 stays for the next fetch.
        accumulator_ += pendingTime_;
        // Counted in float and capped before converting: a step far shorter
        // than the time (a restored scene may have one) gives more whole steps
        // than an integer holds.
        float whole = std::trunc(accumulator_ / desc_.maxTimestep);
        // Written as a negation so that NaN ends up as 0 too.
        if (!(whole >= 0.0f))
            whole = 0.0f;
        // Takes off all whole steps, including those the cap below drops. At 0.02 per step and a
        // maxIter of 8, half a second is 25 steps: 8 run and 17 are lost, so no backlog builds up.
        accumulator_ -= whole * desc_.maxTimestep;
        // A tiny remainder from float rounding counts as a whole step.
        if (desc_.maxTimestep - accumulator_ < desc_.maxTimestep * 1e-4f) {
            // With a step of 0.02 a remainder of 0.0199999 falls short by 1e-7, under the 2e-6
            // allowed, and runs now instead of one fetch late.
            whole += 1.0f;
            accumulator_ = 0.0f;
        }
        steps = whole >= static_cast<float>(desc_.maxIter) ? desc_.maxIter : static_cast<std::uint32_t>(whole);
    } else if (pendingTime_ > 0.0f) {
        // Any other method takes the whole pending time as one step, whatever its length.
        steps = 1;
        stepTime = pendingTime_;
    }
    pendingTime_ = 0.0f;
    for (std::uint32_t i = 0; i < steps; ++i) {
        for (const auto& cloth : cloths_)
            cloth->beforeStep(stepTime);
        // With 0 as the maximum of sub-steps Bullet takes exactly one step of the given time and
        // keeps no remainder of its own.
        world_->world.stepSimulation(stepTime, 0, stepTime);
        for (const auto& actor : actors_)
            actor->clampAngularVelocity();
        // Joints are projected after the spin is clamped and before the cloths' afterStep, which
        // therefore sees the corrected poses.
        for (const auto& joint : joints_)
            joint->project();
        for (const auto& cloth : cloths_)
            cloth->afterStep();
        // Compared after every step, so a body that enters and leaves a trigger within one fetch
        // gives both events.
        collectTriggerPairs();
    }
    lastSubSteps_ = steps;
    for (const auto& cloth : cloths_)
        cloth->fillReceiveBuffers();
    // Reports come last because a callback may release actors, which must not happen inside the
    // loops above.
    deliverReports();
    return true;
}

void Scene::collectTriggerPairs()
{
    std::set<ShapePair> inside;
    std::set<std::pair<Actor*, Actor*>> touchingNow;
    btDispatcher& dispatcher = world_->dispatcher;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        const btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(i);
        Actor* a = actorOf(manifold.getBody0());
        Actor* b = actorOf(manifold.getBody1());
        if (!a || !b || !touching(manifold))
            continue;
        bool triggerA = a->getShape().isTrigger();
        bool triggerB = b->getShape().isTrigger();
        // Only a trigger against a non-trigger counts; two triggers give nothing. The trigger is
        // stored first in the pair, and the event tests below read its flags.
        if (triggerA != triggerB) {
            Shape& trigger = triggerA ? a->getShape() : b->getShape();
            Shape& other = triggerA ? b->getShape() : a->getShape();
            inside.insert({&trigger, &other});
        } else if (!triggerA && getActorGroupPairFlags(a->getGroup(), b->getGroup())) {
            // Ordering by address gives two actors one key whichever way round Bullet lists them.
            touchingNow.insert(a < b ? std::pair{a, b} : std::pair{b, a});
        }
    }
    // Events are the difference between two steps: going from pairs {1, 2} to {2, 3} gives an
    // enter for 3 and a leave for 1, while 2 stays silent.
    for (const ShapePair& pair : inside)
        if (!triggerPairs_.count(pair) && (pair.first->getFlags() & shapeflag::TriggerOnEnter))
            triggerEvents_.push_back({pair.first, pair.second, triggerflag::Enter});
    for (const ShapePair& pair : triggerPairs_)
        if (!inside.count(pair) && (pair.first->getFlags() & shapeflag::TriggerOnLeave))
            triggerEvents_.push_back({pair.first, pair.second, triggerflag::Leave});
    // Replaced only after both comparisons, as the leave test needs the old set.
    triggerPairs_ = std::move(inside);
    // The flags are looked up again here, because a pair is recorded when it has any flag, not
    // just this one.
    for (const auto& pair : touchingNow)
        if (!touching_.count(pair) && (getActorGroupPairFlags(pair.first->getGroup(), pair.second->getGroup()) & pairflag::NotifyOnStartTouch))
            contactEvents_.push_back({&pair.first->getShape(), &pair.second->getShape(), pairflag::NotifyOnStartTouch});
    for (const auto& pair : touching_)
        if (!touchingNow.count(pair) && (getActorGroupPairFlags(pair.first->getGroup(), pair.second->getGroup()) & pairflag::NotifyOnEndTouch))
            contactEvents_.push_back({&pair.first->getShape(), &pair.second->getShape(), pairflag::NotifyOnEndTouch});
    touching_ = std::move(touchingNow);
}

void Scene::deliverReports()
{
    // A report may release actors; forgetActor then drops their pending events.
    while (!triggerEvents_.empty()) {
        // The event is copied and taken off the queue before the call, as the report may change
        // the queue. Without a report object the events are dropped, so they do not pile up.
        Event e = triggerEvents_.front();
        triggerEvents_.erase(triggerEvents_.begin());
        if (desc_.userTriggerReport)
            desc_.userTriggerReport->onTrigger(*e.first, *e.second, e.status);
    }
    while (!contactEvents_.empty()) {
        Event e = contactEvents_.front();
        contactEvents_.erase(contactEvents_.begin());
        if (desc_.userContactReport)
            desc_.userContactReport->onContactNotify(e.first->getActor(), e.second->getActor(), e.status);
    }
}

Shape* Scene::raycastClosestShape(const Ray& ray, ShapesType types, RaycastHit& hit, std::uint32_t groups, float maxDistance)
{
    // A refused ray and a miss both return null and leave hit untouched.
    if (!isFinite(ray.orig) || !isFinite(ray.dir) || !(maxDistance > 0.0f))
        return nullptr;
    // An infinite end point would spoil the arithmetic, so an unlimited ray ends at 1e6.
    float length = std::isfinite(maxDistance) ? maxDistance : 1e6f;
    btVector3 from = toBt(ray.orig);
    btVector3 to = toBt(ray.orig + ray.dir * length);
    ClosestRay callback(from, to, types, groups);
    world_->world.rayTest(from, to, callback);
    Actor* actor = actorOf(callback.m_collisionObject);
    if (!callback.hasHit() || !actor)
        return nullptr;
    hit.shape = &actor->getShape();
    hit.worldImpact = fromBt(callback.m_hitPointWorld);
    hit.worldNormal = fromBt(callback.m_hitNormalWorld.normalized());
    // The fraction runs over the whole segment: 0.25 of a length of 10 is 2.5. It is a true
    // distance only if the ray's direction has unit length.
    hit.distance = callback.m_closestHitFraction * length;
    // Hits on shapes without triangles give face 0 as well.
    hit.faceID = callback.triangle >= 0 ? static_cast<std::uint32_t>(callback.triangle) : 0;
    hit.materialIndex = actor->getShape().getMaterial();
    // The shape's own material is filled in first; a mesh is then asked about the triangle that
    // was struck.
    if (TriangleMesh* mesh = actor->getShape().getTriangleMesh(); mesh && callback.triangle >= 0)
        mesh->triangleMaterial(hit.faceID, hit.materialIndex);
    return hit.shape;
}

bool Scene::checkOverlapOBB(const Box& box, ShapesType types, std::uint32_t groups)
{
    if (!isFinite(box.center) || !isFinite(box.extents) || box.extents.x < 0 || box.extents.y < 0 || box.extents.z < 0)
        return false;
    // btBoxShape takes half sizes, so the extents are measured from the centre. A zero margin
    // keeps the tested box at exactly that size.
    btBoxShape shape(toBt(box.extents));
    shape.setMargin(0.0f);
    // The probe lives on the stack and is not added to the world; contactTest only compares it
    // with the bodies there.
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(btTransform(toBt(box.rot), toBt(box.center)));
    AnyOverlap callback(types, groups);
    world_->world.contactTest(&probe, callback);
    return callback.found;
}

Joint* Scene::createJoint(const JointDesc& desc)
{
    std::unique_ptr<Joint> joint = Joint::create(*this, desc);
    if (!joint)
        return nullptr;
    joints_.push_back(std::move(joint));
    return joints_.back().get();
}

void Scene::releaseJoint(Joint& joint)
{
    // Erasing the entry destroys the joint, and its destructor takes the constraint out of the
    // world. The reference is dead after this.
    if (!eraseOwned(joints_, &joint))
        reportInvalid("releaseJoint: the joint is not in this scene");
}

Cloth* Scene::createCloth(const ClothDesc& desc)
{
    // A null result passes straight on to the caller and the list stays as it was.
    std::unique_ptr<Cloth> cloth = Cloth::create(*this, desc);
    if (!cloth)
        return nullptr;
    cloths_.push_back(std::move(cloth));
    return cloths_.back().get();
}

void Scene::releaseCloth(Cloth& cloth)
{
    if (!eraseOwned(cloths_, &cloth))
        reportInvalid("releaseCloth: the cloth is not in this scene");
}

}  // namespace platform::physics
