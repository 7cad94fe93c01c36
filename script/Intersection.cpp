/*
 * Builds oriented boxes and bounding spheres from a matrix, tests shapes against each other, and
 * stores and loads them by type. Derived values (corners, squared radius, inverse) are rebuilt
 * from frame and sizes, both on placement and after a successful read. A test switches on the
 * other shape's type, runs the sphere step before the box step, and hands frustum cases to the
 * frustum. In a stream the type number precedes the shape, so the reader can create the right
 * class before filling it.
 */
#include "script/Intersection.h"

#include <algorithm>
#include <cmath>

#include "core/Logger.h"
#include "core/StreamIO.h"

namespace {

// Signs of the extents along axes 0, 1 and 2 for each corner.
constexpr std::array<std::array<float, 3>, 8> CornerSigns = {{
    {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
    {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1},
}};

const Vector& center(const BoundingSphere& sphere) { return sphere.frame.translation(); }
const Vector& center(const OrientedBox& box) { return box.frame.translation(); }

} // namespace

void buildOrientedBox(const Vector& extents, OrientedBox& box, const Matrix43& matrix)
{
    const Vector halfSizes = extents;
    box.frame = matrix;
    // Scale moves from the frame into the extents: an axis of length 2 with a half size of 3
    // becomes a unit axis with an extent of 6. The corners need both finished.
    for (int i = 0; i < 3; ++i) {
        const float length = box.frame.axis(i).length();
        box.extents[i] = halfSizes[i] * length;
        box.frame.axis(i) /= length;
    }
    for (std::size_t k = 0; k < box.corners.size(); ++k) {
        Vector corner = center(box);
        for (int i = 0; i < 3; ++i)
            corner += box.frame.axis(i) * (CornerSigns[k][static_cast<std::size_t>(i)] * box.extents[i]);
        box.corners[k] = corner;
    }
}

void buildBoundingSphere(const Matrix43& matrix, BoundingSphere& sphere, float radius)
{
    // Measured before the frame is normalised, because read() passes the sphere's own frame as the
    // matrix. The longest axis decides, so a stretched shape stays enclosed: lengths 1, 2 and 3
    // with radius 2 give 6.
    const Vector lengths = matrix.rowLengths();
    sphere.frame = matrix;
    sphere.radius = radius * std::max({lengths.x, lengths.y, lengths.z});
    for (int i = 0; i < 3; ++i)
        sphere.frame.axis(i) /= lengths[i];
    sphere.radiusSquared = sphere.radius * sphere.radius;
    sphere.inverse = Matrix43::invert(sphere.frame);
}

void buildSphereAt(BoundingSphere& sphere, const Vector& position, float radius)
{
    Matrix43 frame = Matrix43::identity();
    frame.translation() = position;
    buildBoundingSphere(frame, sphere, radius);
}

bool testSpheres(const BoundingSphere& a, const BoundingSphere& b)
{
    // The squared sum of the radii, written out to avoid a square root: radii 1 and 2 give 4 + 1 +
    // 4 = 9, which centers 3 apart just meet. Both radiusSquared fields must be current.
    const float reachSquared = 2.0f * a.radius * b.radius + a.radiusSquared + b.radiusSquared;
    return reachSquared >= (center(a) - center(b)).lengthSquared();
}

bool testBoxSphere(const OrientedBox& box, const BoundingSphere& sphere)
{
    return boxMeetsSphere(box.frame, box.extents, sphere);
}

bool testBoxes(const OrientedBox& first, const OrientedBox& second)
{
    const bool secondIsLarger = second.extents.lengthSquared() > first.extents.lengthSquared();
    const OrientedBox& a = secondIsLarger ? second : first;
    const OrientedBox& b = secondIsLarger ? first : second;
    const Vector& ea = a.extents;
    const Vector& eb = b.extents;

    const Vector offset = center(b) - center(a);
    // From here on everything is expressed in a's frame. r[i][j] is the cosine between axis i of a
    // and axis j of b, which holds only while both frames have unit axes.
    const Vector t{dot(offset, a.frame.axis(0)), dot(offset, a.frame.axis(1)), dot(offset, a.frame.axis(2))};
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = dot(a.frame.axis(i), b.frame.axis(j));
            absR[i][j] = std::fabs(r[i][j]);
        }
    }

    // One axis with a gap is enough to separate the boxes. With aligned axes, extents 1 and 2 and
    // centers 3.5 apart, 3.5 > 1 + 2 ends the test.
    for (int i = 0; i < 3; ++i) {
        const float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > ea[i] + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        const float projection = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
        if (std::fabs(projection) > ra + eb[j])
            return false;
    }
    // Axis a_i × b_j.
    for (int i = 0; i < 3; ++i) {
        // The two axes other than i, and likewise for j; a box's own crossed edge has no reach
        // along the product. Exactly aligned edges give 0 on both sides, and the strict comparison
        // keeps that from counting as a gap.
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            const float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            const float projection = t[i2] * r[i1][j] - t[i1] * r[i2][j];
            if (std::fabs(projection) > ra + rb)
                return false;
        }
    }
    return true;
}

