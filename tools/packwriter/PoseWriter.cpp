// Pose records, waypoint files and pose text, written from the formats.

#include "tools/packwriter/PoseWriter.h"

#include <cstring>

namespace packwriter {

namespace {

// Indexed by the pose type, so the order must match the case numbers in poseRecord and poseText.
constexpr const char* KindNames[] = {"Point", "Trigger", "Model", "Camera", "Particle", "Light", "Volume"};

void poseFloats(ByteWriter& out, const float* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out.f32(values[i]);
}

// The length keeps only the low 8 bits while the whole text is written, so texts must stay within
// 255 characters.
void name8(ByteWriter& out, const std::string& text)
{
    out.u8(static_cast<uint8_t>(text.size())).bytes(text);
}

// Writes the count and then 12 bytes for each point, so an empty list is still four zero bytes.
void pointList(ByteWriter& out, const std::vector<Floats3>& points)
{
    out.u32(static_cast<uint32_t>(points.size()));
    for (const Floats3& point : points)
        poseFloats(out, point.data(), 3);
}

// Dumps the value's memory as it lies, in the machine's byte order: on a little-endian machine the
// int 1 becomes "01000000". It suits plain numbers and arrays of them only; a string or vector
// would give its internals and not its contents.
template <class T>
std::string hexOf(const T& value)
{
    return hexText(&value, sizeof(T));
}

// The points lie next to each other in the vector, so one call covers them all, at 24 digits a
// point.
std::string pointsHex(const std::vector<Floats3>& points)
{
    return points.empty() ? std::string() : hexText(points.data(), points.size() * sizeof(Floats3));
}

} // namespace

Floats12 identityMatrix()
{
    return {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}

Bytes poseRecord(const PoseSpec& pose, uint32_t tag)
{
    ByteWriter out;
    out.u32(tag).u32(pose.type);
    name8(out, pose.name);
    poseFloats(out, pose.matrix.data(), 12);
    // The field order depends on the type: type 1 has its size before the handle, while 2, 4 and 5
    // have the handle first. Types not listed end after the matrix.
    switch (pose.type) {
    case 1:
        poseFloats(out, pose.size.data(), 3);
        out.u32(pose.handle);
        break;
    case 2:
        out.u32(pose.handle);
        poseFloats(out, pose.size.data(), 3);
        out.i32(pose.textureSet).string16(pose.model).string16(pose.animation).string16(pose.faceAnimation);
        pointList(out, pose.points);
        break;
    case 3:
        writeCameraPoseBody(out, pose);
        break;
    case 4:
    case 5:
        out.u32(pose.handle);
        poseFloats(out, pose.size.data(), 3);
        name8(out, pose.resource);
        break;
    case 6:
        pointList(out, pose.points);
        break;
    default:
        break;
    }
    return out.take();
}

// Appends to the caller's writer and adds no tag, type or name, so whatever precedes the body must
// already be written.
void writeCameraPoseBody(ByteWriter& out, const PoseSpec& pose)
{
    poseFloats(out, pose.limits.data(), pose.limits.size());
    out.f32(pose.minRange).f32(pose.maxRange);
    poseFloats(out, pose.pose2.data(), 12);
}

Bytes waypointFile(const std::vector<PoseSpec>& poses)
{
    return waypointFile(poses, static_cast<uint32_t>(poses.size()));
}

// Takes the count separately so that it can disagree with the list. All the poses are written
// whatever it says: a stored count of 5 with two poses still gives two records.
Bytes waypointFile(const std::vector<PoseSpec>& poses, uint32_t storedCount)
{
    ByteWriter out;
    out.u32(storedCount);
    for (const PoseSpec& pose : poses)
        out.bytes(poseRecord(pose));
    return out.take();
}

std::string hexText(const void* bytes, std::size_t count)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    const auto* data = static_cast<const uint8_t*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        // The high half of the byte comes first, so 0x3F gives "3F", and the text is twice as long
        // as the data.
        text += Digits[data[i] >> 4];
        text += Digits[data[i] & 0xF];
    }
    return text;
}

std::string poseText(const PoseSpec& pose)
{
    std::string text = "\r\n\r\ntype ";
    // Types from 7 up have no entry in the table, and the check keeps the index inside it.
    text += pose.type < std::size(KindNames) ? KindNames[pose.type] : "((ANY))";
    text += "\r\n";
    // The space follows the key even when the value is empty, so an unset model still gives a line
    // with "model" and a space.
    auto line = [&text](const char* key, const std::string& value) {
        text += key;
        text += ' ';
        text += value;
        text += "\r\n";
    };
    line("id", pose.name);
    line("pose", hexOf(pose.matrix));
    // An override changes only the count line; the trajectory or items line still holds every
    // point.
    const int32_t count = pose.textCount.value_or(static_cast<int32_t>(pose.points.size()));
    switch (pose.type) {
    case 1:
        line("size", hexOf(pose.size));
        break;
    case 2:
        line("size", hexOf(pose.size));
        line("model", pose.model);
        line("animation", pose.animation);
        line("face-animation", pose.faceAnimation);
        line("texture", hexOf(pose.textureSet));
        line("count", hexOf(count));
        line("trajectory", pointsHex(pose.points));
        break;
    case 3:
        line("limit", hexOf(pose.limits));
        line("min_range", hexOf(pose.minRange));
        line("max_range", hexOf(pose.maxRange));
        line("pose2", hexOf(pose.pose2));
        break;
    case 4:
    case 5:
        line("size", hexOf(pose.size));
        // Types 4 and 5 share the same fields and differ only in the key before the resource. The
        // handle, which poseRecord stores for them, does not appear in the text.
        line(pose.type == 4 ? "particle" : "light", pose.resource);
        break;
    case 6:
        line("count", hexOf(count));
        line("items", pointsHex(pose.points));
        break;
    default:
        break;
    }
    return text;
}

} // namespace packwriter
