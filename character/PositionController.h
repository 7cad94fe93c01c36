#pragma once
// The position controller (kind 3): slides its model inside a box around a base
// frame, forward and back along the frame's second axis, left and right along
// its first, through a smoothed offset; no animation, no physics, no walking
// commands. Its record is the base frame, the limits, the offset smoother and
// eight reserved words.

#include <array>
#include <cstdint>

#include "input/ModelController.h"
#include "core/Matrix43.h"
#include "core/Smoother.h"
#include "core/Vector.h"

class CurrentTime;
class DataStream;
class Model;

class PositionController final : public ModelController {
public:
    static constexpr int ReservedWords = 8;
    // The offset smoother: three stages of 0.3, 0.4 and 0.5 seconds.
    static constexpr int OffsetStages = 3;
    static constexpr float FirstTau = 0.3f;
    static constexpr float TauStep = 0.1f;
    // Frame delta to input steps: 150 steps a second.
    static constexpr double StepsPerSecond = 150.0;

    // Based at the model's world matrix.
    explicit PositionController(Model& model);
    // Frees the smoother's stages.
    ~PositionController() override;

    int32_t getType() const override { return PositionControllerType; }
    // Moves the wanted offset by the held inputs (back over forward, right over
    // left), clamps it to the limits, advances the smoother to the game time and
    // places the model at the smoothed offset in the base frame. True.
    bool update(const CurrentTime& time) override;
    // The base frame becomes the matrix.
    void moveTo(const Matrix43& target, const CurrentTime& time) override;
    // The 3×3 part of the base frame.
    void getOrientation(Matrix43& out) override;
    void resetControls() override;
    // No root motion, animation or move commands move a positioned object.
    void addLocalMove(const Vector&, const Quaternion&) override {}
    void stopAnimator() override {}
    void cancelMove() override {}
    void copyAnimationState(AnimationControl&) override {}
    void setAnimationRules(const char*) override {}
    bool isMoving() override { return false; }
    // Called before the model drops the controller. The smoother keeps its
    // stages until destruction, so an update after a stop still has them.
    void stop() override {}
    // The identity rotation with the translation (0, -1, 6).
    void getEyeOffset(Matrix43& frame) override;
    // Half extents of the box around the base frame.
    void setLimits(const Vector& value) override { limits = value; }
    void setForward(bool on) override { forward = on ? 1 : 0; }
    void setBack(bool on) override { back = on ? 1 : 0; }
    void setLeft(bool on) override { left = on ? 1 : 0; }
    void setRight(bool on) override { right = on ? 1 : 0; }
    // The position controller does not run.
    void setRun(bool) override {}
    void flipRun() override {}
    void toggleAutomove(bool) override {}

    // Bytes moved or the first negative result.
    int write(DataStream& stream) override;
    // Clears the inputs, then takes the record; a damaged record changes nothing else.
    int read(DataStream& stream) override;

    Model& model() const { return owner_; }

    Matrix43 baseFrame;
    // Stage 0 holds the wanted offset, the value the smoothed one.
    SmoothVector offset;
    Vector limits{3.0f, 2.0f, 0.0f};
    std::array<float, 3> speedFactors{0.005f, 0.005f, 0.01f};
    uint8_t forward = 0;
    uint8_t back = 0;
    uint8_t left = 0;
    uint8_t right = 0;
    std::array<uint32_t, ReservedWords> reserved{};

private:
    Model& owner_;
};
