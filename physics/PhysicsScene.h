#pragma once
// A physics scene (game object kind 4): the physics world of one scene. It
// creates its layer scene with the engine's descriptor and collision groups,
// steps it in fixed 1/80 s steps (at most five per call), settles it when it
// is pushed and popped, holds the handles of the physics models and triggers
// made in it and its cache of materials made from the physics surfaces, and
// answers the ray, box and ground queries. Nothing that changes physics
// objects may run between simulate and fetchResults: the stepping flag
// refuses it with a "PANIC" line.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Vector.h"
#include "physics/PhysicsSettings.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Types.h"

class PhysicsCore;
class PhysicsModel;
class PhysicsPathGrid;
class PhysicsTrigger;
struct SurfaceData;
namespace platform::physics {
class Scene;
}

// The collision groups every shape, actor and controller is put in; 7 is the
// unnamed group of mesh rigits stored with group 0.
struct PhysicsCollisionGroup {
    enum : platform::physics::CollisionGroup {
        Static = 0,
        StaticInvisible = 1,
        MainCharacter = 2,
        Npc = 3,
        Dynamic = 4,
        DynamicInvisible = 5,
        Trigger = 6,
    };
};

// The groups mask each collision group's shapes take: all zero.
inline constexpr std::array<platform::physics::GroupsMask, platform::physics::GroupCount> collisionGroupsMask{};

// A material of the scene's cache: the surface it was made from (null when
// there was none) and the material index in the layer scene.
struct PhysicsSurfaceEntry {
    char name[128] = {};
    SurfaceData* surface = nullptr;
    uint16_t materialIndex = 0;
};

class PhysicsScene final : public GameObject {
public:
    // Set on every registered scene after a snapshot restore, cleared by the next completed step.
    static constexpr uint32_t RestoredBit = 1u << 0;
    // Pushed and listed in the core's scene register.
    static constexpr uint32_t RegisteredBit = 1u << 1;
    // Between simulate and fetchResults.
    static constexpr uint32_t SteppingBit = 1u << 2;
    // Cleared by the record read with the two above.
    static constexpr uint32_t ReadClearedBit = 1u << 10;
    // Set by a record read until the next push, which then skips the settling
    // step; never saved.
    static constexpr uint32_t ReadBit = 1u << 11;
    // The last fetch completed at least one sub-step.
    static constexpr uint32_t SteppedBit = 1u << 20;

    // The fixed step, and the most a call simulates (five steps).
    static constexpr float StepSeconds = 0.0125f;
    static constexpr double MaxStepTime = 0.0625;
    // The lowest accumulator a step leaves: it takes whole steps toward zero, so
    // a frame of five steps ends a hair below zero (the single-precision step is
    // a little longer than 1/80 s) and a clock stepped back less than a step below.
    static constexpr double LowestAccumulator = -double{StepSeconds};
    // The step run when the scene is pushed or popped.
    static constexpr float SettlingSeconds = 0.25f;

    // Made by PhysicsSceneManager::Create: named, and linked to `scene` (0 for none).
    PhysicsScene(PhysicsCore& core, const char* name, ObjectHandle scene);
    // Reports what was not released; the controllers and surface entries go with the scene.
    ~PhysicsScene() override;

