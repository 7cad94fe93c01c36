// A scene camera's matrices and projection, its view shapes, screen projection
// and rays, and its stored form.

#include "scene/camera/CameraCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "render/VertexData.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "scene/camera/CameraAuto.h"
#include "scene/camera/CameraConfig.h"
#include "scene/camera/CameraStackBlender.h"

namespace {

constexpr float DegreesPerRadian = 180.0f / std::numbers::pi_v<float>;

// The rows of a placement as a 4 x 4 row-major matrix with 0, 0, 0, 1 in the fourth column.
std::array<float, 16> toMatrix44(const Matrix43& m)
{
    // Starts all zero, so the loop need not touch the fourth column; only its last entry is set
    // afterwards. Row 3 is the position, which makes this the layout for row vectors.
    std::array<float, 16> out{};
    for (int row = 0; row < 4; ++row) {
        const Vector& v = m.axis(row);
        out[static_cast<std::size_t>(row * 4)] = v.x;
        out[static_cast<std::size_t>(row * 4 + 1)] = v.y;
        out[static_cast<std::size_t>(row * 4 + 2)] = v.z;
    }
    out[15] = 1.0f;
    return out;
}

// With row vectors the left matrix acts first, so the order of the arguments matters: view before
// projection.
std::array<float, 16> multiply44(const std::array<float, 16>& a, const std::array<float, 16>& b)
{
    std::array<float, 16> out{};
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + column];
            out[row * 4 + column] = sum;
        }
    }
    return out;
}

// The centre of the near box for a camera matrix and the box's parameters.
Matrix43 nearBoxFrame(const Matrix43& camera, float depth, float width)
{
    // The camera looks along its negative Z axis, so subtracting that axis moves the box forward.
    // With the default depth 1.8 and width 0.6 the centre lies 0.9 + 0.6 + 0.2 = 1.7 ahead of the
    // camera.
    Matrix43 frame = camera;
    frame.translation() -= camera.axis(2) * (depth / 2.0f + width + 0.2f);
    return frame;
}

} // namespace

uint32_t modeSource(int32_t cameraMode)
{
    // The mode indexes a table, so a negative or too large one is turned away first and yields the
    // source without a matrix.
    if (cameraMode < 0 || cameraMode >= static_cast<int32_t>(std::size(ViewKindByCameraMode)))
        return camerasource::None;
    return static_cast<uint32_t>(ViewKindByCameraMode[cameraMode]);
}

bool isCursorMode(int32_t cameraMode)
{
    // DialogCursor, Editor, EditorFly, 2d and 3d.
    return cameraMode == 3 || (cameraMode >= 7 && cameraMode <= 10);
}

CameraCore::CameraCore(Scene* scene, const char* name) : scene_(scene)
{
    pvs.camera = this;
    // The name array starts zeroed and its last byte is never written here, so a name cut at 127
    // characters is still terminated.
    if (name)
        std::strncpy(name_, name, NameSize - 1);
    autoCamera_ = std::make_unique<CameraAuto>(*this);
    stackBlender_ = std::make_unique<CameraStackBlender>(*this);
    // Runs before the first setMatrix so that field of view, scales and projection exist. The
    // member fov starts at -1, which no resolved field equals, so this first setFov cannot take
    // its early return.
    reset(CurrentTime(-1.0));
    Matrix43 start;
    // The Z row points along -x and the view runs against it, hence the look along +x, with y up.
    start.axis(0) = {0.0f, 0.0f, 1.0f};
    start.axis(1) = {0.0f, 1.0f, 0.0f};
    start.axis(2) = {-1.0f, 0.0f, 0.0f};
    start.translation() = {-20.0f, 0.0f, 0.0f};
    setMatrix(start, CurrentTime(-1.0));
    // The reset built the near box before there was a matrix to place it by.
    updateViewVolume();
}

// Defined here, where CameraAuto and CameraStackBlender are complete types: the header only
// declares them, and the unique_ptr members need the full types to delete them.
CameraCore::~CameraCore()
{
    focusSmoother.resize(0, 0.0f, 0.0f);
    pvs.release();
}

bool CameraCore::reset(const CurrentTime& time)
{
    screenAction = -1;
    pendingActionItem = currentActionItem = 0;
    // A negative value asks for the default field. The zoom is not reset, so a positive one takes
    // effect again at the next setMatrix.
    setFov(time, -1.0f);
    boxDepth = 1.8f;
    boxWidth = 0.6f;
    // Reads the two box sizes just set, so it has to follow them.
    updateViewVolume();
    sphereRadius = 0.2f;
    if (scene_)
        pvs.resize(scene_->pvs);
    return true;
}

