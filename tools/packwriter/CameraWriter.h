#pragma once
// Camera record writers: the 724-byte camera command record, the camera stack's
// stored form (tag, count, records) and a camera's saved visibility states.
// Fields, counts and tags are written as given, so tests can build damaged data.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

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

} // namespace packwriter
