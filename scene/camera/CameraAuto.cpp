// The automatic camera: the area search over the scene's volume poses, the
// choice among the group's camera poses, the camera matrix of each kind, and
// the stored form.

#include "scene/camera/CameraAuto.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "model/Model.h"
#include "physics/PhysicsQueries.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraConfig.h"
#include "scene/camera/CameraCore.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"

namespace {

// Picks and places the scene's camera anew on each update. Area volumes around the character and
// under the cursor give the name of a camera group, the camera poses whose names begin with it
// form the group, and the nearest one is taken. Its kind then decides how the matrix is made. A
// tested pose passes from the candidate fields to the chosen ones and then to poseA and poseB,
// which carry over between frames. The Changed flag ties the steps together: it is raised when
// another camera is taken or on a restart, makes the smoothers and the flyer start afresh, and is
// cleared once the matrix is done.
constexpr std::size_t GroupNameLimit = 127;
// Area volumes of the automatic areas, of a mask token, and camera groups.
constexpr std::string_view AutoAreaPrefix = "2d:";
constexpr std::string_view GroupPrefix = "2d>";
constexpr const char* DefaultFlyerName = "flyer_camera";
// A volume holds a point standing at most this far below or above its floor.
constexpr float AreaFloorBelow = -0.5f;
constexpr float AreaFloorAbove = 1.5f;
// The flyer moves only when it is this far outside its distance band.
constexpr float FlyerSlack = 0.05f;
constexpr float FlyerStillSquared = 0.001f;
// Collision groups the flyer's view ray stops at.
constexpr uint32_t FlyerRayMask = 129;
constexpr Vector WorldUp{0.0f, 1.0f, 0.0f};
// What the engine's number parser answers for a text it refuses.
constexpr float RefusedCameraValue = -12345.0f;

// The numbers must stay as they are: they are compared with what cameraKind() answers, and the
// chosen kind is written to the stored form.
enum CameraKind : int32_t { PlainCamera = 0, FixedCamera = 1, LineCamera = 2, PairCamera = 3, FlyerCamera = 4 };

// The unit vector, or zero for a zero vector.
Vector unitOrZero(const Vector& v)
{
    const float length = v.length();
    return length > 0.0f ? v / length : Vector{};
}

// The scene's waypoint list: its own, else the one its reference holds.
const WaypointDataInstance* sceneWaypointList(const Scene& scene)
{
    // The scene's own list wins. Going through the reference may load the list at this point and
    // may still give null.
    if (scene.waypointData)
        return scene.waypointData.get();
    return scene.waypoints ? scene.waypoints->data() : nullptr;
}

// Visits, in list order, every pose whose name begins with `prefix`: the list
// is sorted by name (empty names last), so they stand together.
template <class Visit>
void forEachPoseNamed(const WaypointDataInstance& list, std::string_view prefix, Visit&& visit)
{
    const auto& poses = list.poses;
    // The search treats an empty name as not less than the prefix, which matches the order of the
    // list; comparing it as plain text would put it first and break the binary search. The loop
    // stops at the first name without the prefix.
    auto at = std::lower_bound(poses.begin(), poses.end(), prefix,
                               [](const std::unique_ptr<Q7Pose>& pose, std::string_view wanted) {
                                   const std::string_view name(pose->name);
                                   return !name.empty() && name < wanted;
                               });
    for (; at != poses.end() && std::string_view((*at)->name).starts_with(prefix); ++at)
        visit(**at);
}

// A camera pose's name, placement and camera fields into another.
void copyCameraPose(const Q7Pose_Camera& from, Q7Pose_Camera& to)
{
    // memcpy must not be given overlapping memory, so copying a pose onto itself is left out.
    if (&from == &to)
        return;
    std::memcpy(to.name, from.name, sizeof to.name);
    to.matrix = from.matrix;
    from.copyTo(to);
}

void clearCameraPose(Q7Pose_Camera& pose)
{
    const Q7Pose_Camera empty;
    copyCameraPose(empty, pose);
}

// The camera group of an area volume: "2d>" and the name past its first three
// characters, cut at "#". Too long with the prefix, it goes without it.
std::string areaGroupOf(std::string_view volume)
{
    // For "2d:yard#2" the rest is "yard#2", cut to "yard", which gives "2d>yard". A mask volume
    // "2d+night:yard" keeps its token and gives "2d>night:yard". The min keeps substr from
    // throwing on names shorter than three characters.
    std::string_view rest = volume.substr(std::min<std::size_t>(3, volume.size()));
    rest = rest.substr(0, rest.find('#'));
    if (GroupPrefix.size() + rest.size() > GroupNameLimit) {
        engineLog().error("Can't add string to start : Out of pre-allocated buffer size");
        return std::string(rest);
    }
    return std::string(GroupPrefix) + std::string(rest);
}

bool volumeHolds(const Q7Pose_Volume& volume, const Vector& point)
{
    // A height under the lower limit is read as "not inside".
    return volume.heightAbove(point, AreaFloorBelow, AreaFloorAbove) >= AreaFloorBelow;
}

// The value a camera's name gives after "=" (at position 1 or later); 0 without one.
float cameraValue(const char* name)
{
    // So "cam=2.5" gives 2.5, while a name that starts with "=" gives 0. Text that is refused or
    // not finite also gives 0, so the value can be multiplied into positions without spreading
    // NaN.
    const char* equals = std::strchr(name, '=');
    if (!equals || equals == name)
        return 0.0f;
    const float parsed = stringToFloat(equals + 1);
    return std::isfinite(parsed) && parsed != RefusedCameraValue ? parsed : 0.0f;
}

// A camera's frame: Z' (minus the look direction) given, X and Y from the up axis.
Matrix43 lookFrame(const Vector& back, const Vector& position)
{
    Matrix43 out;
    out.axis(2) = back;
    // With back at (0, 0, 1), X becomes (1, 0, 0) and Y (0, 1, 0). A back vector that is exactly
    // vertical leaves no cross product, and X and Y come out as zero.
    out.axis(0) = unitOrZero(cross(WorldUp, back));
    out.axis(1) = unitOrZero(cross(back, out.axis(0)));
    out.translation() = position;
    return out;
}

// The line of a ".line" camera from A to B, with its rope.
struct CameraLine {
    Vector a;
    Vector b;
    Vector u;

