#pragma once
// Camera record writers: the 724-byte camera command record, the camera stack's
// stored form (tag, count, records), a camera's saved visibility states and the
// whole saved camera with its stack blender and automatic camera. Fields, counts
// and tags are written as given, so tests can build damaged data.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/PvsWriter.h"

namespace packwriter {

// An object link of a command: 128-byte raw object and bone names and the lift.
struct CameraLinkSpec {
    std::string object;
    std::string bone;
    float offset = 0.0f;
};

struct CameraCommandSpec {
    uint32_t flags = 2;
    std::string word;  // written raw into its 128 bytes
    float hold = 0.0f;
    uint32_t effectFlags = 0;
    float effect[3][2] = {};  // x, y, z: angle, second
    float time = 0.0f;
    float coefficient = 1.0f;
    uint32_t cut = 0;
    CameraLinkSpec target;
    CameraLinkSpec centre;
    float rotation[2] = {};
    float twist = 0.0f;
    float zoom = 0.0f;
    float fov = 0.0f;
    float pan[2] = {};
};

Bytes cameraCommand(const CameraCommandSpec& spec);
// The tag (0xA07B1F07 unless given), the count and the records.
Bytes cameraStackData(const std::vector<CameraCommandSpec>& commands, uint32_t tag = 0xA07B1F07u);

struct CameraPvsStateSpec {
    uint8_t visible = 0;
    std::vector<int32_t> list;
};

struct CameraPvsSpec {
    uint8_t allVisible = 1;
    uint8_t valid = 1;
    std::vector<CameraPvsStateSpec> areas;
    std::vector<CameraPvsStateSpec> portals;
    std::vector<int32_t> cameraAreas;
};

Bytes cameraPvsData(const CameraPvsSpec& spec);

// A running camera command: its dissolve's envelope and still-frame item name
// (raw 128 bytes), a reserved word, the command record, its own envelope, its
// rotation, position and look-at flag and its four matrices. The dissolve's
// envelope is written in its raw 96-byte layout, the item's own in its stored form.
struct CameraItemSpec {
    uint8_t active = 0;
    EnvelopeSpec dissolve;
    std::string dissolveItem;
    uint32_t reserved = 0;
    CameraCommandSpec command;
    EnvelopeSpec envelope;
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Floats3 position{};
    uint8_t lookAt = 0;
    Floats12 targetMatrix = identityMatrix();
    Floats12 positionMatrix = identityMatrix();
    Floats12 centreMatrix = identityMatrix();
    Floats12 finalMatrix = identityMatrix();
};

struct CameraBlenderSpec {
    Floats12 baseMatrix = identityMatrix();
    Floats12 result = identityMatrix();
    std::vector<CameraItemSpec> items;
    std::optional<uint32_t> itemCount;  // written instead of the real count
};

// The automatic camera; of its poses only the camera body (limits, ranges and
// second matrix) is written.
struct CameraAutoSpec {
    uint32_t flags = 0;
    PoseSpec poseA{.type = 3};
    PoseSpec poseB{.type = 3};
    std::string groupName;
    SmootherSpec look;
    SmootherSpec position;
    SmootherSpec flyer;
    Floats3 lastPosition{};
    std::string candidateGroup;
    int32_t index = -1;
    float distance = -1.0f;
    float value = 0.0f;
    int32_t kind = 0;
    PoseSpec chosenA{.type = 3};
    PoseSpec chosenB{.type = 3};
};

using Floats16 = std::array<float, 16>;

struct CameraSphereSpec {
    Floats12 frame = identityMatrix();
    float radius = 0.2f;
};

struct CameraFrustumSpec {
    Floats16 projection{};
    std::array<Floats3, 5> localNormals{};
    std::array<Floats3, 5> worldNormals{};
    Floats12 cameraMatrix = identityMatrix();
    Floats12 viewMatrix = identityMatrix();
    float farDistance = 1000.0f;
};

// A saved scene camera: the name (raw 128 bytes), its matrices, effect and view
// shapes, action items and shape sizes, then its stack blender, automatic camera
// and visibility states, and its sources.
struct CameraRecordSpec {
    std::string name = "default";
    Floats12 viewMatrix = identityMatrix();
    Floats12 matrix = identityMatrix();
    Floats16 view4{};
    Floats16 world4{};
    Floats16 projection{};
    Floats16 viewProjection{};
    uint32_t effect = 0;
    PvsBox nearBox;
    CameraSphereSpec nearSphere;
    CameraFrustumSpec frustum;
    uint32_t pendingActionItem = 0;
    uint32_t currentActionItem = 0;
    float sphereRadius = 0.2f;
    float boxDepth = 1.8f;
    float boxWidth = 0.6f;
    CameraBlenderSpec blender;
    CameraAutoSpec autoCamera;
    CameraPvsSpec pvs;
    uint32_t source = 10;
    uint32_t lastModeSource = 10;
};

Bytes cameraRecord(const CameraRecordSpec& spec);

} // namespace packwriter
