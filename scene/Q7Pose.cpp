// The pose kinds' fields, setters and copies, the factory and the stored record.

#include "scene/Q7Pose.h"

#include <cmath>
#include <cstring>

#include "character/TriggerStatic.h"
#include "character/TriggersCore.h"
#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "scene/Scene.h"

namespace {

// Indexed directly by the stored type number, so the order must follow the values of Q7PoseType: 0
// gives "Point", 6 gives "Volume". The last entry names the value that serves searches only;
// createPose makes no pose for it.
constexpr const char* PoseTypeNames[] = {"Point",    "Trigger", "Model",  "Camera",
                                         "Particle", "Light",   "Volume", "((ANY))"};
// 127: the last byte of a name field is kept for the terminator.
constexpr std::size_t MaxNameLength = Q7Pose::NameSize - 1;

// The count stops at 127 even if the field holds no terminator, so a name written here always has
// a length that readPoseName accepts.
std::size_t nameLength(const char* field)
{
    return strnlen(field, MaxNameLength);
}

// A name stored as a length of the given width and its bytes. Reading refuses a
// length over 127 (logged) so that no name can overrun its field.
template <class Length>
int writePoseName(DataStream& stream, const char* field)
{
    const auto length = static_cast<Length>(nameLength(field));
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, length)))
        return total;
    // A short write counts as -1 rather than as the bytes that did go out, so the caller sees a
    // failure and not a smaller total. An empty name is stored as its length alone.
    if (length > 0 && !streamio::accumulate(total, stream.write(field, length) == length ? length : -1))
        return total;
    return total;
}

// The width of Length must be the one the name was written with: the record's own name and the
// resource names use 8 bits, the model's three names 16 bits.
template <class Length>
int readPoseName(DataStream& stream, char (&field)[Q7Pose::NameSize], const char* what)
{
    // The stored bytes carry no terminator. Clearing the whole field first supplies it: even a
    // name of 127 bytes leaves the last byte zero.
    std::memset(field, 0, sizeof(field));
    Length length = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, length)))
        return total;
    // Both widths can hold more than a field can: 8 bits reach 255. A length of 127 passes; 128
    // would fill the field and leave no room for the terminator, so it is refused before any of
    // the name's bytes are read.
    if (length > MaxNameLength) {
        engineLog().resourceError("Can't read pose %s: length %u is over %i", what, static_cast<unsigned>(length),
                                  static_cast<int>(MaxNameLength));
        return -1;
    }
    if (length > 0 && !streamio::accumulate(total, stream.read(field, length) == length ? length : -1)) {
        // A read that stopped part-way may have left the start of a name; the field is emptied so
        // that this is not taken for a whole one.
        std::memset(field, 0, sizeof(field));
        return total;
    }
    return total;
}

// Applied to sizes that come from a stored record, so a pose never starts from one with a negative
// extent: (-1, 2, -0.5) becomes (1, 2, 0.5).
void makeAbsolute(Vector& size)
{
    size = {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
}

// Null when the other pose is of a different kind, which is how takeObjectFrom and copyTo come to
// ignore it. Particle and light poses are separate classes, so neither passes for the other.
template <class Kind>
Kind* sameKind(Q7Pose& other)
{
    return dynamic_cast<Kind*>(&other);
}

void reportUnreleased(const char* poseName, const char* what, const char* objectName)
{
    engineLog().error("Expected waypoint [%s] %s [%s] release call before delete", poseName, what, objectName);
}

} // namespace

const char* poseTypeName(uint32_t type)
{
    return type < std::size(PoseTypeNames) ? PoseTypeNames[type] : nullptr;
}

void Q7Pose::setName(std::string_view text)
{
    copyToField(name, text);
}

