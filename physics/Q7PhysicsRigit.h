#pragma once
// Rigits: the rigid parts of a physics model, six kinds read from its header
// file with their geometry from its data file. A rigit makes the physics
// objects of its part: a rigid actor with one shape (box, capsule, sphere or
// cooked triangle mesh), a character controller (box or capsule) or a cloth
// (cooked cloth mesh drawn through its render data); it resizes controllers,
// releases what it made, answers the physics model's small questions and
// dumps itself as XML.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Matrix43.h"
#include "core/Vector.h"

class ClothRenderData;
class DataStream;
class PhysicsScene;
class XmlNode;
namespace platform::physics {
class Actor;
class Cloth;
class Controller;
struct ControllerDesc;
struct ShapeDesc;
} // namespace platform::physics

namespace physicsmodel {
constexpr std::uint32_t RigitMagic = 0xF07729A9;
constexpr std::uint32_t JointMagic = 0x00AF8111;
constexpr std::uint32_t ClothFlag = 1u << 8;
} // namespace physicsmodel

using PhysicsName = std::array<char, 128>;

struct PhysicsTriangle {
    std::uint32_t index[3];
    std::uint32_t material; // slot in the rigit's materials
    std::uint32_t unused;
};
static_assert(sizeof(PhysicsTriangle) == 20);

struct PhysicsClothVertex {
    float position[3];
    std::uint8_t unused[12];
    std::uint8_t render[16]; // copied unchanged into the render vertices
    std::uint32_t flags;
    std::uint8_t unused2[4];
};
static_assert(sizeof(PhysicsClothVertex) == 48);

class Q7PhysicsRigit {
public:
    enum Kind : std::uint32_t { Box = 0, Capsule = 1, Sphere = 2, Convex = 3, Mesh = 4, Cloth = 5, Invalid = 6 };

    // Rigit flags.
    static constexpr std::uint32_t StaticFlag = 1u << 0;
    static constexpr std::uint32_t TriggerFlag = 1u << 1;
    static constexpr std::uint32_t ControllerFlag = 1u << 2;
    static constexpr std::uint32_t SweptFlag = 1u << 3;
    static constexpr std::uint32_t ModelLinkFlag = 1u << 4;
    static constexpr std::uint32_t LockPathfindFlag = 1u << 6;
    static constexpr std::uint32_t OverwritePathfindFlag = 1u << 7;
    static constexpr std::uint32_t ClothFlag = physicsmodel::ClothFlag;

    virtual ~Q7PhysicsRigit() = default;
    // A rigit of that kind with default fields; null (logged) for an unknown kind.
    static std::unique_ptr<Q7PhysicsRigit> create(std::uint32_t kind);
    virtual Kind kind() const { return Invalid; }
    // "box", "capsule" ... "invalid" for anything else.
    static const char* kindName(std::uint32_t kind);

    // One header record (magic, kind, body) into `slot`; -1 for a wrong magic or kind.
    static int readRecord(DataStream& stream, std::unique_ptr<Q7PhysicsRigit>& slot);
    // The header body (header true) or the geometry; bytes read or the first negative result.
    int read(DataStream& stream, bool header);

    // Arguments of the makers: `userData` is the physics model's link (its index
    // plus one in the low 24 bits, this rigit's index in the high 8); it becomes
    // the user data of everything made, and the name of the object its low bits
    // name becomes the actor's. `modelName` is for messages.

