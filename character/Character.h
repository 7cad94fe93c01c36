#pragma once
// The walking character: the controller of kind 1. It keeps the player's direct
// control (move inputs, run, crouch, item, automove) and turns it into the
// animation state and, in the first-person view, into walking; the character
// animator carries out the scripts' move commands; the movement encoder hands
// each frame's displacement to the model's physics model.

#include <array>
#include <cstdint>

#include "character/CharacterAnimator.h"
#include "character/CharacterEncoder.h"
#include "character/KeyedControl.h"
#include "core/Quaternion.h"

class PhysicsModel;

// Whether the first-person view walks the model this frame: the main
// character, no saved game loading, and the first-person camera in the
// observer or game mode.
bool firstPersonWalking(const Model& model);
// The horizontal walking direction of an AC_DIRECTION for a figure turned by
// `orientation` (its first and third rows); zero for none.
Vector directionWalkVector(int32_t direction, const Quaternion& orientation);

class Character final : public KeyedControl {
public:
    explicit Character(Model& owner);
    ~Character() override;

    int32_t getType() const override { return CharacterType; }
    // The animator's step, then, unless the model follows a parent, first-person
    // walking and the encoder. True.
    bool update(const CurrentTime& time) override;
    void addLocalMove(const Vector& displacement, const Quaternion& turn) override;
    void moveTo(const Matrix43& target, const CurrentTime& time) override;
    void getOrientation(Matrix43& out) override;
    void stopAnimator() override;
    void cancelMove() override;
    void copyAnimationState(AnimationControl& other) override;
    void setAnimationRules(const char* rulesName) override;
    bool isMoving() override;
    void resetControls() override;
    void stop() override;
    bool onActionEvent(const char* action) override;
    const char* getState(const char* attribute) override;
    bool getEye(Matrix43& out) override;
    bool stay() override;
    bool go2waypoint(const char* waypoint, bool direct) override;
    bool follow2model(const char* objectName, float nearDistance, float farDistance) override;
    bool go2trajectory(const char* waypoint, bool randomStart) override;
    // Control state, move inputs, orientation, eye height cache, the encoder, the
    // animator, speed slots 0..7 and the three handler names. A read that fails
    // (short, a handler name over 127 characters, a refused animator record)
    // leaves the character unchanged; a read clears the move input.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    // The cached eye height of the model (recomputed when asked or not yet
    // known) × 0.55 crouching, else × 0.93.
    float getEyeHeight(bool refresh) override;
    void getEyeOffset(Matrix43& frame) override;
    void setRun(bool on) override;
    void flipRun() override;
    float* speedSlots() override { return speeds.data(); }

    // The speed of direct movement for the current direction, crouch and run.
    float speed() const;
    // The horizontal walking direction of the current direction; zero for none.
    Vector walkingDirection() const;
    // The model's physics model, null without one.
    PhysicsModel* physicsModel() const;
    // Faces the model along the horizontal direction and takes that facing as
    // the heading the model keeps (its orientation).
    void face(const Vector& direction);
    const AnimationControlState& animationState() const { return animator.control.state; }

    Quaternion orientation{};
    float eyeHeight = -1.0f;
    CharacterEncoder encoder{*this};
    CharacterAnimator animator;
    std::array<float, SpeedSlots> speeds{2.5f, 0.4f, 2.5f, 0.4f, 5.0f, 0.8f, 5.0f, 0.8f, 0.0f};

private:
    // The move inputs as a direction, written with the movement into the
    // animation state, and the moving bit.
    void updateDirection() override;
    // The stance: item over crouch over standing.
    void stanceChanged() override;
    // Move input forward from the forward key and automove, and the movement
    // from the run switch.
    void applyRun();
    // Whether the first-person view walks the character this frame, and that walk.
    bool walksFirstPerson() const;
    void walkFirstPerson(const CurrentTime& time);
    Model& owner() const { return *model(); }
};
