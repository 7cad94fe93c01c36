// The text record of poses (one "key value" line per field, numbers and matrices
// as hex text of their bytes) and the XML element each kind writes for dumps.
// Values are read whole, however long their line, so trajectories and outlines of
// any length come back as written.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/TextUtils.h"
#include "core/XmlDocument.h"
#include "scene/Q7Pose.h"

namespace {

// Writes "key value\r\n" in one piece; bytes written or the stream's negative result.
int writePoseLine(DataStream& stream, const char* key, std::string_view value)
{
    std::string line(key);
    line += ' ';
    line += value;
    line += "\r\n";
    const int length = static_cast<int>(line.size());
    const int written = stream.write(line.data(), length);
    // A short write counts as failure and becomes -1, so callers need only test for a negative
    // result.
    return written == length ? written : (written < 0 ? written : -1);
}

// The bytes are written as they lie in memory, so a type's size and layout are part of the text
// format: if its size changes, decodeHex refuses older records because their length no longer
// fits.
template <class T>
int writeHexLine(DataStream& stream, const char* key, const T& value)
{
    return writePoseLine(stream, key, hexEncode(&value, static_cast<int>(sizeof(T))));
}

// This overload is chosen over the template for point lists and writes the points themselves, not
// the bytes of the container object. An empty list gives a line with an empty value.
int writeHexLine(DataStream& stream, const char* key, const VectorArray& points)
{
    return writePoseLine(stream, key,
                         hexEncode(points.items.data(), static_cast<int>(points.items.size() * sizeof(Vector))));
}

int digitValue(char c, bool& foreign)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // The flag is only ever set, so one variable can gather the finding over a whole text.
    foreign = true;
    return 0;
}

// Exactly two digits per byte. Digits of either case count by their value; any
// other character counts as 0 and is reported once with the key.
bool decodeHex(std::string_view text, void* out, std::size_t count, const char* key, const char* sourceName)
{
    // The length is checked before anything is written, so a text of the wrong length leaves the
    // target unchanged.
    if (text.size() != count * 2)
        return false;
    auto* bytes = static_cast<uint8_t*>(out);
    bool foreign = false;
    // The first digit is the high half: "3F" gives 3 * 16 + 15 = 63.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(digitValue(text[2 * i], foreign) * 16 + digitValue(text[2 * i + 1], foreign));
    if (foreign)
        engineLog().warning("[%s] pose field [%s]: characters that are not hex digits read as 0",
                            sourceName ? sourceName : "", key);
    return true;
}

// One record being read: each field by its key through the text field reader,
// the bytes of the fields found summed.
class PoseFieldReader {
public:
    // The reader keeps only a reference to the stream and the pointer to the source name, so both
    // must outlive it. It reads from the stream's current position, which lets a second reader
    // carry on where the first stopped.
    PoseFieldReader(DataStream& stream, const char* sourceName) : stream_(stream), source_(sourceName) {}

    // 0 with the whole value when the next line carries the key; the field
    // reader's negative result otherwise (-2 at the end or a blank line, -3 for
    // another key, the stream left before that line).
    int field(const char* key, std::string& value, bool skipEmptyLines = false)
    {
        const int start = stream_.tell();
        int bytes = 0;
        // This call gets no value buffer: it only checks the key, counts the bytes and moves the
        // stream past the line. The text is then read again from the span between the two
        // positions, so no buffer size limits it.
        const int result = readValidData(stream_, key, nullptr, &bytes, nullptr, 0, source_, skipEmptyLines);
        if (result != 0)
            return result;
        const int end = stream_.tell();
        std::string raw(static_cast<std::size_t>(end - start), '\0');
        stream_.setPosition(start);
        const int read = stream_.read(raw.data(), end - start);
        // The position is restored whatever the read returned, so the next field starts after this
        // line.
        stream_.setPosition(end);
        if (read != end - start)
            return -1;
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n'))
            raw.pop_back();
        // The span may begin with skipped empty lines, so only what follows the last line break is
        // kept. From two line breaks and "type abc" this leaves "type abc", and the steps below
        // cut it to "abc".
        const auto lineStart = raw.find_last_of("\r\n");
        std::string_view line(raw);
        if (lineStart != std::string::npos)
            line.remove_prefix(lineStart + 1);
        // The searches give npos when they find nothing; the minimum caps that at the line's
        // length, since removing more than there is would be undefined. A key without a value thus
        // ends as an empty text.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        line.remove_prefix(std::min(line.find_first_of(" \t"), line.size()));
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        value.assign(line);
        total_ += bytes;
        return 0;
    }