// The number is cast before it is checked; a value that matches no kind, the search value 7
// included, falls to the default branch.
std::unique_ptr<Q7Pose> createPose(uint32_t type)
{
    std::unique_ptr<Q7Pose> pose;
    switch (static_cast<Q7PoseType>(type)) {
    case Q7PoseType::Point: pose = std::make_unique<Q7Pose_Point>(); break;
    case Q7PoseType::Trigger: pose = std::make_unique<Q7Pose_Trigger>(); break;
    case Q7PoseType::Model: pose = std::make_unique<Q7Pose_Model>(); break;
    case Q7PoseType::Camera: pose = std::make_unique<Q7Pose_Camera>(); break;
    case Q7PoseType::Particle: pose = std::make_unique<Q7Pose_Particle>(); break;
    case Q7PoseType::Light: pose = std::make_unique<Q7Pose_Light>(); break;
    case Q7PoseType::Volume: pose = std::make_unique<Q7Pose_Volume>(); break;
    default:
        engineLog().error("Can't create Q7Pose: invalid type requested: 0x%08X", type);
        return nullptr;
    }
    // Set here for each kind, so a new pose has a valid placement before a reader or caller gives
    // it one.
    pose->matrix = Matrix43::identity();
    return pose;
}

int writePoseRecord(DataStream& stream, const Q7Pose& pose)
{
    int total = 0;
    // The chain stops at the first failed part, and total then holds the negative result. The
    // order is the stored format: readPoseRecord must take the parts in the same order.
    streamio::accumulate(total, streamio::write(stream, Q7Pose::RecordTag)) &&
        streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(pose.getType()))) &&
        streamio::accumulate(total, writePoseName<uint8_t>(stream, pose.name)) &&
        streamio::accumulate(total, streamio::write(stream, pose.matrix)) &&
        streamio::accumulate(total, pose.write(stream));
    return total;
}

// Kinds other than the camera pass whatever their matrix holds. The message uses the pose's name,
// so the name must have been read before this is called.
bool poseMatrixUsable(const Q7Pose& pose)
{
    if (pose.getType() != Q7PoseType::Camera || pose.matrix.spansSpace())
        return true;
    engineLog().resourceError("Can't read camera pose [%s]: its matrix has no inverse", pose.name);
    return false;
}

int readPoseRecord(DataStream& stream, std::unique_ptr<Q7Pose>& out)
{
    // Emptied first, so a failure before the pose is made cannot leave the caller with an earlier
    // one.
    out.reset();
    uint32_t tag = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, tag)))
        return total;
    // Checked before anything else is read, since the bytes after a wrong tag cannot be taken for
    // a type and a name.
    if (tag != Q7Pose::RecordTag)
        return -1;
    uint32_t type = 0;
    if (!streamio::accumulate(total, streamio::read(stream, type)))
        return total;
    // The pose is made as soon as its type is known, because the name and matrix are read straight
    // into it and its class decides how the body is read.
    out = createPose(type);
    if (!out)
        return -1;
    // The matrix must come before the body: Q7Pose_Model::read copies it into its placement.
    if (!streamio::accumulate(total, readPoseName<uint8_t>(stream, out->name, "name")) ||
        !streamio::accumulate(total, streamio::read(stream, out->matrix)) ||
        !streamio::accumulate(total, out->read(stream)))
        return total;
    // The record was read whole: the pose alone is refused, so a list goes on
    // with the record after it.
    if (!poseMatrixUsable(*out))
        out.reset();
    return total;
}

// Trigger

bool Q7Pose_Trigger::pop()
{
    // Only the handle is dropped; the trigger itself stays in its scene's set.
    handle.clear();
    return true;
}

bool Q7Pose_Trigger::createObject(uint32_t)
{
    Scene* scene = GameCore::instance().currentScene();
    TriggerStatic* trigger = scene ? scene->triggers.addTrigger(name, matrix, size) : nullptr;
    if (!trigger)
        return false;
    // The pose keeps a handle, not the pointer, so releaseObject can find out later whether the
    // trigger still exists.
    handle = trigger->handle();
    return true;
}

