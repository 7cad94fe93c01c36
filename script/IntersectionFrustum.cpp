/*
 * Decides whether spheres and boxes are visible to a camera, using planes that pass through the
 * eye. setPerspective makes the side normals in camera space and setTransform turns them into
 * world space, so a new field of view reaches the tests only after another setTransform. Boxes go
 * through the sphere step and then the corner step.
 */
#include "script/Intersection.h"

#include <algorithm>
#include <cmath>

#include "core/StreamIO.h"

namespace {

// Degrees to half an angle in radians.
constexpr float HalfDegreeToRadian = 0.008726646f;

} // namespace

bool IntersectionFrustum::test(const Intersection& other) const
{
    switch (other.type()) {
    case IntersectionType::OBBox: {
        const auto& box = static_cast<const IntersectionOBBox&>(other);
        return containsSphere(box.bounds) && containsCorners(box.box);
    }
    case IntersectionType::Sphere:
        return containsSphere(static_cast<const IntersectionSphere&>(other).sphere);
    default:
        return false;
    }
}

void IntersectionFrustum::setPerspective(float horizontalFov, float verticalFov, float nearPlane, float farPlane)
{
    const float alpha = horizontalFov * HalfDegreeToRadian;
    const float beta = verticalFov * HalfDegreeToRadian;
    localNormals[Back] = {0.0f, 0.0f, 1.0f};
    // Outward normals, with the view along −z. For a field of 90 degrees alpha is 45, the right
    // normal is about (0.707, 0, 0.707), and the edge point (1, 0, −1) gives 0.
    localNormals[Right] = {std::cos(alpha), 0.0f, std::sin(alpha)};
    localNormals[Left] = {-std::cos(alpha), 0.0f, std::sin(alpha)};
    localNormals[Top] = {0.0f, std::cos(beta), std::sin(beta)};
    localNormals[Bottom] = {0.0f, -std::cos(beta), std::sin(beta)};
    setProjection(1.0f / std::tan(alpha), 1.0f / std::tan(beta), nearPlane, farPlane);
}

void IntersectionFrustum::setProjection(float xScale, float yScale, float nearPlane, float farPlane)
{
    projection.fill(0.0f);
    projection[0] = xScale;
    projection[5] = yScale;
    // With row vectors this maps the near plane to depth 0 and the far plane to depth 1, after
    // division by w = −z.
    projection[10] = farPlane / (nearPlane - farPlane);
    projection[11] = -1.0f;
    projection[14] = nearPlane * farPlane / (nearPlane - farPlane);
    farDistance = farPlane;
}

void IntersectionFrustum::setTransform(const Matrix43& view, const Matrix43& camera)
{
    viewMatrix = view;
    cameraMatrix = camera;
    // The local back normal is +z, so the camera's third axis is its world form. Unit normals are
    // required because containsSphere compares the dot products with a radius.
    worldNormals[Back] = camera.axis(2).normalized();
    for (int i = Right; i <= Bottom; ++i) {
        Vector normal = localNormals[static_cast<std::size_t>(i)];
        normal.rotate(camera);
        worldNormals[static_cast<std::size_t>(i)] = normal.normalized();
    }
}

bool IntersectionFrustum::containsSphere(const BoundingSphere& sphere) const
{
    const Vector v = sphere.frame.translation() - cameraMatrix.translation();
    const float depth = dot(v, worldNormals[Back]);
    if (depth > sphere.radius)
        return false;
    // Culled by the center: a sphere reaching back over the far distance is not kept.
    if (-depth > farDistance)
        return false;
    for (int i = Right; i <= Bottom; ++i) {
        if (dot(v, worldNormals[static_cast<std::size_t>(i)]) > sphere.radius)
            return false;
    }
    return true;
}

bool IntersectionFrustum::containsCorners(const OrientedBox& box) const
{
    // Each corner keeps only the first plane it is outside of, in this order, so the test leans
    // towards visible: a box wholly beyond Right with some corners also above Top gets mixed codes
    // and is kept.
    static constexpr Plane SidePlanes[4] = {Top, Bottom, Right, Left};
    std::array<Plane, 8> codes{};
    for (std::size_t k = 0; k < box.corners.size(); ++k) {
        const Vector v = box.corners[k] - cameraMatrix.translation();
        const Plane* outside = std::find_if(std::begin(SidePlanes), std::end(SidePlanes), [&](Plane plane) {
            return dot(v, worldNormals[static_cast<std::size_t>(plane)]) > 0.0f;
        });
        if (outside == std::end(SidePlanes))
            return true;
        codes[k] = *outside;
    }
    return std::any_of(codes.begin(), codes.end(), [&](Plane code) { return code != codes[0]; });
}

int IntersectionFrustum::write(DataStream& stream) const
{
    // The field order must match read(). World normals are stored too, so a loaded frustum can
    // test without a new setTransform.
    return streamio::writeAll(stream, projection, localNormals[0], worldNormals[0], localNormals[1],
                                  worldNormals[1], localNormals[2], worldNormals[2], localNormals[3],
                                  worldNormals[3], localNormals[4], worldNormals[4], cameraMatrix, viewMatrix,
                                  farDistance);
}

int IntersectionFrustum::read(DataStream& stream)
{
    return streamio::readAll(stream, projection, localNormals[0], worldNormals[0], localNormals[1],
                                 worldNormals[1], localNormals[2], worldNormals[2], localNormals[3],
                                 worldNormals[3], localNormals[4], worldNormals[4], cameraMatrix, viewMatrix,
                                 farDistance);
}