    // When both ends coincide u is zero, and every projection then gives A. A line camera without
    // an end relies on this to stay in its place.
    CameraLine(const Vector& from, const Vector& to) : a(from), b(to), u(unitOrZero(to - from)) {}

    Vector project(const Vector& p) const { return a + u * dot(p - a, u); }
    Vector clamp(const Vector& p) const
    {
        // Expects a point already on the line, since a point between the ends is returned as it is
        // and not projected.
        const float along = dot(p - a, u);
        if (along < 0.0f)
            return a;
        if (along > dot(b - a, u))
            return b;
        return p;
    }
    // The point of the line a rope of length r from p reaches, towards A.
    Vector rope(const Vector& p, float r) const
    {
        // Right-angled triangle with the rope as its long side. With A at 0 and B at 10 on the x
        // axis, p at (6, 3, 0) and r = 5, the projection is x = 6, the slack 25 - 9 = 16, and the
        // point moves 4 towards A to x = 2. A rope too short to reach the line leaves the
        // projection itself, and a point past either end is pulled back to that end.
        Vector q = project(p);
        const float slack = r * r - (p - q).lengthSquared();
        if (slack > 0.0f)
            q += unitOrZero(a - q) * std::sqrt(slack);
        return clamp(q);
    }
};

// Feeds a smoother (or resets it to the point) and answers its output.
Vector smoothTowards(SmoothVector& smoother, const Vector& point, double time, bool reset)
{
    // The reset sets target and output to the point at once, so a newly taken camera doesn't glide
    // over from the place of the previous one.
    if (reset) {
        smoother.setTarget(point, time);
        smoother.value = point;
        return point;
    }
    // Without stages there is nothing to filter, and the point passes straight through.
    if (smoother.stages.empty()) {
        smoother.value = point;
        return point;
    }
    // Only the first stage gets the new point and its time; update() carries it on from there.
    smoother.stages.front().vector = point;
    smoother.stages.front().time = time;
    smoother.update(time);
    return smoother.value;
}

// The fields in stored order, for both directions.
template <class Stream, class Self>
int transferAuto(Stream& io, Self& self)
{
    (void)(io.field(self.flags) && io.object(self.poseA) && io.object(self.poseB) && io.string16(self.groupName) &&
           io.object(self.lookSmoother) && io.object(self.positionSmoother) && io.object(self.flyerSmoother) &&
           io.field(self.lastPosition) && io.string16(self.candidateGroup) && io.field(self.index) &&
           io.field(self.distance) && io.field(self.value) && io.field(self.kind) && io.object(self.chosenA) &&
           io.object(self.chosenB));
    // The chain of && ends at the first field that fails, so later ones are not touched. Because
    // both directions run through the same chain, a change to its order changes the stored form
    // for writing and reading alike.
    return io.total();
}

// streamio's Writer and Reader with the poses' own write and read, the
// smoothers' save and load, and names of a 16-bit length.
class AutoWriter {
public:
    explicit AutoWriter(DataStream& stream) : stream_(stream) {}
    template <class T>
    bool field(const T& v)
    {
        return streamio::accumulate(total_, streamio::write(stream_, v));
    }
    bool object(const Q7Pose& pose) { return streamio::accumulate(total_, pose.write(stream_)); }
    bool object(const SmoothVector& smoother) { return streamio::accumulate(total_, smoother.save(stream_)); }
    bool string16(const std::string& text)
    {
        return streamio::accumulate(total_, streamio::writeString16(stream_, text));
    }
    int total() const { return total_; }

private:
    DataStream& stream_;
    int total_ = 0;
};

class AutoReader {
public:
    explicit AutoReader(DataStream& stream) : stream_(stream) {}
    template <class T>
    bool field(T& v)
    {
        return streamio::accumulate(total_, streamio::read(stream_, v));
    }
    bool object(Q7Pose& pose) { return streamio::accumulate(total_, pose.read(stream_)); }
    bool object(SmoothVector& smoother) { return streamio::accumulate(total_, smoother.load(stream_)); }
    bool string16(std::string& text)
    {
        // Reading passes the same 127-character limit that areaGroupOf applies when it adds the
        // prefix.
        return streamio::accumulate(total_, streamio::readString16(stream_, text, GroupNameLimit));
    }
    int total() const { return total_; }

private:
    DataStream& stream_;
    int total_ = 0;
};

} // namespace