void Q7Pose_Trigger::releaseObject()
{
    GameObject* object = handle.empty() ? nullptr : handle.get();
    if (!object)
        return;
    // The handle gives a plain GameObject, so its kind is checked before the cast. An object of
    // another kind becomes null here and ends in the error below.
    auto* trigger = object->kind() == GameObjectKind::Trigger ? static_cast<Trigger*>(object) : nullptr;
    // The order of the tests matters: each one guards the next, and remove runs only for a real
    // trigger that belongs to a scene.
    if (!trigger || !trigger->scene || !trigger->scene->triggerSet().remove(trigger))
        engineLog().error("Fail to release trigger %s", name);
    // Cleared after a failed removal too, so hasObject answers false and the release is not tried
    // again.
    handle.clear();
}

// The size comes before the handle here, while the model, particle and light bodies begin with the
// handle. The reader keeps to the same order.
int Q7Pose_Trigger::write(DataStream& stream) const
{
    return streamio::writeAll(stream, size, handle.value());
}

int Q7Pose_Trigger::read(DataStream& stream)
{
    uint32_t value = 0;
    const int total = streamio::readAll(stream, size, value);
    // The handle is taken only when the whole body was read; after a failure the pose keeps the
    // one it had.
    if (total >= 0) {
        handle = ObjectHandle(value);
        makeAbsolute(size);
    }
    return total;
}

bool Q7Pose_Trigger::getSize(Vector& out) const
{
    out = size;
    return true;
}

bool Q7Pose_Trigger::setSize(const Vector& value)
{
    size = value;
    applyToObject(false);
    return true;
}

// The source's handle is cleared so that the trigger belongs to one pose at a time. A handle this
// pose held before is overwritten without a release.
void Q7Pose_Trigger::takeObjectFrom(Q7Pose& other)
{
    if (auto* source = sameKind<Q7Pose_Trigger>(other)) {
        handle = source->handle;
        source->handle.clear();
    }
}

// The copy gets the size but no object: its handle is emptied, and it needs its own createObject
// call. The name and matrix are left to the caller.
void Q7Pose_Trigger::copyTo(Q7Pose& other) const
{
    if (auto* target = sameKind<Q7Pose_Trigger>(other)) {
        target->size = size;
        target->handle.clear();
    }
}

// Model

Q7Pose_Model::Q7Pose_Model() = default;

// A model pose should have let its object go before it is deleted, by releaseObject, forgetObject,
// pop or a hand-over to another pose. One that still holds a handle is reported, then released
// here.
Q7Pose_Model::~Q7Pose_Model()
{
    if (handle.empty())
        return;
    reportUnreleased(name, "model", modelName);
    releaseObject();
}

// With the handle empty, the destructor neither reports nor releases the model, which stays in the
// scene.
bool Q7Pose_Model::pop()
{
    handle.clear();
    return true;
}

// The names here have 16-bit lengths, unlike the pose's own name: "walk" is stored as a 16-bit 4
// and its four bytes.
int Q7Pose_Model::write(DataStream& stream) const
{
    int total = 0;
    streamio::accumulate(total, streamio::writeAll(stream, handle.value(), size, textureSet)) &&
        streamio::accumulate(total, writePoseName<uint16_t>(stream, modelName)) &&
        streamio::accumulate(total, writePoseName<uint16_t>(stream, animation)) &&
        streamio::accumulate(total, writePoseName<uint16_t>(stream, faceAnimation)) &&
        streamio::accumulate(total, trajectory.write(stream));
    return total;
}

int Q7Pose_Model::read(DataStream& stream)
{
    uint32_t value = 0;
    // Emptied before the first read, so a body that fails early does not keep the points of an old
    // trajectory.
    trajectory.items.clear();
    int total = 0;
    if (!streamio::accumulate(total, streamio::readAll(stream, value, size, textureSet)))
        return total;
    handle = ObjectHandle(value);
    makeAbsolute(size);
    streamio::accumulate(total, readPoseName<uint16_t>(stream, modelName, "model name")) &&
        streamio::accumulate(total, readPoseName<uint16_t>(stream, animation, "animation")) &&
        streamio::accumulate(total, readPoseName<uint16_t>(stream, faceAnimation, "face animation")) &&
        streamio::accumulate(total, trajectory.read(stream));
    // The matrix was read by readPoseRecord before this body. Later setMatrix calls do nothing for
    // this kind, so the placement has to be taken from it here.
    if (total >= 0)
        placement = matrix;
    return total;
}

