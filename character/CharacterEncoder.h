#pragma once
// The movement encoder of a character: the displacement and turn collected in a
// frame (root motion of the animations, first-person walking), the distance
// walked since the last footstep, and the step lengths of walking, running and
// crouching. Applying it hands the displacement to the model's physics model.

#include <array>
#include <cstdint>

#include "core/Quaternion.h"
#include "core/Vector.h"

class Character;

class CharacterEncoder {
public:
    // Reads [character] fps_walk_step_length (1.0), fps_run_step_length (1.5)
    // and fps_crouch_step_length (0.5).
    explicit CharacterEncoder(Character& owner);

    // Adds to a pending move, or replaces what is not pending.
    void add(const Vector& displacement, const Quaternion& turn);
    // Counts `distance` walked; each full step flips the foot and answers the
    // footstep event, "footstep=left" or "footstep=right"; null otherwise.
    const char* walk(float distance, float step);
    // Hands a pending move over: the turn to the character's orientation and the
    // displacement to the physics model. Without a physics model it logs and
    // asks the model to drop the controller. The move is no longer pending.
    void apply();

    Vector displacement{};
    bool pending = false;
    Quaternion turn{};
    float walked = 0.0f;
    bool foot = false;
    // Fall state: nothing sets it; kept in the record.
    bool falling = false;
    std::array<float, 4> fall{};
    float walkStep = 1.0f;
    float runStep = 1.5f;
    float crouchStep = 0.5f;

private:
    Character& owner_;
};