CameraAuto::CameraAuto(CameraCore& owner) : camera(owner)
{
    // The three smoothers share one setting but hold separate histories: for the look point, for
    // the final flyer position, and for the flyer's path before the ray test.
    const CameraConfig& config = cameraConfig();
    for (SmoothVector* smoother : {&lookSmoother, &positionSmoother, &flyerSmoother})
        smoother->resize(config.smoothCount, config.smoothDelay, config.smoothStep);
}

CameraAuto::~CameraAuto()
{
    for (SmoothVector* smoother : {&lookSmoother, &positionSmoother, &flyerSmoother})
        smoother->resize(0, 0.0f, 0.0f);
}

bool CameraAuto::update(Matrix43& out, const CurrentTime& time)
{
    // Runs before the area search resets the flag, so the event tells of what the previous update
    // found.
    signalCursorHint();
    Frame frame;
    frame.scene = camera.scene();
    frame.time = time.game.time;
    if (frame.scene) {
        frame.waypoints = sceneWaypointList(*frame.scene);
        frame.character = frame.scene->mainCharacterHandle.get();
        Matrix43 placed;
        if (frame.character && frame.character->worldMatrix(placed))
            frame.characterPosition = placed.translation();
    }
    // The order is fixed: the search sets candidateGroup, and buildGroup makes it current and
    // collects its cameras. Leaving here keeps Changed raised, so a pending restart waits for the
    // next update that gets through.
    if (!searchAreas(frame) || !buildGroup(frame))
        return false;
    // With no camera chosen, the one from earlier updates goes on as long as poseA has a name.
    if (!choose(frame) && !poseA.name[0])
        return false;
    if (flags & Changed) {
        ScriptEvent event("signal_area_camera_changed");
        GameCore::instance().scripts().engine().postEvent(event, "CameraAuto camera changed");
    }
    computeMatrix(frame, out);
    // Cleared after the matrix, not with the event above, because computeMatrix and its helpers
    // read the flag to reset the smoothers and to place the flyer.
    flags &= ~Changed;
    return true;
}

