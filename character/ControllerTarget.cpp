/*
 * Works out where a commanded character should go. Depending on its kind, a target answers with a
 * single aim matrix from resolve() or with a list of route points from buildPath(), and
 * adjustAim() may then replace the rotation of the aim. Waypoint and trajectory targets answer
 * while a pending mark is set and clear it as they do, whereas the follow target works anew after
 * each update period. In a record the type number comes first, so that create() can make the right
 * object before its read() takes the rest. Each read() fills local variables first and leaves the
 * target unchanged on failure.
 */
#include "character/ControllerTarget.h"

#include <cmath>
#include <cstring>

#include "character/PathfindConfig.h"
#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/ModelScene.h"
#include "model/animation/AnimationControl.h"

namespace {

// The pose kind of a model waypoint, the only kind with a trajectory.
constexpr uint32_t ModelPoseType = 2;
// Only waypoints nearer than this squared distance count for a list.
constexpr float WaypointListReach = 10000.0f;
constexpr std::size_t ListedNameLength = 127;
constexpr std::size_t ActionTextLength = 127;
// "==" is looked for below this position of a waypoint text.
constexpr std::size_t ActionSearchEnd = 509;
constexpr float CompanionRingShare = 0.6f;
constexpr int CompanionRingPoints = 32;

int writeTargetName(DataStream& stream, const std::string& name)
{
    return streamio::writeString16(stream, name);
}

// The waypoint of that name in the current scene; without a scene logs that
// one is needed.
bool currentTargetWaypoint(const std::string& name, bool report, ModelScene::TargetWaypoint& out)
{
    ModelScene* scene = GameCore::instance().currentModelScene();
    if (!scene)
        return engineLog().error("Can't search waypoints: Create scene first");
    return scene->findTargetWaypoint(name, report, out);
}

// A horizontal facing from `from` toward `to`: x along the direction, y up.
bool facingToward(const Vector& from, const Vector& to, Matrix43& out)
{
    // The height difference is dropped so that the figure stays upright when the goal lies higher
    // or lower.
    Vector direction{to.x - from.x, 0.0f, to.z - from.z};
    const float length = direction.length();
    // Written as a negation so that a length that is not a number fails too. On failure `out` is
    // untouched, and callers rely on what they put there before.
    if (!(length > 0.0f))
        return false;
    direction /= length;
    out.rows[0] = direction;
    out.rows[1] = Vector{0.0f, 1.0f, 0.0f};
    // For a direction of (1, 0, 0) this gives (0, 0, -1). The translation is left for the caller
    // to set.
    out.rows[2] = cross(out.rows[1], direction).normalized();
    return true;
}

} // namespace

ControllerTargetConfig& controllerTargetConfig()
{
    static ControllerTargetConfig config;
    return config;
}

void readControllerTargetConfig(IniFile& config)
{
    // The fallbacks come from a fresh object and not from the settings in force, so values of an
    // earlier read never serve as defaults for a later one.
    const ControllerTargetConfig defaults;
    ControllerTargetConfig& settings = controllerTargetConfig();
    const IniCategory* section = config.find("character");
    const auto read = [section](const char* key, float& out, float fallback) {
        readIniFloat(section, key, out, fallback);
    };
    read("max_sinangle_companion", settings.maxSinAngleCompanion, defaults.maxSinAngleCompanion);
    read("distance_walk_companion_coeff", settings.distanceWalkCompanionCoeff, defaults.distanceWalkCompanionCoeff);
    read("distance_run_companion_coeff", settings.distanceRunCompanionCoeff, defaults.distanceRunCompanionCoeff);
    read("companion_update_period", settings.companionUpdatePeriod, defaults.companionUpdatePeriod);
}

