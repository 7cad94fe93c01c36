#pragma once
// Poses: named, placed points of reference of a scene (waypoints, camera places,
// trigger boxes, volumes, and the places of models, particles and lights). Seven
// kinds share one interface; the factory makes them by stored type, and each kind
// writes and reads its stored record, its text record and its XML element.
// A pose that stands for a scene object (a trigger, a model or action trigger, a
// particle, a light) makes it in the current scene, keeps only its handle and
// finds it again by name after a restore.

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "core/Vector.h"
#include "core/VectorArray.h"

class DataStream;
class XmlNode;

enum class Q7PoseType : uint32_t {
    Point = 0,
    Trigger = 1,
    Model = 2,
    Camera = 3,
    Particle = 4,
    Light = 5,
    Volume = 6,
    Any = 7,  // searches only: never a kind
};

// The kind's name as the text form writes it ("Point" ... "Volume", "((ANY))"
// for 7); null beyond 7.
const char* poseTypeName(uint32_t type);

class Q7Pose {
public:
    static constexpr int NameSize = 128;
    static constexpr uint32_t RecordTag = 0x3261AEFEu;

    Q7Pose() = default;
    virtual ~Q7Pose() = default;
    Q7Pose(const Q7Pose&) = delete;
    Q7Pose& operator=(const Q7Pose&) = delete;

    // The object operations answer here as for kinds that stand for no object.
    virtual bool push() { return true; }
    virtual bool pop() { return true; }
    virtual bool hasTrajectory() const { return false; }
    virtual Q7PoseType getType() const = 0;
    // The kind's body of the stored record; bytes moved or the first negative result.
    virtual int write(DataStream& stream) const = 0;
    virtual int read(DataStream& stream) = 0;
    // The kind's lines of the text record; bytes moved, or a negative result.
    virtual int saveText(DataStream& stream) const = 0;
    virtual int loadText(DataStream& stream, const char* sourceName) = 0;
    virtual bool refresh() { return true; }
    virtual bool matchesGroup(const Q7Pose&) const { return false; }
    virtual bool hasObject() const { return false; }
    virtual bool createObject(uint32_t) { return true; }
    virtual void releaseObject() {}
    virtual void applyToObject(bool restartAnimations) {}
    // Lets the object go without releasing it.
    virtual void forgetObject() {}
    virtual void clearObjectFlag() {}
    virtual void setMatrix(const Matrix43& placement, int) { matrix = placement; }
    virtual bool getSize(Vector&) const { return false; }
    virtual bool setSize(const Vector&) { return false; }
    virtual int32_t getTextureSet() const { return 0; }
    virtual bool setTextureSet(int32_t, bool) { return false; }
    virtual const char* getObjectName() const { return ""; }
    virtual bool setObjectName(std::string_view, bool) { return false; }
    virtual const char* getAnimation() const { return ""; }
    virtual bool setAnimation(std::string_view, bool) { return false; }
    virtual const char* getFaceAnimation() const { return ""; }
    virtual bool setFaceAnimation(std::string_view, bool) { return false; }
    // Adds the pose's element to `parent`; index >= 0 is written as "No".
    virtual void writeXml(XmlNode& parent, int index) const = 0;
    // Both take a pose of the same kind; another kind is ignored.
    virtual void takeObjectFrom(Q7Pose&) {}
    virtual void copyTo(Q7Pose&) const {}

    // Keeps at most 127 characters.
    void setName(std::string_view text);
    // The pose's position on the current camera's virtual 1024 x 768 screen;
    // its world x and y while a game loads or without a scene or camera.
    static void getScreenPosition(const Q7Pose& pose, float& x, float& y);

    char name[NameSize] = {};
    Matrix43 matrix;
};

class Q7Pose_Point final : public Q7Pose {
public:
    Q7PoseType getType() const override { return Q7PoseType::Point; }
    int write(DataStream&) const override { return 0; }
    int read(DataStream&) override { return 0; }
    int saveText(DataStream&) const override { return 0; }
    int loadText(DataStream&, const char*) override { return 0; }
    void writeXml(XmlNode& parent, int index) const override;
};

class Q7Pose_Trigger final : public Q7Pose {
public:
    bool pop() override;
    Q7PoseType getType() const override { return Q7PoseType::Trigger; }
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    int saveText(DataStream& stream) const override;
    int loadText(DataStream& stream, const char* sourceName) override;
    bool hasObject() const override { return !handle.empty(); }
    // A box trigger of the pose in the current scene's trigger set; false when
    // there is no current scene or the set refuses the name.
    bool createObject(uint32_t flags) override;
    // Takes the trigger out of its scene's set ("Fail to release trigger %s"
    // when it cannot); a handle that names nothing is kept.
    void releaseObject() override;
    void forgetObject() override { handle.clear(); }
    bool getSize(Vector& out) const override;
    bool setSize(const Vector& value) override;
    void writeXml(XmlNode& parent, int index) const override;
    void takeObjectFrom(Q7Pose& other) override;
    void copyTo(Q7Pose& other) const override;

