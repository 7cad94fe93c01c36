// The position controller's step, eye frame and record.

#include "character/PositionController.h"

#include <algorithm>
#include <utility>

#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"

PositionController::PositionController(Model& model)
    : ModelController(&model), baseFrame(model.world), owner_(model)
{
    offset.resize(OffsetStages, FirstTau, TauStep);
    offset.setTarget({0.0f, 0.0f, 0.0f}, -1.0);
}

PositionController::~PositionController()
{
    offset.stages.clear();
}

bool PositionController::update(const CurrentTime& time)
{
    // Scales movement by game time: a delta of 0.02 s is 3 steps, and at speed factor 0.005 the
    // wanted offset moves 0.015.
    const float step = static_cast<float>(time.game.delta * StepsPerSecond);
    const float a = right ? 1.0f : (left ? -1.0f : 0.0f);
    const float b = back ? -1.0f : (forward ? 1.0f : 0.0f);
    // A restored record may hold no stages: the offset then stays where it is.
    if (!offset.stages.empty()) {
        // Input moves only the first stage; offset.update then brings the smoothed value after it.
        SmoothVector::Stage& wanted = offset.stages.front();
        wanted.vector += Vector{a * step * speedFactors[0], b * step * speedFactors[1], 0.0f};
        wanted.time = time.game.time;
        // Clamping the wanted offset itself keeps held keys from building up distance beyond the
        // box. A limit of 0 pins its axis.
        for (int axis = 0; axis < 3; ++axis)
            wanted.vector[axis] = std::max(std::min(wanted.vector[axis], limits[axis]), -limits[axis]);
        offset.update(time.game.time);
    }

    // The offset goes in before the base frame is applied, so it follows the base frame's axes and
    // not the world's.
    Matrix43 placed = Matrix43::identity();
    placed.translation() = offset.value;
    placed.multiply(baseFrame);
    owner_.setWorldMatrix(placed);
    return true;
}

void PositionController::moveTo(const Matrix43& target, const CurrentTime&)
{
    // The model itself moves at the next update, and the current offset carries over to the new
    // base.
    baseFrame = target;
}

void PositionController::getOrientation(Matrix43& out)
{
    // Only the axes are written; the translation in out stays as the caller left it.
    for (int axis = 0; axis < 3; ++axis)
        out.axis(axis) = baseFrame.axis(axis);
}

void PositionController::resetControls()
{
    forward = back = left = right = 0;
}

void PositionController::getEyeOffset(Matrix43& frame)
{
    // The incoming matrix is replaced, not added to.
    frame = Matrix43::identity();
    frame.translation() = {0.0f, -1.0f, 6.0f};
}

int PositionController::write(DataStream& stream)
{
    int total = 0;
    // The chain stops at the first failure, and its order is the record layout that read expects.
    streamio::accumulate(total, streamio::writeAll(stream, baseFrame, limits)) &&
        streamio::accumulate(total, offset.save(stream)) &&
        streamio::accumulate(total, streamio::write(stream, reserved));
    return total;
}

int PositionController::read(DataStream& stream)
{
    resetControls();
    // The record is read into locals and committed only when complete, so a short one cannot leave
    // the controller half changed.
    Matrix43 frame;
    Vector box;
    SmoothVector smoother;
    std::array<uint32_t, ReservedWords> words{};
    int total = 0;
    const bool complete = streamio::accumulate(total, streamio::readAll(stream, frame, box)) &&
                          streamio::accumulate(total, smoother.load(stream)) &&
                          streamio::accumulate(total, streamio::read(stream, words));
    if (complete) {
        baseFrame = frame;
        limits = box;
        std::swap(offset.leading, smoother.leading);
        std::swap(offset.value, smoother.value);
        std::swap(offset.stages, smoother.stages);
        reserved = words;
    }
    // The smoother read here gives its stages away or drops them.
    smoother.stages.clear();
    return total;
}
