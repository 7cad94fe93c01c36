/*
 * Smooths rotations, vectors and scalars through a chain of stages, each following the one before
 * it with its own time constant tau. A new input goes into the first stage together with its time;
 * update then moves the later stages in order and copies the last one into value. How far a stage
 * moves depends on the times stored in the stages, so an unchanged first-stage time lets the chain
 * settle. With no stages, value keeps what was last set directly. Owners resize to 0 before
 * destruction, or the destructor logs an error.
 */
#include "core/Smoother.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"

namespace {

// How far a stage at `time` moves towards its predecessor at `previous`:
// 1 - exp(-(previous - time) / tau), clamped to 0..1. A predecessor that is not
// later gives 0; a zero tau follows at once.
float stageWeight(double time, double previous, float tau)
{
    // Written as a negated comparison so that a NaN time also gives 0 and the stage holds still.
    if (!(previous > time))
        return 0.0f;
    if (tau == 0.0f)
        return 1.0f;
    // A predecessor 0.1 later with a tau of 0.1 gives 1 - exp(-1), about 0.63. A negative tau
    // makes this negative, which the next line turns into 0.
    const double w = 1.0 - std::exp(-(previous - time) / tau);
    return w > 0.0 ? (w < 1.0 ? static_cast<float>(w) : 1.0f) : 0.0f;
}

// Moves stages 1 to count-1 in order, each towards the one before it (already
// moved); `blend(stage, previous, w)` moves the stage's value. With `unsetAs`, a
// stage time of 0 counts as unset: the stage takes that time, and a predecessor's
// 0 is read as it.
template <class Stage, class Blend>
void followStages(std::vector<Stage>& stages, std::optional<double> unsetAs, Blend blend)
{
    // Stage 0 is the input and is not moved here. Each later stage sees its predecessor as already
    // moved in this pass, so a new input reaches the whole chain in one call, weakened at each
    // stage.
    for (std::size_t i = 1; i < stages.size(); ++i) {
        Stage& stage = stages[i];
        const Stage& previous = stages[i - 1];
        double previousTime = previous.time;
        if (unsetAs) {
            // The stage's own time is really replaced, while the predecessor's 0 is only read as
            // the given time. When both are unset the times are equal, the weight is 0 and the
            // stage keeps its value.
            if (stage.time == 0.0)
                stage.time = *unsetAs;
            if (previousTime == 0.0)
                previousTime = *unsetAs;
        }
        const float w = stageWeight(stage.time, previousTime, stage.tau);
        // The stage's time moves by the same weight as its value, so it tells how far the stage
        // has caught up. From time 0 towards 1 with a tau of 1, it ends at about 0.63 and the rest
        // of the gap is left for the next call.
        stage.time = stage.time * (1.0 - w) + previousTime * w;
        blend(stage, previous, w);
    }
}

// New stages are zero-filled; a failed allocation keeps the old stages. The taus
// are reassigned either way.
template <class Stage>
void resizeStages(std::vector<Stage>& stages, int count, float firstTau, float tauStep)
{
    // A negative count is taken as 0, since the cast would otherwise make it a huge size.
    const auto size = static_cast<std::size_t>(std::max(count, 0));
    try {
        stages.resize(size);
        if (size == 0)
            stages.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Runs over the size the vector really has, which after a failed resize is the old one. A
    // firstTau of 0.1 and a tauStep of 0.05 give 0.1, 0.15, 0.2 and so on.
    for (std::size_t i = 0; i < stages.size(); ++i)
        stages[i].tau = firstTau + static_cast<float>(i) * tauStep;
}

// Only reports: the vector frees its own memory, but an owner is expected to have resized to 0 by
// then.
template <class Stage>
void reportStagesLeft(const std::vector<Stage>& stages, const char* message)
{
    if (!stages.empty())
        engineLog().error("%s", message);
}

int writeFloats(DataStream& stream, std::span<const float> values)
{
    int total = 0;
    for (float value : values) {
        if (!streamio::accumulate(total, streamio::write(stream, value)))
            break;
    }
    return total;
}

int readFloats(DataStream& stream, std::span<float> values)
{
    int total = 0;
    for (float& value : values) {
        if (!streamio::accumulate(total, streamio::read(stream, value)))
            break;
    }
    return total;
}

int writeVector(DataStream& stream, const Vector& v)
{
    return writeFloats(stream, std::array{v.x, v.y, v.z});
}

int readVector(DataStream& stream, Vector& v)
{
    std::array<float, 3> values{};
    const int result = readFloats(stream, values);
    // The target is assigned only after a read without error, so a failed one leaves it as it was.
    if (result >= 0)
        v = {values[0], values[1], values[2]};
    return result;
}

int writeQuaternion(DataStream& stream, const Quaternion& q)
{
    return writeFloats(stream, std::array{q.x, q.y, q.z, q.w});
}

int readQuaternion(DataStream& stream, Quaternion& q)
{
    std::array<float, 4> values{};
    const int result = readFloats(stream, values);
    if (result >= 0)
        q = {values[0], values[1], values[2], values[3]};
    return result;
}

// Writes the stage count and each stage through `writeStage`.
template <class Stage, class WriteStage>
int writeStages(DataStream& stream, const std::vector<Stage>& stages, WriteStage writeStage)
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(stages.size()))))
        return total;
    for (const Stage& stage : stages) {
        if (!streamio::accumulate(total, writeStage(stage)))
            break;
    }
    return total;
}

