// A camera item's view from its command, and the blend of two items.

#include "scene/camera/CameraItemView.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Quaternion.h"
#include "core/Random.h"
#include "scene/Q7Pose.h"
#include "scene/camera/CameraStackBlender.h"

namespace cameraitem {
namespace {

constexpr Vector Up{0.0f, 1.0f, 0.0f};
// get_pose asks the model to bring its bones up to date.
constexpr uint32_t UpdateBones = 2;

Matrix43 normalizedRows(Matrix43 m)
{
    for (int i = 0; i < 3; ++i)
        m.axis(i).normalize();
    return m;
}

// Turns the rows and the position of `w` by `angle` about `axis` through `pivot`.
void turnAbout(Matrix43& w, const Vector& axis, float angle, const Vector& pivot)
{
    Matrix43 rotation;
    const Vector unit = axis.normalized();
    rotation.setRotationAxisAngle(angle, unit.x, unit.y, unit.z);
    for (int i = 0; i < 3; ++i)
        w.axis(i).rotate(rotation);
    Vector offset = w.translation() - pivot;
    offset.rotate(rotation);
    w.translation() = pivot + offset;
}

// Turns only the rows of `w` about one of its own rows.
void turnRows(Matrix43& w, int row, float angle)
{
    const Vector position = w.translation();
    turnAbout(w, w.axis(row), angle, position);
}

// Z towards `from - to` with the rows completed from `up`; false for a zero line.
// A line along `up` takes the X row of `w` made square to it, as a look-at does
// (any square direction when that row is no use either): the rows never
// collapse to a matrix that has no inverse.
bool lookAlong(Matrix43& w, const Vector& line, const Vector& up)
{
    if (line.lengthSquared() == 0.0f)
        return false;
    const Vector z = line.normalized();
    Vector x = cross(up, z);
    if (x.lengthSquared() < 1e-12f)
        x = w.axis(0) - z * dot(w.axis(0), z);
    if (!(x.lengthSquared() >= 1e-12f))
        x = cross(std::fabs(z.x) < 0.5f ? Vector{1.0f, 0.0f, 0.0f} : Vector{0.0f, 1.0f, 0.0f}, z);
    x.normalize();
    w.axis(0) = x;
    w.axis(1) = cross(z, x).normalized();
    w.axis(2) = z;
    return true;
}

// The linked object's or bone's world matrix lifted by the link's offset. A
// missing bone is dropped from the link (later frames use the object); a
// target's link also loses its offset, a centre's keeps it.
bool resolveLink(CameraLink& link, Matrix43& out, bool target)
{
    if (GameCore::instance().get_pose(out, link.object, link.bone, UpdateBones)) {
        out.translation().y += link.offset;
        return true;
    }
    Logger& log = engineLog();
    if (!link.bone[0])
        return log.error("Expected object name for camera target");
    log.error("Camera target: Can't find bone [%s] in model [%s]", link.bone, link.object);
    log.error("Remove bone link from this camera target");
    std::memset(link.bone, 0, sizeof(link.bone));
    if (target)
        link.offset = 0.0f;
    return false;
}

// The centre point of a link: an object's (lifted) point, or without an object
// `point` moved by the offset forward along the working matrix.
bool resolveCentre(CameraLink& link, const Matrix43& working, Vector& point)
{
    if (!link.object[0]) {
        point -= working.axis(2) * link.offset;
        return true;
    }
    Matrix43 m;
    if (!resolveLink(link, m, false))
        return false;
    point = m.translation();
    return true;
}

// Interpolates rotation (slerp) and position; w = 1 gives `b`.
Matrix43 slerpPlacement(const Matrix43& a, const Matrix43& b, float w)
{
    Quaternion qa, qb, q;
    quaternionFromMatrix(a, qa);
    quaternionFromMatrix(b, qb);
    quaternionSlerp(qa, q, qb, w);
    Matrix43 out;
    quaternionToMatrix(q, out);
    out.translation() = Vector::lerp(a.translation(), b.translation(), w);
    return out;
}

// Z of `w` from its position away from the look point, X from its Y row. Looking
// along its own Y row, X is its X row made square to the new Z; a look point at
// the camera itself leaves `w` as it is.
void lookAt(Matrix43& w, const Vector& at)
{
    const Vector line = w.translation() - at;
    if (line.lengthSquared() == 0.0f)
        return;
    const Vector z = line.normalized();
    Vector x = cross(w.axis(1), z);
    if (x.lengthSquared() < 1e-12f)
        x = w.axis(0) - z * dot(w.axis(0), z);
    x.normalize();
    w.axis(0) = x;
    w.axis(1) = cross(z, x).normalized();
    w.axis(2) = z;
}

// The point an item turns about now: where its centre link's object is, else
// the centre the item computed.
bool currentCentre(const CameraItem& item, Vector& point)
{
    point = item.centreMatrix.translation();
    if (!item.hasCentre || !item.command.centre.object[0])
        return true;
    // Resolved on a copy: the blend keeps the items as they are.
    CameraLink link = item.command.centre;
    Matrix43 m;
    if (!resolveLink(link, m, false))
        return false;
    point = m.translation();
    return true;
}

void applyModifiers(Matrix43& w, const Vector& centre, float yaw, float pitch, float twist, const float (&pan)[2],
                    float zoom, uint32_t flags)
{
    if (flags & CameraCommand::HasRotation) {
        turnAbout(w, w.axis(1), yaw, centre);
        turnAbout(w, w.axis(0), -pitch, centre);
    }
    if (flags & CameraCommand::HasTwist)
        turnRows(w, 2, twist);
    if (flags & CameraCommand::HasPan)
        w.translation() += w.axis(0) * pan[0] + w.axis(1) * pan[1];
    if (flags & CameraCommand::HasZoom)
        w.translation() -= w.axis(2) * zoom;
}

} // namespace

bool compute(CameraItem& item, const Matrix43& base, const Matrix43& head)
{
    CameraCommand& command = item.command;
    item.lookAt = (command.flags & CameraCommand::HasTarget) != 0;
    item.hasCentre = (command.flags & CameraCommand::HasCentre) != 0;
    const std::string_view word = command.word;
    Matrix43 target = item.targetMatrix;
    if (command.flags & CameraCommand::HasTarget) {
        if (!resolveLink(command.target, target, true))
            return false;
        if (word == "trace" || word == "link")
            item.lookAt = false;
    }
    Matrix43 position;
    if (word == "trace" || word == "link") {
        if (word == "trace" && item.hasCentre) {
            item.hasCentre = false;
            Vector centre = target.translation();
            if (!resolveCentre(command.centre, target, centre))
                return false;
            if (!lookAlong(target, target.translation() - centre, Up))
                return engineLog().error("Camera [%s]: the trace line has no length", command.word);
        }
        if (!target.spansSpace())
            return engineLog().error("Camera [%s]: the target's matrix has no inverse", command.word);
        position = normalizedRows(target);
        item.lookAt = false;
    } else if (word == "current") {
        position = base;
    } else if (word == "head") {
        position = head;
    } else {
        const Q7Pose* pose =
            GameCore::instance().findWaypointOfType(static_cast<uint32_t>(Q7PoseType::Camera), command.word, false);
        if (!pose)
            return engineLog().error("Can't find camera with name [%s]", command.word);
        if (!pose->matrix.spansSpace())
            return engineLog().error("Camera [%s]: the pose's matrix has no inverse", command.word);
        position = normalizedRows(pose->matrix);
        position.axis(2) = -position.axis(2);
    }
    item.targetMatrix = target;
    item.positionMatrix = position;
    item.centreMatrix = position;
    item.finalMatrix = item.lookAt ? target : position;
    if (item.hasCentre && !resolveCentre(command.centre, position, item.centreMatrix.translation()))
        return false;

    Matrix43 w = position;
    applyModifiers(w, item.centreMatrix.translation(), command.rotation[0], command.rotation[1], command.twist,
                   command.pan, command.zoom, command.flags);
    item.fovFactor = (command.flags & CameraCommand::HasFov) ? command.fov + 1.0f : 0.0f;
    if (item.lookAt)
        lookAt(w, item.finalMatrix.translation());
    const CameraShake* shakes[3] = {&command.effectX, &command.effectY, &command.effectZ};
    for (int axis = 0; axis < 3; ++axis) {
        if (command.effectFlags & (1u << axis))
            turnRows(w, axis, (2.0f * randomFloat() - 1.0f) * shakes[axis]->angle);
    }
    quaternionFromMatrix(w, item.rotation);
    item.position = w.translation();
    return true;
}

bool blendPair(const CameraItem& first, const CameraItem& second, float w, Matrix43& out, float& outZoom)
{
    Matrix43 view = slerpPlacement(first.positionMatrix, second.positionMatrix, w);
    Vector centre = Vector::lerp(first.centreMatrix.translation(), second.centreMatrix.translation(), w);
    const Matrix43 final = slerpPlacement(first.finalMatrix, second.finalMatrix, w);
    const CameraCommand& a = first.command;
    const CameraCommand& b = second.command;
    if (second.hasCentre) {
        // Each item's centre where its object is now, blended like the views:
        // the turn starts about the first's centre and ends about the second's.
        Vector firstCentre, secondCentre;
        if (!currentCentre(first, firstCentre) || !currentCentre(second, secondCentre))
            return false;
        centre = Vector::lerp(firstCentre, secondCentre, w);
    }
    const uint32_t flags = a.flags | b.flags;
    const float v = 1.0f - w;
    const float pan[2] = {v * a.pan[0] + w * b.pan[0], v * a.pan[1] + w * b.pan[1]};
    applyModifiers(view, centre, v * a.rotation[0] + w * b.rotation[0], v * a.rotation[1] + w * b.rotation[1],
                   v * a.twist + w * b.twist, pan, v * a.zoom + w * b.zoom, flags);
    outZoom = (flags & CameraCommand::HasFov) ? v * a.fov + w * b.fov + 1.0f : 0.0f;
    if (first.lookAt || second.lookAt) {
        // Both look: at the blended look point. One looks: the view turns
        // towards its target as that item's weight grows.
        Matrix43 looked = view;
        if (first.lookAt && second.lookAt) {
            lookAt(looked, final.translation());
            view = looked;
        } else {
            lookAt(looked, (second.lookAt ? second : first).finalMatrix.translation());
            view = slerpPlacement(view, looked, second.lookAt ? w : v);
        }
    }
    out = view;
    return true;
}

} // namespace cameraitem
