/*
 * Turns pointer, wheel and button input into a smoothed camera matrix. Input calls add to pending
 * amounts or change flags and note the time; getViewMatrix then runs one step, which applies them
 * to the exact targets (yaw basis, pitch, position, distance) and blends the output from the last
 * committed state towards those targets. step commits the results afterwards, so the next blend
 * starts from the view just shown. After setPose the next step first rebuilds this state from the
 * pose.
 */
#include "input/ObserverView.h"

#include <algorithm>
#include <cmath>

#include "core/GameCore.h"
#include "core/Time.h"

namespace {

constexpr double TurnPerUnit = 0.01;
// Radians, just short of a right angle (about 1.571): the view direction stays off the vertical,
// where the cross product with world up that rebuilds the right axis would be zero.
constexpr double PitchLimit = 1.56;
// Longer gaps between steps count as this much time.
constexpr double LongGap = 0.5;
// A stall of 0.6 s thus counts as 0.1 s, and flight at speed 8 goes on by 0.8 units instead of
// 4.8.
constexpr double LongGapStep = 0.1;
// Smoothing applies while the last input is more recent than this.
constexpr double RecentInput = 1.0;
// Forward and back held together move at this fraction of the speed.
constexpr float DampedFactor = 0.2f;

using Basis = ObserverView::Basis;

Basis multiplyBases(const Basis& a, const Basis& b)
{
    Basis out{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return out;
}

// Row-vector rotations by `angle` radians about the y and x axes.
Basis rotationY(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {{{c, 0.0, -s}, {0.0, 1.0, 0.0}, {s, 0.0, c}}};
}

Basis rotationX(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {{{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}}};
}

// Forward := normalised third row; right := normalised (up × forward); up :=
// normalised (forward × right), up being the world's (0, 1, 0).
void orthonormalise(Matrix43& m)
{
    const Vector forward = m.axis(2).normalized();
    const Vector right = cross(Vector{0.0f, 1.0f, 0.0f}, forward).normalized();
    m.axis(0) = right;
    m.axis(1) = cross(forward, right).normalized();
    m.axis(2) = forward;
}

Vector groundDirection(Vector v)
{
    v.y = 0.0f;
    return v.normalized();
}

} // namespace

void ObserverView::turn(float dx, float dy, const CurrentTime& t)
{
    pendingYaw += dx;
    pendingPitch += dy;
    if (dx != 0.0f || dy != 0.0f)
        lastInputTime = t.real.time;
}

void ObserverView::zoom(float dz, const CurrentTime& t)
{
    pendingZoom += speed() * dz * 0.1f;
    if (dz != 0.0f)
        lastInputTime = t.real.time;
}

void ObserverView::setMoveFlag(uint32_t bit, bool on, const CurrentTime& t)
{
    if (((flags & bit) != 0) == on)
        return;
    // Both states are those before this change, and they let the direction pressed first win. Back
    // pressed while forward is held sets Damped and leaves ForwardEnabled on, so the camera goes
    // on forward at 0.2 of the speed; forward pressed while back is held gets no ForwardEnabled,
    // so the camera goes on backwards until back is released.
    const bool forwardHeld = (flags & MoveForward) != 0;
    const bool backHeld = (flags & MoveBack) != 0;
    if (on && ((bit == MoveBack && forwardHeld) || (bit == MoveForward && backHeld)))
        flags |= Damped;
    if (!forwardHeld && !backHeld)
        flags &= ~Damped;
    if ((on && bit == MoveForward && !backHeld) || (!on && bit == MoveBack && forwardHeld))
        flags |= ForwardEnabled;
    if (!on && bit == MoveForward)
        flags &= ~ForwardEnabled;
    flags = on ? (flags | bit) : (flags & ~bit);
    lastInputTime = t.real.time;
}

void ObserverView::setPose(const Matrix43& m)
{
    pose = m;
    flags |= FreeMode;
    flags &= ~Initialised;
}

void ObserverView::place(float away, float height, const CurrentTime& t)
{
    Matrix43 m;
    m.axis(0) = {1.0f, 0.0f, 0.0f};
    m.axis(1) = {0.0f, 1.0f, 0.0f};
    m.axis(2) = {0.0f, 0.0f, -1.0f};
    m.translation() = {0.0f, height, -away};
    output = m;
    setPose(m);
}

void ObserverView::getViewMatrix(const CurrentTime& t, Matrix43& out)
{
    step(t);
    // The orbit offset goes on the copy: output keeps the centre point, which the next step blends
    // from.
    out = output;
    if (!(flags & FreeMode))
        out.translation() += static_cast<float>(distance) * out.axis(2);
}

void ObserverView::resetTiming()
{
    lastUpdateTime = 0.0;
    lastInputTime = 0.0;
    pendingYaw = 0.0f;
    pendingPitch = 0.0f;
    pendingZoom = 0.0f;
}

float ObserverView::speed() const
{
    if (flags & Slow)
        return slowSpeed;
    return (flags & Fast) ? fastSpeed : normalSpeed;
}

std::array<Vector, 3> ObserverView::pitchedRotation() const
{
    // The last row's y becomes sin(pitch), the relation that step inverts with asin when it takes
    // over a pose.
    const Basis rotation = multiplyBases(rotationX(-pitch), yawBasis);
    std::array<Vector, 3> rows{};
    for (std::size_t i = 0; i < 3; ++i)
        rows[i] = {static_cast<float>(rotation[i][0]), static_cast<float>(rotation[i][1]),
                   static_cast<float>(rotation[i][2])};
    return rows;
}

void ObserverView::step(const CurrentTime& t)
{
    if (!(flags & Initialised)) {
        const Vector poseForward = pose.axis(2);
        const double length = std::hypot(double{poseForward.x}, double{poseForward.z});
        // A pose looking straight up or down keeps the last heading.
        if (length > 0.0) {
            const std::array<double, 3> forward{poseForward.x / length, 0.0, poseForward.z / length};
            // right = (0, 1, 0) × forward; up = forward × right.
            const std::array<double, 3> right{forward[2], 0.0, -forward[0]};
            yawBasis = {right, {0.0, 1.0, 0.0}, forward};
        }
        committedBasis = yawBasis;
        // Rounding can leave the component slightly beyond 1, for which asin gives no number.
        pitch = std::asin(std::clamp(double{poseForward.y}, -1.0, 1.0));
        committedPitch = pitch;
        previousOutput.translation() = pose.translation();
        targetPosition = pose.translation();
        rawRotation = pitchedRotation();
        for (int i = 0; i < 3; ++i) {
            previousOutput.axis(i) = rawRotation[static_cast<std::size_t>(i)];
            output.axis(i) = rawRotation[static_cast<std::size_t>(i)];
        }
        output.translation() = pose.translation();
        flags |= Initialised;
        update(t);
        return;
    }
    update(t);
    committedPitch = pitch;
    committedDistance = distance;
    previousOutput = output;
    committedBasis = yawBasis;
    lastUpdateTime = t.real.time;
}

void ObserverView::update(const CurrentTime& t)
{
    const double now = t.real.time;
    double dt = now - lastUpdateTime;
    // A clock that went back (times kept from a later run) gives no step
    // either: its smoothing weights would leave 0..1 and the view, once no
    // number, would stay so in every later step and saved camera.
    if (!(dt > 0.0))
        return;
    if (dt > LongGap)
        dt = LongGapStep;

    double wPos = 1.0;
    double wRot = 1.0;
    double wZoom = 1.0;
    if (now - lastInputTime < RecentInput) {
        // The weight is the share of the remaining gap closed in this step: 0.39 for 0.05 s. Two
        // such steps leave exp(-0.5) twice, which is exp(-1), just as one of 0.1 s does. From the
        // time limit on, and without recent input, the weight stays 1 and the output lands on its
        // target.
        if (dt < 0.2)
            wPos = 1.0 - std::exp(-10.0 * dt);
        if (dt < 0.1)
            wRot = 1.0 - std::exp(-33.333 * dt);
        if (dt < 1.0)
            wZoom = 1.0 - std::exp(-10.0 * dt);
    }

    // 100 pointer units turn by 1 radian. The yaw accumulates in its basis, while the pitch starts
    // from the committed one and a positive vertical motion lowers it.
    yawBasis = multiplyBases(yawBasis, rotationY(-pendingYaw * TurnPerUnit));
    pitch = std::clamp(committedPitch - pendingPitch * TurnPerUnit, -PitchLimit, PitchLimit);
    rawRotation = pitchedRotation();

    const float pos = static_cast<float>(wPos);
    output.translation() = (1.0f - pos) * previousOutput.translation() + pos * targetPosition;
    const float rot = static_cast<float>(wRot);
    for (int i = 0; i < 3; ++i)
        output.axis(i) = rot * rawRotation[static_cast<std::size_t>(i)] + (1.0f - rot) * previousOutput.axis(i);
    // A linear blend of two rotations leaves rows that are in general neither of length 1 nor at
    // right angles.
    orthonormalise(output);

    Vector right = output.axis(0);
    Vector forward = output.axis(2);
    if (GameCore::instance().effectiveCameraMode() == cameramode::Editor) {
        // Editor flight keeps its height; rescaling to length 1 makes a steep view fly as fast as
        // a level one.
        right = groundDirection(right);
        forward = groundDirection(forward);
    }

    float fwd = 0.0f;
    if (flags & MoveBack)
        fwd = -1.0f;
    if ((flags & MoveForward) && (flags & ForwardEnabled))
        fwd = 1.0f;
    float side = 0.0f;
    if (flags & MoveLeft)
        side = -1.0f;
    if (flags & MoveRight)
        side += 1.0f;
    if (flags & Damped) {
        fwd *= DampedFactor;
        side *= DampedFactor;
    }
    const float step = static_cast<float>(dt);
    // Forward counts against the third row, so it shortens an orbit's distance. A wheel motion of
    // 120 at speed 8 collects 96 and steps 0.96 units.
    const float zoomStep = pendingZoom * 0.01f - speed() * fwd * step;
    const float sideStep = speed() * side * step;

    if (flags & FreeMode) {
        targetPosition += forward * zoomStep + right * sideStep;
    } else {
        distanceTarget += zoomStep;
        distance = (1.0 - wZoom) * committedDistance + wZoom * distanceTarget;
    }
    pendingYaw = 0.0f;
    pendingPitch = 0.0f;
    pendingZoom = 0.0f;
}