uint32_t CameraCore::effectiveSource() const
{
    // Resolved at every call, so a change of camera mode shows at once without `source` being
    // written.
    return source == camerasource::FollowMode ? modeSource(GameCore::instance().effectiveCameraMode()) : source;
}

float CameraCore::defaultFov() const
{
    // Configuration and display size are read anew each time; setMatrix comes through here at each
    // call, which is how an edited "fov" reaches a running camera.
    const VideoSettings& display = GameCore::instance().video().settingsInForce();
    return readCameraFov(engineConfig(), display.width, display.height,
                         effectiveSource() == camerasource::StackBlender);
}

bool CameraCore::setFov(const CurrentTime& time, float newFov)
{
    if (newFov < 0.0f)
        newFov = defaultFov();
    // A zoom past any lens (a script's fov factor of 40 digits) narrows the
    // view to nothing: its projection would not be finite, nor would the saved
    // camera read back. Held at the narrowest field that projects.
    if (!(newFov >= MinFov)) {
        // While the field is already held at the minimum nothing is logged, so a zoom that stays
        // extreme does not write a line at each update.
        if (fov != MinFov)
            engineLog().warning("Camera [%s]: a field of view of %g degrees is held at %g", name_,
                                static_cast<double>(newFov), static_cast<double>(MinFov));
        newFov = MinFov;
    }
    // The usual way out for a camera without zoom: setMatrix passes -1 each time, which resolves
    // to the default already in force.
    if (newFov == fov)
        return true;
    fov = newFov;
    // Dividing by 360 halves the angle and turns it into radians in one step: 90 degrees give a
    // scale of 1, 60 degrees give 1.732.
    scaleX = 1.0f / std::tan(fov * std::numbers::pi_v<float> / 360.0f);
    const VideoSettings& display = GameCore::instance().video().settingsInForce();
    float aspect = FixedAspect;
    if (!cameraClipConfig().fixedAspectRatio && display.height > 0)
        aspect = static_cast<float>(display.width) / static_cast<float>(display.height);
    // The field of view is the horizontal one; the vertical angle is derived from this scale. For
    // 60 degrees and aspect 1.25, scaleY is 2.165 and the vertical angle about 49.6 degrees.
    scaleY = scaleX * aspect;
    const CameraClipConfig& clip = cameraClipConfig();
    frustum.setPerspective(fov, 2.0f * std::atan(1.0f / scaleY) * DegreesPerRadian, clip.clipNear, clip.clipFar);
    // Must follow setPerspective, since the normal projection is copied from the frustum.
    buildProjection(time);
    return true;
}

void CameraCore::buildProjection(const CurrentTime& time)
{
    if (effect == CameraEffect::Crazy)
        buildAnimatedProjection(time);
    else
        projection = frustum.projection;
    // Uses view4, not viewMatrix, so after a matrix change commitMatrices has to run before this
    // method or the product keeps the old view.
    viewProjection = multiply44(view4, projection);
    frustum.setTransform(viewMatrix, matrix);
}

void CameraCore::setMatrix(const Matrix43& newMatrix, const CurrentTime& time)
{
    float wanted = -1.0f;
    // Zoom divides the tangent of the half angle, not the angle itself: a default of 60 degrees at
    // zoom 2 gives tan 30 / 2 = 0.289 and so about 32.2 degrees. Without a zoom the wanted field
    // stays negative, which setFov takes as the default.
    if (zoom > 0.0f) {
        const float half = defaultFov() * std::numbers::pi_v<float> / 360.0f;
        wanted = 2.0f * std::atan(std::tan(half) / zoom) * DegreesPerRadian;
    }
    if (wanted != fov)
        setFov(time, wanted);
    // setFov above may have built a projection with the old view, so the order from here on
    // matters: inverse, 4 x 4 copies, then the combined matrix and the frustum. The near box is
    // not moved; updateViewVolume does that from the new matrix.
    matrix = newMatrix;
    viewMatrix = Matrix43::invert(matrix);
    commitMatrices();
    buildProjection(time);
}

void CameraCore::copyViewMatrices(ShaderTransforms& out) const
{
    // Hands out the matrices as last committed and built; assigning `matrix` alone does not show
    // here. The camera's world matrix serves as the inverse view because viewMatrix is its
    // inverse.
    out.view.m = view4;
    out.inverseView.m = world4;
    out.projection.m = projection;
    out.viewProjection.m = viewProjection;
}

void CameraCore::commitMatrices()
{
    // Makes just the two 4 x 4 copies; viewProjection and the frustum are brought up to date by
    // buildProjection, which setMatrix calls next.
    view4 = toMatrix44(viewMatrix);
    world4 = toMatrix44(matrix);
}

