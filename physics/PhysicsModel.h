#pragma once
// A physics model (game object kind 2): one physics model data item living in
// a physics scene, for an owner (a model) or for the scene itself. Each rigit
// of the data becomes a layer object (a rigid actor, a character controller or
// a cloth) and each joint a layer joint, all carrying the model's link (its
// repository index plus one in the low 24 bits, the element index in the high
// 8). The model switches its parts on and off, rescales them, saves its
// records and takes back restored objects by link. Nothing is created, moved
// or released while its scene steps: such calls log a "PANIC" line.

#include <cstdint>
#include <vector>

#include "core/GameObject.h"
#include "core/ResourceEntry.h"
#include "core/Vector.h"
#include "physics/Q7PhysicsModelData.h"

class CurrentTime;
class PhysicsModelOwner;
class PhysicsPathGrid;
class PhysicsScene;
namespace platform::physics {
class Actor;
class Cloth;
class Controller;
class Joint;
} // namespace platform::physics

// The layer object of one rigit and its state.
struct PhysicsModelRecord {
    // Set while the record is made and when a pose could not be applied or read.
    static constexpr uint32_t BlockedBit = 1u << 0;
    static constexpr uint32_t StaticBit = 1u << 1;
    // Attached to a bone of the owner: following it (static) or moved by physics.
    static constexpr uint32_t BoneStaticBit = 1u << 4;
    static constexpr uint32_t BoneDynamicBit = 1u << 5;
    static constexpr uint32_t MasterBit = 1u << 6;
    static constexpr uint32_t SlaveBit = 1u << 7;
    static constexpr uint32_t CreatedBit = 1u << 8;
    static constexpr uint32_t ControllerBit = 1u << 9;
    static constexpr uint32_t NpcBit = 1u << 10;
    static constexpr uint32_t GroundedBit = 1u << 11;
    // A static rigit with mass: moved kinematically.
    static constexpr uint32_t KinematicBit = 1u << 12;
    // Entered into the navigation grid.
    static constexpr uint32_t ObstacleBit = 1u << 13;
    // Set on every record when the owning model is pushed.
    static constexpr uint32_t OwnerPushedBit = 1u << 20;
    static constexpr uint32_t ClothBit = 1u << 24;

    uint32_t flags = 0;
    // Controllers: the displacement of the next move.
    Vector displacement;
    Matrix43 savedPose;
    // One of them, by the flags.
    platform::physics::Actor* actor = nullptr;
    platform::physics::Controller* controller = nullptr;
    platform::physics::Cloth* cloth = nullptr;

    bool created() const { return (flags & CreatedBit) != 0; }
    bool linked() const { return actor || controller || cloth; }
};

class PhysicsModel final : public GameObject {
public:
    using DataSlot = ResourceSlot<Q7PhysicsModelData>;

    static constexpr uint32_t InitialisingBit = 1u << 0;
    static constexpr uint32_t ControllerBit = 1u << 3;
    static constexpr uint32_t MasterBit = 1u << 4;
    static constexpr uint32_t SlavesBit = 1u << 5;
    static constexpr uint32_t BoneDynamicBit = 1u << 6;
    static constexpr uint32_t BoneStaticBit = 1u << 7;
    static constexpr uint32_t PushedBit = 1u << 9;
    static constexpr uint32_t InitialisedBit = 1u << 10;
    // Set by the owner before it teleports the model: the controller gets no gravity.
    static constexpr uint32_t HoldGravityBit = 1u << 11;

    // The link's element index has eight bits.
    static constexpr std::size_t MaxElements = 256;

    // Named after the data item; `scene` and `owner` may be null.
    PhysicsModel(DataSlot& data, PhysicsScene* scene, GameObject* owner);
    // Releases what is left and reports what even that left behind.
    ~PhysicsModel() override;

    GameObjectKind kind() const override { return GameObjectKind::PhysicsModel; }
    // The owner's name; without owner the physics scene's name.
    const char* name() const override;
    // The physics scene, 0 when unlinked.
    ObjectHandle ownerHandle() const override { return scene_; }
    // Enters and leaves the data item's users.
    bool push() override;
    bool pop(int32_t reason) override;
    // The saved form: scale, scene and owner handles, flags, the selected rigit,
    // each record's flags and pose, and a placeholder per joint. A read that
    // fails changes nothing; one that succeeds leaves the model initialised
    // without layer objects until the snapshot relinks them. The read loads the
    // model's data and refuses counts other than its rigits' and joints'.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    bool updateSubStepLate(const CurrentTime&, int32_t) override { return true; }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    bool setupLighting() override { return true; }
    // Pops a pushed model, releases its joints and layer objects and lets its
    // data go when nobody else uses it. Always true.
    bool release() override;

    // Makes the layer object of every rigit (at the saved poses when asked) and
    // every joint. False (logged) when initialised already, without data, with
    // over 256 rigits or joints, when a part fails or the kinds break the rules
    // (one controller, or one master, or slaves); whatever was made is released.
    bool initialize(const Vector& scale, bool useSavedPoses);
    // Resizes the controllers to the scale; false at the first refusal.
    bool setScale(const Vector& scale);
    // Creates or releases the layer objects of every rigit, or of the one of that
    // name; false when one could not be switched.
    bool setVisible(bool visible, const char* element);
    // After a restore: the scene changed under the model's controller. False while
    // the scene steps.
    bool reportSceneChanges();

