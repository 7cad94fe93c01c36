#pragma once
// Physics model data: the rigid parts (rigits, six kinds) and joints (nine
// kinds) of one model, read from its header file (".fh4": definitions) and its
// data file (".fx4": geometry). A resource of the physics model repository.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Matrix43.h"
#include "core/Vector.h"

class DataStream;

namespace physicsmodel {
constexpr std::uint32_t RigitMagic = 0xF07729A9;
constexpr std::uint32_t JointMagic = 0x00AF8111;
constexpr std::uint32_t ClothFlag = 1u << 8;
} // namespace physicsmodel

using PhysicsName = std::array<char, 128>;

struct PhysicsTriangle {
    std::uint32_t index[3];
    std::uint32_t material;  // slot in the rigit's materials
    std::uint32_t unused;
};
static_assert(sizeof(PhysicsTriangle) == 20);

struct PhysicsClothVertex {
    float position[3];
    std::uint8_t unused[12];
    std::uint8_t render[16];  // copied unchanged into the render vertices
    std::uint32_t flags;
    std::uint8_t unused2[4];
};
static_assert(sizeof(PhysicsClothVertex) == 48);

class Q7PhysicsRigit {
public:
    enum Kind : std::uint32_t { Box = 0, Capsule = 1, Sphere = 2, Convex = 3, Mesh = 4, Cloth = 5, Invalid = 6 };

    virtual ~Q7PhysicsRigit() = default;
    // A rigit of that kind with default fields; null (logged) for an unknown kind.
    static std::unique_ptr<Q7PhysicsRigit> create(std::uint32_t kind);
    virtual Kind kind() const { return Invalid; }

    // One header record (magic, kind, body) into `slot`; -1 for a wrong magic or kind.
    static int readRecord(DataStream& stream, std::unique_ptr<Q7PhysicsRigit>& slot);
    // The header body (header true) or the geometry; bytes read or the first negative result.
    int read(DataStream& stream, bool header);

    std::uint32_t flags = 0;
    PhysicsName name{};
    PhysicsName bone{};
    std::vector<PhysicsName> materials;
    std::vector<Vector> vertices;
    std::vector<PhysicsTriangle> triangles;
    std::vector<PhysicsClothVertex> clothVertices;
    std::vector<std::array<std::uint32_t, 3>> clothTriangles;
    Matrix43 rigit2parent;
    Matrix43 parent2rigit;
    std::int32_t collisionGroup = 4;
    float mass = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float maxAngularVelocity = 0.0f;

protected:
    virtual int readKindFields(DataStream&, bool) { return 0; }
};

class Q7PhysicsRigit_BOX final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Box; }
    Vector halfExtents;

protected:
    int readKindFields(DataStream& stream, bool header) override;
};

class Q7PhysicsRigit_CAPSULE final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Capsule; }
    float height = 0.0f;
    float radius = 0.0f;

protected:
    int readKindFields(DataStream& stream, bool header) override;
};

class Q7PhysicsRigit_SPHERE final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Sphere; }
    float radius = 0.0f;

protected:
    int readKindFields(DataStream& stream, bool header) override;
};

class Q7PhysicsRigit_CONVEX final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Convex; }
};

class Q7PhysicsRigit_MESH final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Mesh; }
};

class Q7PhysicsRigit_CLOTH final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Cloth; }
};

struct PhysicsJointLimit {
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f;
};
struct PhysicsJointSpring {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};
struct PhysicsJointMotor {
    float velTarget = 3.4028235e38f;
    float maxForce = 0.0f;
    std::uint32_t freeSpin = 0;
};

struct PhysicsJointActor {
    std::int32_t index = 0;
    Vector anchor;
    Vector normal;
    Vector axis;
};

class Q7PhysicsDataJoint {
public:
    enum Kind : std::uint32_t {
        Spherical = 0,
        Revolute = 1,
        Prismatic = 2,
        Cylindrical = 3,
        Fixed = 4,
        Distance = 5,
        PointPlane = 6,
        PointLine = 7,
        Pulley = 8,
    };

    virtual ~Q7PhysicsDataJoint() = default;
    // A joint of that kind with the factory's defaults; null (logged) for an unknown kind.
    static std::unique_ptr<Q7PhysicsDataJoint> create(std::uint32_t kind);
    Kind kind() const { return kind_; }

