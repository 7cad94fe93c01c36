#pragma once
// A physics scene over real Bullet with its core, test owners and trigger
// sources standing in for models and static triggers, and layer actors made
// directly for the queries and the settling steps.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/GameObject.h"
#include "physics/ClothRenderData.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Scene.h"
#include "scene/Scene.h"
#include "tests/physics/PhysicsCoreFixture.h"

namespace physicstest {

namespace layer = platform::physics;

// A mesh's cloth list.
class TestMesh final : public ClothRenderOwner {
public:
    void removeClothRenderData(ClothRenderData* renderData) override
    {
        const auto at = std::find(cloths.begin(), cloths.end(), renderData);
        if (at == cloths.end())
            return;
        *at = cloths.back();
        cloths.pop_back();
    }

    std::vector<ClothRenderData*> cloths;
};

// A model as physics sees it: a name, a scale, a world matrix, bones, a flag
// word, elements that may hold cloth render data, and a controller kind.
class TestOwner final : public InertGameObject, public PhysicsModelOwner {
public:
    TestOwner(const char* name, Vector scale) : InertGameObject(name), scale_(scale) {}
    GameObjectKind kind() const override { return GameObjectKind::Model; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    Vector physicsScale() const override { return scale_; }
    bool worldMatrix(Matrix43& out) override
    {
        out = matrix;
        return true;
    }
    int32_t findBone(const char* bone) override
    {
        for (std::size_t i = 0; i < bones.size(); ++i) {
            if (bones[i].first == bone)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    bool boneWorldMatrix(Matrix43& out, int32_t bone) override
    {
        out = bones.at(static_cast<std::size_t>(bone)).second;
        return true;
    }
    uint32_t objectFlags() const override { return flags; }
    void changeObjectFlags(uint32_t set, uint32_t clear) override { flags = (flags | set) & ~clear; }
    std::unique_ptr<ClothRenderData>* clothRenderData(const char* element, bool create) override
    {
        const auto at = elements.find(element);
        if (at == elements.end())
            return nullptr;
        if (create && !at->second)
            at->second = std::make_unique<ClothRenderData>(&mesh);
        return &at->second;
    }
    void releaseCloth(const char* element) override
    {
        const auto at = elements.find(element);
        if (at != elements.end())
            at->second.reset();
    }
    int32_t controllerKind() const override { return controller; }
    void setController(int32_t controllerKind) override
    {
        controller = controllerKind;
        ++controllerRequests;
    }

    Matrix43 matrix = Matrix43::identity();
    std::vector<std::pair<std::string, Matrix43>> bones;
    uint32_t flags = 0;
    TestMesh mesh;
    std::map<std::string, std::unique_ptr<ClothRenderData>> elements;
    int32_t controller = -1;
    int controllerRequests = 0;

private:
    Vector scale_;
};

// A static trigger as physics sees it: a box, and the objects that crossed it.
class TestTriggerSource final : public InertGameObject, public PhysicsTriggerSource {
public:
    TestTriggerSource(const char* name, Vector position, Vector halfSize)
        : InertGameObject(name), halfSize(halfSize)
    {
        matrix.translation() = position;
    }
    GameObjectKind kind() const override { return GameObjectKind::Trigger; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    Matrix43 triggerMatrix() const override { return matrix; }
    Vector triggerHalfSize() const override { return halfSize; }
    void onEnter(GameObject* object) override { entered.push_back(object); }
    void onLeave(GameObject* object) override { left.push_back(object); }

    Matrix43 matrix = Matrix43::identity();
    Vector halfSize;
    std::vector<GameObject*> entered;
    std::vector<GameObject*> left;
};

// A scene linked to a physics scene with its layer scene; the physics scene is
// popped, emptied and released at the end.
struct SceneHolder {
    SceneHolder() : scene(core().scenes().Create(hall))
    {
        initialized = scene->initialize(true, false);
    }
    ~SceneHolder()
    {
        if (scene->registered())
            scene->pop(0);
        while (!scene->models.empty())
            scene->deleteModel(static_cast<PhysicsModel*>(ObjectHandle(uint32_t(scene->models.items[0])).get()));
        while (!scene->triggers.empty())
            scene->deleteTrigger(static_cast<PhysicsTrigger*>(ObjectHandle(uint32_t(scene->triggers.items[0])).get()));
        scene->release();
        scene.reset();
        core().release();
    }

    PhysicsCore& core() { return holder.core; }
    layer::Scene& layerScene() { return *scene->layerScene(); }

    // A box actor: static (no body), kinematic or dynamic.
    enum class Body { None, Kinematic, Dynamic };
    layer::Actor* box(Vector position, Vector halfSize, layer::CollisionGroup group, Body body)
    {
        layer::ActorDesc desc;
        desc.shape.type = layer::ShapeType::Box;
        desc.shape.dimensions = {halfSize.x, halfSize.y, halfSize.z};
        desc.shape.group = group;
        desc.group = group;
        desc.globalPose.t = {position.x, position.y, position.z};
        desc.hasBody = body != Body::None;
        desc.density = 1.0f;
        if (body == Body::Kinematic)
            desc.body.flags = layer::bodyflag::Kinematic;
        return layerScene().createActor(desc);
    }

    CoreHolder holder;
    Scene hall{"hall"};
    std::unique_ptr<PhysicsScene> scene;
    bool initialized = false;
};

} // namespace physicstest