// A null result has two meanings: type NONE gives it silently, an unknown number gives it with an
// error. Callers that must tell them apart have to look at the number, as readRecord() does.
std::unique_ptr<ControllerTarget> ControllerTarget::create(int32_t type)
{
    switch (static_cast<ControllerTargetType>(type)) {
    case ControllerTargetType::NONE:
        return nullptr;
    case ControllerTargetType::WAYPOINT:
        return std::make_unique<ControllerTarget_WAYPOINT>();
    case ControllerTargetType::WORLD:
        return std::make_unique<ControllerTarget_WORLD>();
    case ControllerTargetType::LOCAL:
        return std::make_unique<ControllerTarget_LOCAL>();
    case ControllerTargetType::FOLLOW:
        return std::make_unique<ControllerTarget_FOLLOW>();
    case ControllerTargetType::TRAJECTORY:
        return std::make_unique<ControllerTarget_TRAJECTORY>();
    case ControllerTargetType::DIRECT_WAYPOINT:
        return std::make_unique<ControllerTarget_DIRECT_WAYPOINT>();
    }
    engineLog().error("Can't create INVALID controller type %i", type);
    return nullptr;
}

int ControllerTarget::writeRecord(DataStream& stream, const ControllerTarget* target)
{
    // A missing target is still written, as the bare number of NONE, so a reader always finds a
    // type here.
    int total = streamio::write(stream, static_cast<int32_t>(target ? target->getType() : ControllerTargetType::NONE));
    if (total < 0 || !target)
        return total;
    streamio::accumulate(total, target->write(stream));
    return total;
}

int ControllerTarget::readRecord(DataStream& stream, std::unique_ptr<ControllerTarget>& out)
{
    int32_t type = 0;
    int total = streamio::read(stream, type);
    if (total < 0)
        return total;
    std::unique_ptr<ControllerTarget> target = create(type);
    // Null is a valid result only for type 0. Any other number without an object means that the
    // length of what follows is unknown, so reading cannot go on.
    if (!target && type != 0)
        return -1;
    if (target && !streamio::accumulate(total, target->read(stream)))
        return total;
    // Handed over only after the whole record was read, so the caller's old target survives a
    // failure.
    out = std::move(target);
    return total;
}

// WAYPOINT

ControllerTarget_WAYPOINT::ControllerTarget_WAYPOINT(std::string_view text)
    : name(text.substr(0, MaxNameLength)), command(name), pending(true)
{
    // Only text in braces can carry an action. "{door==open}" has "==" at position 5, gives the
    // action text "open" and leaves the name "{door}", while `command` keeps the full text.
    if (name.size() < 2 || name.front() != '{' || name.back() != '}')
        return;
    const std::size_t equals = name.find("==", 1);
    if (equals == std::string::npos || equals >= ActionSearchEnd || equals + 2 > name.size() - 1)
        return;
    const std::string actionText = name.substr(equals + 2, name.size() - 1 - (equals + 2)).substr(0, ActionTextLength);
    // "{door==}" ends up here: the action part is present but empty, which counts as an unknown
    // action without logging an error.
    if (actionText.empty()) {
        action = UnknownAction;
    } else {
        action = animationValueByName(ATTRIBUTE_ACTION, actionText);
        if (action < 0) {
            engineLog().error("Invalid AC_ACTION map name [%s]", actionText.c_str());
            action = UnknownAction;
        }
    }
    // The closing brace was cut off with the action and is put back, because resolve() recognises
    // this form by both braces.
    name = name.substr(0, equals) + "}";
}

int ControllerTarget_WAYPOINT::write(DataStream& stream) const
{
    // Name, action and pending mark must keep this order and these widths, since read() takes them
    // back the same way.
    int total = writeTargetName(stream, name);
    if (total >= 0 && streamio::accumulate(total, streamio::write(stream, action)))
        streamio::accumulate(total, streamio::write(stream, static_cast<uint8_t>(pending ? 1 : 0)));
    return total;
}

int ControllerTarget_WAYPOINT::read(DataStream& stream)
{
    std::string storedName;
    int32_t storedAction = 0;
    uint8_t storedPending = 0;
    int total = streamio::readString16(stream, storedName, MaxNameLength);
    if (total < 0 || !streamio::accumulate(total, streamio::readAll(stream, storedAction, storedPending)))
        return total;
    name = std::move(storedName);
    // The record holds no command text: a restored command tells its scripts
    // the waypoint's name, as a command without an action part would.
    command = name;
    action = storedAction;
    pending = storedPending != 0;
    return total;
}

