#pragma once
// Character controllers of the layer's own: a box or Y-axis capsule moved by
// collide-and-slide on Bullet's convex sweeps in three passes (step up, side,
// step down) with step offset, slope limit, skin width, minimum distance and a
// group mask per move. Each controller drives a kinematic actor of its scene.
// Controllers have no gravity of their own: the caller's displacement holds it.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/Types.h"

namespace platform::physics {

class Scene;
class Actor;
class Shape;
class Controller;

enum class ControllerType : std::uint32_t { Box = 0, Capsule = 1 };

namespace controllerflag {
constexpr std::uint32_t CollisionSides = 1u << 0;
constexpr std::uint32_t CollisionUp = 1u << 1;
constexpr std::uint32_t CollisionDown = 1u << 2;
}  // namespace controllerflag

enum class ControllerAction : std::uint32_t { None = 0, Push = 1 };

struct ControllerShapeHit {
    Controller* controller = nullptr;
    Shape* shape = nullptr;
    ExtendedVec3 worldPos;
    Vec3 worldNormal;
    Vec3 dir;  // unit direction of the motion that hit
    float length = 0.0f;  // length of that motion
};

struct ControllersHit {
    Controller* controller = nullptr;
    Controller* other = nullptr;
};

class UserControllerHitReport {
public:
    virtual ~UserControllerHitReport() = default;
    virtual ControllerAction onShapeHit(const ControllerShapeHit& hit) = 0;
    virtual ControllerAction onControllerHit(const ControllersHit& hit) = 0;
};

struct ControllerDesc {
    ControllerType type = ControllerType::Capsule;
    ExtendedVec3 position;
    float slopeLimit = 0.707f;  // cosine of the steepest walkable slope
    float skinWidth = 0.1f;
    float stepOffset = 0.5f;
    UserControllerHitReport* callback = nullptr;
    std::uint32_t interactionFlag = 0;
    std::uint32_t userData = 0;
    Vec3 extents{0.5f, 1.0f, 0.5f};  // box
    float radius = 0.5f;              // capsule
    float height = 1.0f;              // capsule

    bool isValid() const;
};

class Controller {
public:
    Controller(Scene& scene, const ControllerDesc& desc);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    ControllerType getType() const { return desc_.type; }
    std::uint32_t userData = 0;
    // Moves by the displacement against the groups of the mask; collisionFlags
    // receives the controllerflag bits of what was touched. Sharpness is taken
    // as the character library takes it; moves are not smoothed.
    void move(Vec3 displacement, std::uint32_t activeGroups, float minDistance, std::uint32_t& collisionFlags,
              float sharpness = 1.0f);
    // Teleports; no collision test.
    bool setPosition(const ExtendedVec3& position);
    // The position as of the last ControllerManager::updateControllers.
    const ExtendedVec3& getPosition() const { return reported_; }
    // The position now, after the moves since.
    ExtendedVec3 getDebugPosition() const;
    Actor* getActor() const { return actor_; }
    Scene& getScene() const { return scene_; }
    void setStepOffset(float offset) { desc_.stepOffset = offset; }
    float getStepOffset() const { return desc_.stepOffset; }
    float getSlopeLimit() const { return desc_.slopeLimit; }
    float getSkinWidth() const { return desc_.skinWidth; }
    bool setExtents(Vec3 extents);
    bool setRadius(float radius);
    bool setHeight(float height);
    Vec3 getExtents() const { return desc_.extents; }
    float getRadius() const { return desc_.radius; }
    float getHeight() const { return desc_.height; }
    // Nothing is cached between moves, so a change of the scene needs no notice.
    void reportSceneChanged() {}

    void updateReported();
    // Its scene is going: the controller keeps its position and moves nothing any more.
    void sceneReleased()
    {
        actor_ = nullptr;
        sceneGone_ = true;
    }

private:
    struct Sweep;
    bool makeActor();
    void recoverFromPenetration(std::uint32_t groups);
    bool sweep(Vec3 from, Vec3 motion, std::uint32_t groups, Sweep& hit) const;
    // Collide and slide along motion; true when something was hit.
    bool slide(Vec3 motion, std::uint32_t groups, float minDistance, bool sidePass, Sweep* last);
    void reportHit(const Sweep& hit, Vec3 motion);
    float halfHeight() const;

    Scene& scene_;
    ControllerDesc desc_;
    Vec3 position_;
    ExtendedVec3 reported_;
    Actor* actor_ = nullptr;
    bool sceneGone_ = false;
    std::vector<const Actor*> hitActors_;  // reported once per move
};

class ControllerManager {
public:
    ControllerManager() = default;
    ~ControllerManager();
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // A controller in the scene; null with a report when the descriptor is invalid.
    Controller* createController(Scene& scene, const ControllerDesc& desc);
    void releaseController(Controller& controller);
    std::uint32_t getNbControllers() const { return static_cast<std::uint32_t>(controllers_.size()); }
    Controller* getController(std::uint32_t index) const { return controllers_[index].get(); }
    void purgeControllers() { controllers_.clear(); }
    // Publishes every controller's position for getPosition.
    void updateControllers();
    // The controller whose kinematic actor this is, if any.
    static Controller* controllerOf(const Actor& actor);

private:
    std::vector<std::unique_ptr<Controller>> controllers_;
};

}  // namespace platform::physics
