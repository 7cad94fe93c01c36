/*
 * Turns spine, head and eye bones towards a look target with some restless motion, and holds the
 * per-bone weight maps that decide which bones take part. A map is read once, checked to be sorted
 * by name, and then searched by BoneTracker::setup for a tracker's strength and by
 * mapAnimationTracks for the bones an animation level may drive. readTrackerConfig fills the
 * settings that trackerNoise, handsFactorFor and BoneTracker::apply work with. setup must have
 * succeeded before apply is called, because apply relies on the group, weight and range it stores.
 */
#include "model/animation/AnimationTrackerMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/ModelAnimation.h"
#include "model/animation/Q7AnimData.h"

namespace {

// The names are lower case and findTrackedBone compares them exactly, so a caller has to pass
// lower case too. The spine rows are in group 2, the head in 1 and the eyes in 0, which selects
// their noise in trackerNoise.
constexpr TrackedBone TrackedBones[] = {
    {"bip01 spine", 2, 0.1f, 0.4f, 6, 1.5f, 0.7f},  {"bip01 spine1", 2, 0.2f, 0.4f, 6, 1.5f, 0.7f},
    {"bip01 spine2", 2, 0.3f, 0.4f, 6, 1.5f, 0.7f}, {"bip01 head", 1, 1.0f, 0.7f, 3, 0.4f, 0.2f},
    {"eyel", 0, 1.0f, 1.0f, 2, 0.2f, 0.1f},         {"eyer", 0, 1.0f, 1.0f, 2, 0.2f, 0.1f},
};

// The three-term sums of the noise: a sin + b cos + c sin, or a cos + b sin + c cos.
float sineSum(const Vector& amp, const Vector& phase, float t)
{
    // Each phase component multiplies the time, so it acts as an angular speed and not as a fixed
    // shift.
    return amp.x * std::sin(phase.x * t) + amp.y * std::cos(phase.y * t) + amp.z * std::sin(phase.z * t);
}

float cosineSum(const Vector& amp, const Vector& phase, float t)
{
    return amp.x * std::cos(phase.x * t) + amp.y * std::sin(phase.y * t) + amp.z * std::cos(phase.z * t);
}

// The lower threshold when below it, the upper when above, else 0.
float flick(float value, const Vector& limits)
{
    // With limits -0.5 and 0.5, a value of 0.7 gives 0.5, 0.3 gives 0 and -0.8 gives -0.5. The
    // result jumps between three values, which makes sudden darts out of a smooth wave; limits.z
    // is not used.
    return value < limits.x ? limits.x : (value > limits.y ? limits.y : 0.0f);
}

} // namespace

// status receives the result of read in both cases: the byte count on success, a negative value
// along with the null pointer on failure.
std::unique_ptr<AnimationMapData> AnimationMapData::createFromHeader(DataStream& stream, const char* name, int& status)
{
    auto data = std::make_unique<AnimationMapData>();
    status = data->read(stream);
    if (status >= 0)
        return data;
    engineLog().systemError("Failed read animation map [%s] data", name ? name : "");
    return nullptr;
}

// Reads into a separate vector and moves it into place only after every check has passed, so a
// refused map leaves the present bones as they were.
int AnimationMapData::read(DataStream& stream)
{
    int32_t count = 0;
    int total = streamio::read(stream, count);
    if (total < 0)
        return total;
    // The count is checked against the bytes left before the vector is allocated, so a damaged
    // count cannot ask for a huge block.
    const int64_t left = stream.size() - stream.tell();
    if (count < 0 || static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(AnimationMapBone)) > left)
        return -1;
    std::vector<AnimationMapBone> stored(static_cast<std::size_t>(count));
    for (AnimationMapBone& bone : stored) {
        if (!streamio::accumulate(total, streamio::read(stream, bone)))
            return total;
        // Names are later turned into string views, which search for the terminator; without one
        // they would run past the record.
        if (!std::memchr(bone.bone, '\0', sizeof bone.bone))
            return -1;
    }
    // Lookups bisect the bones by name: a map out of order or naming a bone
    // twice would miss bones it holds.
    const auto notAscending = [](const AnimationMapBone& a, const AnimationMapBone& b) {
        // Using >= also catches equal neighbours: "a", "c", "b" is refused at c and b, and "a",
        // "a" at the first pair.
        return std::string_view(a.bone) >= std::string_view(b.bone);
    };
    if (std::adjacent_find(stored.begin(), stored.end(), notAscending) != stored.end())
        return -1;
    bones = std::move(stored);
    return total;
}