    // A rigid actor at rigit2parent × world with the model's scale; null (logged)
    // on failure, and silently for the kinds that make none (convex, cloth).
    virtual platform::physics::Actor* createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                                  const Vector& scale, const char* modelName) const;
    // A character controller at the placement (`direct`) or at rigit2parent, raised
    // by the height offset, × the placement; null (logged) on failure or for a
    // kind without controllers.
    virtual platform::physics::Controller* createController(std::uint32_t userData, PhysicsScene& scene,
                                                            const Matrix43& placement, bool direct,
                                                            const char* modelName) const;
    // A cloth at `world` drawing into the render data; null (logged) on failure or
    // for a kind without cloths.
    virtual platform::physics::Cloth* createCloth(std::uint32_t userData, ClothRenderData* renderData,
                                                  PhysicsScene& scene, const Matrix43& world, const Vector& scale,
                                                  const char* modelName) const;
    // Resizes a controller of this rigit to the scale; false when the layer refused.
    virtual bool scaleController(const Vector&, platform::physics::Controller&) const { return true; }
    // The controller sizes: the box's half height or the capsule's height and
    // radius; the capsule's rigit2parent height.
    virtual float getHeight() const { return 0.0f; }
    virtual float getRadius() const { return 0.0f; }
    virtual float getHeightOffset() const { return 0.0f; }
    // The "rigit" element under `parent`.
    virtual XmlNode& writeXml(XmlNode& parent) const;

    // Releases what a maker made; false (logged) without a usable scene.
    bool releaseActor(platform::physics::Actor& actor, PhysicsScene* scene) const;
    bool releaseController(platform::physics::Controller& controller, PhysicsScene* scene, const char* modelName) const;
    // Detaches the render data (when given) from the cloth, frees its arrays and
    // releases the cloth; the render data's owner deletes it.
    bool releaseCloth(platform::physics::Cloth& cloth, PhysicsScene* scene, ClothRenderData* renderData) const;

    bool hasMass() const { return mass > 0.0f; }
    bool isStatic() const { return (flags & StaticFlag) != 0; }
    bool isLinkedDynamic() const { return !isStatic() && (flags & ModelLinkFlag); }
    bool isLinkedStatic() const { return isStatic() && (flags & ModelLinkFlag); }
    bool isController() const { return (flags & ControllerFlag) != 0; }
    bool isCloth() const { return (flags & ClothFlag) != 0; }
    bool isNpc() const { return effectiveGroup() == 3; }
    // The group every object made takes: 7 for meshes stored with 0, 4 for cloths.
    std::int32_t effectiveGroup() const;
    // False (logged) for a group outside 0 to 7; meshes stored with 0 and cloths pass.
    bool groupValid() const;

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
    // The shape's common fields (name, mass, material, skin, group, flags);
    // false (logged) for an invalid group or shape.
    bool setupShape(platform::physics::ShapeDesc& shape, std::uint32_t userData, PhysicsScene& scene,
                    const char* modelName, bool featureIndices) const;
    // The actor around a set-up shape; null (logged) when the layer refuses it.
    platform::physics::Actor* createActorWith(const platform::physics::ShapeDesc& shape, std::uint32_t userData,
                                              PhysicsScene& scene, const Matrix43& world) const;
    // The controller of a descriptor filled with its kind and size, at the
    // placement itself (`direct`) or at rigit2parent with its height replaced by
    // the height offset, × the placement.
    platform::physics::Controller* placeController(platform::physics::ControllerDesc& desc, float heightOffset,
                                                   std::uint32_t userData, PhysicsScene& scene,
                                                   const Matrix43& placement, bool direct, const char* modelName) const;
};

class Q7PhysicsRigit_BOX final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Box; }
    platform::physics::Actor* createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                          const Vector& scale, const char* modelName) const override;
    platform::physics::Controller* createController(std::uint32_t userData, PhysicsScene& scene,
                                                    const Matrix43& placement, bool direct,
                                                    const char* modelName) const override;
    bool scaleController(const Vector& scale, platform::physics::Controller& controller) const override;
    float getHeight() const override { return halfExtents.y; }
    XmlNode& writeXml(XmlNode& parent) const override;

    Vector halfExtents;

protected:
    int readKindFields(DataStream& stream, bool header) override;
};

class Q7PhysicsRigit_CAPSULE final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Capsule; }
    platform::physics::Actor* createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                          const Vector& scale, const char* modelName) const override;
    platform::physics::Controller* createController(std::uint32_t userData, PhysicsScene& scene,
                                                    const Matrix43& placement, bool direct,
                                                    const char* modelName) const override;
    bool scaleController(const Vector& scale, platform::physics::Controller& controller) const override;
    float getHeight() const override { return height; }
    float getRadius() const override { return radius; }
    float getHeightOffset() const override { return rigit2parent.translation().y; }
    XmlNode& writeXml(XmlNode& parent) const override;

    float height = 0.0f;
    float radius = 0.0f;

protected:
    int readKindFields(DataStream& stream, bool header) override;
};

class Q7PhysicsRigit_SPHERE final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Sphere; }
    platform::physics::Actor* createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                          const Vector& scale, const char* modelName) const override;
    XmlNode& writeXml(XmlNode& parent) const override;

    float radius = 0.0f;

protected:
    int readKindFields(DataStream& stream, bool header) override;
};

// Convex rigits make nothing.
class Q7PhysicsRigit_CONVEX final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Convex; }
};

class Q7PhysicsRigit_MESH final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Mesh; }
    // A static or kinematic actor over the triangles cooked for it.
    platform::physics::Actor* createActor(std::uint32_t userData, PhysicsScene& scene, const Matrix43& world,
                                          const Vector& scale, const char* modelName) const override;
};

class Q7PhysicsRigit_CLOTH final : public Q7PhysicsRigit {
public:
    Kind kind() const override { return Cloth; }
    platform::physics::Cloth* createCloth(std::uint32_t userData, ClothRenderData* renderData, PhysicsScene& scene,
                                          const Matrix43& world, const Vector& scale,
                                          const char* modelName) const override;
};