bool IntersectionOBBox::test(const Intersection& other) const
{
    switch (other.type()) {
    case IntersectionType::OBBox: {
        const auto& box2 = static_cast<const IntersectionOBBox&>(other);
        return testSpheres(bounds, box2.bounds) && testBoxes(box, box2.box);
    }
    case IntersectionType::Sphere: {
        const auto& sphere = static_cast<const IntersectionSphere&>(other).sphere;
        return testSpheres(bounds, sphere) && testBoxSphere(box, sphere);
    }
    // Only the sphere step runs in this direction, so the answer can be true where the frustum's
    // own test, which goes on to the corners, gives false.
    case IntersectionType::Frustum:
        return static_cast<const IntersectionFrustum&>(other).containsSphere(bounds);
    default:
        return false;
    }
}

void IntersectionOBBox::setMatrix(const Matrix43& matrix)
{
    // Scale in the matrix accumulates: a matrix of scale 2 doubles the extents, and passing it
    // again doubles them once more.
    setTransformExtents(matrix, box.extents);
}

void IntersectionOBBox::setTransformRadius(const Matrix43& matrix, float radius)
{
    setTransformExtents(matrix, Vector{radius, radius, radius});
}

void IntersectionOBBox::setTransformExtents(const Matrix43& matrix, const Vector& extents)
{
    // The copy is needed because setMatrix passes box.extents itself, which buildOrientedBox
    // overwrites with scaled sizes. Extents (1, 2, 2) at scale 2 must give radius 3 · 2 = 6;
    // measured after the overwrite they would give 12.
    const Vector halfSizes = extents;
    buildOrientedBox(halfSizes, box, matrix);
    buildBoundingSphere(matrix, bounds, halfSizes.length());
}

int IntersectionOBBox::write(DataStream& stream) const
{
    return streamio::writeAll(stream, box.frame, box.extents, bounds.frame, bounds.radius);
}

bool IntersectionOBBox::usable() const
{
    const auto unit = [](const Vector& v) { return std::fabs(v.length() - 1.0f) <= 1e-5f; };
    if (!box.frame.finite() || !bounds.frame.finite() || !box.extents.finite() || !std::isfinite(bounds.radius))
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!unit(box.frame.axis(i)) || !unit(bounds.frame.axis(i)))
            return false;
    }
    return true;
}

int IntersectionOBBox::read(DataStream& stream)
{
    const int result = streamio::readAll(stream, box.frame, box.extents, bounds.frame, bounds.radius);
    if (result < 0)
        return result;
    // The corners, inverse and squared radius are not stored, so they are rebuilt here. Written
    // axes are unit, so this second scaling leaves the sizes practically unchanged.
    buildOrientedBox(box.extents, box, box.frame);
    buildBoundingSphere(bounds.frame, bounds, bounds.radius);
    return result;
}

bool IntersectionSphere::test(const Intersection& other) const
{
    switch (other.type()) {
    case IntersectionType::OBBox: {
        const auto& box = static_cast<const IntersectionOBBox&>(other);
        return testSpheres(sphere, box.bounds) && testBoxSphere(box.box, sphere);
    }
    case IntersectionType::Sphere:
        return testSpheres(sphere, static_cast<const IntersectionSphere&>(other).sphere);
    case IntersectionType::Frustum:
        return static_cast<const IntersectionFrustum&>(other).containsSphere(sphere);
    default:
        return false;
    }
}

void IntersectionSphere::setMatrix(const Matrix43& matrix)
{
    sphere.frame = matrix;
    sphere.inverse = Matrix43::invert(matrix);
}

void IntersectionSphere::setTransformRadius(const Matrix43& matrix, float radius)
{
    buildBoundingSphere(matrix, sphere, radius);
}

void IntersectionSphere::setTransformExtents(const Matrix43& matrix, const Vector& extents)
{
    buildBoundingSphere(matrix, sphere, extents.length());
}

int IntersectionSphere::write(DataStream& stream) const
{
    return streamio::writeAll(stream, sphere.frame, sphere.radius);
}

int IntersectionSphere::read(DataStream& stream)
{
    const int result = streamio::readAll(stream, sphere.frame, sphere.radius);
    if (result < 0)
        return result;
    // Not rebuilt through buildBoundingSphere: setMatrix may have left axes that are not unit, and
    // their lengths would then scale the stored radius.
    sphere.inverse = Matrix43::invert(sphere.frame);
    sphere.radiusSquared = sphere.radius * sphere.radius;
    return result;
}

std::unique_ptr<Intersection> createIntersection(uint32_t type)
{
    switch (static_cast<IntersectionType>(type)) {
    case IntersectionType::OBBox:
        return std::make_unique<IntersectionOBBox>();
    case IntersectionType::Sphere:
        return std::make_unique<IntersectionSphere>();
    case IntersectionType::Frustum:
        return std::make_unique<IntersectionFrustum>();
    case IntersectionType::None:
        return nullptr;
    }
    engineLog().error("Unsupported intersection type");
    return nullptr;
}

int writeIntersection(DataStream& stream, const Intersection* shape)
{
    const auto type = static_cast<uint32_t>(shape ? shape->type() : IntersectionType::None);
    int total = 0;
    if (streamio::accumulate(total, streamio::write(stream, type)) && shape)
        streamio::accumulate(total, shape->write(stream));
    return total;
}

int readIntersection(DataStream& stream, std::unique_ptr<Intersection>& out)
{
    uint32_t type = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, type)))
        return total;
    // From here the caller's former shape is gone, even if reading the new one fails; a failed
    // type read above leaves it in place.
    out = createIntersection(type);
    if (out)
        streamio::accumulate(total, out->read(stream));
    return total;
}
