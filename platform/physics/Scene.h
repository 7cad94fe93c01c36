#pragma once
// A scene over one Bullet world: actors, materials by u16 index, the 8x8
// group collision and pair-notify tables read by the scene's own broadphase
// filter, fixed sub-stepping, trigger reports from per-sub-step overlap diffs,
// closest-hit rays and box overlaps, joints and cloths. Stepping runs inside
// fetchResults on the caller's thread; the reports run there, after the step.

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/physics/Types.h"

class btSoftRigidDynamicsWorld;
class btDynamicsWorld;
class btRigidBody;

namespace platform::physics {

class PhysicsSDK;
class Actor;
class Shape;
class Joint;
class Cloth;
struct ActorDesc;
struct JointDesc;
struct ClothDesc;
struct SceneWorld;

enum class CombineMode : std::uint32_t { Average = 0, Min = 1, Multiply = 2, Max = 3 };

namespace materialflag {
constexpr std::uint32_t Anisotropic = 1u << 0;
constexpr std::uint32_t SpringContact = 1u << 2;
}  // namespace materialflag

struct MaterialSpring {
    float spring = 0.0f;  // contact stiffness
    float damper = 0.0f;  // contact damping
    float targetValue = 0.0f;
};

// Static friction holds a contact at rest, dynamic friction acts while it
// slides. With the anisotropic flag the frictions act along the direction of
// anisotropy (in the shape's frame) and the V frictions across it; with the
// spring flag the contact is a spring and damper instead of a hard limit.
struct MaterialDesc {
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    float dynamicFrictionV = 0.0f;
    float staticFrictionV = 0.0f;
    Vec3 dirOfAnisotropy{1, 0, 0};
    std::uint32_t flags = 0;
    CombineMode frictionCombineMode = CombineMode::Average;
    CombineMode restitutionCombineMode = CombineMode::Average;
    MaterialSpring spring;

    bool isValid() const;
};

// Trigger shape, other shape, status (triggerflag bits).
class TriggerReport {
public:
    virtual ~TriggerReport() = default;
    virtual void onTrigger(Shape& triggerShape, Shape& otherShape, std::uint32_t status) = 0;
};

// Start and end of touch between actors whose groups ask for it.
class ContactReport {
public:
    virtual ~ContactReport() = default;
    virtual void onContactNotify(Actor& actor0, Actor& actor1, std::uint32_t events) = 0;
};

enum class TimeStepMethod : std::uint32_t { Fixed = 0, Variable = 1 };
// The layer simulates in software only: a hardware descriptor is invalid.
enum class SimulationType : std::uint32_t { Software = 0, Hardware = 1 };

struct SceneDesc {
    Vec3 gravity;
    TriggerReport* userTriggerReport = nullptr;
    ContactReport* userContactReport = nullptr;
    float maxTimestep = 1.0f / 60.0f;
    // The most fixed sub-steps one fetch runs, 1 to MaxSubSteps.
    std::uint32_t maxIter = 8;
    static constexpr std::uint32_t MaxSubSteps = 1024;
    TimeStepMethod timeStepMethod = TimeStepMethod::Fixed;
    SimulationType simType = SimulationType::Software;
    std::uint32_t flags = 0;  // sceneflag bits
    std::uint32_t internalThreadCount = 0;
    std::uint32_t backgroundThreadCount = 0;
    std::uint32_t userData = 0;

    bool isValid() const;
};

struct RaycastHit {
    Shape* shape = nullptr;
    Vec3 worldImpact;
    Vec3 worldNormal;
    float distance = 0.0f;
    std::uint32_t faceID = 0;        // triangle of a mesh
    std::uint16_t materialIndex = 0;  // the triangle's material on meshes with per-triangle materials
};

class Scene {
public:
    Scene(PhysicsSDK& sdk, const SceneDesc& desc);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    PhysicsSDK& getPhysicsSDK() const { return sdk_; }
    std::uint32_t userData = 0;
    const SceneDesc& getDesc() const { return desc_; }
    void setGravity(Vec3 gravity);
    Vec3 getGravity() const { return desc_.gravity; }
    void setTriggerReport(TriggerReport* report) { desc_.userTriggerReport = report; }
    void setContactReport(ContactReport* report) { desc_.userContactReport = report; }

    // Actors: null with a report when the descriptor is invalid.
    Actor* createActor(const ActorDesc& desc);
    void releaseActor(Actor& actor);
    std::uint32_t getNbActors() const { return static_cast<std::uint32_t>(actors_.size()); }
    Actor* getActor(std::uint32_t index) const { return actors_[index].get(); }