// The group is the pose's name up to and including its first '#'. A pose "guard#1" has the group
// "guard#" and matches "guard#2" but not "guard2"; a name without '#' matches nothing.
bool Q7Pose_Model::matchesGroup(const Q7Pose& other) const
{
    if (other.getType() != Q7PoseType::Model)
        return false;
    const std::string_view own(name, nameLength(name));
    const auto mark = own.find('#');
    if (mark == std::string_view::npos)
        return false;
    const std::string_view group = own.substr(0, mark + 1);
    return std::string_view(other.name, strnlen(other.name, Q7Pose::NameSize)).starts_with(group);
}

bool Q7Pose_Model::getSize(Vector& out) const
{
    out = size;
    return true;
}

bool Q7Pose_Model::setSize(const Vector& value)
{
    size = value;
    // False: the model is scaled anew while its sequences run on.
    applyToObject(false);
    return true;
}

// Without refreshNow only the field changes, so several settings can be made before one refresh.
bool Q7Pose_Model::setTextureSet(int32_t value, bool refreshNow)
{
    textureSet = value;
    if (refreshNow)
        refresh();
    return true;
}

bool Q7Pose_Model::setObjectName(std::string_view text, bool refreshNow)
{
    copyToField(modelName, text);
    // An animation already set is kept. Otherwise the part after the four characters of "chr_" is
    // looked up: "chr_guard" searches with "guard".
    if (animation[0] == '\0' && std::string_view(modelName).starts_with("chr_"))
        deriveCharacterAnimation(modelName + 4, animation);
    // A name beginning with '$' stands for a variant of a group, so the present object is released
    // at once, even when no refresh was asked for.
    if (modelName[0] == '$')
        releaseObject();
    if (refreshNow)
        refresh();
    return true;
}

bool Q7Pose_Model::setAnimation(std::string_view text, bool refreshNow)
{
    copyToField(animation, text);
    if (refreshNow) {
        refresh();
        // refresh makes the model again only when its data no longer matches the pose, so this
        // call starts the new sequence on a model that was kept.
        applyToObject(true);
    }
    return true;
}

bool Q7Pose_Model::setFaceAnimation(std::string_view text, bool refreshNow)
{
    copyToField(faceAnimation, text);
    if (refreshNow) {
        refresh();
        // Restarts the body sequence along with the face.
        applyToObject(true);
    }
    return true;
}

void Q7Pose_Model::takeObjectFrom(Q7Pose& other)
{
    if (auto* source = sameKind<Q7Pose_Model>(other)) {
        handle = source->handle;
        // Without this, both poses would hold the model and the destructor of each would try to
        // release it.
        source->handle.clear();
    }
}

void Q7Pose_Model::copyTo(Q7Pose& other) const
{
    if (auto* target = sameKind<Q7Pose_Model>(other)) {
        target->size = size;
        target->handle = handle;
        target->textureSet = textureSet;
        std::memcpy(target->modelName, modelName, sizeof(modelName));
        std::memcpy(target->animation, animation, sizeof(animation));
        target->trajectory.assign(trajectory);
    }
}

// Camera

int Q7Pose_Camera::write(DataStream& stream) const
{
    int total = 0;
    // Four limits of nine floats, 36 values in all, come first; the two ranges and the second
    // matrix follow.
    for (const Limit& limit : limits) {
        if (!streamio::accumulate(total, streamio::write(stream, limit)))
            return total;
    }
    streamio::accumulate(total, streamio::writeAll(stream, minRange, maxRange, pose2));
    return total;
}

int Q7Pose_Camera::read(DataStream& stream)
{
    int total = 0;
    // Limits are read in place: if the third fails, the first two already hold the new values.
    for (Limit& limit : limits) {
        if (!streamio::accumulate(total, streamio::read(stream, limit)))
            return total;
    }
    streamio::accumulate(total, streamio::readAll(stream, minRange, maxRange, pose2));
    return total;
}