bool ControllerTarget_WAYPOINT::resolve(const CurrentTime&, Matrix43& out, const Matrix43& own, const Matrix43&, bool)
{
    if (!pending)
        return false;
    // Cleared before the lookup, so a command is resolved once and a failed search is not repeated
    // each frame.
    pending = false;
    // The character's own placement is the default answer: if no waypoint is found below, the aim
    // is the spot where it already stands.
    out = own;
    if (name.empty())
        return false;
    ModelScene* scene = GameCore::instance().currentModelScene();
    if (name.size() >= 2 && name.front() == '{' && name.back() == '}') {
        // "{door}" first asks for the waypoint nearest to the character under the name "aim_door".
        // If there is none, the braces are removed for good and the inner text is treated as a
        // plain list.
        const std::string inner = name.substr(1, name.size() - 2);
        if (scene && scene->findNearestTargetWaypoint("aim_" + inner, own.translation(), out))
            return true;
        name = inner;
    }
    if (!scene) {
        engineLog().error("Can't search waypoints: Create scene first");
        return true;
    }
    // A squared distance, so the reach is 100 units. A waypoint 120 away gives 14400 and is passed
    // over even if it is the only one.
    float best = WaypointListReach;
    const std::string list = name;
    std::size_t start = 0;
    // The comparison includes the end of the text, so what follows a trailing separator is looked
    // up as an empty name. For "a;b" the loop starts at 0 and 2, then ends with start at 4.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find_first_of("\n;,", start), list.size());
        const std::string listed = list.substr(start, std::min(end - start, ListedNameLength));
        start = end + 1;
        ModelScene::TargetWaypoint waypoint;
        // One unknown name ends the search and empties the target's name. `out` keeps the nearest
        // waypoint found before it, or the character's own placement if there was none.
        if (!scene->findTargetWaypoint(listed, false, waypoint)) {
            engineLog().error("Can't find target waypoint with name [%s]. Target DISABLED", name.c_str());
            name.clear();
            break;
        }
        const float distance = (waypoint.matrix.translation() - own.translation()).lengthSquared();
        // The strict comparison keeps the earlier entry of the list when two are equally far.
        if (distance < best) {
            out = waypoint.matrix;
            best = distance;
        }
    }
    return true;
}

bool ControllerTarget_WAYPOINT::adjustAim(Matrix43& aim, const Matrix43& own, bool)
{
    // For this name the rotation comes from the character itself, so the aim asks for no turn on
    // arrival. The position of the aim stays as it was.
    if (name == "aimPoint") {
        for (int i = 0; i < 3; ++i)
            aim.rows[static_cast<std::size_t>(i)] = own.rows[static_cast<std::size_t>(i)];
    }
    return false;
}

// WORLD and LOCAL

int ControllerTarget_WORLD::write(DataStream& stream) const
{
    return streamio::write(stream, matrix);
}

int ControllerTarget_WORLD::read(DataStream& stream)
{
    Matrix43 stored;
    const int total = streamio::read(stream, stored);
    if (total < 0)
        return total;
    // A matrix with an infinite value or one that is not a number is refused, since it would
    // spread into every distance and direction computed from the aim.
    if (!stored.finite())
        return -1;
    matrix = stored;
    return total;
}

int ControllerTarget_LOCAL::write(DataStream& stream) const
{
    // read() expects the value ahead of the matrix, so the order must not change on one side
    // alone.
    return streamio::writeAll(stream, value, matrix);
}

int ControllerTarget_LOCAL::read(DataStream& stream)
{
    int32_t storedValue = 0;
    Matrix43 stored;
    const int total = streamio::readAll(stream, storedValue, stored);
    if (total < 0)
        return total;
    if (!stored.finite())
        return -1;
    value = storedValue;
    matrix = stored;
    return total;
}

// FOLLOW

