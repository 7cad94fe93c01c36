// A physics scene's layer scene with its descriptor and collision groups, its
// registration, its character controllers, and the "chr_" settings.

#include "physics/PhysicsScene.h"

#include <cmath>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsReports.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace physics = platform::physics;

namespace {

constexpr float DegreesToRadians = 0.0174533f;
// The fixed step: 1/80 s.
constexpr float StepSeconds = 0.0125f;
constexpr uint32_t SolverIterations = 32;
constexpr const char* UnlinkedName = "Unlinked physics scene";

// Which collision groups collide (Static, Static invisible, Main character, NPC,
// Dynamic, Dynamic invisible, Trigger, and the unnamed 7 of stored meshes).
constexpr bool GroupCollides[physics::GroupCount][physics::GroupCount] = {
    {0, 0, 1, 1, 1, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 0, 1}, {0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0, 0},
};

// Which group pairs report the start and end of their contacts.
constexpr bool GroupNotifies[physics::GroupCount][physics::GroupCount] = {
    {0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 0, 0}, {1, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 0},
};
constexpr float RefusedValue = -12345.0f;

struct Setting {
    const char* key;
    float* value;
    bool (*inRange)(float);
};

} // namespace

CharacterPhysicsSettings readCharacterPhysicsConfig(const IniFile& config)
{
    CharacterPhysicsSettings settings;
    float slopeAngle = 85.0f;
    const Setting table[] = {
        {"chr_skin_width", &settings.skinWidth, [](float v) { return v > 0.0f; }},
        {"chr_step_height", &settings.stepHeight, [](float v) { return v >= 0.0f; }},
        {"chr_min_step", &settings.minStep, [](float) { return true; }},
        {"chr_teleport_step.x", &settings.teleportStep[0], [](float) { return true; }},
        {"chr_teleport_step.y", &settings.teleportStep[1], [](float) { return true; }},
        {"chr_teleport_step.z", &settings.teleportStep[2], [](float) { return true; }},
        {"chr_slope_angle", &slopeAngle, [](float v) { return v >= 0.0f && v <= 90.0f; }},
    };
    const IniCategory* section = config.find("physics");
    for (const Setting& setting : table) {
        const IniVariable* variable = section ? section->find(setting.key) : nullptr;
        if (!variable || variable->value().empty())
            continue;
        const float value = stringToFloat(variable->value().c_str());
        if (value == RefusedValue || !setting.inRange(value)) {
            engineLog().error("Invalid physics setting [%s]: default kept", setting.key);
            continue;
        }
        *setting.value = value;
    }
    settings.slopeLimit = std::cos(slopeAngle * DegreesToRadians);
    return settings;
}

PhysicsScene::PhysicsScene(PhysicsCore& core, const char* name, ObjectHandle scene)
    : GameObject(name), core_(core), sceneLink_(scene)
{
}

PhysicsScene::~PhysicsScene()
{
    if (layerScene_)
        engineLog().error(" Physics NxScene not deleted: Can't delete physics scene");
    if (controllers_ && controllers_->getNbControllers() > 0)
        engineLog().error(" Not all character controllers removed from physics scene: Can't delete physics scene");
}

const char* PhysicsScene::name() const
{
    const GameObject* scene = sceneLink_.get();
    return scene ? scene->name() : UnlinkedName;
}

bool PhysicsScene::push()
{
    if (registered())
        return engineLog().error("Physics scene [%s] already registered", name());
    return core_.scenes().push(*this);
}

bool PhysicsScene::pop(int32_t)
{
    if (!registered())
        return engineLog().error("Can't pop physics scene [%s] from stack: register first", name());
    core_.scenes().pop(*this);
    return true;
}

bool PhysicsScene::initialize(bool software, bool multithreaded)
{
    if (layerScene_ && !release())
        return engineLog().error("Fail release physics scene before initialization");
    if (!core_.createSDK()) {
        engineLog().error(" Physics SDK not INITIALIZIZED");
        if (!core_.sdkIfCreated())
            return engineLog().error("Can't create physics scene [%s]: PhysiX SDK NOT created", name());
    }
    physics::SceneDesc desc;
    desc.gravity = {0.0f, -9.81f, 0.0f};
    desc.userTriggerReport = core_.triggerReport();
    desc.userContactReport = core_.contactReport();
    desc.maxTimestep = StepSeconds;
    desc.maxIter = SolverIterations;
    desc.timeStepMethod = physics::TimeStepMethod::Fixed;
    desc.simType = software ? physics::SimulationType::Software : physics::SimulationType::Hardware;
    desc.flags = physics::sceneflag::SimulateSeparateThread | physics::sceneflag::DisableSceneMutex;
    desc.userData = handle().index();
    if (multithreaded) {
        engineLog().info("Start physics scene [%s] multithreaded", name());
        desc.flags = physics::sceneflag::EnableMultithread;
        desc.internalThreadCount = 4;
        desc.backgroundThreadCount = 2;
    }
    if (!desc.isValid())
        return engineLog().error(" Invalid descriptor of physics scene [%s]: Scene initialization failed", name());
    layerScene_ = core_.sdkIfCreated()->createScene(desc);
    if (!layerScene_)
        return engineLog().error(" Can't create physics scene [%s]: Physics SDK ERROR", name());
    setupCollisionGroups();
    return true;
}

void PhysicsScene::setupCollisionGroups()
{
    if (!layerScene_) {
        engineLog().error("Can't setup collisions groups: physics scene not created");
        return;
    }
    constexpr uint32_t touch = physics::pairflag::NotifyOnStartTouch | physics::pairflag::NotifyOnEndTouch;
    for (physics::CollisionGroup i = 0; i < physics::GroupCount; ++i) {
        for (physics::CollisionGroup j = i; j < physics::GroupCount; ++j) {
            layerScene_->setGroupCollisionFlag(i, j, GroupCollides[i][j]);
            layerScene_->setActorGroupPairFlags(i, j, GroupNotifies[i][j] ? touch : 0);
        }
    }
}

bool PhysicsScene::createControllerManager()
{
    if (controllers_)
        return engineLog().error("Can't create physics controller manager: already exist");
    controllers_ = std::make_unique<physics::ControllerManager>();
    return true;
}

physics::Controller* PhysicsScene::createController(physics::ControllerDesc desc,
                                                    const CharacterPhysicsSettings& settings)
{
    if (!controllers_ && !createControllerManager())
        return nullptr;
    if (!layerScene_) {
        engineLog().error("Can't create physics controller: create scene first");
        return nullptr;
    }
    desc.slopeLimit = settings.slopeLimit;
    desc.skinWidth = settings.skinWidth;
    desc.stepOffset = settings.stepHeight;
    desc.callback = core_.controllerReport();
    desc.interactionFlag = 2;
    if (!desc.isValid()) {
        engineLog().error(" Cannot create physics controller. Invalid descriptor");
        return nullptr;
    }
    return controllers_->createController(*layerScene_, desc);
}

void PhysicsScene::detach()
{
    controllers_.reset();
    layerScene_ = nullptr;
}

bool PhysicsScene::release()
{
    controllers_.reset();
    if (layerScene_) {
        if (physics::PhysicsSDK* sdk = core_.sdkIfCreated())
            sdk->releaseScene(*layerScene_);
    }
    detach();
    return true;
}