// Reads a stage count and that many stages, one at a time, so a damaged count
// fails at the end of the data instead of allocating for it.
template <class Stage, class ReadStage>
int readStages(DataStream& stream, std::vector<Stage>& stages, ReadStage readStage)
{
    int total = 0;
    uint32_t count = 0;
    if (!streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    for (uint32_t i = 0; i < count; ++i) {
        Stage stage;
        if (!streamio::accumulate(total, readStage(stage)))
            return total;
        // Stages read before a failure stay in the vector, so callers read into a local one and
        // drop it when the load is incomplete.
        stages.push_back(stage);
    }
    return total;
}

} // namespace

// SmoothQuaternion

SmoothQuaternion::SmoothQuaternion(int count, std::span<const float> taus)
{
    // Stages beyond the end of taus keep a tau of 0 and so follow at once; surplus taus are
    // ignored. A count of 3 with two taus leaves the third stage at 0.
    resizeStages(stages, count, 0.0f, 0.0f);
    for (std::size_t i = 0; i < stages.size() && i < taus.size(); ++i)
        stages[i].tau = taus[i];
}

SmoothQuaternion::~SmoothQuaternion()
{
    reportStagesLeft(stages, "Release quad smooth before destructor call");
}

void SmoothQuaternion::resize(int count, float firstTau, float tauStep)
{
    resizeStages(stages, count, firstTau, tauStep);
}

void SmoothQuaternion::setInput(const Quaternion& q, double time)
{
    if (!stages.empty()) {
        stages.front().orientation = q;
        stages.front().time = time;
    }
    // Without stages this is the final output. With stages it holds only until update overwrites
    // it with the last stage, and a reset before that moves all stages to the input.
    value = q;
    Matrix43 rotation;
    quaternionToMatrix(q, rotation);
    inputMatrix = {rotation.axis(0), rotation.axis(1), rotation.axis(2)};
}

void SmoothQuaternion::update(double time)
{
    // A negative startTime means a restart is due. Giving all stages the same time makes every
    // weight 0, so this first update holds the orientations and following begins with a later
    // input time.
    if (startTime < 0.0) {
        startTime = time;
        for (Stage& stage : stages)
            stage.time = time;
    }
    followStages(stages, std::nullopt, [](Stage& stage, const Stage& previous, float w) {
        quaternionSlerp(stage.orientation, stage.orientation, previous.orientation, w);
        // Keeps rounding errors of repeated slerps from building up in the stage's length.
        stage.orientation.normalize();
    });
    if (!stages.empty())
        value = stages.back().orientation;
}

void SmoothQuaternion::setTarget(const Quaternion& q, double time)
{
    setInput(q, time);
    for (Stage& stage : stages) {
        stage.orientation = q;
        stage.time = time;
    }
    // The reset makes startTime negative, so the update after it stamps all stages with the given
    // time and the output stays at the target without a glide.
    reset(time);
    update(time);
}

void SmoothQuaternion::reset(double time)
{
    // Gathers the stages at the current output, so smoothing resumes from what was last shown. The
    // -1 times are placeholders that the next update replaces, because startTime is negative too.
    for (Stage& stage : stages) {
        stage.orientation = value;
        stage.time = -1.0;
    }
    startTime = -1.0;
}