ControllerTarget_FOLLOW::ControllerTarget_FOLLOW(const char* objectName, float nearDistance, float farDistance)
    : object(GameCore::instance().findObject(objectName, true)), nearDistance(nearDistance), farDistance(farDistance)
{
    // A missing object is only logged. The target still exists, but its distance check, resolve()
    // and adjustAim() answer false as long as the handle yields no object.
    if (object.empty())
        engineLog().error("Expected object [%s] for character target (follow mode)", objectName ? objectName : "");
}

int ControllerTarget_FOLLOW::write(DataStream& stream) const
{
    // The accumulator is not part of the record; read() restarts it instead.
    return streamio::writeAll(stream, object.value(), nearDistance, farDistance);
}

int ControllerTarget_FOLLOW::read(DataStream& stream)
{
    uint32_t handle = 0;
    float storedNear = 0.0f;
    float storedFar = 0.0f;
    const int total = streamio::readAll(stream, handle, storedNear, storedFar);
    if (total < 0)
        return total;
    if (!std::isfinite(storedNear) || !std::isfinite(storedFar))
        return -1;
    object = ObjectHandle(handle);
    nearDistance = storedNear;
    farDistance = storedFar;
    // A negative value marks a period that has not begun, so a restored target waits a full update
    // period before it resolves.
    accumulator = -1.0;
    return total;
}

bool ControllerTarget_FOLLOW::checkDistance(const Matrix43& own, bool& run)
{
    GameObject* followed = object.get();
    Matrix43 placement;
    if (!followed || !followed->worldMatrix(placement))
        return false;
    const float distance = (placement.translation() - own.translation()).length();
    // Two thresholds keep the gait from flickering. With farDistance 4 and a coefficient of 1.5,
    // running starts beyond 6 and ends below 4; in between the character keeps the gait it has.
    if (run && distance < farDistance)
        run = false;
    else if (!run && distance > farDistance * controllerTargetConfig().distanceRunCompanionCoeff)
        run = true;
    return true;
}

bool ControllerTarget_FOLLOW::resolve(const CurrentTime& time, Matrix43& out, const Matrix43& own, const Matrix43& aim,
                                      bool force)
{
    if (accumulator < 0.0)
        accumulator = 0.0;
    accumulator += time.game.delta;
    // `force` does not shorten the wait. With a period of 0.5 and frames of 0.1, about every fifth
    // call gets past this point.
    if (accumulator < controllerTargetConfig().companionUpdatePeriod)
        return false;
    // Restarted before the checks below, so an attempt that fails also waits a whole period for
    // the next one.
    accumulator = 0.0;

    GameObject* followed = object.get();
    Matrix43 placement;
    if (!followed || !followed->worldMatrix(placement))
        return false;
    // With distances 1 and 4 this is 3. Up to 3 the character stays put, between 3 and 4 it sets
    // off only without `force`, and from 4 on the search goes ahead either way.
    const float closeEnough = (nearDistance + farDistance) * CompanionRingShare;
    const float distance = (placement.translation() - own.translation()).length();
    if (distance <= closeEnough || (distance < farDistance && force))
        return false;

    // The followed model's scene, with its navigation grid.
    auto* scene = dynamic_cast<ModelScene*>(followed->ownerHandle().get());
    // The cast also gives null when the followed object has no owner; without a scene there is no
    // grid to place a point on.
    if (!scene)
        return false;
    bool found = false;
    Vector point;
    for (int i = 0; i < CompanionRingPoints && !found; ++i) {
        // Steps of pi/16 make 32 points a full circle of radius nearDistance, laid out in the
        // followed object's own axes. Point 0 lies along its third row, point 8 along its first.
        // The first point that projects onto the grid is taken, even if another is closer to the
        // character.
        const float angle = static_cast<float>(i) * 3.14159265f / 16.0f;
        const Vector offset{std::sin(angle) * nearDistance, 0.0f, std::cos(angle) * nearDistance};
        point = placement.translation() + placement.rows[0] * offset.x + placement.rows[1] * offset.y +
                placement.rows[2] * offset.z;
        found = scene->projectOnNavigationGrid(point);
    }
    if (!found)
        return false;
    // Starting from identity gives a usable rotation even when both stand on the same horizontal
    // spot and facingToward() changes nothing.
    Matrix43 destination = Matrix43::identity();
    facingToward(own.translation(), placement.translation(), destination);
    destination.translation() = point;
    // Without `force`, a new point this close to the present aim is ignored, so small movements of
    // the followed object do not cause a new route each period.
    if (!force && (point - aim.translation()).length() <= closeEnough)
        return false;
    out = destination;
    return true;
}

