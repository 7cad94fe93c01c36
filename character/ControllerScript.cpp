/*
 * Exposes a model's controller to scripts as the class "Controller". The bound methods pass their
 * arguments straight on to the controller, except setCharacterSpeed, which first checks the
 * controller's kind and the index because it writes into the speed slots directly.
 */
#include "character/ControllerScript.h"

#include "input/ModelController.h"
#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/Vector.h"
#include "model/Model.h"
#include "script/ScriptEngine.h"
#include "script/bind/Bind.h"

namespace {

// The highest CONTROLLER_FPS_SETUP index.
constexpr int MaxSpeedIndex = ModelController::SpeedSlots - 1;

bool setCharacterSpeed(ScriptEngine& engine, ModelController& controller, int index, float value)
{
    const int32_t kind = controller.getType();
    float* slots = controller.speedSlots();
    // The controller is checked before the index, so a wrong kind is reported even if the index is
    // bad too. A controller without slots is refused the same way, since the write below needs
    // them.
    if ((kind != ModelController::CharacterType && kind != ModelController::BoatControlType) || !slots) {
        // The call site is logged first, so the script position stands in the log ahead of the
        // error it belongs to.
        engine.logCallSite();
        return engineLog().error("Invalid controller type");
    }
    // Valid indexes run from 0 to SpeedSlots - 1; the value itself is stored without a range
    // check.
    if (index < 0 || index > MaxSpeedIndex) {
        engine.logCallSite();
        return engineLog().error("Invalid controller speed target type %i", index);
    }
    slots[index] = value;
    // A controller may have no model; the speed is set all the same and the log shows an empty
    // name.
    const char* name = controller.model() ? controller.model()->name() : "";
    if (kind == ModelController::CharacterType)
        engineLog().info("Set character [%s] speed [%i] to [%f]", name, index, static_cast<double>(value));
    else
        engineLog().info("Set boat [%s] speed [%i] to [%f]", name, index, static_cast<double>(value));
    return true;
}

} // namespace

void registerControllerScript(lua_State* L, ScriptEngine& engine)
{
    using C = ModelController;
    // The setCharacterSpeed lambda keeps a reference to the engine, so the engine must outlive the
    // use of this class in the Lua state. Scripts cannot choose the last argument of go2waypoint
    // and go2trajectory, which is fixed to false.
    bind::Class<C>(L, "Controller")
        .method("classof", [](const C&) { return "Controller"; })
        .method("setCharacterSpeed",
                [&engine](C& c, int index, float value) { return setCharacterSpeed(engine, c, index, value); })
        .method("isItem", [](C& c) { return c.isItem(); })
        .method("isCrouch", [](C& c) { return c.isCrouch(); })
        .method("isRun", [](C& c) { return c.isRun(); })
        .method("setLimits", [](C& c, float x, float y, float z) { c.setLimits(Vector{x, y, z}); })
        .method("setEvent", [](C& c, const char* event, const char* handler) { return c.setEvent(event, handler); })
        .method("stay", [](C& c) { return c.stay(); })
        .method("go2waypoint", [](C& c, const char* waypoint) { return c.go2waypoint(waypoint, false); })
        .method("go2trajectory", [](C& c, const char* waypoint) { return c.go2trajectory(waypoint, false); })
        .method("follow2model", [](C& c, const char* object, float nearDistance,
                                   float farDistance) { return c.follow2model(object, nearDistance, farDistance); })
        .method("getState", [](C& c, const char* attribute) { return c.getState(attribute); })
        .method("setCrouch", [](C& c, bool on) { c.setCrouch(on); })
        .method("flipCrouch", [](C& c) { c.flipCrouch(); })
        .method("setItem", [](C& c, bool on) { c.setItem(on); })
        .method("flipItem", [](C& c) { c.flipItem(); })
        .method("setRun", [](C& c, bool on) { c.setRun(on); })
        .method("flipRun", [](C& c) { c.flipRun(); });
}
