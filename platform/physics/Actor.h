#pragma once
// Actors and their shapes: descriptors with the SDK's defaults and validity
// tests, and the live objects over Bullet's rigid bodies. An actor has one
// shape (the engine never makes more); a body makes it dynamic or kinematic,
// no body makes it static.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/physics/Types.h"

class btRigidBody;
class btCollisionShape;
class btTriangleIndexVertexArray;
struct btTriangleInfoMap;

namespace platform::physics {

class Scene;
class TriangleMesh;
class Controller;

struct ShapeDesc {
    ShapeType type = ShapeType::Box;
    Mat34 localPose;  // identity; a mesh shape needs it so, and any other a rotation
    std::uint32_t shapeFlags = 0;
    CollisionGroup group = 0;
    GroupsMask groupsMask;
    std::uint16_t materialIndex = 0;
    float mass = -1.0f;
    float density = 1.0f;
    float skinWidth = -1.0f;  // below 0: the SDK's skin width
    std::uint32_t userData = 0;
    std::string name;
    Vec3 dimensions;          // box half extents
    float radius = 1.0f;      // sphere, capsule
    float height = 1.0f;      // capsule: distance between the two sphere centres
    TriangleMesh* meshData = nullptr;
    std::uint32_t meshFlags = 0;

    bool isValid() const;
};

struct BodyDesc {
    float mass = 0.0f;  // 0: from the actor's density and the shape's volume
    Vec3 linearVelocity;
    Vec3 angularVelocity;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxAngularVelocity = -1.0f;  // below 0: the SDK's value
    float sleepLinearVelocity = -1.0f;
    float sleepAngularVelocity = -1.0f;
    std::uint32_t flags = bodyflag::Default;
    bool sleeping = false;

    bool isValid() const;
};

struct ActorDesc {
    ShapeDesc shape;
    bool hasBody = false;
    BodyDesc body;
    float density = 0.0f;
    Mat34 globalPose;
    CollisionGroup group = 0;
    std::uint32_t flags = 0;
    std::uint32_t userData = 0;
    std::string name;

    // Also false for a mesh shape on a dynamic body: Bullet's meshes collide only when static or kinematic.
    bool isValid() const;
    // A dynamic body's mass, its own or from a density, is above 0 and finite:
    // Bullet keeps a body of no mass still as a static one.
    bool hasUsableMass() const;
};

class Actor;

class Shape {
public:
    Shape(Actor& actor, const ShapeDesc& desc) : actor_(actor), desc_(desc) {}

    Actor& getActor() const { return actor_; }
    ShapeType getType() const { return desc_.type; }
    CollisionGroup getGroup() const { return desc_.group; }
    GroupsMask getGroupsMask() const { return desc_.groupsMask; }
    // Re-filters the actor's pairs under the new group.
    void setGroup(CollisionGroup group);
    std::uint32_t getFlags() const { return desc_.shapeFlags; }
    void setFlag(std::uint32_t flag, bool on);
    bool isTrigger() const { return (desc_.shapeFlags & shapeflag::TriggerEnable) != 0; }
    std::uint16_t getMaterial() const { return desc_.materialIndex; }
    void setMaterial(std::uint16_t material) { desc_.materialIndex = material; }
    std::uint32_t userData = 0;
    const std::string& getName() const { return desc_.name; }
    void setName(std::string name) { desc_.name = std::move(name); }
    Vec3 getDimensions() const { return desc_.dimensions; }
    float getRadius() const { return desc_.radius; }
    float getHeight() const { return desc_.height; }
    TriangleMesh* getTriangleMesh() const { return desc_.meshData; }
    // World axis-aligned bounds.
    Bounds3 getWorldBounds() const;
    const ShapeDesc& desc() const { return desc_; }

private:
    Actor& actor_;
    ShapeDesc desc_;
};

class Actor {
public:
    Actor(Scene& scene, const ActorDesc& desc, std::shared_ptr<TriangleMesh> mesh);
    ~Actor();
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    Scene& getScene() const { return scene_; }
    // Different for every actor the process makes, also where a new actor
    // takes the memory of a released one.
    std::uint64_t serial() const { return serial_; }
    std::uint32_t userData = 0;
    // The controller this kinematic actor moves for, if any.
    Controller* controller = nullptr;
    const std::string& getName() const { return desc_.name; }
    void setName(std::string name) { desc_.name = std::move(name); }
    CollisionGroup getGroup() const { return desc_.group; }
    void setGroup(CollisionGroup group) { desc_.group = group; }
    std::uint32_t getFlags() const { return desc_.flags; }

    Shape& getShape() { return shape_; }
    const Shape& getShape() const { return shape_; }

    Mat34 getGlobalPose() const;
    void setGlobalPose(const Mat34& pose);
    // Kinematic actors: the pose the body reaches by the next step.
    void moveGlobalPose(const Mat34& pose);

    bool isDynamic() const { return desc_.hasBody; }
    bool readBodyFlag(std::uint32_t flag) const { return desc_.hasBody && (desc_.body.flags & flag) != 0; }
    void raiseBodyFlag(std::uint32_t flag);
    void clearBodyFlag(std::uint32_t flag);
    float getMass() const;
    void setMass(float mass);
    Vec3 getLinearVelocity() const;
    void setLinearVelocity(Vec3 velocity);
    Vec3 getAngularVelocity() const;
    void setAngularVelocity(Vec3 velocity);
    float getLinearDamping() const;
    void setLinearDamping(float damping);
    float getAngularDamping() const;
    void setAngularDamping(float damping);
    void addForceAtPos(Vec3 force, Vec3 position, ForceMode mode, bool wakeUp = true);
    void addForce(Vec3 force, ForceMode mode, bool wakeUp = true);
    void addTorque(Vec3 torque, ForceMode mode, bool wakeUp = true);
    bool isSleeping() const;
    void wakeUp();
    void putToSleep();

    // The descriptor that makes this actor again as it is now (snapshots use it).
    ActorDesc saveToDesc() const;

    btRigidBody& body() { return *body_; }
    const btRigidBody& body() const { return *body_; }
    // Whether the body sweeps its moves (the scene's continuous collision).
    bool sweptMotion() const;
    // Keeps the angular speed within the body's limit after each step.
    void clampAngularVelocity();

private:
    void applyBodyFlags();
    float forceScale(ForceMode mode) const;

    Scene& scene_;
    const std::uint64_t serial_;
    ActorDesc desc_;  // as created; the live state is the body's
    float mass_ = 0.0f;
    Vec3 inertia_;
    Shape shape_;
    std::shared_ptr<TriangleMesh> mesh_;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray_;
    std::unique_ptr<btTriangleInfoMap> edgeInfo_;  // smooths contacts on the mesh's inner edges
    std::unique_ptr<btCollisionShape> childShape_;
    std::unique_ptr<btCollisionShape> collisionShape_;
    std::unique_ptr<btRigidBody> body_;
};

}  // namespace platform::physics