void CameraAuto::signalCursorHint()
{
    const bool hint = (flags & NoCursorHint) != 0;
    // An event is posted only when the state differs from the one last signalled, not on every
    // frame.
    if (hint == ((flags & CursorHintSignalled) != 0))
        return;
    flags = hint ? flags | CursorHintSignalled : flags & ~CursorHintSignalled;
    ScriptEvent event(hint ? "signal_cursor_hint_leave" : "signal_cursor_hint_enter");
    GameCore::instance().scripts().engine().postEvent(event, "CameraAuto cursor hint signal");
}

bool CameraAuto::searchAreas(const Frame& frame)
{
    flags &= ~(InArea | NoCursorHint);
    const std::string& mask = GameCore::instance().cameraMask();
    masks.clear();
    areaGroups.clear();
    // A mask of "auto;night" sets isAuto and gives the one prefix "2d+night:". Empty tokens, as
    // from ";;", are skipped.
    isAuto = mask == "auto";
    if (!isAuto) {
        std::string_view rest = mask;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            const std::string_view token = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (token == "auto")
                isAuto = true;
            else if (!token.empty())
                masks.push_back("2d+" + std::string(token) + ":");
        }
    }
    // Without a list no areas can be searched. The mask becomes the group name, and buildGroup
    // then reports the trouble and ends the update.
    if (!frame.waypoints) {
        candidateGroup = mask;
        return true;
    }
    Vector aim, normal;
    // If the cursor meets nothing, aim holds no usable point; the flag set here keeps visitArea
    // from testing it.
    if (!frame.scene || !frame.scene->pickPointUnderCursor(aim, normal))
        flags |= NoCursorHint;
    if (!frame.character)
        return false;
    std::vector<std::string> cursorGroups;
    auto visitArea = [&](const Q7Pose& pose) {
        if (pose.getType() != Q7PoseType::Volume)
            return;
        const auto& volume = static_cast<const Q7Pose_Volume&>(pose);
        // One volume can hold both points, and its group then goes into both lists.
        const bool underCursor = !(flags & NoCursorHint) && volumeHolds(volume, aim);
        const bool holdsCharacter = volumeHolds(volume, frame.characterPosition);
        if (!underCursor && !holdsCharacter)
            return;
        const std::string area = areaGroupOf(volume.name);
        if (underCursor)
            cursorGroups.push_back(area);
        if (holdsCharacter)
            areaGroups.push_back(area);
    };
    // Automatic areas are visited before those of the masks, so they come first in areaGroups and
    // win when a new group is picked from its front.
    if (isAuto)
        forEachPoseNamed(*frame.waypoints, AutoAreaPrefix, visitArea);
    for (const std::string& prefix : masks)
        forEachPoseNamed(*frame.waypoints, prefix, visitArea);
    if (areaGroups.empty()) {
        // Outside all areas the current group goes on, so the camera does not drop out between two
        // areas.
        candidateGroup = groupName;
    } else {
        // Where areas overlap, keeping the current group stops the camera from switching back and
        // forth. Otherwise the first area found decides.
        flags |= InArea;
        // The current group stays while the character is inside it.
        const bool stays = std::find(areaGroups.begin(), areaGroups.end(), groupName) != areaGroups.end();
        candidateGroup = stays ? groupName : areaGroups.front();
    }
    // The hint remains only when the cursor is over some area and none of the areas there belongs
    // to the group in use, that is, when it points at another group's area.
    if (!(flags & NoCursorHint) && (cursorGroups.empty() || std::find(cursorGroups.begin(), cursorGroups.end(),
                                                                      candidateGroup) != cursorGroups.end()))
        flags |= NoCursorHint;
    return true;
}

