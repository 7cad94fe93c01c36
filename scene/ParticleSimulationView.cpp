// A particle layer's view: whether it is in view (the scene's visibility table,
// or the camera's view shape in the 2D view), which points are visible, and the
// box around its points that the visibility table tests.

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Prefetch.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"

namespace {

// The camera of the current scene, or null.
CameraCore* particleViewCamera()
{
    Scene* current = GameCore::instance().currentScene();
    return current ? current->camera() : nullptr;
}

// Half sizes below this count as this box's default.
constexpr float LeastHalfSize = 0.2f;
constexpr float DefaultHalfSize = 0.5f;
constexpr float WorldExtreme = 100000000.0f;
// How far ahead of the point the visibility test asks for the next points' lines.
constexpr std::size_t TestedPointsAhead = 8;

} // namespace

bool ParticleLayer::testVisibility()
{
    bool inView = true;
    if (!(GameCore::instance().stateFlags() & stateflags::View2d)) {
        const PVSObjectEntry* entry = owner->visibilityEntry();
        if (entry && index >= 0 && static_cast<std::size_t>(index) < entry->elements.size())
            inView = entry->elements[static_cast<std::size_t>(index)].visible != 0;
    } else if (const CameraCore* camera = particleViewCamera()) {
        inView = camera->viewVolume().test(bounds());
    }
    if (!inView) {
        flags &= ~(particlelayerflags::InView | particlelayerflags::VisiblePoints);
        return false;
    }
    flags |= particlelayerflags::InView;
    const bool visible = testPoints();
    if (visible)
        flags |= particlelayerflags::VisiblePoints;
    else
        flags &= ~particlelayerflags::VisiblePoints;
    return visible;
}

PointViewTest::PointViewTest(const IntersectionFrustum& view) : view_(view)
{
    buildSphereAt(shape_, Vector{}, 0.0f);
}

bool PointViewTest::operator()(const Vector& at, float radius)
{
    shape_.frame.translation() = at;
    shape_.inverse.translation() = -at;
    shape_.radius = radius;
    shape_.radiusSquared = radius * radius;
    return view_.containsSphere(shape_);
}

ParticleLayer::ViewKey ParticleLayer::ViewKey::of(const CameraCore& camera)
{
    const IntersectionFrustum& view = camera.frustum;
    ViewKey key;
    key.camera = &camera;
    std::size_t at = 0;
    const auto put = [&key, &at](const Vector& v) {
        for (int axis = 0; axis < 3; ++axis)
            key.bits[at++] = std::bit_cast<uint32_t>(v[axis]);
    };
    put(view.cameraMatrix.translation());
    for (const Vector& normal : view.worldNormals)
        put(normal);
    key.bits[at] = std::bit_cast<uint32_t>(view.farDistance);
    return key;
}

const CameraCore* ParticleLayer::answeringCamera() const
{
    return (flags & particlelayerflags::StillFrameLayer) ? nullptr : particleViewCamera();
}

void ParticleLayer::noteAnswers(const CameraCore* camera, bool any)
{
    answersFresh_ = camera != nullptr;
    if (camera)
        answeredView_ = ViewKey::of(*camera);
    answeredAny_ = any;
}

bool ParticleLayer::testPoints()
{
    if (flags & particlelayerflags::StillFrameLayer) {
        for (ParticleRecord& point : points)
            point.active = 1;
        answersFresh_ = false;
        return true;
    }
    const CameraCore* camera = particleViewCamera();
    if (!camera)
        return false;
    // The placing pass answered for every point already unless the view has
    // changed since.
    if (answersFresh_ && answeredView_ == ViewKey::of(*camera))
        return answeredAny_;
    PointViewTest inView(camera->frustum);
    // Answers are stored only when they change: the records stay clean in the
    // cache for the many frames a point keeps its answer.
    bool any = false;
    prefetch::head<true>(points, TestedPointsAhead);
    for (std::size_t i = 0; i < points.size(); ++i) {
        prefetch::ahead<true>(points, i, TestedPointsAhead);
        const uint8_t active = inView(boundsPosition(i), points[i].width + points[i].height) ? 1 : 0;
        if (points[i].active != active)
            points[i].active = active;
        any = any || active != 0;
    }
    return any;
}

ParticleCurveKeys ParticleLayer::pointKeys(std::size_t i) const
{
    return savedKeys_ ? extras[i].keys : ParticleCurveKeys::at(states[i].age);
}

const Vector& ParticleLayer::boundsPosition(std::size_t i) const
{
    return savedBounds_ ? extras[i].boundsPosition : points[i].position;
}

void ParticleLayer::startBounds()
{
    boundsLow_ = {WorldExtreme, WorldExtreme, WorldExtreme};
    boundsHigh_ = {-WorldExtreme, -WorldExtreme, -WorldExtreme};
}

void ParticleLayer::addToBounds(const Vector& at, float radius, float least)
{
    const float r = radius >= 0.0f && radius <= 100.0f ? radius : least;
    for (int axis = 0; axis < 3; ++axis) {
        // Points beyond the world's extremes (or undefined) count at its edge,
        // so that the box stays finite.
        const float place = std::clamp(std::isnan(at[axis]) ? 0.0f : at[axis], -WorldExtreme, WorldExtreme);
        boundsLow_[axis] = std::min(boundsLow_[axis], place - r);
        boundsHigh_[axis] = std::max(boundsHigh_[axis], place + r);
    }
}

void ParticleLayer::updateBounds()
{
    const float least = particleConfig().minAabbSize;
    if (points.empty()) {
        // At the particle's place, along the world axes: a scaled-down or flat
        // matrix has no axes to lay a box along.
        Matrix43 place = Matrix43::identity();
        place.translation() = owner->matrix.translation();
        bounds().setTransformExtents(place, {least, least, least});
        return;
    }
    // The points pass gathered the extremes unless a point changed since.
    if (!boundsFresh_) {
        startBounds();
        for (std::size_t i = 0; i < points.size(); ++i)
            addToBounds(boundsPosition(i), points[i].width + points[i].height, least);
    }
    boundsFresh_ = false;
    const Vector low = boundsLow_;
    const Vector high = boundsHigh_;
    Vector half = (high - low) * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(half[axis] >= LeastHalfSize))
            half[axis] = DefaultHalfSize;
    }
    Matrix43 centre = Matrix43::identity();
    centre.translation() = low + (high - low) * 0.5f;
    bounds().setTransformExtents(centre, half);
    bool grew = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (half[axis] > reportedExtents[axis]) {
            reportedExtents[axis] = half[axis];
            grew = true;
        }
    }
    if (grew)
        owner->flags |= particleflags::PvsUpdatePending;
}
