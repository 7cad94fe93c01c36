// A model's animation events: the text split into its kind and argument, the
// visibility and level-of-detail filters, and what each kind does: a model
// particle starts or stops, a sound plays at the model, a footstep plays the
// sound and dust of the surface under the foot, an action goes to the
// controller or the scripts, an animation's sounds stop. Also the end of a
// stack's sequence, which sends the controller along the model's trajectory.

#include "model/Model.h"

#include <string>
#include <string_view>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "input/ModelController.h"
#include "model/ModelScene.h"
#include "model/ModelSettings.h"
#include "model/animation/AnimationInstance.h"
#include "physics/PhysicsScene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"

namespace {

// Event texts, names and variable values hold at most this many characters.
constexpr std::size_t EventTextLimit = 127;

struct FootstepType {
    std::string_view name;
    const char* bone;
    const char* code;
};

constexpr FootstepType FootstepTypes[] = {
    {"left", "bip01 l foot", "l"},
    {"right", "bip01 r foot", "r"},
    {"turn", "root", "t"},
};

// The footstep's ray goes down from half a unit above the foot (the physics
// scene lifts it) at most this far, against every collision group.
constexpr float FootstepRayLength = 3.0f;
constexpr uint32_t EveryCollisionGroup = 0xFFFFFFFFu;

// The text of the global script variable at `path`, cut to 127 characters,
// or `fallback` when it does not exist; a missing repository is logged.
std::string footstepVariable(const std::string& path, std::string fallback)
{
    const ScriptVariable* globals = GameCore::instance().variables().globals().root();
    if (!globals) {
        engineLog().error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
        return fallback;
    }
    const ScriptVariable* node = globals->test(path.c_str()) ? globals->find(path) : nullptr;
    if (!node)
        return fallback;
    std::string value = node->asString();
    if (value.size() > EventTextLimit)
        value.resize(EventTextLimit);
    return value;
}

// Whether the event kind is played at the level of detail, by the [render]
// switches of levels 1 and 2.
bool eventAtLevel(int32_t level, bool atLevel1, bool atLevel2)
{
    return (level != 1 || atLevel1) && (level != 2 || atLevel2);
}

} // namespace

bool Model::onAnimationEvent(AnimationInstance* instance, const char* text, const CurrentTime& time, bool leaving,
                             bool force)
{
    if (!force) {
        if (!hasFlag(modelflag::PotentiallyVisible))
            return false;
        GameCore& game = GameCore::instance();
        const bool drawn = isShownAndActive() && hasFlag(modelflag::InView);
        if (game.effectiveCameraMode() == cameramode::Mode2d && !drawn)
            return false;
    }

    const std::string_view event = text ? text : "";
    if (event.size() > EventTextLimit)
        return engineLog().error("Invalid animation event of object [%s]: text longer than %i characters [%.*s]",
                                 name_, static_cast<int>(EventTextLimit), static_cast<int>(EventTextLimit),
                                 event.data());
    // A '=' at the start does not split: the whole text is the kind.
    const std::size_t split = event.find('=');
    const bool hasArgument = split != std::string_view::npos && split > 0;
    const std::string kind(hasArgument ? event.substr(0, split) : event);
    const std::string argument(hasArgument ? event.substr(split + 1) : std::string_view{});

    const ModelConfig& config = modelConfig();
    const int32_t level = elements.empty() ? 0 : elements.front()->lod;
    if (kind == "particle" && !leaving && !eventAtLevel(level, config.lod1Particles, config.lod2Particles))
        return false;
    if (kind == "sound" && !eventAtLevel(level, config.lod1Sounds, config.lod2Sounds))
        return false;
    if (kind == "footstep" && (!eventAtLevel(level, config.lod1Footsteps, config.lod2Footsteps) ||
                               !(hasFlag(modelflag::InView) || hasFlag(modelflag::MainCharacter))))
        return false;

    if (kind == "action") {
        if (!leaving && !(controller_ && controller_->onActionEvent(argument.c_str()))) {
            ScriptEvent callback("callback_animation_enter", {name_, argument});
            GameCore::instance().scripts().engine().postEvent(callback, "Animation callback");
        }
        return true;
    }
    if (kind == "particle") {
        // Built whole: a name over 127 characters names no particle of the scene.
        const std::string particleName = std::string(name_) + "." + argument;
        const ObjectHandle particle = scene_ ? scene_->findParticleNamed(particleName) : ObjectHandle{};
        if (particle.empty()) {
            engineLog().error("Can't play object [%s] animation event: particle [%s] NOT found.", name_,
                              particleName.c_str());
            return true;
        }
        scene_->setParticleStopped(particle, leaving);
        if (!leaving)
            scene_->restartParticle(particle, time);
        return true;
    }
    if (kind == "release_sounds") {
        if (!leaving && instance)
            instance->stopEventSounds();
        return true;
    }
    if (kind == "sound") {
        if (!leaving) {
            if (instance)
                instance->playEventSound(argument.c_str(), world.translation());
            else
                GameCore::instance().playEventSound(argument.c_str(), world.translation(), 0);
        }
        return true;
    }
    if (kind == "footstep")
        return leaving || playFootstep(argument);
    return engineLog().error("Invalid animation event code [%s] with arg [%s]", kind.c_str(), argument.c_str());
}

bool Model::playFootstep(std::string_view typeName)
{
    const FootstepType* type = nullptr;
    for (const FootstepType& candidate : FootstepTypes) {
        if (candidate.name == typeName)
            type = &candidate;
    }
    if (!type)
        return engineLog().error("Invalid animation footstep type [%.*s]", static_cast<int>(typeName.size()),
                                 typeName.data());

    Matrix43 where = world;
    if (const int32_t bone = findBone(type->bone); bone >= 0)
        boneWorldMatrix(where, bone);
    const Vector position = where.translation();

    std::string surface = "default";
    if (PhysicsScene* physics = scene_ ? scene_->modelPhysicsScene() : nullptr) {
        if (const PhysicsSurfaceEntry* entry = physics->findSurfaceBelow(position, FootstepRayLength,
                                                                         EveryCollisionGroup))
            surface = entry->name;
    }
    const std::string material =
        footstepVariable("sounds.footstep-repository.physics-material-remap." + surface, "default");
    const std::string category = footstepVariable(std::string("sounds.footstep-repository.object-category.") + name_, "male");
    // Built whole: the sound core refuses a name over 127 characters.
    const std::string sound = "fs_" + material + "(" + category + ")" + type->code + "_##";
    GameCore::instance().playEventSound(sound.c_str(), position, 0);

    const float reach = modelConfig().maxFootstepsParticlesDistance;
    const float distance = scene_ ? scene_->distanceToCamera(position) : -1.0f;
    if (distance >= 0.0f && distance < reach * reach) {
        const std::string dust = footstepVariable("sounds.footstep-repository.particle." + surface, "");
        if (!dust.empty())
            GameCore::instance().play3dParticle(dust.c_str(), where);
    }
    return true;
}

bool Model::goTrajectoryAfterStack()
{
    if (controller_)
        controller_->go2trajectory(name_, true);
    return true;
}