bool CameraAuto::buildGroup(const Frame& frame)
{
    groupName = candidateGroup;
    if (!groupName.empty() && frame.waypoints) {
        // The entries are plain pointers into the waypoint list, which owns the poses. Refilling
        // the group on each update keeps them from going stale when the list changes.
        group.clear();
        forEachPoseNamed(*frame.waypoints, groupName, [this](const Q7Pose& pose) {
            if (pose.getType() == Q7PoseType::Camera)
                group.push_back(&pose);
        });
        flags &= ~ErrorReported;
        return true;
    }
    // Logged once for a run of failures; a group that is built clears the flag and lets the next
    // failure be logged.
    if (!(flags & ErrorReported)) {
        if (groupName.empty())
            engineLog().error("AutoCamera mask MUST be defined. NOW MASK IS EMPTY.");
        else
            engineLog().error("CameraAuto: Waypoint not loaded. Fail to build current camera's list");
    }
    flags |= ErrorReported;
    return false;
}

void CameraAuto::testCandidate(const Frame& frame, const Q7Pose_Camera& pose, int32_t at)
{
    // Fills only the candidate fields, so testing a pose that loses leaves the current camera as
    // it was.
    candidateIndex = at;
    candidateKind = pose.cameraKind();
    candidateValue = cameraValue(pose.name);
    // For a flyer the value scales its distances, so a name without one takes the configured
    // offset instead of 0.
    if (candidateKind == FlyerCamera && candidateValue == 0.0f)
        candidateValue = cameraConfig().flyerOffset;
    copyCameraPose(pose, candidateA);
    clearCameraPose(candidateB);
    if (candidateKind == LineCamera) {
        // A line's far end can be in the pose's own second matrix, marked by a non-zero X axis, or
        // in a separate pose: "2d>yard.line" looks for "2d>yard.pair". The replacement cuts the
        // last five characters and needs a name that ends in ".line".
        if (pose.pose2.axis(0) != Vector{}) {
            copyCameraPose(pose, candidateB);
            candidateB.matrix = pose.pose2;
        } else {
            std::string pair(pose.name);
            pair.replace(pair.size() - std::strlen(".line"), std::strlen(".line"), ".pair");
            const Q7Pose* end = frame.waypoints ? frame.waypoints->findPose(3, pair, false) : nullptr;
            if (end && end->getType() == Q7PoseType::Camera)
                copyCameraPose(static_cast<const Q7Pose_Camera&>(*end), candidateB);
        }
        // Without an end, B falls on A and the distance is simply that to the pose.
        const Vector b = candidateB.name[0] ? candidateB.matrix.translation() : pose.matrix.translation();
        const CameraLine line(pose.matrix.translation(), b);
        // Distance to the nearest point between the ends: with A at 0 and B at 10 on the x axis, a
        // character at (14, 0, 3) projects to 14, is held at 10, and is 5 away.
        candidateDistance = (line.clamp(line.project(frame.characterPosition)) - frame.characterPosition).length();
    } else {
        candidateDistance = (pose.matrix.translation() - frame.characterPosition).length();
    }
}