// A binary search with the same bytewise comparison that read checks the order with, so case
// matters. The pointer refers into `bones` and is good until the map is read again.
const AnimationMapBone* AnimationMapData::find(std::string_view bone) const
{
    const auto place = std::lower_bound(bones.begin(), bones.end(), bone,
                                        [](const AnimationMapBone& b, std::string_view n) {
                                            return std::string_view(b.bone) < n;
                                        });
    return place != bones.end() && std::string_view(place->bone) == bone ? &*place : nullptr;
}

AnimationTrackerMapManager::AnimationTrackerMapManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::AnimMap, services), services_(services)
{
}

// Asks the package database only and loads nothing, so a file it lists can still fail in map.
bool AnimationTrackerMapManager::holdsFile(const char* name) const
{
    const ResourceDescriptor& kind = resourcekinds::AnimMap;
    return services_.packages.database().find(kind.headerExtension, name ? name : "", kind.folder) != 0;
}

int AnimationTrackerMapManager::readResource(DataStream& stream, const char* name, int)
{
    return request(name, true).entry.loadHeader(&stream) ? 0 : -1;
}

// Nothing is compiled here: both messages are logged and the result of the second call is
// returned.
bool AnimationTrackerMapManager::import(const char* sourcePath)
{
    engineLog().systemError("Animation map compiler not work in game mode");
    return engineLog().systemError("Can't compile animation map file [%s]", sourcePath ? sourcePath : "");
}

// Loads the header on first use and returns null when that fails. The entry keeps ownership of the
// data, so callers must not delete it.
const AnimationMapData* AnimationTrackerMapManager::map(const char* name)
{
    auto& entry = request(name, true).entry;
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
        return nullptr;
    return entry.data.get();
}

void readTrackerConfig(IniFile& config, TrackerSettings& settings)
{
    struct VectorKey {
        const char* key;
        Vector TrackerSettings::*field;
    };
    // Each vector row stands for three variables, so these 14 rows read 42 values. A new setting
    // needs a row here or in FloatKeys to be read from the file.
    static constexpr VectorKey VectorKeys[] = {
        {"AmpX", &TrackerSettings::ampX},           {"PhaseX", &TrackerSettings::phaseX},
        {"AmpY", &TrackerSettings::ampY},           {"PhaseY", &TrackerSettings::phaseY},
        {"fAmpX", &TrackerSettings::flickAmpX},     {"fPhaseX", &TrackerSettings::flickPhaseX},
        {"fLimX", &TrackerSettings::flickLimX},     {"fAmpY", &TrackerSettings::flickAmpY},
        {"fPhaseY", &TrackerSettings::flickPhaseY}, {"fLimY", &TrackerSettings::flickLimY},
        {"head_AmpX", &TrackerSettings::headAmpX},  {"head_PhaseX", &TrackerSettings::headPhaseX},
        {"head_AmpY", &TrackerSettings::headAmpY},  {"head_PhaseY", &TrackerSettings::headPhaseY},
    };
    struct FloatKey {
        const char* key;
        float TrackerSettings::*field;
    };
    static constexpr FloatKey FloatKeys[] = {
        {"angle_limit", &TrackerSettings::angleLimit},
        {"min_hands_distance", &TrackerSettings::minHandsDistance},
        {"max_hands_distance", &TrackerSettings::maxHandsDistance},
        {"tracker_reset_time", &TrackerSettings::trackerResetTime},
    };
    // Fallback values come from a freshly made TrackerSettings and not from what `settings` holds
    // at the time of the call.
    const TrackerSettings defaults;
    IniCategory& section = config.category("tracker");
    for (const VectorKey& key : VectorKeys) {
        for (int i = 0; i < 3; ++i) {
            // The loop index picks one letter of "xyz": for AmpX and i = 1 the name is "AmpX.y".
            const std::string name = std::string(key.key) + "." + "xyz"[i];
            section.variable(name.c_str(), true).getFloat((settings.*key.field)[i], (defaults.*key.field)[i]);
        }
    }
    for (const FloatKey& key : FloatKeys)
        section.variable(key.key, true).getFloat(settings.*key.field, defaults.*key.field);
    section.variable("trace_controller_target", true)
        .getBool(settings.traceControllerTarget, defaults.traceControllerTarget);
}