bool ControllerTarget_FOLLOW::adjustAim(Matrix43& aim, const Matrix43& own, bool force)
{
    GameObject* followed = object.get();
    Matrix43 placement;
    if (!followed || !followed->worldMatrix(placement))
        return false;
    Matrix43 facing;
    if (!facingToward(own.translation(), placement.translation(), facing))
        return false;
    // The sign does not matter: with a limit of 0.5, dot products of 0.7 and -0.7 both leave the
    // aim alone, while 0.3 lets it turn. `force` skips this test.
    if (!force && std::fabs(dot(facing.rows[0], own.rows[0])) > controllerTargetConfig().maxSinAngleCompanion)
        return false;
    // Only the rotation is replaced; the aim's position still belongs to the route already
    // planned.
    for (int i = 0; i < 3; ++i)
        aim.rows[static_cast<std::size_t>(i)] = facing.rows[static_cast<std::size_t>(i)];
    return true;
}

// TRAJECTORY

ControllerTarget_TRAJECTORY::ControllerTarget_TRAJECTORY(std::string_view waypoint, bool randomStart)
    : name(waypoint.substr(0, MaxNameLength)),
      flags(PendingBit | (randomStart ? RandomRequestedBit | RandomToDrawBit : 0u))
{
}

int ControllerTarget_TRAJECTORY::write(DataStream& stream) const
{
    int total = writeTargetName(stream, name);
    if (total >= 0)
        streamio::accumulate(total, streamio::writeAll(stream, flags, drawnIndex));
    return total;
}

int ControllerTarget_TRAJECTORY::read(DataStream& stream)
{
    std::string storedName;
    uint32_t storedFlags = 0;
    int32_t storedIndex = 0;
    int total = streamio::readString16(stream, storedName, MaxNameLength);
    if (total < 0 || !streamio::accumulate(total, streamio::readAll(stream, storedFlags, storedIndex)))
        return total;
    name = std::move(storedName);
    flags = storedFlags;
    drawnIndex = storedIndex;
    return total;
}