    Vector size{0.5f, 0.35f, 0.5f};
    ObjectHandle handle;
};

class Q7Pose_Model final : public Q7Pose {
public:
    ~Q7Pose_Model() override;
    Q7Pose_Model();
    // Finds the model (or for "^" the action trigger) named after the pose again.
    bool push() override;
    bool pop() override;
    bool hasTrajectory() const override { return !trajectory.empty(); }
    Q7PoseType getType() const override { return Q7PoseType::Model; }
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    int saveText(DataStream& stream) const override;
    int loadText(DataStream& stream, const char* sourceName) override;
    bool matchesGroup(const Q7Pose& other) const override;
    bool hasObject() const override { return !handle.empty(); }
    // The model at the placement (scaled by the size) with the pose's
    // animations, texture set and trajectory; for "^" the action trigger, for
    // "$" a variant of the NPC group. False (logged) when it exists already,
    // for a trajectory without "$", or when it cannot be made.
    bool createObject(uint32_t flags) override;
    // Deletes the model from its scene, keeping its world matrix as the
    // placement, or removes the action trigger.
    void releaseObject() override;
    // Names, scales, places and textures the model; with `restartAnimations`
    // its body and face sequences start again.
    void applyToObject(bool restartAnimations) override;
    // Makes the object again when its data no longer matches the pose.
    bool refresh() override;
    // The scene keeps a model that flagged itself for deletion.
    void clearObjectFlag() override;
    void forgetObject() override { handle.clear(); }
    void setMatrix(const Matrix43&, int) override {}
    bool getSize(Vector& out) const override;
    bool setSize(const Vector& value) override;
    int32_t getTextureSet() const override { return textureSet; }
    bool setTextureSet(int32_t value, bool refreshNow) override;
    const char* getObjectName() const override { return modelName; }
    bool setObjectName(std::string_view text, bool refreshNow) override;
    const char* getAnimation() const override { return animation; }
    bool setAnimation(std::string_view text, bool refreshNow) override;
    const char* getFaceAnimation() const override { return faceAnimation; }
    bool setFaceAnimation(std::string_view text, bool refreshNow) override;
    void writeXml(XmlNode& parent, int index) const override;
    void takeObjectFrom(Q7Pose& other) override;
    void copyTo(Q7Pose& other) const override;

    int32_t textureSet = 0;
    Vector size{1.0f, 1.0f, 1.0f};
    Matrix43 placement;  // where the model was created or last released
    ObjectHandle handle;
    char modelName[NameSize] = {};
    char animation[NameSize] = {};
    char faceAnimation[NameSize] = {};
    VectorArray trajectory;
};

class Q7Pose_Camera final : public Q7Pose {
public:
    // Up, down, left, right.
    static constexpr int LimitCount = 4;
    struct Limit {
        float values[9] = {};
    };

    bool push() override { return true; }
    bool pop() override { return true; }
    Q7PoseType getType() const override { return Q7PoseType::Camera; }
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    int saveText(DataStream& stream) const override;
    int loadText(DataStream& stream, const char* sourceName) override;
    bool hasObject() const override { return false; }
    bool createObject(uint32_t) override { return true; }
    void releaseObject() override {}
    void applyToObject(bool) override {}
    void forgetObject() override {}
    void clearObjectFlag() override {}
    void writeXml(XmlNode& parent, int index) const override;
    void copyTo(Q7Pose& other) const override;
    // 0 none, 1 ".fixed", 2 ".line", 3 ".pair", 4 ".flyer": the suffix of the name.
    int32_t cameraKind() const;

    Matrix43 pose2;
    Limit limits[LimitCount];
    float minRange = 1.0f;
    float maxRange = 100.0f;
};

// Particle and light poses: the same fields and stored body, named after the
// resource they place ("particle" or "light" in their text, XML and messages).
template <Q7PoseType Kind>
class Q7ResourcePose final : public Q7Pose {
public:
    static constexpr const char* Word = Kind == Q7PoseType::Particle ? "particle" : "light";

