#pragma once
// The free observer camera: yaw and pitch from the pointer, distance from the
// wheel, flight from the four movement buttons. Its steps are smoothed with
// frame-rate independent exponential weights while input is recent; times are
// seconds of the real clock.

#include <array>
#include <cstdint>

#include "core/Matrix43.h"
#include "core/Vector.h"

class CurrentTime;

class ObserverView {
public:
    // Rows right, up, forward, in double precision.
    using Basis = std::array<std::array<double, 3>, 3>;

    // Bits of flags.
    static constexpr uint32_t Initialised = 0x02;
    static constexpr uint32_t FreeMode = 0x04;
    static constexpr uint32_t Slow = 0x08;
    static constexpr uint32_t Fast = 0x10;
    static constexpr uint32_t MoveForward = 0x100;
    static constexpr uint32_t MoveBack = 0x200;
    static constexpr uint32_t MoveLeft = 0x400;
    static constexpr uint32_t MoveRight = 0x800;
    static constexpr uint32_t Damped = 0x1000;
    static constexpr uint32_t ForwardEnabled = 0x2000;

    // Pointer motion: collected until the next step.
    void turn(float dx, float dy, const CurrentTime& t);
    void zoom(float dz, const CurrentTime& t);
    // Presses or releases one of the movement bits (MoveForward .. MoveRight).
    void setMoveFlag(uint32_t bit, bool on, const CurrentTime& t);
    // The next step starts again from m.
    void setPose(const Matrix43& m);
    // A pose looking down −z from (0, h, −d).
    void place(float away, float height, const CurrentTime& t);
    // Steps the camera and hands out its view matrix.
    void getViewMatrix(const CurrentTime& t, Matrix43& out);
    // Forgets the step and input times and the pending input.
    void resetTiming();

    float slowSpeed = 0.05f;
    float normalSpeed = 8.0f;
    float fastSpeed = 40.0f;
    Basis committedBasis = identityBasis();
    Basis yawBasis = identityBasis();
    double committedPitch = 0.0;
    double pitch = 0.0;
    Matrix43 previousOutput{};
    std::array<Vector, 3> rawRotation{};
    Vector targetPosition{};
    Matrix43 output{};
    double committedDistance = 3.0;
    double distanceTarget = 3.0;
    double distance = 3.0;
    double lastUpdateTime = 0.0;
    double lastInputTime = 0.0;
    float pendingYaw = 0.0f;
    float pendingPitch = 0.0f;
    float pendingZoom = 0.0f;
    Matrix43 pose{};
    uint32_t flags = 0;

private:
    static constexpr Basis identityBasis() { return {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}}; }

    void step(const CurrentTime& t);
    void update(const CurrentTime& t);
    // The speed the slow and fast bits select.
    float speed() const;
    // Rotation by −pitch about the x axis, times yawBasis, in single precision.
    std::array<Vector, 3> pitchedRotation() const;
};