void CameraAuto::takeCandidate()
{
    index = candidateIndex;
    distance = candidateDistance;
    value = candidateValue;
    kind = candidateKind;
    copyCameraPose(candidateA, chosenA);
    copyCameraPose(candidateB, chosenB);
    // The first camera ever taken also fills poseA and poseB, so that the flyer step below has
    // matrices to go on from.
    if (!(flags & PosesFilled)) {
        copyCameraPose(candidateA, poseA);
        copyCameraPose(candidateB, poseB);
        flags |= PosesFilled;
    }
    // A flyer goes on from where the camera is.
    if (kind == FlyerCamera) {
        // choose() copies the chosen poses back over poseA and poseB. Handing the current matrices
        // to the chosen ones first keeps the flyer's position and the last facing frame from being
        // overwritten by the pose's stored placement.
        chosenA.matrix = poseA.matrix;
        chosenB.matrix = poseB.matrix;
    }
}

bool CameraAuto::choose(const Frame& frame)
{
    bool chosen = false;
    // A lone camera is taken without the distance test, even at distance 0 or when it is a pair.
    // An empty group gets a flyer made up on the spot, with index -1 to show that it stands for no
    // pose.
    if (group.size() <= 1) {
        if (group.empty()) {
            candidateIndex = -1;
            candidateKind = FlyerCamera;
            candidateValue = cameraConfig().flyerOffset;
            candidateDistance = 0.0f;
            clearCameraPose(candidateA);
            clearCameraPose(candidateB);
            copyToField(candidateA.name, DefaultFlyerName);
        } else {
            testCandidate(frame, static_cast<const Q7Pose_Camera&>(*group.front()), 0);
        }
        takeCandidate();
        chosen = true;
    } else {
        index = -1;
        // A negative distance means that nothing has been taken yet. With distances 4, 4 and 2.5
        // the first is taken, the second ignored and the third taken.
        distance = -1.0f;
        for (std::size_t i = 0; i < group.size(); ++i) {
            testCandidate(frame, static_cast<const Q7Pose_Camera&>(*group[i]), static_cast<int32_t>(i));
            // A ".pair" only ends a line; the first of equal distances wins.
            if (candidateKind == PairCamera || !(candidateDistance > 0.0f))
                continue;
            if (distance < 0.0f || candidateDistance < distance) {
                takeCandidate();
                chosen = true;
            }
        }
    }
    if (!chosen)
        return false;
    // Compared by name, and before the copies below, which would make the names equal.
    if (std::strcmp(chosenA.name, poseA.name) != 0)
        flags |= Changed;
    copyCameraPose(chosenA, poseA);
    copyCameraPose(chosenB, poseB);
    return true;
}

void CameraAuto::updateLookTarget(const Frame& frame, const Vector& base)
{
    if (!frame.character)
        return;
    const CameraConfig& config = cameraConfig();
    const bool changed = (flags & Changed) != 0;
    if (changed)
        lookPoint = frame.characterPosition;
    // After a change the owner's matrix still belongs to the previous camera, so the distance is
    // measured from the new camera's place instead.
    const Vector from = changed ? base : camera.matrix.translation();
    const float reach = std::min(horizontal(frame.characterPosition - from).length(), config.eyeOffsetMaxRange);
    // The look point runs ahead of the character, further the more distant the camera is. With a
    // range of 2 to 10, a coefficient of 0.5 and the camera 14 away, reach is 10, d is 8, and the
    // point lies 4 ahead. Closer than 2 it is the character itself.
    const float d = std::max(0.0f, reach - config.eyeOffsetMinRange);
    Matrix43 placed;
    frame.character->worldMatrix(placed);
    const Vector facing = unitOrZero(horizontal(placed.axis(0)));
    const float coefficient = kind == FlyerCamera ? config.flyerOffsetCoeff : config.eyeOffsetCoeff;
    lookPoint = frame.characterPosition + facing * (coefficient * d);
    lookTarget = smoothTowards(lookSmoother, lookPoint, frame.time, changed);
}