// Gives a unit vector close to the z axis, tilted by the two sums. Spine and head share the head
// settings; only group 0 adds the flicks.
Vector trackerNoise(const TrackerSettings& s, int32_t group, float t)
{
    float x = 0.0f;
    float y = 0.0f;
    if (group == 1 || group == 2) {
        x = sineSum(s.headAmpX, s.headPhaseX, t);
        y = cosineSum(s.headAmpY, s.headPhaseY, t);
    } else if (group == 0) {
        x = sineSum(s.ampX, s.phaseX, t) + flick(sineSum(s.flickAmpX, s.flickPhaseX, t), s.flickLimX);
        y = cosineSum(s.ampY, s.phaseY, t) + flick(cosineSum(s.flickAmpY, s.flickPhaseY, t), s.flickLimY);
    } else {
        return {};
    }
    // The fixed z of 10 keeps the tilt small and the divisor at 10 or more: x = 1 and y = 0 give
    // about (0.0995, 0, 0.995), a tilt of just under 6 degrees.
    return Vector{x, y, 10.0f} / std::sqrt(x * x + y * y + 100.0f);
}

// A linear ramp between the two distances: with limits 20 and 60, a distance of 40 gives 0.5,
// while 10 gives 0 and 70 gives 1.
float handsFactorFor(const TrackerSettings& settings, float handDistance)
{
    if (handDistance > settings.maxHandsDistance)
        return 1.0f;
    if (handDistance < settings.minHandsDistance)
        return 0.0f;
    return (handDistance - settings.minHandsDistance) / (settings.maxHandsDistance - settings.minHandsDistance);
}

// The result points into the constant table, so it stays valid for the whole run; null means the
// bone is not tracked.
const TrackedBone* findTrackedBone(std::string_view bone)
{
    for (const TrackedBone& row : TrackedBones) {
        if (bone == row.name)
            return &row;
    }
    return nullptr;
}

bool BoneTracker::setup(const TrackedBone& row, const AnimationMapData& map, std::string_view bone)
{
    const AnimationMapBone* entry = map.find(bone);
    if (!entry)
        return false;
    // The fifth weight of the map entry scales the row's own factor: 0.5 x 0.3 gives 0.15. A
    // product of 0 means there is nothing to track, and the tracker's fields are left untouched.
    const float product = entry->weight[4] * row.weightFactor;
    if (product == 0.0f)
        return false;
    group = row.group;
    weight = product;
    rangeFactor = row.rangeFactor;
    stages = row.stages;
    firstStageTime = row.firstStageTime;
    stageTimeStep = row.stageTimeStep;
    return true;
}

