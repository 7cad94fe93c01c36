#pragma once
// Value types of the physics layer: vectors, poses in the column-vector
// convention (a point p maps to M * p + t), bounds, rays, boxes, and the
// flag values the engine passes to scenes, actors, shapes and bodies.

#include <cmath>
#include <cstdint>

namespace platform::physics {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend bool operator==(Vec3 a, Vec3 b) = default;
    float dot(Vec3 b) const { return x * b.x + y * b.y + z * b.z; }
    float magnitude() const { return std::sqrt(dot(*this)); }
};

// Controller positions keep double precision, as the character library does.
struct ExtendedVec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Rotation with m[row][column]; it applies to column vectors.
struct Mat33 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    Vec3 operator*(Vec3 v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    friend bool operator==(const Mat33&, const Mat33&) = default;
};

// A pose: rotation M and translation t.
struct Mat34 {
    Mat33 M;
    Vec3 t;

    Vec3 transform(Vec3 p) const { return M * p + t; }
    friend bool operator==(const Mat34&, const Mat34&) = default;
};

struct Bounds3 {
    Vec3 min;
    Vec3 max;
};

struct Ray {
    Vec3 orig;
    Vec3 dir;  // unit length
};

// Oriented box: centre, half extents and rotation.
struct Box {
    Vec3 center;
    Vec3 extents;
    Mat33 rot;
};

using CollisionGroup = std::uint16_t;
constexpr int GroupCount = 8;

// A shape's 128-bit groups mask. The scenes' mask filter takes all-zero
// constants, under which every mask lets every pair through: the layer keeps
// the mask and does not filter by it.
struct GroupsMask {
    std::uint32_t bits0 = 0;
    std::uint32_t bits1 = 0;
    std::uint32_t bits2 = 0;
    std::uint32_t bits3 = 0;
    friend bool operator==(const GroupsMask&, const GroupsMask&) = default;
};

enum class ShapeType : std::uint32_t { Box = 0, Capsule = 1, Sphere = 2, TriangleMesh = 3 };

// Shape flags.
namespace shapeflag {
constexpr std::uint32_t TriggerOnEnter = 1u << 0;
constexpr std::uint32_t TriggerOnLeave = 1u << 1;
constexpr std::uint32_t TriggerOnStay = 1u << 2;
constexpr std::uint32_t TriggerEnable = TriggerOnEnter | TriggerOnLeave | TriggerOnStay;
constexpr std::uint32_t FeatureIndices = 1u << 5;
constexpr std::uint32_t DisableRaycasting = 1u << 6;
constexpr std::uint32_t SweptShape = 1u << 7;
}  // namespace shapeflag

// Actor flags.
namespace actorflag {
constexpr std::uint32_t DisableCollision = 1u << 0;
}

// Body flags.
namespace bodyflag {
constexpr std::uint32_t DisableGravity = 1u << 0;
constexpr std::uint32_t FrozenPosX = 1u << 1;
constexpr std::uint32_t FrozenPosY = 1u << 2;
constexpr std::uint32_t FrozenPosZ = 1u << 3;
constexpr std::uint32_t FrozenRotX = 1u << 4;
constexpr std::uint32_t FrozenRotY = 1u << 5;
constexpr std::uint32_t FrozenRotZ = 1u << 6;
constexpr std::uint32_t Kinematic = 1u << 7;
constexpr std::uint32_t Default = 0;
}  // namespace bodyflag

// Scene flags. The layer steps on the caller's thread and takes no scene lock
// whatever they say; they are kept in the descriptor.
namespace sceneflag {
constexpr std::uint32_t DisableSceneMutex = 1u << 1;
constexpr std::uint32_t SimulateSeparateThread = 1u << 3;
constexpr std::uint32_t EnableMultithread = 1u << 4;
}  // namespace sceneflag

// Trigger report status bits.
namespace triggerflag {
constexpr std::uint32_t Enter = 1u << 0;
constexpr std::uint32_t Leave = 1u << 1;
constexpr std::uint32_t Stay = 1u << 2;
}  // namespace triggerflag

// Actor-group pair flags.
namespace pairflag {
constexpr std::uint32_t NotifyOnStartTouch = 1u << 1;
constexpr std::uint32_t NotifyOnEndTouch = 1u << 2;
}  // namespace pairflag

// How forces apply.
enum class ForceMode : std::uint32_t { Force = 0, Impulse = 1, VelocityChange = 2, SmoothImpulse = 3, SmoothVelocityChange = 4, Acceleration = 5 };

// Which shapes a query considers.
enum class ShapesType : std::uint32_t { Static = 1, Dynamic = 2, All = 3 };

inline bool isFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace platform::physics