    // 1 when the field is present and decodes into the value, 0 when it is
    // absent, -1 when it is present but does not decode.
    template <class T>
    int hexField(const char* key, T& value)
    {
        std::string text;
        // Every non-zero result of field counts as absent here, a failed read included; -1 is kept
        // for text that was read but does not decode.
        if (field(key, text) != 0)
            return 0;
        return decodeHex(text, &value, sizeof(T), key, source_) ? 1 : -1;
    }

    // A name field, cut to 127 characters; false when absent.
    bool nameField(const char* key, char (&target)[Q7Pose::NameSize])
    {
        // When the field is absent the target keeps its content, so callers that need an empty
        // name clear it beforehand.
        std::string text;
        if (field(key, text) != 0)
            return false;
        copyToField(target, text);
        return true;
    }

    // The "count" field and the list field after it, decoded into exactly count
    // points. -1 when the count is missing or malformed or the list does not decode.
    int points(const char* listKey, VectorArray& out)
    {
        int32_t count = 0;
        if (hexField("count", count) != 1 || count < 0)
            return -1;
        std::string text;
        // A missing list line is taken as an empty list, so a count of 0 passes without one while
        // any larger count fails at the length test.
        if (field(listKey, text) != 0)
            text.clear();
        const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Vector);
        // Comparing lengths before the assignment means that a false count neither allocates
        // memory nor disturbs the points already held.
        if (text.size() != bytes * 2)
            return -1;
        out.items.assign(static_cast<std::size_t>(count), Vector{});
        return decodeHex(text, out.items.data(), bytes, listKey, source_) ? 0 : -1;
    }

    int total() const { return total_; }

    // Moves past the next line that is not empty.
    void skipLine()
    {
        char line[TextLineBufferSize];
        // Empty lines are read over; the loop stops after the first line with content, or when
        // reading gives nothing more.
        while (readTextLine(stream_, line) > 0 && line[0] == '\0') {
        }
    }

private:
    DataStream& stream_;
    const char* source_;
    int total_ = 0;
};

void absolute(Vector& size)
{
    size = {std::abs(size.x), std::abs(size.y), std::abs(size.z)};
}

// A size field: 1 read, 0 absent, -1 malformed.
int readSize(PoseFieldReader& reader, Vector& size)
{
    // The signs are dropped only when the field was read; an absent field leaves the size as it
    // was.
    const int result = reader.hexField("size", size);
    if (result == 1)
        absolute(size);
    return result;
}

XmlNode& addPoseElement(XmlNode& parent, const char* element, int index, const Q7Pose& pose)
{
    XmlNode& node = parent.addChild(element);
    // A negative index leaves the number attribute out.
    if (index >= 0)
        node.setAttribute("No", "%i", index);
    node.setAttribute("name", "%s", pose.name);
    return node;
}

void addMatrix(XmlNode& node, const Matrix43& matrix)
{
    writeVectorXml("x", node, matrix.rows[0]);
    writeVectorXml("y", node, matrix.rows[1]);
    writeVectorXml("z", node, matrix.rows[2]);
    writeVectorXml("c", node, matrix.rows[3]);
}

void addLimit(XmlNode& node, const char* attribute, const Q7Pose_Camera::Limit& limit)
{
    const float* v = limit.values;
    node.setAttribute(attribute, "%f %f %f %f %f %f %f %f %f", static_cast<double>(v[0]), static_cast<double>(v[1]),
                      static_cast<double>(v[2]), static_cast<double>(v[3]), static_cast<double>(v[4]),
                      static_cast<double>(v[5]), static_cast<double>(v[6]), static_cast<double>(v[7]),
                      static_cast<double>(v[8]));
}

} // namespace

// Writes the common head of a record (type, id, pose) and then lets the pose's kind add its own
// fields. The result is the bytes written or the first negative result. readPoseText expects the
// lines in this order, since each field is looked for only on the next line.
int writePoseText(DataStream& stream, const Q7Pose& pose)
{
    const char* typeName = poseTypeName(static_cast<uint32_t>(pose.getType()));
    int total = DataStream::printf(stream, "\r\n\r\ntype %s\r\n", typeName);
    if (total < 0)
        return total;
    // Both writes take place, in this order, before the loop looks at their results; an error in
    // the first therefore does not hold back the second. The other saveText methods with such
    // lists work the same way.
    for (int step : {writePoseLine(stream, "id", pose.name), writeHexLine(stream, "pose", pose.matrix)}) {
        if (step < 0)
            return step;
        total += step;
    }
    const int body = pose.saveText(stream);
    return body < 0 ? body : total + body;
}