// Builds an aim rotation in the bone's own space, mixes it into the pose by `weight`, checks it
// against the bind pose, then mixes again by `hands` and smooths. False means the parent's matrix
// could not be had, and the pose is unchanged.
bool BoneTracker::apply(ModelAnimation& block, BoneTransform& pose, const BoneTransform& bind, int32_t bone,
                        const CurrentTime& time, float hands)
{
    const double now = time.game.time;
    // The first call seeds the smoother with the current pose, so that smoothing begins from where
    // the bone is.
    if (!(flags & SmootherInitialised)) {
        smoother.setTarget(pose.rotation, now);
        flags |= SmootherInitialised;
    }
    Matrix43 parentWorld;
    if (!block.owner.parentBoneWorldMatrix(parentWorld, bone))
        return false;
    const Matrix43 local = poseMatrix(pose);
    Matrix43 world = local;
    world.multiply(parentWorld);

    // Straight ahead in the bone's own space; this stays the direction when there is no target
    // within range.
    Vector direction{0.0f, 0.0f, 1.0f};
    if (hands != 0.0f) {
        const float range = block.owner.lookDistance * rangeFactor;
        Vector target;
        if (block.lookTarget.getPoint(target, world.translation(), range)) {
            // The target comes in world space and is moved into the bone's space. It is negated
            // because the bone's z axis points away from what it looks at. A target almost on the
            // bone itself has no usable direction and falls back to straight ahead.
            target.transform(Matrix43::invert(world));
            direction = -target;
            direction = direction.lengthSquared() > 0.00001f ? direction.normalized() : Vector{0.0f, 0.0f, 1.0f};
        }
    }
    const TrackerSettings& settings = block.core().tracker();
    const Vector noise = trackerNoise(settings, group, static_cast<float>(now));
    direction.x += noise.x;
    direction.y += noise.y;
    direction.normalize();

    BoneTransform result = pose;
    // A look straight along the bone's x axis has no side vector: the bone keeps its pose.
    const Vector side{0.0f, direction.z, -direction.y};
    if (side.lengthSquared() > 0.0f) {
        Matrix43 look;
        // Builds a right-angled basis around the direction. For (0, 0, 1) the side is (0, 1, 0)
        // and the x axis (1, 0, 0), the identity, so looking straight ahead adds no turn to the
        // bone's local rotation.
        look.axis(2) = direction;
        look.axis(1) = side.normalized();
        look.axis(0) = cross(look.axis(1), direction).normalized();
        look.rotate(local);
        Quaternion aim;
        quaternionFromMatrix(look, aim);

        BoneTransform tracked;
        quaternionSlerp(pose.rotation, tracked.rotation, aim, weight);
        tracked.translation = pose.translation * (1.0f - weight) + bind.translation * weight;
        tracked.scale = pose.scale * (1.0f - weight) + bind.scale * weight;
        // The angle between two rotations is twice the arc cosine of their dot product; the clamp
        // keeps rounding just above 1 from giving NaN.
        const float turn = 2.0f * std::acos(std::clamp(dot(tracked.rotation, bind.rotation), -1.0f, 1.0f));
        // The limit is in half turns, so 0.5 allows 90 degrees from the bind pose. Beyond it the
        // turn is dropped altogether, not shortened, and the result stays the incoming pose.
        if (turn <= settings.angleLimit * 3.1415927f) {
            quaternionSlerp(pose.rotation, result.rotation, tracked.rotation, hands);
            result.translation = pose.translation * (1.0f - hands) + tracked.translation * hands;
            result.scale = pose.scale * (1.0f - hands) + tracked.scale * hands;
        }
    }
    // The smoother is fed even when the turn was dropped or `hands` is 0, so the bone eases back
    // to its pose instead of snapping. Without stages the result is used directly.
    if (!smoother.stages.empty()) {
        smoother.setInput(result.rotation, now);
        smoother.update(now);
        result.rotation = smoother.value;
    }
    pose = result;
    return true;
}

// Fills boneMap with one track index per bone, or -1 where this level must not move the bone.
// False means no bone was mapped; a level out of range also leaves every entry at -1.
bool mapAnimationTracks(std::span<const std::string_view> bones, std::string_view objectName, const Q7AnimData& data,
                        const AnimationMapData& map, int32_t level, std::vector<int32_t>& boneMap)
{
    boneMap.assign(bones.size(), -1);
    if (level < 0 || level >= AnimationMapBone::Levels)
        return false;
    bool any = false;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        int32_t track = data.findTrack(bones[i]);
        // Tracks may carry the object's name in front, as in "object:bone"; the plain name is
        // tried first.
        if (track < 0)
            track = data.findTrack(std::string(objectName) + ":" + std::string(bones[i]));
        if (track < 0)
            continue;
        // A bone the map does not list is kept. A listed one is left out when its weight for the
        // level is 0, and level 0 also gives up a bone whose fourth weight is not 0, even if its
        // own weight is 1.
        if (const AnimationMapBone* bone = map.find(bones[i])) {
            if (bone->weight[level] == 0.0f || (level == 0 && bone->weight[3] != 0.0f))
                continue;
        }
        boneMap[i] = track;
        any = true;
    }
    return any;
}
