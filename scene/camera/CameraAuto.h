#pragma once
// The automatic third-person camera of the camera mode "3d": camera poses of the
// scene chosen by the area that holds the main character. So far its state, its
// smoothers sized from the [camera] settings and its stored form; it sets up no
// camera yet, so its update fails and the camera takes the observer view.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Smoother.h"
#include "core/Vector.h"
#include "scene/Q7Pose.h"

class CameraCore;
class CurrentTime;
class DataStream;

class CameraAuto {
public:
    // Bits of flags.
    static constexpr uint32_t Changed = 1u << 1;
    static constexpr uint32_t ErrorReported = 1u << 2;
    static constexpr uint32_t FlyerPlaced = 1u << 3;
    static constexpr uint32_t InArea = 1u << 4;
    static constexpr uint32_t PosesFilled = 1u << 5;
    static constexpr uint32_t NoCursorHint = 1u << 13;
    static constexpr uint32_t CursorHintSignalled = 1u << 14;

    explicit CameraAuto(CameraCore& owner);
    ~CameraAuto();
    CameraAuto(const CameraAuto&) = delete;
    CameraAuto& operator=(const CameraAuto&) = delete;

    // False: no camera can be set up yet.
    bool update(Matrix43& out, const CurrentTime& time);
    // Forgets the group and its poses and marks the camera changed.
    void restart();

    // The stored form; bytes moved or the first negative result. Reading empties
    // the group first; the group and the candidate are rebuilt by the next update.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    CameraCore& camera;
    uint32_t flags = 0;
    Q7Pose_Camera poseA;
    Q7Pose_Camera poseB;
    std::string groupName;
    std::vector<const Q7Pose*> group;
    SmoothVector lookSmoother;
    SmoothVector positionSmoother;
    SmoothVector flyerSmoother;
    Vector lastPosition{};
    std::string candidateGroup;
    int32_t index = -1;
    float distance = -1.0f;
    float value = 0.0f;
    int32_t kind = 0;
    Q7Pose_Camera chosenA;
    Q7Pose_Camera chosenB;
};