    // Character controller: `move` adds to the pending displacement (logged for a
    // model without controller); `moveController` moves the controller once per
    // sub-step by it, with the fall of 9.81 units per second unless gravity is
    // held, and zeroes it.
    bool move(const Vector& displacement);
    bool moveController(const CurrentTime& time);
    // The ground bit of the last move, or, with `probe`, a ray down from the
    // owner finding ground within 1.15 controller heights.
    bool isOnGround(bool probe);
    // The controller rigit's height, 0 without controller.
    float controllerHeight() const;

    // Teleports the selected record, or every record, to the world matrix: a
    // controller raised by its height offset, other rigits at their place in the
    // model. False for a NaN or a translation past 1000, or when a record failed.
    bool moveWorldPose(const Matrix43& world);
    // The owner's world matrix from the controller's position (identity rotation
    // kept from `matrix`): its translation becomes the position less the height
    // offset. False without controller or when the position cannot be read.
    bool getControllerMatrix(Matrix43& matrix);
    // The selected rigit's parent2rigit followed by its record's pose.
    bool getWorldPose(Matrix43& pose);
    // Moves the bone-following static rigits, and the slaves when asked, to the
    // owner's bones or world matrix.
    void followOwner(bool slaves);

    // Torque (a smooth velocity change) and force at a world position (a smooth
    // impulse) on every rigid actor, waking it; controllers and cloths are
    // skipped. NaN components are refused (false): they would spread through
    // the layer's world.
    bool addTorque(const Vector& torque);
    bool addForceAtPosition(const Vector& force, const Vector& position);

    // Enters the created rigid actors with the obstacle bit into the grid: each
    // cell near an actor goes to `touched`, and to `blocked` when the actor
    // reaches into the box over it up to `heightLimit`; each id once. True.
    bool addPathGridObstacles(const PhysicsPathGrid& grid, std::vector<uint32_t>& blocked,
                              std::vector<uint32_t>& touched, float heightLimit) const;

    // Take back a restored layer object by its link; false (logged) when the link
    // is not the model's, its element is out of range or the slot refuses it.
    bool relinkActor(platform::physics::Actor* actor, uint32_t link);
    bool relinkJoint(platform::physics::Joint* joint, uint32_t link);
    bool relinkCloth(platform::physics::Cloth* cloth, uint32_t link);

    bool pushed() const { return (flags & PushedBit) != 0; }
    bool initialised() const { return (flags & InitialisedBit) != 0; }
    bool hasController() const { return (flags & ControllerBit) != 0; }
    const Vector& scale() const { return scale_; }
    DataSlot& data() const { return data_; }
    // The controller rigit or the master rigit, -1 when there is none.
    int32_t selected() const { return selected_; }
    const std::vector<PhysicsModelRecord>& records() const { return records_; }
    const std::vector<platform::physics::Joint*>& joints() const { return joints_; }
    // The owner object, null for the scene's own model or once the owner is gone.
    GameObject* owner() const { return ownerObject(); }
    // The model's link for an element.
    uint32_t linkOf(std::size_t element) const;
    // Sets `bit` in the flags of every record.
    void markRecords(uint32_t bit);

    uint32_t flags = 0;

private:
    static constexpr const char* PanicMove =
        "PANIC: Try to move physics actor while physics simulation in progress. use delayed actions instead";

    // The physics scene, null when unlinked; refusing (with the PANIC line) while it steps.
    PhysicsScene* physicsScene() const;
    bool sceneStepping() const;
    bool refusedWhileStepping(const char* message) const;
    GameObject* ownerObject() const;
    PhysicsModelOwner* modelOwner() const;
    const char* ownerName() const;
    // The data in memory; false when it cannot be loaded.
    bool dataReady() const;
    Q7PhysicsModelData* modelData() const;
    const Q7PhysicsRigit* rigitAt(std::size_t index) const;

    bool createRecord(std::size_t index, bool useSavedPoses);
    bool releaseRecord(std::size_t index);
    bool createJoint(std::size_t index);
    bool releaseJoint(std::size_t index);
    // Releases the joints and every layer object the records hold.
    void releaseObjects();
    // Counts the rigit kinds and checks the rules; false (logged) when broken.
    bool checkKinds();
    // Initialise steps that need the owner: its controller and its flag bits.
    bool linkOwner();
    // A relink's link check; false (logged with `what`) for another model's
    // link or an element out of range.
    bool relinkable(uint32_t link, std::size_t count, const char* what) const;
    // Pose set of one record: refused silently for a NaN or a translation past
    // 1000, skipped while blocked, a controller teleported, an actor placed
    // (moved when kinematic), a cloth left.
    bool setRecordPose(std::size_t index, const Matrix43& world);
    // Pose read of one created record; a cloth gives an all-zero matrix.
    bool readRecordPose(std::size_t index, Matrix43& pose) const;
    // How far the controller's centre stands above the owner's position.
    float controllerOffset() const;
    // Applies `apply` to every rigid actor; false while the scene steps or for NaN.
    template <typename Apply>
    bool pushActors(const Vector& a, const Vector& b, Apply apply);

    // A restored controller model: its objects released and made again at the saved poses.
    bool rebuildController();

    DataSlot& data_;
    Vector scale_{1.0f, 1.0f, 1.0f};
    ObjectHandle scene_;
    ObjectHandle owner_;
    int32_t selected_ = -1;
    std::vector<PhysicsModelRecord> records_;
    std::vector<platform::physics::Joint*> joints_;
    // Set when a restored controller model was made again; its other restored
    // objects are released as they come.
    bool rebuilt_ = false;
};
