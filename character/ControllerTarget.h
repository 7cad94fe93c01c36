#pragma once
// The destination of one move command of a walking animator: a named waypoint
// (or the nearest of a list), a point in the world, another object to follow, a
// waypoint's trajectory, or a waypoint reached directly. Each frame the animator
// asks its target for the destination or a ready-made list of path points; a
// target answers only when it has something new, so a path search runs once per
// destination. Targets are saved inside the animators' records.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "core/Random.h"
#include "core/VectorArray.h"

class CurrentTime;
class DataStream;
class IniFile;

enum class ControllerTargetType : int32_t {
    NONE = 0,
    WAYPOINT = 1,
    WORLD = 2,
    LOCAL = 3,
    FOLLOW = 4,
    TRAJECTORY = 5,
    DIRECT_WAYPOINT = 6,
};

// Section "character": the companion keys the targets use.
struct ControllerTargetConfig {
    float maxSinAngleCompanion = 0.1f;
    float distanceWalkCompanionCoeff = 0.25f;
    float distanceRunCompanionCoeff = 1.5f;
    float companionUpdatePeriod = 2.0f;
};

// The configuration in force.
ControllerTargetConfig& controllerTargetConfig();
// Reads the four keys into the configuration in force; a missing key or one
// without a value gives the default.
void readControllerTargetConfig(IniFile& config);

class ControllerTarget {
public:
    // The action of a waypoint text without a known action name, and the one a
    // direct waypoint finishes with (a sequence rather than an action).
    static constexpr int32_t UnknownAction = 22;
    static constexpr int32_t SequenceAction = 21;

    virtual ~ControllerTarget() = default;

    // A target of that type with default fields; null for NONE, and for an
    // unknown type (logged "Can't create INVALID controller type %i").
    static std::unique_ptr<ControllerTarget> create(int32_t type);

    // The saved form: the type (0 without a target), then the target's record.
    // Bytes, or the first negative stream result.
    static int writeRecord(DataStream& stream, const ControllerTarget* target);
    // Reads a saved target into `out` (null for type 0). An unknown type, a name
    // longer than its field or a non-finite value refuses the record (-1), and
    // any failure leaves `out` as it was.
    static int readRecord(DataStream& stream, std::unique_ptr<ControllerTarget>& out);

    virtual int write(DataStream& stream) const = 0;
    virtual int read(DataStream& stream) = 0;
    // The destination, when the target has a new one for the walker at `own`
    // whose current aim is `aim`.
    virtual bool resolve(const CurrentTime& time, Matrix43& out, const Matrix43& own, const Matrix43& aim,
                         bool force) = 0;
    virtual const char* getName() const { return "none"; }
    virtual const char* getText() const { return "none"; }
    virtual int32_t getAction() const { return 0; }
    // Whether the walker should run; true while the target can tell.
    virtual bool checkDistance(const Matrix43& /*own*/, bool& /*run*/) { return false; }
    virtual ControllerTargetType getType() const = 0;
    // Turns the aim's facing; true when it was changed.
    virtual bool adjustAim(Matrix43& /*aim*/, const Matrix43& /*own*/, bool /*force*/) { return false; }
    // Path points from the walker at `own` to the destination `out`, for a walker
    // `cursor` points into a path of `length` points; true when made.
    virtual bool buildPath(VectorArray& /*points*/, const Matrix43& /*own*/, int32_t /*unused*/, Matrix43& /*out*/,
                           int32_t /*length*/, int32_t /*cursor*/)
    {
        return false;
    }
    virtual bool isPending() const { return false; }
};

// A named waypoint, or the nearest of a list of names; a text "{name==action}"
// also names the action to play on arrival.
class ControllerTarget_WAYPOINT final : public ControllerTarget {
public:
    static constexpr std::size_t MaxNameLength = 511;

    ControllerTarget_WAYPOINT() = default;
    // Parses a move command's waypoint text (see the class comment); pending.
    explicit ControllerTarget_WAYPOINT(std::string_view text);

    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    // Once per creation: the waypoint "aim_<X>" nearest the walker for a name
    // {X}, else X; otherwise the nearest listed waypoint within 100 units. A
    // missing name disables the target (logged); the walker's own matrix is the
    // answer when nothing matched.
    bool resolve(const CurrentTime& time, Matrix43& out, const Matrix43& own, const Matrix43& aim, bool force) override;
    const char* getName() const override { return name.c_str(); }
    const char* getText() const override { return command.c_str(); }
    int32_t getAction() const override { return action; }
    ControllerTargetType getType() const override { return ControllerTargetType::WAYPOINT; }
    // "aimPoint" keeps the walker's facing at the end; never reports a change.
    bool adjustAim(Matrix43& aim, const Matrix43& own, bool force) override;
    bool isPending() const override { return pending; }