void CameraAuto::placeFlyer(const Frame& frame, Matrix43& out)
{
    const CameraConfig& config = cameraConfig();
    const bool changed = (flags & Changed) != 0;
    auto* character = dynamic_cast<Model*>(frame.character);
    Matrix43 facingFrame;
    if (character) {
        character->getFacingMatrix(facingFrame);
        // A model is watched at eye height; any other object at its own origin.
        facingFrame.translation().y += character->getEyeHeight(false);
    } else {
        frame.character->worldMatrix(facingFrame);
    }
    const Vector target = facingFrame.translation();
    const Vector forward = -facingFrame.axis(2);
    const float angle = config.flyerAngle * DegreesToRadians;
    if (changed) {
        flags |= FlyerPlaced;
        // Pitched down by the flyer angle, at the greatest distance behind.
        Matrix43 placed;
        placed.setRotationAxisAngle(-angle, 1.0f, 0.0f, 0.0f);
        placed.rotate(facingFrame);
        placed.translation() = target + placed.axis(2) * (config.flyerMaxDistance * value);
        poseA.matrix = placed;
        poseB.matrix = facingFrame;
    }
    Vector position = poseA.matrix.translation();
    const float h = horizontal(target - position).length();
    // poseB holds the facing frame of the previous update, so this is the way the target has gone
    // since then. Steps shorter than about 0.03 are not normalized, so that small jitter doesn't
    // count as a full direction.
    Vector went = target - poseB.matrix.translation();
    if (went.lengthSquared() > FlyerStillSquared)
        went = went.normalized();
    const Vector towards = unitOrZero(horizontal(target - position));
    const float farthest = config.flyerMaxDistance * value;
    bool moved = false;
    if (h - farthest > FlyerSlack) {
        // The band scales with the value: a greatest distance of 4 and a value of 1.5 allow 6, so
        // at 6.5 the flyer moves 0.5, steered between the target's movement and the direction to
        // the target.
        position += unitOrZero(went + towards) * (h - farthest);
        moved = true;
    }
    const float nearest = config.flyerMinDistance * value;
    if (nearest - h > FlyerSlack) {
        // The factor is negative here and turns the step round: with a nearest distance of 3 and h
        // at 2.4 the flyer backs off by 0.6.
        position += unitOrZero(towards - went) * (h - nearest);
    } else if (!moved) {
        // Swings round behind the character at the same distance.
        const Vector v = horizontal(target - position);
        const float length = v.length();
        if (length > 0.0f)
            position = target - unitOrZero(forward * config.flyerAlignSpeed + v / length) * length;
    }
    // The height follows from the distance alone: at an angle of 45 degrees and 4 away the flyer
    // is 4 above the target. This replaces whatever height the steps above left.
    position.y = target.y + std::tan(angle) * horizontal(target - position).length();
    // The position is kept before smoothing and before the ray test, so a wall that shortens the
    // view does not pull in the flyer's own path.
    poseA.matrix.translation() = position;
    // The smoothed position matters as a base only after a change, but the smoother is fed on each
    // frame all the same and so keeps its history current.
    updateLookTarget(frame, smoothTowards(flyerSmoother, position, frame.time, changed));
    lastPosition = position;

    Vector placedAt = position;
    if (config.flyerPhysicsTest) {
        // This axis is the backward direction stored at the end of the last update, or that of the
        // fresh placement after a change.
        placedAt += poseA.matrix.axis(2) * value;
        // The ray runs level, from the vertical through the target out to the camera. It is cast
        // longer by the offset, which is then taken off again: a reach of 3.3 with an offset of
        // 0.3 puts the camera 3 away, and never behind the start.
        const Vector start{target.x, placedAt.y, target.z};
        const Vector away = placedAt - start;
        const float length = away.length();
        if (length > 0.0f) {
            Vector hit;
            const float reach = GameCore::instance().physicsQueries().traceRay(
                hit, start, away / length, length + config.flyerPhysicsOffset, FlyerRayMask);
            placedAt = start + away / length * std::max(0.0f, reach - config.flyerPhysicsOffset);
        }
    }
    placedAt = smoothTowards(positionSmoother, placedAt, frame.time, changed);
    // Stored for the next update's movement, so it has to come after the old frame was used above.
    poseB.matrix = facingFrame;
    Vector look = unitOrZero(lookTarget - placedAt);
    // Without the ray test the offset by the value has not been applied yet; here it is a step
    // back along the line of sight.
    if (!config.flyerPhysicsTest)
        placedAt -= look * value;
    look = unitOrZero(lookTarget - placedAt);
    out = lookFrame(-look, placedAt);
    // The flyer keeps its orientation with its own position for the next frame.
    for (int i = 0; i < 3; ++i)
        poseA.matrix.axis(i) = out.axis(i);
}