int SmoothQuaternion::save(DataStream& stream) const
{
    int total = 0;
    // The && chain stops at the first field that fails. The order and widths here must match load
    // exactly, as the data carries no field tags.
    streamio::accumulate(total, streamio::write(stream, startTime)) &&
        streamio::accumulate(total, writeVector(stream, inputMatrix[0])) &&
        streamio::accumulate(total, writeVector(stream, inputMatrix[1])) &&
        streamio::accumulate(total, writeVector(stream, inputMatrix[2])) &&
        streamio::accumulate(total, writeQuaternion(stream, value)) &&
        streamio::accumulate(total, writeStages(stream, stages, [&stream](const Stage& stage) {
            int bytes = 0;
            streamio::accumulate(bytes, streamio::write(stream, stage.tau)) &&
                streamio::accumulate(bytes, writeQuaternion(stream, stage.orientation)) &&
                streamio::accumulate(bytes, streamio::write(stream, uint32_t{0})) &&
                streamio::accumulate(bytes, streamio::write(stream, stage.time));
            return bytes;
        }));
    return total;
}

int SmoothQuaternion::load(DataStream& stream)
{
    // Everything is read into locals first, so an incomplete stream leaves the smoother unchanged.
    double loadedStart = 0.0;
    std::array<Vector, 3> loadedMatrix{};
    Quaternion loadedValue;
    std::vector<Stage> loadedStages;
    int total = 0;
    const bool complete =
        streamio::accumulate(total, streamio::read(stream, loadedStart)) &&
        streamio::accumulate(total, readVector(stream, loadedMatrix[0])) &&
        streamio::accumulate(total, readVector(stream, loadedMatrix[1])) &&
        streamio::accumulate(total, readVector(stream, loadedMatrix[2])) &&
        streamio::accumulate(total, readQuaternion(stream, loadedValue)) &&
        streamio::accumulate(total, readStages(stream, loadedStages, [&stream](Stage& stage) {
            int bytes = 0;
            // save writes a zero word at this place; it is read only to keep the time after it
            // aligned with the stream.
            uint32_t padding = 0;
            streamio::accumulate(bytes, streamio::read(stream, stage.tau)) &&
                streamio::accumulate(bytes, readQuaternion(stream, stage.orientation)) &&
                streamio::accumulate(bytes, streamio::read(stream, padding)) &&
                streamio::accumulate(bytes, streamio::read(stream, stage.time));
            return bytes;
        }));
    if (!complete)
        return total;
    startTime = loadedStart;
    inputMatrix = loadedMatrix;
    value = loadedValue;
    stages = std::move(loadedStages);
    // Puts all stages at the loaded value and asks for a restart, so of each loaded stage only its
    // tau lasts and the saved times are not compared with the current clock.
    reset(startTime);
    return total;
}

// SmoothVector

SmoothVector::~SmoothVector()
{
    reportStagesLeft(stages, "Release vector smoother before destructor call");
}

void SmoothVector::resize(int count, float firstTau, float tauStep)
{
    resizeStages(stages, count, firstTau, tauStep);
}

void SmoothVector::update(double time)
{
    // Passing the time lets stages marked 0 by resetTimes join in without a jump: they take the
    // current time instead of seeing a gap since 0.
    followStages(stages, time, [](Stage& stage, const Stage& previous, float w) {
        stage.vector = Vector::lerp(stage.vector, previous.vector, w);
    });
    if (!stages.empty())
        value = stages.back().vector;
}

void SmoothVector::setTarget(const Vector& v, double time)
{
    value = v;
    for (Stage& stage : stages) {
        stage.vector = v;
        stage.time = time;
    }
    // All stage times are equal here, so the update moves nothing and value stays at the target.
    update(time);
}

void SmoothVector::resetTimes()
{
    // 0 is the mark for unset that update replaces. The vectors stay, so a chain still catching up
    // keeps its shape.
    for (Stage& stage : stages)
        stage.time = 0.0;
}

int SmoothVector::save(DataStream& stream) const
{
    int total = 0;
    streamio::accumulate(total, streamio::write(stream, leading)) &&
        streamio::accumulate(total, writeVector(stream, value)) &&
        streamio::accumulate(total, writeStages(stream, stages, [&stream](const Stage& stage) {
            int bytes = 0;
            streamio::accumulate(bytes, streamio::write(stream, stage.tau)) &&
                streamio::accumulate(bytes, writeVector(stream, stage.vector)) &&
                streamio::accumulate(bytes, streamio::write(stream, stage.time));
            return bytes;
        }));
    return total;
}

