#pragma once
// The still frames' own physics world: one scene of the physics layer, made
// when the first item asks for an actor, in which items are boxes, spheres or
// static walls traced from a mask picture. The screen lies in the scene's x, z
// plane (z up the screen, pose (x + w/2, 0, 768 - (y + h/2))); every body is
// frozen along the depth y and turns only about it. The world steps at most
// five 12.5 ms steps a frame with continuous collision, and tells the items of
// their triggers. Each item with physics holds one StillFramePhysicsActor.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Vector.h"
#include "physics/PhysicsCore.h"
#include "platform/physics/Scene.h"
#include "stillframe/StillFrameSystem.h"

class ImageBuffer;
class StillFramePhysics;
class StillFrameScriptDataItem;
class WallMesh;
namespace platform::physics {
class Actor;
class TriangleMesh;
struct ShapeDesc;
} // namespace platform::physics

enum class StillFramePhysicsActorType : int32_t { None = 0, Box = 1, Sphere = 2, Image = 3, Particle = 4, Model = 5 };

// The actor of one item: what it is made of, and the layer's actor while the
// item's physics is on.
class StillFramePhysicsActor {
public:
    // Bits of flags.
    static constexpr uint32_t Dynamic = 0x1;
    static constexpr uint32_t Gravity = 0x2;
    static constexpr uint32_t StaticMesh = 0x4;
    static constexpr uint32_t Trigger = 0x8;
    static constexpr uint32_t SettingsChanged = 0x40000000;

    StillFramePhysicsActor(StillFramePhysics& world, StillFrameScriptDataItem& owner);
    ~StillFramePhysicsActor();
    StillFramePhysicsActor(const StillFramePhysicsActor&) = delete;
    StillFramePhysicsActor& operator=(const StillFramePhysicsActor&) = delete;

    // The actor in the world at the item's pose, the world made first when
    // needed; false (logged) when it cannot be made.
    bool create();
    // The actor and its cooked mesh leave the world; true.
    bool remove();
    // Brings changed settings to the actor, then places a kinematic or static
    // actor at the item (`readBack` false) or moves a dynamic item to its actor
    // (`readBack` true).
    void sync(bool readBack);
    void setTrigger(bool on);
    void setGravity(bool on);
    // The world released its scene: the actor is gone with it.
    void forgetActor();

    float mass = 0.0f;
    float linearDamping = -1.0f;
    float angularDamping = -1.0f;
    float halfWidth = 0.0f;
    float halfDepth = 0.0f;
    float halfHeight = 0.0f;
    char surfaceName[128] = {};
    char pictureName[128] = {};
    platform::physics::Actor* actor = nullptr;
    uint32_t flags = SettingsChanged;
    StillFramePhysicsActorType type = StillFramePhysicsActorType::None;

    StillFrameScriptDataItem& owner() const { return *owner_; }

private:
    // The shape of the actor description; false (logged) when the wall mesh cannot be made.
    bool describeShape(platform::physics::ShapeDesc& shape);
    void releaseMesh();

    StillFramePhysics* world_;
    StillFrameScriptDataItem* owner_;
    // The cooked walls of an "image" actor; they go with the actor.
    platform::physics::TriangleMesh* mesh_ = nullptr;
};

class StillFramePhysics final : public StillFramePhysicsLink {
public:
    // Reads a picture by name into `image`; false when it cannot be read.
    using PictureLoader = std::function<bool(const char* name, ImageBuffer& image)>;
    // Tells the screens that `other` entered (or left) the trigger item.
    using TriggerHook = std::function<void(const char* otherName, const char* triggerName, bool enter)>;

    static constexpr float StepTime = 0.0125f;
    static constexpr double MaxStepTime = 0.0625;

    StillFramePhysics();
    ~StillFramePhysics() override;
    StillFramePhysics(const StillFramePhysics&) = delete;
    StillFramePhysics& operator=(const StillFramePhysics&) = delete;

    // The physics core whose SDK the world uses; null: the game's.
    void connect(PhysicsCore* core) { core_ = core; }
    PhysicsCore& core() const;
    void setTriggerHook(TriggerHook hook) { triggerHook_ = std::move(hook); }
    // Reads the pictures of "image" actors instead of the items' image slots.
    void setPictureLoader(PictureLoader loader) { pictureLoader_ = std::move(loader); }
    // Appends the walls of the named mask picture, read through a temporary
    // image slot of the item (or the loader), over the item's size; false
    // (logged) when the picture cannot be read.
    bool traceMask(StillFrameScriptDataItem& item, const char* name, WallMesh& walls) const;

    // The scene, then the surfaces; false (logged) without an SDK or when the SDK refuses.
    bool create();
    // Makes the surfaces of "sf_surface.ini" materials of the scene; "default" is 0.
    void loadSurfaces();
    // The material index of the surface name in any case, or -1.
    int32_t findSurface(const char* name) const;
    // The scene's gravity, in the scene's axes; every actor wakes. Without a
    // scene nothing changes: the next world starts with the configured gravity.
    void setGravity(const Vector& value);
    // Starts the steps the frame's time makes whole, at most five.
    void simulate(double delta);
    // Runs the started steps once; an error is logged and the steps are dropped.
    void fetchResults();
    // The actors, the scene and the surfaces go.
    void release();

    // The item's actor record of the type named (in any case) with its mass,
    // surface and mask picture; false (logged) for a type other than "none",
    // "box", "sphere" and "image".
    static bool createActorRecord(StillFrameScriptDataItem& item, const char* typeName, float mass,
                                  const char* surfaceName, const char* pictureName);
    // Makes (on) or removes (off) the item's actor; false without a record.
    static bool enableActor(StillFrameScriptDataItem& item, bool on);

    bool hasScene() const override { return scene_ != nullptr; }
    void takeScene(platform::physics::Scene& scene) override;
    void releaseScene() override { release(); }

    platform::physics::Scene* scene() const { return scene_; }
    double stepTime() const { return stepTime_; }
    bool pending() const { return pending_ & 1u; }
    const std::vector<std::string>& surfaces() const { return surfaces_; }

    StillFrameConfig settings;
    // The surfaces file; empty: the path table's.
    std::string surfaceFile;

private:
    friend class StillFramePhysicsActor;

    // The trigger reports of the scene, by the items' names.
    class Reports final : public platform::physics::TriggerReport {
    public:
        explicit Reports(StillFramePhysics& world) : world_(world) {}
        void onTrigger(platform::physics::Shape& triggerShape, platform::physics::Shape& otherShape,
                       std::uint32_t status) override;

    private:
        StillFramePhysics& world_;
        bool exceptionReported_ = false;
    };

    void attach(platform::physics::Scene& scene);
    void detach();

    PhysicsCore* core_ = nullptr;
    // The core that knows the world while its scene exists.
    PhysicsCore* registered_ = nullptr;
    platform::physics::Scene* scene_ = nullptr;
    double stepTime_ = 0.0;
    std::vector<std::string> surfaces_;
    uint32_t pending_ = 0;
    Reports reports_{*this};
    TriggerHook triggerHook_;
    PictureLoader pictureLoader_;
    // The records whose actors are in the scene.
    std::vector<StillFramePhysicsActor*> live_;
};