void CameraAuto::computeMatrix(const Frame& frame, Matrix43& out)
{
    if (kind == FlyerCamera && frame.character) {
        placeFlyer(frame, out);
        return;
    }
    Matrix43 pose = poseA.matrix;
    // Removes any scale from the pose's axes, since they serve as directions and go into the
    // camera matrix.
    for (int i = 0; i < 3; ++i)
        pose.axis(i) = unitOrZero(pose.axis(i));
    Vector position = pose.translation();
    Vector look = pose.axis(2);
    bool keepPitch = false;
    if (kind == PlainCamera && frame.character) {
        updateLookTarget(frame, position);
        look = unitOrZero(lookTarget - position);
        lastPosition = position;
        keepPitch = true;
    } else if (kind == LineCamera && frame.character) {
        const float r = cameraConfig().ropeLength;
        const bool hasEnd = poseB.name[0] != '\0';
        const CameraLine line(position, hasEnd ? poseB.matrix.translation() : position);
        // The look target depends on a camera place and the camera place on the look target. The
        // first rope, from the character, gives the base; the second, from the look target, gives
        // the position.
        updateLookTarget(frame, line.rope(frame.characterPosition, r));
        position = line.rope(lookTarget, r);
        if (hasEnd && !(flags & Changed)) {
            // Follows along the line, a rope's length behind the target.
            const Vector toward = line.project(lookTarget) - lastPosition;
            // With the last position at 2 along the line, the target at 10 and a rope of 5, the
            // gap is 8 and the camera moves 3, to 5. Within a rope's length it stays where it is.
            const float reach = std::max(0.0f, toward.length() - r);
            position = line.project(lastPosition + unitOrZero(toward) * reach);
        }
        position = line.clamp(position);
        look = unitOrZero(lookTarget - position);
        // Stored before the offset below; otherwise the value would be added to the followed
        // position again on each frame.
        lastPosition = position;
        keepPitch = true;
    }
    // Steps back along the line of sight, with the full direction to the target, before the pitch
    // is replaced below.
    position -= look * value;
    if (!keepPitch) {
        // Fixed cameras and pairs keep the pose's own orientation.
        out = pose;
        out.axis(2) = -pose.axis(2);
        out.translation() = position;
        return;
    }
    // The turn towards the target keeps the pose's own pitch.
    Vector flat = unitOrZero(horizontal(look));
    // A look straight up or down has no horizontal part and is kept as it is.
    if (flat != Vector{})
        look = unitOrZero({flat.x, pose.axis(2).y, flat.z});
    out = lookFrame(-look, position);
}

void CameraAuto::restart()
{
    group.clear();
    // With no current group, the next update takes the first area around the character. Outside
    // all areas there is none to go on with, and updates return false until one is entered.
    groupName.clear();
    flags |= Changed;
}

int CameraAuto::write(DataStream& stream) const
{
    AutoWriter writer(stream);
    return transferAuto(writer, *this);
}

int CameraAuto::read(DataStream& stream)
{
    // The group is not part of the stored form, and its pointers belong to the state being
    // replaced; the next update builds it again from the areas.
    group.clear();
    groupName.clear();
    AutoReader reader(stream);
    return transferAuto(reader, *this);
}