    std::string name;
    std::string command;
    int32_t action = 0;
    bool pending = false;
};

class ControllerTarget_WORLD final : public ControllerTarget {
public:
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    bool resolve(const CurrentTime&, Matrix43&, const Matrix43&, const Matrix43&, bool) override { return false; }
    ControllerTargetType getType() const override { return ControllerTargetType::WORLD; }

    Matrix43 matrix = Matrix43::identity();
};

class ControllerTarget_LOCAL final : public ControllerTarget {
public:
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    bool resolve(const CurrentTime&, Matrix43&, const Matrix43&, const Matrix43&, bool) override { return false; }
    ControllerTargetType getType() const override { return ControllerTargetType::LOCAL; }

    int32_t value = 0;
    Matrix43 matrix = Matrix43::identity();
};

// Another object of the scene, followed at a distance between near and far.
class ControllerTarget_FOLLOW final : public ControllerTarget {
public:
    ControllerTarget_FOLLOW() = default;
    // The current scene's object of that name; without one the target follows
    // nothing (logged).
    ControllerTarget_FOLLOW(const char* objectName, float nearDistance, float farDistance);

    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    // At most once per companion update period: a free grid point on a ring of
    // radius near around the followed object, facing it, unless the walker is
    // already close enough.
    bool resolve(const CurrentTime& time, Matrix43& out, const Matrix43& own, const Matrix43& aim, bool force) override;
    // Runs while farther than far x the run coefficient, walks once within far.
    bool checkDistance(const Matrix43& own, bool& run) override;
    ControllerTargetType getType() const override { return ControllerTargetType::FOLLOW; }
    // Faces the followed object when the walker's facing is nearly across it, or always with `force`.
    bool adjustAim(Matrix43& aim, const Matrix43& own, bool force) override;

    ObjectHandle object;
    float nearDistance = 1.0f;
    float farDistance = 5.0f;
    double accumulator = -1.0;
};

// A model waypoint's trajectory, walked from the segment nearest the walker to
// the end nearer the far half.
class ControllerTarget_TRAJECTORY final : public ControllerTarget {
public:
    static constexpr std::size_t MaxNameLength = 510;
    static constexpr uint32_t PendingBit = 0x1;
    static constexpr uint32_t RandomRequestedBit = 0x2;
    static constexpr uint32_t RandomToDrawBit = 0x4;

    ControllerTarget_TRAJECTORY() = default;
    ControllerTarget_TRAJECTORY(std::string_view waypoint, bool randomStart);

    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    bool resolve(const CurrentTime&, Matrix43&, const Matrix43&, const Matrix43&, bool) override { return false; }
    const char* getName() const override { return name.c_str(); }
    ControllerTargetType getType() const override { return ControllerTargetType::TRAJECTORY; }
    // Once pending (again near the end of the current path): the points from the
    // walker along the trajectory to its end or back to its start.
    bool buildPath(VectorArray& points, const Matrix43& own, int32_t unused, Matrix43& out, int32_t length,
                   int32_t cursor) override;
    bool isPending() const override { return (flags & PendingBit) != 0; }

    std::string name;
    uint32_t flags = 0;
    int32_t drawnIndex = 0;
    // The random start's draws (the C library's rand() contract).
    std::function<int()> random = gameRand;
};

// A waypoint walked to in a straight line, finished by a sequence.
class ControllerTarget_DIRECT_WAYPOINT final : public ControllerTarget {
public:
    static constexpr std::size_t MaxNameLength = 510;
    static constexpr uint32_t PendingBit = 0x1;

    ControllerTarget_DIRECT_WAYPOINT() = default;
    explicit ControllerTarget_DIRECT_WAYPOINT(std::string_view waypoint);

    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;
    bool resolve(const CurrentTime&, Matrix43&, const Matrix43&, const Matrix43&, bool) override { return false; }
    const char* getName() const override { return name.c_str(); }
    int32_t getAction() const override { return SequenceAction; }
    ControllerTargetType getType() const override { return ControllerTargetType::DIRECT_WAYPOINT; }
    bool buildPath(VectorArray& points, const Matrix43& own, int32_t unused, Matrix43& out, int32_t length,
                   int32_t cursor) override;
    bool isPending() const override { return (flags & PendingBit) != 0; }

    uint32_t flags = 0;
    std::string name;
};