void CameraCore::setViewVolume(float depth, float width)
{
    // The parameters are not kept, so setActionRange can try another depth and updateViewVolume
    // then restores the box from boxDepth and boxWidth.
    nearBox.setTransformExtents(nearBoxFrame(matrix, depth, width), {width, width, depth});
}

void CameraCore::updateViewVolume()
{
    setViewVolume(boxDepth, boxWidth);
}

void CameraCore::projectToScreen(const Vector& point, float& x, float& y) const
{
    // In view space visible points have a negative z, so `a` is negative in front; x negates it to
    // grow rightwards, y keeps it so that up means a smaller value. With scales 1 and 1.25 the
    // view point (1, 1, -2) has a = -0.5 and lands at x = 1.5 * 512 = 768, y = 0.375 * 384 = 144.
    Vector p = point;
    p.transform(viewMatrix);
    // A point beside the camera (pz = 0) counts as behind it and lands at the
    // screen centre pushed off screen, with no division by zero.
    const float a = p.z < 0.0f ? 1.0f / p.z : 0.0f;
    x = (-a * p.x * scaleX + 1.0f) * 512.0f;
    y = (a * p.y * scaleY + 1.0f) * 384.0f;
    // With `a` at 0 such a point lands at exactly (20512, 20384), wherever it lies behind the
    // camera.
    if (p.z >= 0.0f) {
        x += BehindOffset;
        y += BehindOffset;
    }
}

void CameraCore::screenRay(float sx, float sy, Vector& origin, Vector& direction) const
{
    // Undoes projectToScreen for a point at depth 1: with scaleX 1, sx 768 gives 0.5, the same
    // slope as a point 1 to the right and 2 ahead. The screen centre gives the plain view
    // direction. Both scales must be non-zero, which the constructor's setFov sees to.
    const float cx = (sx / 512.0f - 1.0f) / scaleX;
    const float cy = (1.0f - sy / 384.0f) / scaleY;
    direction = (matrix.axis(0) * cx + matrix.axis(1) * cy - matrix.axis(2)).normalized();
    origin = matrix.translation();
}

bool CameraCore::isNearShape(const Intersection& shape) const
{
    if (shape.type() != IntersectionType::OBBox && shape.type() != IntersectionType::Sphere)
        return true;
    // The radius is taken off the distance between the centres, so a camera inside the shape gets
    // a negative value and the answer true. A centre 110 away with radius 15 counts as 95 and is
    // near for a fog end of 100. A camera without a scene measures against the far clip distance.
    const float away = (shape.matrix().translation() - matrix.translation()).length() - shape.radius();
    return away < (scene_ ? scene_->fogEnd() : cameraClipConfig().clipFar);
}

gfx::Rect CameraCore::fitAspectRatio(const gfx::Rect& rect, int32_t width, int32_t height, bool fixedAspect)
{
    gfx::Rect out = rect;
    if (!fixedAspect || width <= 0 || height <= 0)
        return out;
    // Only the edges on the longer side change; they are computed from the display size, not from
    // the rectangle's own offset. An aspect of exactly 1.25 changes nothing.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect > FixedAspect) {
        // For 1920 x 1080 the kept width is 1.25 * 1080 = 1350, so left is 285 and right 1635.
        out.left = static_cast<int32_t>((static_cast<float>(width) - FixedAspect * static_cast<float>(height)) / 2.0f);
        out.right = out.left + static_cast<int32_t>(FixedAspect * static_cast<float>(height));
    } else if (aspect < FixedAspect) {
        // For 1024 x 1280 the kept height is 819.2: top is 230.4 cut to 230, and bottom is 230 +
        // 819 = 1049.
        out.top = static_cast<int32_t>((static_cast<float>(height) - static_cast<float>(width) / FixedAspect) / 2.0f);
        out.bottom = out.top + static_cast<int32_t>(static_cast<float>(width) / FixedAspect);
    }
    return out;
}

int CameraCore::write(DataStream& stream) const
{
    // The chain below stops at the first part that fails, and `total` carries the outcome, so its
    // truth value is dropped. The order of the parts is the stored format: read() must take them
    // in the same order with the same types. Field of view, zoom and scales are not part of it.
    int total = 0;
    const uint32_t effectValue = static_cast<uint32_t>(effect);
    (void)(streamio::accumulate(total, stream.write(name_, NameSize) == NameSize ? NameSize : -1) &&
           streamio::accumulate(total, streamio::writeAll(stream, viewMatrix, matrix, view4, world4, projection,
                                                          viewProjection, effectValue)) &&
           streamio::accumulate(total, nearBox.write(stream)) &&
           streamio::accumulate(total, nearSphere.write(stream)) &&
           streamio::accumulate(total, frustum.write(stream)) &&
           streamio::accumulate(total, streamio::writeAll(stream, pendingActionItem, currentActionItem,
                                                          sphereRadius, boxDepth, boxWidth)) &&
           streamio::accumulate(total, stackBlender_->write(stream)) &&
           streamio::accumulate(total, autoCamera_->write(stream)) && streamio::accumulate(total, pvs.write(stream)) &&
           streamio::accumulate(total, streamio::writeAll(stream, source, lastModeSource)));
    return total;
}