    GameObjectKind kind() const override { return GameObjectKind::PhysicsScene; }
    // The linked scene's name, or "Unlinked physics scene".
    const char* name() const override;
    // The linked scene, 0 when unlinked.
    ObjectHandle ownerHandle() const override { return sceneLink_; }
    // Registers the scene, pushes its models and triggers and settles it (not
    // after a record read).
    bool push() override;
    // Settles the scene, unregisters it and pops its models and triggers.
    bool pop(int32_t reason) override;
    // Flags, accumulator, link, model and trigger handles and the surface
    // entries' names and material indices. Read replaces them only when the
    // whole record reads, its accumulator is one a step leaves (finite, not
    // below LowestAccumulator) and its names are in strictly ascending order,
    // as the lookups that bisect them need.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    // The second and the render phase go to the scene's physics triggers; false
    // without a layer scene.
    bool updateSubStepLate(const CurrentTime& time, int32_t updateFlags) override;
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime& time, int32_t updateFlags) override;
    bool setupLighting() override { return true; }
    // Refused while models or triggers remain; frees the surface entries, the
    // controllers and the layer scene.
    bool release() override;

    bool registered() const { return (flags & RegisteredBit) != 0; }
    bool restored() const { return (flags & RestoredBit) != 0; }
    bool stepping() const { return (flags & SteppingBit) != 0; }
    bool stepped() const { return (flags & SteppedBit) != 0; }

    // Adds the sub-step's game-clock delta to the accumulator and starts the
    // whole steps it holds; fetchResults completes them.
    void simulate(const CurrentTime& time);
    void fetchResults();

    // A physics model from the model data of that name: the scene's own (no
    // owner, scale 1) or an owner's at the owner's scale. Null, silently, when
    // no such data exists.
    PhysicsModel* createModel(const char* modelName);
    PhysicsModel* createModelForObject(const char* modelName, GameObject& owner);
    bool deleteModel(PhysicsModel* model);
    // A physics trigger for the source (a static trigger); null for a name in use.
    PhysicsTrigger* createTrigger(const char* triggerName, GameObject& source);
    bool deleteTrigger(PhysicsTrigger* trigger);

    // A surface entry with the layer material made from the surface of that
    // name; null (logged) while a step is in flight.
    std::unique_ptr<PhysicsSurfaceEntry> createSurface(const char* surfaceName);
    bool releaseSurface(PhysicsSurfaceEntry& entry);
    // The material index of a surface, its entry made when missing; an empty
    // name takes "default". 0 while a step is in flight (the entry is made later).
    uint16_t materialIndex(const char* surfaceName, const char* rigitName, const char* modelName);
    const std::vector<std::unique_ptr<PhysicsSurfaceEntry>>& surfaces() const { return surfaces_; }

    // True when a shape of the groups in `groupMask` overlaps the box of the
    // frame (centre and axes) and half sizes `size` with the height halved.
    bool overlapTest(const Matrix43& frame, const Vector& size, uint32_t groupMask);
    // The surface entry of the static shape of the groups under a ray from 0.5
    // above `position` straight down, when one is hit within maxDistance.
    const PhysicsSurfaceEntry* findSurfaceBelow(const Vector& position, float maxDistance, uint32_t groupMask);
    // The distance to the closest shape of the groups along the ray, with its
    // surface normal in `normal`; maxDistance (normal untouched) on a miss.
    float raycast(const Vector& origin, const Vector& direction, float maxDistance, uint32_t groupMask,
                  Vector& normal);
    // Enters every model's obstacles into the navigation grid (the cells they
    // block and those they come near, each once). True.
    bool applyToPathGrid(const PhysicsPathGrid& grid, std::vector<uint32_t>& blocked, std::vector<uint32_t>& touched,
                         float heightLimit);

    double accumulator = 0.0;
    IntArray models;
    IntArray triggers;

    // Creates the layer scene (software simulation when `software`; the game
    // always passes true, false), releasing an earlier one first.
    bool initialize(bool software, bool multithreaded);
    // Sets the group collision and pair-notify tables of the layer scene.
    void setupCollisionGroups();
    // Takes a layer scene restored from a snapshot, with its groups and the
    // core's reports; false (nothing taken) while the scene has one.
    bool relink(platform::physics::Scene& restored);
    platform::physics::Scene* layerScene() const { return layerScene_; }
    PhysicsCore& core() const { return core_; }

    bool createControllerManager();
    platform::physics::ControllerManager* controllerManager() const { return controllers_.get(); }
    // A controller from a descriptor the caller filled (kind, size, position, user data).
    platform::physics::Controller* createController(platform::physics::ControllerDesc desc,
                                                    const CharacterPhysicsSettings& settings);

    // Lets go of the controllers and the layer scene (the SDK keeps or frees the latter).
    void detach();

    uint32_t flags = 0;

private:
    // One step of SettlingSeconds, simulated and fetched at once.
    void settle();
    // The model or trigger a list handle names, null when it names none.
    static PhysicsModel* modelAt(int32_t handle);
    static PhysicsTrigger* triggerAt(int32_t handle);
    using TriggerPhase = bool (PhysicsTrigger::*)(const CurrentTime&, int32_t);
    // Hands a running, stepped scene's update phase to each of its triggers.
    bool forwardToTriggers(const CurrentTime& time, int32_t updateFlags, TriggerPhase phase);
    // The two model creations: `owner` null for the scene's own model.
    PhysicsModel* createModelFor(const char* modelName, GameObject* owner);

    PhysicsCore& core_;
    ObjectHandle sceneLink_;
    std::vector<std::unique_ptr<PhysicsSurfaceEntry>> surfaces_;  // sorted by name, byte order
    platform::physics::Scene* layerScene_ = nullptr;
    std::unique_ptr<platform::physics::ControllerManager> controllers_;
};