// Reads one record and returns the bytes consumed or a negative result, in which case the output
// stays null. The type line decides which class is created, and that class reads the fields of its
// own kind.
int readPoseText(DataStream& stream, const char* sourceName, std::unique_ptr<Q7Pose>& out)
{
    out.reset();
    PoseFieldReader reader(stream, sourceName);
    std::string typeName;
    // Empty lines are skipped for this field only, because each record is written with blank lines
    // in front.
    const int found = reader.field("type", typeName, true);
    // The field reader leaves the stream before a line with another key. Moving past that line
    // lets a caller that tries again get further instead of meeting the same line.
    if (found == -3)
        reader.skipLine();
    if (found != 0)
        return found;
    uint32_t type = 0;
    // The type number is found by trying names upwards from 0; a null name marks the end of the
    // list, and reaching it means the type is unknown.
    while (poseTypeName(type) && typeName != poseTypeName(type))
        ++type;
    if (!poseTypeName(type))
        return -1;
    std::unique_ptr<Q7Pose> pose = createPose(type);
    if (!pose)
        return -1;
    if (reader.nameField("id", pose->name)) {
        // A pose line that does not decode or gives an unusable matrix rejects the record. One
        // that is absent does not: the pose is then returned without reading the rest.
        const int matrix = reader.hexField("pose", pose->matrix);
        if (matrix < 0 || (matrix == 1 && !poseMatrixUsable(*pose)))
            return -1;
        if (matrix == 1) {
            // loadText counts with a reader of its own on the same stream, so its bytes are added
            // to those counted here.
            const int body = pose->loadText(stream, sourceName);
            if (body < 0)
                return body;
            out = std::move(pose);
            return reader.total() + body;
        }
    }
    // A record that breaks off after its type or id still yields a pose; the fields not read keep
    // the values from its creation.
    out = std::move(pose);
    return reader.total();
}

// Point

void Q7Pose_Point::writeXml(XmlNode& parent, int index) const
{
    addMatrix(addPoseElement(parent, "point", index, *this), matrix);
}

// Trigger

int Q7Pose_Trigger::saveText(DataStream& stream) const
{
    return writeHexLine(stream, "size", size);
}

int Q7Pose_Trigger::loadText(DataStream& stream, const char* sourceName)
{
    PoseFieldReader reader(stream, sourceName);
    // A missing size is accepted and keeps the current one; only a malformed size fails.
    return readSize(reader, size) < 0 ? -1 : reader.total();
}

void Q7Pose_Trigger::writeXml(XmlNode& parent, int index) const
{
    XmlNode& node = addPoseElement(parent, "trigger", index, *this);
    addMatrix(node, matrix);
    writeVectorXml("size", node, size);
}

// Model

int Q7Pose_Model::saveText(DataStream& stream) const
{
    int total = 0;
    // The reader decodes this field into an int32_t, so the width written here has to stay the
    // same.
    const int32_t count = trajectory.count();
    // The order of the lines has to match loadText, which takes them one after another by key.
    for (int step :
         {writeHexLine(stream, "size", size), writePoseLine(stream, "model", modelName),
          writePoseLine(stream, "animation", animation), writePoseLine(stream, "face-animation", faceAnimation),
          writeHexLine(stream, "texture", textureSet), writeHexLine(stream, "count", count),
          writeHexLine(stream, "trajectory", trajectory)}) {
        if (step < 0)
            return step;
        total += step;
    }
    return total;
}

int Q7Pose_Model::loadText(DataStream& stream, const char* sourceName)
{
    PoseFieldReader reader(stream, sourceName);
    // Name and texture set are cleared first, so a record that ends early does not leave old
    // values in them.
    std::memset(modelName, 0, sizeof(modelName));
    textureSet = 0;
    const int sizeResult = readSize(reader, size);
    if (sizeResult < 0)
        return -1;
    // Without a size or model line the record counts as ended here, and what was read so far
    // stands.
    if (sizeResult == 0 || !reader.nameField("model", modelName))
        return reader.total();
    // Both animation lines are optional. An absent one leaves the stream where it was, so the next
    // key is tried on the same line.
    reader.nameField("animation", animation);
    reader.nameField("face-animation", faceAnimation);
    const int texture = reader.hexField("texture", textureSet);
    if (texture < 0)
        return -1;
    // A record may end before the texture line, but once that is present the count must follow it,
    // or loading fails.
    if (texture == 0)
        return reader.total();
    if (reader.points("trajectory", trajectory) < 0)
        return -1;
    return reader.total();
}

void Q7Pose_Model::writeXml(XmlNode& parent, int index) const
{
    XmlNode& node = addPoseElement(parent, "model", index, *this);
    node.setAttribute("model", "%s", modelName);
    node.setAttribute("animation", "%s", animation);
    node.setAttribute("face-animation", "%s", faceAnimation);
    node.setAttribute("textureSet", "%i", textureSet);
    addMatrix(node, matrix);
    writeVectorXml("size", node, size);
}