int CameraCore::read(DataStream& stream)
{
    // Everything up to the box sizes goes into locals first, so a short or refused record leaves
    // the camera as it was.
    int total = 0;
    char storedName[NameSize] = {};
    Matrix43 storedView;
    Matrix43 storedMatrix;
    std::array<float, 16> storedView4{};
    std::array<float, 16> storedWorld4{};
    std::array<float, 16> storedProjection{};
    std::array<float, 16> storedViewProjection{};
    uint32_t effectValue = 0;
    IntersectionOBBox storedBox;
    IntersectionSphere storedSphere;
    IntersectionFrustum storedFrustum;
    uint32_t storedPending = 0;
    uint32_t storedCurrent = 0;
    float storedSphereRadius = 0.0f;
    float storedBoxDepth = 0.0f;
    float storedBoxWidth = 0.0f;
    if (!streamio::accumulate(total, stream.read(storedName, NameSize) == NameSize ? NameSize : -1) ||
        !streamio::accumulate(total, streamio::readAll(stream, storedView, storedMatrix, storedView4, storedWorld4,
                                                       storedProjection, storedViewProjection, effectValue)) ||
        !streamio::accumulate(total, storedBox.read(stream)) ||
        !streamio::accumulate(total, storedSphere.read(stream)) ||
        !streamio::accumulate(total, storedFrustum.read(stream)) ||
        !streamio::accumulate(total, streamio::readAll(stream, storedPending, storedCurrent, storedSphereRadius,
                                                       storedBoxDepth, storedBoxWidth)))
        return total;
    // The stored bytes need not hold a terminator, and the name is printed as text in the error
    // below, so this comes before the checks.
    storedName[NameSize - 1] = '\0';
    // The camera projects, casts rays and walks the areas with these: a value
    // that is not finite (or a near box that is no box) is refused before
    // anything of the camera changes. The stored projection and frustum are
    // dropped, so they are not looked at.
    const auto finite16 = [](const std::array<float, 16>& m) {
        return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
    };
    if (!storedView.finite() || !storedMatrix.finite() || !finite16(storedView4) || !finite16(storedWorld4) ||
        !finite16(storedViewProjection) || !storedBox.usable() || !storedSphere.sphere.frame.finite() ||
        !std::isfinite(storedSphere.sphere.radius) || !std::isfinite(storedSphereRadius) ||
        !std::isfinite(storedBoxDepth) || !std::isfinite(storedBoxWidth)) {
        engineLog().error("Can't restore camera [%s]: its matrices, view shapes or sizes are not finite", storedName);
        return -1;
    }
    std::memcpy(name_, storedName, NameSize);
    viewMatrix = storedView;
    matrix = storedMatrix;
    view4 = storedView4;
    world4 = storedWorld4;
    viewProjection = storedViewProjection;
    // An unknown number becomes no effect instead of an enum value that nothing handles.
    effect = effectValue == static_cast<uint32_t>(CameraEffect::Crazy) ? CameraEffect::Crazy : CameraEffect::None;
    // The box is restored as stored, so it needs no updateViewVolume here; the sizes below serve
    // later rebuilds.
    nearBox = storedBox;
    nearSphere = storedSphere;
    pendingActionItem = storedPending;
    currentActionItem = storedCurrent;
    sphereRadius = storedSphereRadius;
    boxDepth = storedBoxDepth;
    boxWidth = storedBoxWidth;
    // Until the next update the view volume stands where the restored matrices put it.
    frustum.setTransform(viewMatrix, matrix);
    (void)(streamio::accumulate(total, stackBlender_->read(stream)) &&
           streamio::accumulate(total, autoCamera_->read(stream)) && streamio::accumulate(total, pvs.read(stream)) &&
           streamio::accumulate(total, streamio::readAll(stream, source, lastModeSource)));
    // The stack blender, automatic camera, visibility data and sources are read straight into
    // place. If one of them fails, the result is negative but the fields above are already
    // replaced, so a caller must not take the camera as unchanged.
    return total;
}
