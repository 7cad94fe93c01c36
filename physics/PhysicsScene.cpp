// A physics scene's layer scene and character controllers, and the "chr_" settings.

#include "physics/PhysicsScene.h"

#include <cmath>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "physics/PhysicsCore.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace physics = platform::physics;

namespace {

constexpr float DegreesToRadians = 0.0174533f;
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

PhysicsScene::PhysicsScene(std::string name) : name_(std::move(name)) {}

PhysicsScene::~PhysicsScene()
{
    release();
}

bool PhysicsScene::initialize(PhysicsCore& core)
{
    if (layerScene_)
        return true;
    physics::PhysicsSDK* sdk = core.getSDK();
    if (!sdk)
        return false;
    physics::SceneDesc desc;
    desc.gravity = {0.0f, -9.81f, 0.0f};
    if (!desc.isValid())
        return engineLog().error(" Cannot create physics scene. Invalid descriptor");
    layerScene_ = sdk->createScene(desc);
    core_ = &core;
    return layerScene_ != nullptr;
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
    core_ = nullptr;
}

void PhysicsScene::release()
{
    controllers_.reset();
    if (layerScene_ && core_) {
        if (physics::PhysicsSDK* sdk = core_->sdkIfCreated())
            sdk->releaseScene(*layerScene_);
    }
    detach();
}
