/*
 * Creates a controller by its kind and supplies base behaviour: a position smoother and fallbacks
 * for optional commands. A fallback leaves the controller as it is, logs, and hands back the
 * logger's result, or an empty string for getState, so a kind overrides just what it supports.
 * Action names are also turned into values here.
 */
#include "input/ModelController.h"

#include <cstring>
#include <string>

#include "character/BoatControl.h"
#include "character/Character.h"
#include "character/PositionController.h"
#include "core/CoreServices.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "model/animation/AnimationControl.h"

namespace {

// Stage time constants of the position smoother: 0.05 s, then 0.1 s.
constexpr int SmootherStages = 2;
constexpr float FirstStageTau = 0.05f;

} // namespace

// The caller receives a newly allocated controller to delete, or null for a kind not listed.
ModelController* ModelController::create(Model& owner, int32_t kind)
{
    switch (kind) {
    case CharacterType:
        return new Character(owner);
    case BoatControlType:
        return new BoatControl(owner);
    case PositionControllerType:
        return new PositionController(owner);
    default:
        return nullptr;
    }
}

ModelController::ModelController(Model* owner) : model_(owner)
{
    // The last argument is the step between stages: 0.05 + 0.05 gives the second stage its 0.1 s.
    smoother.resize(SmootherStages, FirstStageTau, FirstStageTau);
    // Without an owner there is no position to start from, so no target is set.
    if (owner)
        smoother.setTarget(owner->world.translation(), 0.0);
}

ModelController::~ModelController()
{
    smoother.resize(0, 0.0f, 0.0f);
}

bool ModelController::setEvent(const char*, const char*)
{
    return engineLog().error("Controller not support optional EVENTS");
}

const char* ModelController::getState(const char*)
{
    engineLog().error("Controller NOT support getCUrrentState()");
    return "";
}

bool ModelController::run(int32_t)
{
    return engineLog().error("Controller NOT support RUN");
}

bool ModelController::getEye(Matrix43&)
{
    return engineLog().error("Controller NOT support EyeGET method()");
}

bool ModelController::stay()
{
    return engineLog().error("Controller NOT support NONE target type");
}

bool ModelController::go2waypoint(const char*, bool)
{
    return engineLog().error("Controller NOT support WAYPOINT target type");
}

bool ModelController::follow2model(const char*, float, float)
{
    return engineLog().error("Controller NOT support FOLLOW target type");
}

bool ModelController::go2trajectory(const char*, bool)
{
    return engineLog().error("Controller NOT support TRAJECTORY target type");
}

int32_t controllerActionByName(const char* name)
{
    // At most 127 characters are looked at, so a longer name is cut before the lookup. The null
    // test keeps strnlen off a null pointer.
    const std::string text(name ? name : "", name ? strnlen(name, 127) : 0);
    // No name is a quiet UnknownAction; only a name that fails the lookup is logged.
    if (text.empty())
        return ModelController::UnknownAction;
    const int32_t action = animationValueByName(ATTRIBUTE_ACTION, text);
    if (action >= 0)
        return action;
    engineLog().error("Invalid AC_ACTION map name [%s]", text.c_str());
    return ModelController::UnknownAction;
}
