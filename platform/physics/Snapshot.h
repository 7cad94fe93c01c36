#pragma once
// Snapshots of the whole SDK: extract every scene with its descriptor, group
// tables, materials at their indices, actors (poses, velocities, sleep), joints
// and cloths (particles, tears, attachments) into a collection; save it in the layer's
// own versioned binary form; load it back (older versions too), refusing
// damaged data; instantiate it into an SDK, telling a notification object of each scene, actor, joint and
// cloth in creation order. Controllers come back as their kinematic actors.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Scene.h"

namespace platform::physics {

class PhysicsSDK;
class OutputStream;

struct ActorRecord {
    ActorDesc desc;     // its mesh pointer is not used; meshIndex names the mesh
    std::int32_t meshIndex = -1;
};

struct JointRecord {
    JointDesc desc;     // its actor pointers are not used; actorIndex names them
    std::int32_t actorIndex[2] = {-1, -1};
};

struct AttachmentRecord {
    ClothAttachment attachment;  // its actor pointer is not used; actorIndex names the actor
    std::int32_t actorIndex = -1;
};

struct ClothRecord {
    ClothDesc desc;     // no mesh pointer, no receive buffers
    std::int32_t meshIndex = -1;
    std::vector<Vec3> positions;    // the torn cloth's, its mesh's particles first
    std::vector<Vec3> velocities;
    std::vector<ClothTear> tears;   // replayed on the cloth made from the mesh
    std::vector<AttachmentRecord> attachments;
};

struct MaterialRecord {
    std::uint16_t index = 0;
    MaterialDesc desc;
};

struct SceneRecord {
    SceneDesc desc;     // no report pointers
    bool collide[GroupCount][GroupCount] = {};
    std::uint32_t pairFlags[GroupCount][GroupCount] = {};
    std::vector<MaterialRecord> materials;
    std::vector<ActorRecord> actors;
    std::vector<JointRecord> joints;
    std::vector<ClothRecord> cloths;
};

class Collection {
public:
    std::string id;
    std::vector<TriangleMesh> triangleMeshes;
    std::vector<ClothMesh> clothMeshes;
    std::vector<SceneRecord> scenes;
};

// Told of every object instantiateCollection makes, as it makes it.
class UserNotify {
public:
    virtual ~UserNotify() = default;
    virtual void notifyScene(std::uint32_t sceneNumber, Scene& scene) = 0;
    virtual void notifyActor(Actor& actor) = 0;
    virtual void notifyJoint(Joint& joint) = 0;
    virtual void notifyCloth(Cloth& cloth) = 0;
};

std::unique_ptr<Collection> extractCollectionSDK(PhysicsSDK& sdk, std::string id);
std::vector<std::uint8_t> saveCollection(const Collection& collection);
// Null, with a report through output (when given), for damaged data.
std::unique_ptr<Collection> loadCollection(std::span<const std::uint8_t> bytes, OutputStream* output);
// Makes new scenes for the collection's; false, creating nothing, when a record fails its validity test.
bool instantiateCollection(const Collection& collection, PhysicsSDK& sdk, UserNotify* notify);

}  // namespace platform::physics
