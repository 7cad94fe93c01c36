#pragma once
// Every object of the game world derives from GameObject. An object registers itself
// in the one ObjectRepository while it lives; other objects refer to it by its
// ObjectHandle, which resolves to null (with a log line) once the object is gone.
// An object may be linked to another object, or to one of its bones, and then takes
// its world position from that parent.

#include <cstdint>

#include "core/Matrix43.h"

class CurrentTime;
class DataStream;
class GameObject;

enum class GameObjectKind : int32_t {
    Particle = 0,
    Model = 1,
    PhysicsModel = 2,
    Scene = 3,
    PhysicsScene = 4,
    Trigger = 5,
    PhysicsTrigger = 6,
    Sound = 7,
    Movie = 8,  // no object of this kind is ever created, saved or restored
    Light = 9,
    Dialog = 10,
    Sprite = 11,
    Grid = 12,
};

constexpr int32_t GameObjectKindCount = 13;

// The kind's name in messages ("particle", "model" ...); null outside 0..12.
const char* gameObjectKindName(int32_t kind);

// A reference to a registered object: the low 24 bits hold its repository index
// plus one, 0 means no object.
class ObjectHandle {
public:
    static constexpr uint32_t IndexMask = 0x00FFFFFFu;

    ObjectHandle() = default;
    explicit ObjectHandle(uint32_t value) : value_(value) {}

    uint32_t value() const { return value_; }
    uint32_t index() const { return value_ & IndexMask; }
    bool empty() const { return value_ == 0; }
    void clear() { value_ = 0; }

    // The object, or null: silently for handle 0, with a log line for a handle out
    // of range or of a deleted object.
    GameObject* get() const;
    // The repository slot of the handle; the repository's always-null slot when the
    // handle does not resolve. Read only.
    GameObject* const& slot() const;
    // Takes the object's handle; a null object is reported and leaves the handle 0.
    void assign(const GameObject* object);
    // True when the handle's index differs from the object's handle.
    bool differsFrom(const GameObject* object) const;

    friend bool operator==(const ObjectHandle&, const ObjectHandle&) = default;

private:
    uint32_t value_ = 0;
};

// The attachment of an object to a parent object or to one of the parent's bones.
class ObjectLink {
public:
    static constexpr int BoneSize = 128;

    explicit ObjectLink(GameObject* owner) : owner(owner) {}

    // Links to `target` (and its bone when `bone` is not empty) with the given local
    // transform; a null target is reported and leaves the link empty. Returns true.
    bool set(GameObject* target, const char* bone, const Matrix43& local);
    void clear();
    // The owner's world matrix: local × the parent's (bone) matrix. False, with the
    // identity, while not linked or while the parent yields no position; a deleted
    // parent or a parent that cannot give its matrix releases the link.
    bool worldMatrix(Matrix43& out);

    // The saved link: target, local matrix, bone name (16-bit length and bytes).
    // Bytes moved or the first negative result.
    int write(DataStream& stream) const;
    // A bone name longer than the field is refused.
    int read(DataStream& stream);

    GameObject* owner;
    ObjectHandle target;
    Matrix43 local = Matrix43::identity();
    char bone[BoneSize] = {};
};

class GameObject {
public:
    static constexpr int NameSize = 128;

    // Registers the object and keeps at most 127 characters of the name.
    explicit GameObject(const char* name);
    // Frees the object's repository slot.
    virtual ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    virtual GameObjectKind kind() const = 0;
    // A sound answers its channel, a trigger its type; saved and given back to the
    // re-creation of the object.
    virtual int32_t subKind() const { return 0; }
    // The display name.
    virtual const char* name() const = 0;
    // The object that owns this one (a model's scene ...), 0 for none.
    virtual ObjectHandle ownerHandle() const = 0;
    // Enters and leaves the running systems of the object's scene.
    virtual bool push() = 0;
    virtual bool pop(int32_t reason) = 0;
    // The object's own saved record.
    virtual int write(DataStream& stream) = 0;
    virtual int read(DataStream& stream) = 0;
    virtual bool validate() = 0;
    virtual bool isHidden() const { return false; }
    // A link to an object that answers false yields no position.
    virtual bool isShownAndActive() const { return false; }
    virtual bool worldMatrix(Matrix43& out);
    virtual bool boneWorldMatrix(Matrix43& out, int32_t bone);
    // The bone's index, or -1.
    virtual int32_t findBone(const char* bone);
    // The update phases, with the update categories due for this object: the two of
    // every simulation sub-step, the one of each frame before the sub-steps, and the
    // render one.
    virtual bool updateSubStep(const CurrentTime& time, int32_t flags) = 0;
    virtual bool updateSubStepLate(const CurrentTime& time, int32_t flags) = 0;
    virtual bool updateFrame(const CurrentTime& time, int32_t flags) = 0;
    virtual bool updateRender(const CurrentTime& time, int32_t flags) = 0;
    virtual bool setupLighting() = 0;
    // Frees what the object holds before it is deleted.
    virtual bool release() = 0;

    ObjectHandle handle() const { return handle_; }
    // The name given at construction.
    const char* nameField() const { return name_; }

    // The object's handle; a null object is reported and yields 0.
    static ObjectHandle handleOf(const GameObject* object);
    // Logs "Game object error [name]: message" as a system error; returns false.
    static bool error(const GameObject* object, const char* format, ...) __attribute__((format(printf, 2, 3)));

    ObjectLink link{this};

private:
    friend class ObjectRepository;

    ObjectHandle handle_;
    char name_[NameSize] = {};
};

// A game object that takes part in no running system of its scene: entering and
// leaving, the update phases, the lighting refresh and the release do nothing,
// and it saves no record of its own.
class InertGameObject : public GameObject {
public:
    using GameObject::GameObject;

    bool push() override { return true; }
    bool pop(int32_t) override { return true; }
    int write(DataStream&) override { return 0; }
    int read(DataStream&) override { return 0; }
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    bool updateSubStepLate(const CurrentTime&, int32_t) override { return true; }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    bool setupLighting() override { return true; }
    bool release() override { return true; }
};
