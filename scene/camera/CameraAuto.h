#pragma once
// The automatic third-person camera of the camera mode "3d": volume poses of the
// scene's waypoints outline areas, each naming a camera group; the camera poses
// of the group whose area holds the main character are the candidates, and the
// nearest usable one is turned towards the character (plain), slid along a line
// (".line") or flown after the character (the flyer, when the group has no
// camera pose). Script functions are told when the area camera changes and when
// the cursor points into another camera's area.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Smoother.h"
#include "core/Vector.h"
#include "scene/Q7Pose.h"

class CameraCore;
class CurrentTime;
class DataStream;
class GameObject;
class Model;
class Scene;
class WaypointDataInstance;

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

    // Chooses and moves the camera into `out`; false (the camera then takes the
    // observer view) without a main character, camera mask or waypoint data, or
    // when no camera of the group could be chosen.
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

    // Rebuilt at every update, not stored.
    // The mask's token prefixes ("2d+<token>:") and whether it admits "2d:" areas.
    std::vector<std::string> masks;
    bool isAuto = false;
    // The groups of the areas that hold the character.
    std::vector<std::string> areaGroups;
    Vector lookTarget{};
    Vector lookPoint{};
    // The camera under test.
    int32_t candidateIndex = -1;
    float candidateDistance = -1.0f;
    float candidateValue = 0.0f;
    int32_t candidateKind = 0;
    Q7Pose_Camera candidateA;
    Q7Pose_Camera candidateB;

private:
    // What one update works with: the scene, its waypoint list (may be null)
    // and its main character (may be null).
    struct Frame {
        Scene* scene = nullptr;
        const WaypointDataInstance* waypoints = nullptr;
        GameObject* character = nullptr;
        Vector characterPosition{};
        double time = 0.0;
    };

    void signalCursorHint();
    bool searchAreas(const Frame& frame);
    bool buildGroup(const Frame& frame);
    bool choose(const Frame& frame);
    void testCandidate(const Frame& frame, const Q7Pose_Camera& pose, int32_t at);
    void takeCandidate();
    void updateLookTarget(const Frame& frame, const Vector& base);
    void placeFlyer(const Frame& frame, Matrix43& out);
    void computeMatrix(const Frame& frame, Matrix43& out);
};
