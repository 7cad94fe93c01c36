/*
 * Gathers the movement of a character during a frame and hands it over in one go. add() sums the
 * contributions, apply() passes the sum to the orientation and the physics model and ends the
 * pending move. walk() is independent of both and only turns walked distance into alternating
 * footstep events.
 */
#include "character/CharacterEncoder.h"

#include "character/Character.h"
#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"

namespace {

float characterSetting(const char* key, float defaultValue)
{
    float value = defaultValue;
    if (const IniCategory* character = engineConfig().find("character"))
        if (const IniVariable* variable = character->find(key))
            variable->getFloat(value, defaultValue);
    return value;
}

} // namespace

CharacterEncoder::CharacterEncoder(Character& owner)
    : walkStep(characterSetting("fps_walk_step_length", 1.0f)),
      runStep(characterSetting("fps_run_step_length", 1.5f)),
      crouchStep(characterSetting("fps_crouch_step_length", 0.5f)),
      owner_(owner)
{
}

void CharacterEncoder::add(const Vector& d, const Quaternion& q)
{
    // The first add() after apply() overwrites the old sums, which is why apply() clears nothing
    // but the flag.
    if (pending) {
        displacement += d;
        turn = {turn.x + q.x, turn.y + q.y, turn.z + q.z, turn.w + q.w};
    } else {
        displacement = d;
        turn = q;
    }
    pending = true;
}

const char* CharacterEncoder::walk(float distance, float step)
{
    walked += distance;
    if (!(walked > step))
        return nullptr;
    walked -= step;
    foot = !foot;
    // With step 1.0, walked 0.8 and distance 0.5 leave 0.3 over. A distance of 2.5 leaves 2.3,
    // which is dropped, so one call reports at most one footstep.
    if (walked > step)
        walked = 0.0f;
    return foot ? "footstep=left" : "footstep=right";
}

void CharacterEncoder::apply()
{
    if (!pending)
        return;
    Quaternion& orientation = owner_.orientation;
    // The turn is an increment added component by component, so callers of add() must pass a
    // quaternion difference and not a rotation.
    orientation = {orientation.x + turn.x, orientation.y + turn.y, orientation.z + turn.z, orientation.w + turn.w};
    Model& model = *owner_.model();
    if (PhysicsModel* physics = owner_.physicsModel()) {
        physics->move(displacement);
    } else {
        engineLog().error(" Try to walk model [%s] without physics: Movement encoder failed", model.name());
        model.releaseController();
    }
    pending = false;
}