// Camera

int Q7Pose_Camera::saveText(DataStream& stream) const
{
    int total = 0;
    // The limits are passed as a whole array: the reference keeps the array type, so sizeof covers
    // every entry and one line holds them all.
    for (int step : {writeHexLine(stream, "limit", limits), writeHexLine(stream, "min_range", minRange),
                     writeHexLine(stream, "max_range", maxRange), writeHexLine(stream, "pose2", pose2)}) {
        if (step < 0)
            return step;
        total += step;
    }
    return total;
}

int Q7Pose_Camera::loadText(DataStream& stream, const char* sourceName)
{
    PoseFieldReader reader(stream, sourceName);
    // Resetting first means that a record without a limit line ends with default limits, not with
    // those from before.
    std::fill(std::begin(limits), std::end(limits), Limit{});
    // All four fields are tried before any result is tested. Absent ones are accepted; only a
    // field that does not decode fails the camera.
    for (int result : {reader.hexField("limit", limits), reader.hexField("min_range", minRange),
                       reader.hexField("max_range", maxRange), reader.hexField("pose2", pose2)}) {
        if (result < 0)
            return -1;
    }
    return reader.total();
}

void Q7Pose_Camera::writeXml(XmlNode& parent, int index) const
{
    XmlNode& node = addPoseElement(parent, "camera", index, *this);
    // The array holds up and down at 0 and 1 and left and right at 2 and 3, so the indices here do
    // not follow the order of the attributes.
    addLimit(node, "limitLeft", limits[2]);
    addLimit(node, "limitRight", limits[3]);
    addLimit(node, "limitUp", limits[0]);
    addLimit(node, "limitDown", limits[1]);
    node.setAttribute("min_range", "%f", static_cast<double>(minRange));
    node.setAttribute("max_range", "%f", static_cast<double>(maxRange));
    addMatrix(node, matrix);
}

// Particle and Light

template <Q7PoseType Kind>
int Q7ResourcePose<Kind>::saveText(DataStream& stream) const
{
    const int head = writeHexLine(stream, "size", size);
    if (head < 0)
        return head;
    // The key of this line is the kind's own Word, which loadText uses too, so both resource kinds
    // share this code and still write different keys.
    const int line = writePoseLine(stream, Word, resourceName);
    return line < 0 ? line : head + line;
}

template <Q7PoseType Kind>
int Q7ResourcePose<Kind>::loadText(DataStream& stream, const char* sourceName)
{
    PoseFieldReader reader(stream, sourceName);
    std::memset(resourceName, 0, sizeof(resourceName));
    const int sizeResult = readSize(reader, size);
    if (sizeResult < 0)
        return -1;
    // The resource name is looked for only after a size was read; otherwise it stays empty from
    // the reset above.
    if (sizeResult == 1)
        reader.nameField(Word, resourceName);
    return reader.total();
}

template <Q7PoseType Kind>
void Q7ResourcePose<Kind>::writeXml(XmlNode& parent, int index) const
{
    XmlNode& node = addPoseElement(parent, Word, index, *this);
    addMatrix(node, matrix);
    writeVectorXml("size", node, size);
}

// The class itself is instantiated with the rest of its members.
template int Q7ResourcePose<Q7PoseType::Particle>::saveText(DataStream&) const;
template int Q7ResourcePose<Q7PoseType::Particle>::loadText(DataStream&, const char*);
template void Q7ResourcePose<Q7PoseType::Particle>::writeXml(XmlNode&, int) const;
// The template bodies are defined only in this source file, so each kind needs its instantiations
// here for calls from other files to link.
template int Q7ResourcePose<Q7PoseType::Light>::saveText(DataStream&) const;
template int Q7ResourcePose<Q7PoseType::Light>::loadText(DataStream&, const char*);
template void Q7ResourcePose<Q7PoseType::Light>::writeXml(XmlNode&, int) const;

// Volume

int Q7Pose_Volume::saveText(DataStream& stream) const
{
    // The count is written even for an empty outline, because loading demands it.
    const int32_t count = polygon.count();
    const int head = writeHexLine(stream, "count", count);
    if (head < 0)
        return head;
    const int items = writeHexLine(stream, "items", polygon);
    return items < 0 ? items : head + items;
}

int Q7Pose_Volume::loadText(DataStream& stream, const char* sourceName)
{
    PoseFieldReader reader(stream, sourceName);
    // Unlike the optional fields of other kinds, the outline is required: a missing or malformed
    // count fails the load, though a count of 0 may come without an items line.
    return reader.points("items", polygon) < 0 ? -1 : reader.total();
}