bool ControllerTarget_TRAJECTORY::buildPath(VectorArray& points, const Matrix43& own, int32_t, Matrix43& out,
                                            int32_t length, int32_t cursor)
{
    const PathfindConfig& path = pathfindConfig();
    // Asks for a new route before the present one runs out. With a lookup of 2 and 5 details the
    // limit is (2 + 4) * 5 = 30, so a route of length 100 is renewed from cursor 71 on. A length
    // of 0 means there is no route to renew.
    if (!isPending() && length != 0 && length - cursor < (path.lockLookup + 4) * path.pathDetails)
        flags |= PendingBit;
    if (!isPending())
        return false;
    // The request is used up even if the waypoint turns out to be missing or to have no
    // trajectory.
    flags &= ~PendingBit;
    if (name.empty())
        return false;
    ModelScene::TargetWaypoint pose;
    if (!currentTargetWaypoint(name, true, pose) || pose.type != ModelPoseType)
        return engineLog().error("Trajectory target: expected waypoint [%s] with trajectory", name.c_str());
    if (pose.trajectory.empty())
        return engineLog().error("Trajectory target: expected trajectory on waypoint [%s]", name.c_str());
    const std::vector<Vector>& trajectory = pose.trajectory;

    // The random choice applies to the first route only. The bit is cleared after the waypoint
    // checks, so a failed lookup does not use it up.
    const bool draw = (flags & RandomToDrawBit) != 0;
    flags &= ~RandomToDrawBit;
    const Vector& position = own.translation();
    const int32_t n = static_cast<int32_t>(trajectory.size());
    int32_t nearest = -1;
    // Also the limit of the search: a character 1000 units or more from every segment is reported
    // as out of the trajectory.
    float best = 1000.0f;
    for (int32_t j = 0; j < n; ++j) {
        // Segment j ends at trajectory point j. The first one starts at the waypoint itself, which
        // is not in the list, so `nearest` is the index of a segment's end point.
        const Vector& from = j == 0 ? pose.matrix.translation() : trajectory[static_cast<std::size_t>(j - 1)];
        const float distance = pointToSegmentDistance(from, trajectory[static_cast<std::size_t>(j)], position);
        if (distance < best) {
            best = distance;
            nearest = j;
        }
    }
    if (nearest < 0)
        return engineLog().error("controller [%s] out of trajectory", name.c_str());

    // The character takes the longer way: from the first half on to the last point, from the
    // second half back to the waypoint. With 6 points, nearest 2 walks 2 to 5, and nearest 4 walks
    // 3, 2, 1, 0 and then the waypoint.
    bool forward = nearest < n / 2;
    // Near either end the direction is not left to chance, as a flip could leave hardly any way to
    // go. With 6 points only nearest 2 to 4 qualify, and remainders 51 to 99 flip the direction.
    if (draw && nearest > 1 && nearest <= n - 2) {
        drawnIndex = random() % n;
        if (random() % 100 > 50)
            forward = !forward;
    }
    // The route begins at the character's position, so its first leg leads onto the trajectory.
    points.items.clear();
    points.items.push_back(position);
    if (forward) {
        for (int32_t k = nearest; k < n; ++k)
            points.items.push_back(trajectory[static_cast<std::size_t>(k)]);
    } else {
        // Going back starts with the near segment's beginning, one below `nearest`. With a single
        // trajectory point the loop adds nothing and the route leads straight to the waypoint.
        for (int32_t k = nearest - 1; k >= 0; --k)
            points.items.push_back(trajectory[static_cast<std::size_t>(k)]);
        points.items.push_back(pose.matrix.translation());
    }
    // The aim takes the last point's position with an identity rotation, because trajectory points
    // carry no facing.
    out = Matrix43::identity();
    out.translation() = points.items.back();
    return true;
}

// DIRECT_WAYPOINT

ControllerTarget_DIRECT_WAYPOINT::ControllerTarget_DIRECT_WAYPOINT(std::string_view waypoint)
    : flags(PendingBit), name(waypoint.substr(0, MaxNameLength))
{
}

int ControllerTarget_DIRECT_WAYPOINT::write(DataStream& stream) const
{
    // The name precedes the flags here and in read(), although the members are declared the other
    // way round.
    int total = writeTargetName(stream, name);
    if (total >= 0)
        streamio::accumulate(total, streamio::write(stream, flags));
    return total;
}

int ControllerTarget_DIRECT_WAYPOINT::read(DataStream& stream)
{
    std::string storedName;
    uint32_t storedFlags = 0;
    int total = streamio::readString16(stream, storedName, MaxNameLength);
    if (total < 0 || !streamio::accumulate(total, streamio::read(stream, storedFlags)))
        return total;
    name = std::move(storedName);
    flags = storedFlags;
    return total;
}

bool ControllerTarget_DIRECT_WAYPOINT::buildPath(VectorArray& points, const Matrix43& own, int32_t, Matrix43& out,
                                                 int32_t, int32_t)
{
    // Route length and cursor are ignored, so unlike a trajectory this route is built once per
    // command and never renewed.
    if (!isPending())
        return false;
    // Cleared ahead of the lookup, so an unknown waypoint is reported once and not each frame.
    flags &= ~PendingBit;
    if (name.empty())
        return false;
    ModelScene::TargetWaypoint waypoint;
    if (!currentTargetWaypoint(name, true, waypoint))
        return engineLog().error("Direct waypoint target: expected waypoint [%s]", name.c_str());
    // Two points make a straight line from where the character stands to the waypoint, with no
    // search over the navigation grid.
    points.items.clear();
    points.items.push_back(own.translation());
    points.items.push_back(waypoint.matrix.translation());
    // The whole matrix is taken, so the waypoint's rotation also becomes that of the aim.
    out = waypoint.matrix;
    return true;
}