    static int readRecord(DataStream& stream, std::unique_ptr<Q7PhysicsDataJoint>& slot);
    int read(DataStream& stream);

    PhysicsName name{};
    std::uint32_t flags = 0;
    PhysicsJointActor actors[2];
    float maxForce = 0.0f;
    float maxTorque = 0.0f;

protected:
    explicit Q7PhysicsDataJoint(Kind kind) : kind_(kind) {}
    // The kind block, read as its bytes in one read.
    virtual int readKindBlock(DataStream&) { return 0; }

private:
    Kind kind_;
};

// The joints without a kind block.
class Q7PhysicsDataJoint_PLAIN final : public Q7PhysicsDataJoint {
public:
    explicit Q7PhysicsDataJoint_PLAIN(Kind jointKind) : Q7PhysicsDataJoint(jointKind) {}
};

struct SphericalJointBlock {
    Vector swingAxis;
    float projectionDistance = 0.0f;
    PhysicsJointLimit twistLimitLow;
    PhysicsJointLimit twistLimitHigh;
    PhysicsJointLimit swingLimit;
    PhysicsJointSpring twistSpring;
    PhysicsJointSpring swingSpring;
    PhysicsJointSpring jointSpring;
};
struct RevoluteJointBlock {
    PhysicsJointLimit limitLow;
    PhysicsJointLimit limitHigh;
    PhysicsJointMotor motor;
    PhysicsJointSpring spring;
    float projectionDistance = 0.0f;
    float projectionAngle = 0.0f;
};
struct DistanceJointBlock {
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    PhysicsJointSpring spring;
};
struct PulleyJointBlock {
    Vector pulley[2];
    float distance = 0.0f;
    float stiffness = 0.0f;
    float ratio = 0.0f;
    PhysicsJointMotor motor;
};
static_assert(sizeof(SphericalJointBlock) == 88 && sizeof(RevoluteJointBlock) == 56);
static_assert(sizeof(DistanceJointBlock) == 20 && sizeof(PulleyJointBlock) == 48);

// A joint kind with its block of fields.
template <Q7PhysicsDataJoint::Kind K, class Block>
class Q7PhysicsDataJointWith final : public Q7PhysicsDataJoint {
public:
    Q7PhysicsDataJointWith() : Q7PhysicsDataJoint(K) {}
    Block block;

protected:
    int readKindBlock(DataStream& stream) override;
};

using Q7PhysicsDataJoint_SPHERICAL = Q7PhysicsDataJointWith<Q7PhysicsDataJoint::Spherical, SphericalJointBlock>;
using Q7PhysicsDataJoint_REVOLUTE = Q7PhysicsDataJointWith<Q7PhysicsDataJoint::Revolute, RevoluteJointBlock>;
using Q7PhysicsDataJoint_DISTANCE = Q7PhysicsDataJointWith<Q7PhysicsDataJoint::Distance, DistanceJointBlock>;
using Q7PhysicsDataJoint_PULLEY = Q7PhysicsDataJointWith<Q7PhysicsDataJoint::Pulley, PulleyJointBlock>;

class Q7PhysicsModelData {
public:
    Q7PhysicsModelData() = default;
    ~Q7PhysicsModelData();
    Q7PhysicsModelData(const Q7PhysicsModelData&) = delete;
    Q7PhysicsModelData& operator=(const Q7PhysicsModelData&) = delete;

    // The repository's reader of a header file: status is negative when it failed.
    static std::unique_ptr<Q7PhysicsModelData> createFromHeader(DataStream& stream, const char* name, int& status);
    // 1 when the whole header was read, 0 otherwise.
    int readHeader(DataStream& stream);
    // The geometry of the rigits; bytes read or the first negative result.
    int readData(DataStream& stream, int argument = 0, const char* name = nullptr);
    void checkBeforeUnload() const;
    int release(const char* name);
    // The repository's last step before deleting the resource.
    void releaseHeader(const char* name)
    {
        checkBeforeUnload();
        release(name);
    }

    bool inUse = false;
    std::vector<std::unique_ptr<Q7PhysicsRigit>> rigits;  // null: a record that failed
    std::vector<std::unique_ptr<Q7PhysicsDataJoint>> joints;
};