    ~Q7ResourcePose() override;
    // Finds the object named after the pose again.
    bool push() override;
    bool pop() override;
    Q7PoseType getType() const override { return Kind; }
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    int saveText(DataStream& stream) const override;
    int loadText(DataStream& stream, const char* sourceName) override;
    bool hasObject() const override { return !handle.empty(); }
    // A particle (hidden for a resource name beginning with "-") or a light
    // at the pose; a light takes over the scene's light of the pose's name.
    bool createObject(uint32_t flags) override;
    void releaseObject() override;
    // Names, scales and places the object (a particle follows the object
    // "--" names in the pose name).
    void applyToObject(bool restartAnimations) override;
    // Makes the object again when its data no longer matches the pose.
    bool refresh() override;
    void clearObjectFlag() override;
    void forgetObject() override { handle.clear(); }
    bool getSize(Vector& out) const override;
    bool setSize(const Vector& value) override;
    const char* getObjectName() const override { return resourceName; }
    bool setObjectName(std::string_view text, bool refreshNow) override;
    void writeXml(XmlNode& parent, int index) const override;
    void takeObjectFrom(Q7Pose& other) override;
    void copyTo(Q7Pose& other) const override;

    Vector size{1.0f, 1.0f, 1.0f};
    ObjectHandle handle;
    char resourceName[NameSize] = {};
};

using Q7Pose_Particle = Q7ResourcePose<Q7PoseType::Particle>;
using Q7Pose_Light = Q7ResourcePose<Q7PoseType::Light>;
// The two kinds' object operations differ; they are defined per kind.
template <> bool Q7Pose_Particle::push();
template <> bool Q7Pose_Particle::createObject(uint32_t);
template <> void Q7Pose_Particle::releaseObject();
template <> void Q7Pose_Particle::applyToObject(bool);
template <> bool Q7Pose_Particle::refresh();
template <> void Q7Pose_Particle::clearObjectFlag();
template <> bool Q7Pose_Light::push();
template <> bool Q7Pose_Light::createObject(uint32_t);
template <> void Q7Pose_Light::releaseObject();
template <> void Q7Pose_Light::applyToObject(bool);
template <> bool Q7Pose_Light::refresh();
template <> void Q7Pose_Light::clearObjectFlag();
extern template class Q7ResourcePose<Q7PoseType::Particle>;
extern template class Q7ResourcePose<Q7PoseType::Light>;

class Q7Pose_Volume final : public Q7Pose {
public:
    Q7PoseType getType() const override { return Q7PoseType::Volume; }
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    int saveText(DataStream& stream) const override;
    int loadText(DataStream& stream, const char* sourceName) override;
    void setMatrix(const Matrix43&, int) override {}
    void writeXml(XmlNode&, int) const override {}
    void copyTo(Q7Pose& other) const override;
    // The height of `point` above the floor (the fan of triangles from the
    // outline's edges to the pose's position) under it: the smallest of its
    // heights over the triangle's corners within (min, max); 2 x min when it
    // stands over no such triangle.
    float heightAbove(const Vector& point, float min, float max) const;

    // The floor outline's corners in order; it closes from the last to the first.
    VectorArray polygon;
};

// The default animation of the character model "chr_" + `name`: a ".stay"
// (else ".speak") animation of the packages named after the longest start
// of `name` that names some; cleared when that start names neither, left
// as it was when no start names anything.
void deriveCharacterAnimation(std::string_view name, char (&out)[Q7Pose::NameSize]);

// A new pose of the kind with its construction values; null (logged) for a type
// above 6.
std::unique_ptr<Q7Pose> createPose(uint32_t type);

// Whether the pose's matrix serves its kind; logged when not. A camera takes a
// camera pose's matrix as its view: its rows are normalised and the view
// inverted, so they must span space (see Matrix43::spansSpace).
bool poseMatrixUsable(const Q7Pose& pose);

// The stored record: tag, type, name, matrix and the kind's body. Bytes moved or
// the first negative result. A reader that fails part-way leaves the pose it made
// in `out`; a wrong tag, an unknown type or a name longer than 127 characters
// gives -1. A whole record whose matrix its kind cannot use gives its bytes and
// no pose (logged), so that a list of records goes on after it.
int writePoseRecord(DataStream& stream, const Q7Pose& pose);
int readPoseRecord(DataStream& stream, std::unique_ptr<Q7Pose>& out);

// The text record: two empty lines, then "type", "id", "pose" and the kind's
// lines. Bytes written, or the first negative result.
int writePoseText(DataStream& stream, const Q7Pose& pose);
// Reads one text record: -2 at the end of the data, another negative value for a
// failed record (no pose; also for a matrix its kind cannot use), otherwise 0 or
// more with the pose in `out`.
int readPoseText(DataStream& stream, const char* sourceName, std::unique_ptr<Q7Pose>& out);