// The camera's kind is not carried over, since it comes from the suffix of the name, which this
// does not copy.
void Q7Pose_Camera::copyTo(Q7Pose& other) const
{
    if (auto* target = sameKind<Q7Pose_Camera>(other)) {
        std::memcpy(target->limits, limits, sizeof(limits));
        target->minRange = minRange;
        target->maxRange = maxRange;
        target->pose2 = pose2;
    }
}

// Particle and Light

template <Q7PoseType Kind>
Q7ResourcePose<Kind>::~Q7ResourcePose()
{
    // An empty handle means that there is no object, or that it was released, forgotten or handed
    // to another pose.
    if (handle.empty())
        return;
    reportUnreleased(name, Word, resourceName);
    releaseObject();
}

template <Q7PoseType Kind>
bool Q7ResourcePose<Kind>::pop()
{
    handle.clear();
    return true;
}

// An 8-bit length is enough for the resource name, as no name is longer than 127.
template <Q7PoseType Kind>
int Q7ResourcePose<Kind>::write(DataStream& stream) const
{
    int total = 0;
    streamio::accumulate(total, streamio::write(stream, handle.value())) &&
        streamio::accumulate(total, streamio::write(stream, size)) &&
        streamio::accumulate(total, writePoseName<uint8_t>(stream, resourceName));
    return total;
}

template <Q7PoseType Kind>
int Q7ResourcePose<Kind>::read(DataStream& stream)
{
    uint32_t value = 0;
    int total = 0;
    // The name is read only after the handle and size came through whole, so a failure here leaves
    // the old resource name in place.
    if (streamio::accumulate(total, streamio::readAll(stream, value, size))) {
        handle = ObjectHandle(value);
        makeAbsolute(size);
        streamio::accumulate(total, readPoseName<uint8_t>(stream, resourceName, "resource name"));
    }
    return total;
}

template <Q7PoseType Kind>
bool Q7ResourcePose<Kind>::getSize(Vector& out) const
{
    out = size;
    return true;
}

template <Q7PoseType Kind>
bool Q7ResourcePose<Kind>::setSize(const Vector& value)
{
    size = value;
    applyToObject(false);
    return true;
}

// Without refreshNow an existing object keeps its old resource until the next refresh.
template <Q7PoseType Kind>
bool Q7ResourcePose<Kind>::setObjectName(std::string_view text, bool refreshNow)
{
    copyToField(resourceName, text);
    if (refreshNow)
        refresh();
    return true;
}

// Moves the object between two poses of the same kind; the source is left without one, so its
// destructor leaves the object alone.
template <Q7PoseType Kind>
void Q7ResourcePose<Kind>::takeObjectFrom(Q7Pose& other)
{
    if (auto* source = sameKind<Q7ResourcePose>(other)) {
        handle = source->handle;
        source->handle.clear();
    }
}

template <Q7PoseType Kind>
void Q7ResourcePose<Kind>::copyTo(Q7Pose& other) const
{
    if (auto* target = sameKind<Q7ResourcePose>(other)) {
        target->size = size;
        target->handle = handle;
        std::memcpy(target->resourceName, resourceName, sizeof(resourceName));
    }
}

// The header declares both kinds as extern templates, so other files do not generate the members
// defined above and link to these instead. The object operations are specialised per kind and are
// not generated from the template.
template class Q7ResourcePose<Q7PoseType::Particle>;
template class Q7ResourcePose<Q7PoseType::Light>;

// Volume

int Q7Pose_Volume::write(DataStream& stream) const
{
    return polygon.write(stream);
}

int Q7Pose_Volume::read(DataStream& stream)
{
    // Emptied first, so the corners of an earlier outline do not remain beside those read now.
    polygon.items.clear();
    return polygon.read(stream);
}

void Q7Pose_Volume::copyTo(Q7Pose& other) const
{
    if (auto* target = sameKind<Q7Pose_Volume>(other))
        target->polygon.assign(polygon);
}
