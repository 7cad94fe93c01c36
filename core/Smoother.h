#pragma once
// Multi-stage exponential smoothers that let an orientation, a position or a
// number lag behind its input. Stage 0 is the input (written by the owner), every
// later stage follows the one before it with its own time constant tau, and the
// last stage is the output. Times are absolute, in seconds. Owners shrink a
// smoother to 0 stages (their release) before destroying it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/Matrix43.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

class DataStream;

class SmoothQuaternion {
public:
    struct Stage {
        float tau = 0.0f;
        Quaternion orientation{};
        double time = 0.0;
    };

    // `count` zero-filled stages; stage i takes its tau from taus[i] where given.
    explicit SmoothQuaternion(int count = 0, std::span<const float> taus = {});
    ~SmoothQuaternion();
    SmoothQuaternion(const SmoothQuaternion&) = delete;
    SmoothQuaternion& operator=(const SmoothQuaternion&) = delete;

    // `count` stages (new ones zero-filled, existing ones kept); stage i's tau := firstTau + i × tauStep.
    void resize(int count, float firstTau, float tauStep);
    // Stage 0 := (q, time); the value and the input matrix follow q at once.
    void setInput(const Quaternion& q, double time);
    // Moves every stage towards the one before it; the value := the last stage.
    void update(double time);
    // Jumps to q without lag.
    void setTarget(const Quaternion& q, double time);
    // Every stage := the value at time -1; the next update restarts all stage times.
    void reset(double time);

    // Returns the bytes moved or the first negative stream result. A load that
    // fails part way changes nothing.
    int save(DataStream& stream) const;
    int load(DataStream& stream);

    double startTime = 0.0;
    // Rotation rows of the last input.
    std::array<Vector, 3> inputMatrix{};
    Quaternion value = identityQuaternion();
    std::vector<Stage> stages;
};

class SmoothVector {
public:
    struct Stage {
        float tau = 0.0f;
        Vector vector{};
        // 0 means unset: the next update reads it as its own time.
        double time = 0.0;
    };

    SmoothVector() = default;
    ~SmoothVector();
    SmoothVector(const SmoothVector&) = delete;
    SmoothVector& operator=(const SmoothVector&) = delete;

    void resize(int count, float firstTau, float tauStep);
    void update(double time);
    // Every stage and the value := v at time, then an update.
    void setTarget(const Vector& v, double time);
    // Every stage time := 0 (unset).
    void resetTimes();

    int save(DataStream& stream) const;
    // Every stage time is unset afterwards. A load that fails part way changes nothing.
    int load(DataStream& stream);

    // Owner data kept with the smoother, saved and restored as is.
    std::array<uint8_t, 8> leading{};
    std::vector<Stage> stages;
    Vector value{};
};

class SmoothScalar {
public:
    struct Stage {
        float tau = 0.0f;
        float value = 0.0f;
        double time = 0.0;
    };

    SmoothScalar() = default;
    ~SmoothScalar();
    SmoothScalar(const SmoothScalar&) = delete;
    SmoothScalar& operator=(const SmoothScalar&) = delete;

    void resize(int count, float firstTau, float tauStep);
    void update(double time);
    // Every stage and the value := v at time, then an update.
    void reset(double time, float v);

    std::vector<Stage> stages;
    float value = 0.0f;
};

// Turns a view orientation by pointer input: yaw about the world up axis, pitch
// (clamped to ±25) about the view's own x axis unless that brings the forward axis
// within 0.98 of vertical; re-orthonormalises with the world up and writes the
// resulting quaternion and the time into `stage`.
void turnOrientation(Matrix43& orientation, SmoothQuaternion::Stage& stage, float yaw, float pitch, double time);
