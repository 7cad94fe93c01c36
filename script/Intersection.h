#pragma once
// Bounding volumes and their pairwise overlap tests: an oriented box, a sphere and
// a view frustum behind one interface, with their stored forms.
//
// Every pairwise test starts with a cheap sphere step and goes on to the exact
// step only when that passes; boxes keep their corners, unit axes and enclosing
// sphere precomputed, the frustum its world-space normals.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/Matrix43.h"
#include "core/Vector.h"

class DataStream;

enum class IntersectionType : uint32_t {
    OBBox = 0,
    Sphere = 1,
    Frustum = 2,
    None = 4,  // stored form of an absent shape only
};

struct OrientedBox {
    // World-space corners; corner k is c ± e0·a0 ± e1·a1 ± e2·a2 with the signs
    // 0 (−,−,−), 1 (−,+,−), 2 (+,+,−), 3 (+,−,−), 4 (−,−,+), 5 (−,+,+), 6 (+,+,+), 7 (+,−,+).
    std::array<Vector, 8> corners{};
    Matrix43 frame;  // unit axes, the center as translation
    Vector extents;  // half sizes along the axes of frame
};

struct BoundingSphere {
    Matrix43 inverse;  // brings world points into the sphere's frame
    Matrix43 frame;    // unit axes, the center as translation
    float radius = 0.0f;
    float radiusSquared = 0.0f;
};

// Copies the matrix into the box's frame, scales each extent by the length of
// its axis row, normalises the axes and computes the corners.
void buildOrientedBox(const Vector& extents, OrientedBox& box, const Matrix43& matrix);
// Copies the matrix into the sphere's frame; the radius is scaled by the longest
// axis row, the axes are normalised and the inverse recomputed.
void buildBoundingSphere(const Matrix43& matrix, BoundingSphere& sphere, float radius);
// A sphere of the radius at the position, with identity axes.
void buildSphereAt(BoundingSphere& sphere, const Vector& position, float radius);

// Whether the sphere meets the box of unit axes `frame` (its centre the
// translation) and half sizes `extents`, by the exact distance; touching
// counts. Inline: the scenes' light-set choice runs it for every volume per
// object.
inline bool boxMeetsSphere(const Matrix43& frame, const Vector& extents, const BoundingSphere& sphere)
{
    const Vector d = sphere.frame.translation() - frame.translation();
    int exceeded = 0;
    float excess = 0.0f;
    float excessSquared = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float p = std::fabs(dot(d, frame.axis(i)));
        if (p > extents[i]) {
            ++exceeded;
            excess = p - extents[i];
            excessSquared += excess * excess;
        }
    }
    if (exceeded == 0)
        return true;
    if (exceeded == 1)
        return excess <= sphere.radius;
    return excessSquared <= sphere.radiusSquared;
}

class Intersection {
public:
    virtual ~Intersection() = default;

    virtual IntersectionType type() const = 0;
    // Whether this shape and the other overlap (a frustum: whether the other is visible).
    virtual bool test(const Intersection& other) const = 0;
    virtual void setMatrix(const Matrix43& matrix) = 0;
    virtual void setTransformRadius(const Matrix43& matrix, float radius) = 0;
    virtual void setTransformExtents(const Matrix43& matrix, const Vector& extents) = 0;
    virtual Matrix43 matrix() const = 0;
    virtual float radius() const = 0;
    // The stored form; the bytes moved or the first negative stream result.
    virtual int write(DataStream& stream) const = 0;
    virtual int read(DataStream& stream) = 0;
};

class IntersectionOBBox final : public Intersection {
public:
    static constexpr int StoredSize = 112;

    IntersectionType type() const override { return IntersectionType::OBBox; }
    bool test(const Intersection& other) const override;
    // Rebuilds the box with its current (already scaled) extents.
    void setMatrix(const Matrix43& matrix) override;
    // A cube of half size r; its bounding sphere reaches the corners (r·√3).
    void setTransformRadius(const Matrix43& matrix, float radius) override;
    void setTransformExtents(const Matrix43& matrix, const Vector& extents) override;
    Matrix43 matrix() const override { return box.frame; }
    float radius() const override { return bounds.radius; }
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    // Whether every value is finite and the axes of the box and its sphere are
    // unit: a read box whose axes were too short to be made unit (zero, or so
    // small their squares underflow) is not, nor would it read back the same.
    bool usable() const;

    OrientedBox box;
    BoundingSphere bounds;  // encloses the box
};

class IntersectionSphere final : public Intersection {
public:
    static constexpr int StoredSize = 52;

    IntersectionType type() const override { return IntersectionType::Sphere; }
    bool test(const Intersection& other) const override;
    // Takes the matrix as it is; the radius stays.
    void setMatrix(const Matrix43& matrix) override;
    void setTransformRadius(const Matrix43& matrix, float radius) override;
    void setTransformExtents(const Matrix43& matrix, const Vector& extents) override;
    Matrix43 matrix() const override { return sphere.frame; }
    float radius() const override { return sphere.radius; }
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;

    BoundingSphere sphere;
};

class IntersectionFrustum final : public Intersection {
public:
    static constexpr int StoredSize = 284;
    enum Plane { Back = 0, Right = 1, Left = 2, Top = 3, Bottom = 4 };

    IntersectionType type() const override { return IntersectionType::Frustum; }
    bool test(const Intersection& other) const override;
    // The frustum is placed by setTransform only.
    void setMatrix(const Matrix43&) override {}
    void setTransformRadius(const Matrix43&, float) override {}
    void setTransformExtents(const Matrix43&, const Vector&) override {}
    Matrix43 matrix() const override { return cameraMatrix; }
    float radius() const override { return 0.1f; }
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;

    // Fields of view in degrees: sets the side normals and the projection.
    void setPerspective(float horizontalFov, float verticalFov, float nearPlane, float farPlane);
    void setProjection(float xScale, float yScale, float nearPlane, float farPlane);
    // Stores both matrices and turns the normals into world space.
    void setTransform(const Matrix43& view, const Matrix43& camera);

    // Sphere step: behind the eye, beyond the far distance (by the center) or
    // outside a side plane gives false.
    bool containsSphere(const BoundingSphere& sphere) const;
    // Corner step for a box whose bounding sphere passed: false only when all
    // eight corners lie outside one and the same side plane.
    bool containsCorners(const OrientedBox& box) const;

    std::array<float, 16> projection{};  // row major
    // Camera space: 0 is +z (away from the viewing direction), then the outward
    // normals of the right, left, top and bottom planes.
    std::array<Vector, 5> localNormals{};
    std::array<Vector, 5> worldNormals{};
    Matrix43 cameraMatrix;
    Matrix43 viewMatrix;
    float farDistance = 0.0f;
};

// Overlap of two spheres; touching counts.
bool testSpheres(const BoundingSphere& a, const BoundingSphere& b);
// Exact distance from a box to a sphere; touching counts.
bool testBoxSphere(const OrientedBox& box, const BoundingSphere& sphere);
// Separating-axis test over the fifteen axes; equal projections count as touching.
bool testBoxes(const OrientedBox& a, const OrientedBox& b);

// A new, unset shape of the stored type; none for type 4 and, with a log line,
// for an unknown type.
std::unique_ptr<Intersection> createIntersection(uint32_t type);
// The type (4 without a shape), then the shape's stored form.
int writeIntersection(DataStream& stream, const Intersection* shape);
// Reads the type and the shape it names into `out`; an unknown type reads nothing
// more and gives 4 with no shape.
int readIntersection(DataStream& stream, std::unique_ptr<Intersection>& out);