int SmoothVector::load(DataStream& stream)
{
    std::array<uint8_t, 8> loadedLeading{};
    Vector loadedValue;
    std::vector<Stage> loadedStages;
    int total = 0;
    const bool complete =
        streamio::accumulate(total, streamio::read(stream, loadedLeading)) &&
        streamio::accumulate(total, readVector(stream, loadedValue)) &&
        streamio::accumulate(total, readStages(stream, loadedStages, [&stream](Stage& stage) {
            int bytes = 0;
            streamio::accumulate(bytes, streamio::read(stream, stage.tau)) &&
                streamio::accumulate(bytes, readVector(stream, stage.vector)) &&
                streamio::accumulate(bytes, streamio::read(stream, stage.time));
            return bytes;
        }));
    if (!complete)
        return total;
    // Reached only after a complete read. The leading bytes are carried over as they are, so a
    // later save writes them back unchanged.
    leading = loadedLeading;
    value = loadedValue;
    stages = std::move(loadedStages);
    // Drops the saved times but keeps the loaded vectors, unlike the quaternion's load, which
    // gathers its stages at the output.
    resetTimes();
    return total;
}

// SmoothScalar

SmoothScalar::~SmoothScalar()
{
    reportStagesLeft(stages, "Release float smooth before destructor");
}

void SmoothScalar::resize(int count, float firstTau, float tauStep)
{
    resizeStages(stages, count, firstTau, tauStep);
}

void SmoothScalar::update(double time)
{
    // Stage times are used as they stand: a 0 is an ordinary time here, not the unset mark it is
    // for vectors.
    followStages(stages, std::nullopt, [](Stage& stage, const Stage& previous, float w) {
        stage.value = stage.value * (1.0f - w) + previous.value * w;
    });
    if (!stages.empty())
        value = stages.back().value;
}

void SmoothScalar::reset(double time, float v)
{
    value = v;
    // Value and time become equal along the whole chain, so the following update has no gap to
    // close.
    for (Stage& stage : stages) {
        stage.value = v;
        stage.time = time;
    }
    update(time);
}

// Pointer turning

void turnOrientation(Matrix43& orientation, SmoothQuaternion::Stage& stage, float yaw, float pitch, double time)
{
    constexpr float TurnPerUnit = 0.01f;
    constexpr float PitchLimit = 25.0f;
    constexpr float VerticalLimit = 0.98f;
    const Vector up{0.0f, 1.0f, 0.0f};
    // A matrix without a forward direction (never aimed) has nothing to turn:
    // normalising its zero row would fill the view with NaN.
    if (!(orientation.axis(2).lengthSquared() > 0.0f))
        return;

    Matrix43 turn;
    // Yaw turns about the world's up axis, not the matrix's own, so turning sideways adds no roll.
    // A yaw of 50 gives an angle of -0.5.
    turn.setRotationAxisAngle(yaw * -TurnPerUnit, up.x, up.y, up.z);
    orientation.rotate(turn);

    // Limits one call to a pitch angle of 0.25 either way, however far the pointer moved.
    const float clampedPitch = std::clamp(pitch, -PitchLimit, PitchLimit);
    const Vector side = orientation.axis(0);
    turn.setRotationAxisAngle(clampedPitch * TurnPerUnit, side.x, side.y, side.z);
    // Pitch is tried on a copy and dropped if forward would come too near the vertical; the yaw
    // already applied stays. Below the limit a unit forward keeps a horizontal part of about 0.2,
    // enough for the cross product with up below to give a usable side axis.
    Matrix43 pitched = orientation;
    pitched.rotate(turn);
    if (std::fabs(pitched.axis(2).y) < VerticalLimit)
        orientation = pitched;

    // Rebuilds the axes from forward and the world's up, which removes roll and makes them
    // perpendicular unit vectors again.
    const Vector z = orientation.axis(2).normalized();
    const Vector x = cross(up, z).normalized();
    orientation.axis(0) = x;
    orientation.axis(1) = cross(z, x).normalized();
    orientation.axis(2) = z;

    Quaternion q;
    quaternionFromMatrix(orientation, q);
    // Converting back makes the matrix hold the very rotation stored in the stage, so the two
    // don't drift apart over many small turns.
    quaternionToMatrix(q, orientation);
    stage.orientation = q;
    // The new time is what makes the stages behind this one move at the next update; with an
    // unchanged time they would see no gap from it.
    stage.time = time;
}
