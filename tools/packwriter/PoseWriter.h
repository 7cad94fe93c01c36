#pragma once
// Pose writers: the stored pose record (tag, type, name, matrix, the kind's body),
// waypoint files (".wp": a count and records) and the authored text record with
// its hex-text values. Everything given is written as it is (over-long names,
// wrong tags or types, counts that disagree with the points), so tests can build
// damaged records as easily as good ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

using Floats3 = std::array<float, 3>;
using Floats12 = std::array<float, 12>;

constexpr uint32_t PoseTag = 0x3261AEFE;

Floats12 identityMatrix();

struct PoseSpec {
    uint32_t type = 0;  // 0 Point ... 6 Volume
    std::string name;
    Floats12 matrix = identityMatrix();
    // Trigger, Model, Particle, Light.
    Floats3 size{1.0f, 1.0f, 1.0f};
    uint32_t handle = 0;
    // Model.
    int32_t textureSet = 0;
    std::string model;
    std::string animation;
    std::string faceAnimation;
    // Model trajectory or Volume outline.
    std::vector<Floats3> points;
    // Camera: up, down, left, right, nine floats each.
    std::array<float, 36> limits{};
    float minRange = 1.0f;
    float maxRange = 100.0f;
    Floats12 pose2{};
    // Particle or Light resource.
    std::string resource;
    // Text only: the count line's value instead of the number of points.
    std::optional<int32_t> textCount;
};

// The record's bytes; `tag` replaces the record tag.
Bytes poseRecord(const PoseSpec& pose, uint32_t tag = PoseTag);
// A camera pose's body as its pose stores it after the record's common part:
// the limits, the ranges and the second matrix.
void writeCameraPoseBody(ByteWriter& out, const PoseSpec& pose);
// u32 count and the records.
Bytes waypointFile(const std::vector<PoseSpec>& poses);
// The same with another stored count, for files whose count disagrees with the records.
Bytes waypointFile(const std::vector<PoseSpec>& poses, uint32_t storedCount);

// Upper-case hex text of the bytes, two digits each.
std::string hexText(const void* bytes, std::size_t count);
// The text record: "\r\n\r\ntype ...\r\n" and one line per field.
std::string poseText(const PoseSpec& pose);

} // namespace packwriter