    // Materials: index 0 is the default material and always exists.
    std::uint16_t createMaterial(const MaterialDesc& desc);
    bool releaseMaterial(std::uint16_t index);
    // The material at that index, or null when there is none.
    const MaterialDesc* getMaterial(std::uint16_t index) const;
    bool setMaterial(std::uint16_t index, const MaterialDesc& desc);
    std::uint32_t getMaterialSlots() const { return static_cast<std::uint32_t>(materials_.size()); }

    void setGroupCollisionFlag(CollisionGroup group1, CollisionGroup group2, bool enable);
    bool getGroupCollisionFlag(CollisionGroup group1, CollisionGroup group2) const;
    void setActorGroupPairFlags(CollisionGroup group1, CollisionGroup group2, std::uint32_t flags);
    std::uint32_t getActorGroupPairFlags(CollisionGroup group1, CollisionGroup group2) const;

    // Queues elapsed time; the sub-steps run in fetchResults.
    void simulate(float elapsedTime);
    void flushStream() {}
    // Runs the queued sub-steps and the reports. False while results are not
    // ready; errorState (when given) receives the scene's error state.
    bool fetchResults(bool block, std::uint32_t* errorState = nullptr);
    // Sub-steps of the last fetched step.
    std::uint32_t getLastSubSteps() const { return lastSubSteps_; }
    // For tests: the next fetch answers not ready with this error state.
    void injectFetchError(std::uint32_t errorState) { injectedError_ = errorState; }

    // Continuous collision for this scene's dynamic bodies: each sweeps a sphere
    // inside its shape when a step moves it further than that sphere's radius,
    // so that fast bodies do not pass through thin walls. Off unless switched on.
    void setContinuousCollision(bool on);
    bool continuousCollision() const { return continuousCollision_; }
    // Gives the actor's body the scene's continuous-collision setting.
    void applyContinuousCollision(Actor& actor);

    // The closest shape a ray hits within maxDistance among the groups of the
    // mask; shapes with raycasting disabled (triggers) are never hit.
    Shape* raycastClosestShape(const Ray& ray, ShapesType types, RaycastHit& hit, std::uint32_t groups, float maxDistance);
    // True when any non-trigger shape of the groups overlaps the box.
    bool checkOverlapOBB(const Box& box, ShapesType types, std::uint32_t groups);

    Joint* createJoint(const JointDesc& desc);
    void releaseJoint(Joint& joint);
    std::uint32_t getNbJoints() const { return static_cast<std::uint32_t>(joints_.size()); }
    Joint* getJoint(std::uint32_t index) const { return joints_[index].get(); }

    Cloth* createCloth(const ClothDesc& desc);
    void releaseCloth(Cloth& cloth);
    std::uint32_t getNbCloths() const { return static_cast<std::uint32_t>(cloths_.size()); }
    Cloth* getCloth(std::uint32_t index) const { return cloths_[index].get(); }

    // The layer's own parts reach the world through these.
    btSoftRigidDynamicsWorld& world();
    // The fixed body a joint's world side stands on.
    btRigidBody& worldBody();
    void addBody(Actor& actor);
    void removeBody(Actor& actor);
    // The actor left the scene or changed group: trigger pairs and contacts forget it.
    void forgetActor(const Actor& actor);
    // Reports misuse through the SDK's output stream.
    void reportInvalid(const char* what) const;

private:
    // The Bullet filter group of the actor's body in this scene.
    int filterGroupOf(const Actor& actor) const;
    void noteMaterial(const MaterialDesc& desc);
    void collectTriggerPairs();
    void deliverReports();

    PhysicsSDK& sdk_;
    SceneDesc desc_;
    std::unique_ptr<SceneWorld> world_;
    std::vector<std::unique_ptr<Actor>> actors_;
    std::vector<std::unique_ptr<Joint>> joints_;
    std::vector<std::unique_ptr<Cloth>> cloths_;
    std::vector<std::unique_ptr<MaterialDesc>> materials_;
    bool collide_[GroupCount][GroupCount];
    std::uint32_t pairFlags_[GroupCount][GroupCount] = {};
    float pendingTime_ = 0.0f;
    float accumulator_ = 0.0f;
    std::uint32_t lastSubSteps_ = 0;
    std::uint32_t injectedError_ = 0;
    bool continuousCollision_ = false;
    using ShapePair = std::pair<Shape*, Shape*>;
    std::set<ShapePair> triggerPairs_;
    std::set<std::pair<Actor*, Actor*>> touching_;
    struct Event {
        Shape* first;
        Shape* second;
        std::uint32_t status;
    };
    std::vector<Event> triggerEvents_;
    std::vector<Event> contactEvents_;
};

}  // namespace platform::physics
