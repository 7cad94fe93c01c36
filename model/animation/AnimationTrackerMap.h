#pragma once
// Tracker maps (".amap"): for each bone of a character skeleton, how strongly
// each animation level may drive it and how strongly it follows a look-at target;
// the tracked-bone table and the bone trackers set up from a map; the [tracker]
// settings with the procedural look noise; and the binding of an animation's
// tracks to a skeleton's bones through a map.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "core/Smoother.h"
#include "core/Vector.h"

class CurrentTime;
class IniFile;
class ModelAnimation;
class Q7AnimData;
struct BoneTransform;

// One bone of a map: its name and its weight per animation level 0..4; weight[4]
// is also the tracker weight. 148 bytes, stored as is.
struct AnimationMapBone {
    static constexpr int NameSize = 128;
    static constexpr int Levels = 5;

    char bone[NameSize] = {};
    float weight[Levels] = {};
};

static_assert(sizeof(AnimationMapBone) == 148);

class AnimationMapData {
public:
    // The resource template's creation from an ".amap" file; a damaged file is
    // logged and gives no data.
    static std::unique_ptr<AnimationMapData> createFromHeader(DataStream& stream, const char* name, int& status);

    // i32 count, then the records; a count the bytes left cannot hold, a negative
    // one, a bone name without its terminator or bones not in strictly ascending
    // name order (byte order: lookups bisect them) is refused (-1).
    int read(DataStream& stream);
    // The bone of that exact name, by bisection; null when absent.
    const AnimationMapBone* find(std::string_view bone) const;

    std::vector<AnimationMapBone> bones;
};

class AnimationTrackerMapManager : public DataManager, public Q7ResourceManager<AnimationMapData, 17, 17> {
public:
    explicit AnimationTrackerMapManager(const ResourceServices& services);

    const char* sourceExtension() const override { return ".xls"; }
    const char* compiledExtension() const override { return ".amap"; }
    int typeId() const override { return 38; }
    const char* description() const override { return "Game animation bones map DB"; }

    // Reads one map file under its name; 0, or -1 when it is damaged.
    int readResource(DataStream& stream, const char* name, int argument) override;
    // Map sources are not compiled in the game: always false, logged.
    bool import(const char* sourcePath);
    void release() override { releaseAll(); }

    // The map of that name, loaded on first use; null when it cannot be had.
    const AnimationMapData* map(const char* name);
    // Whether the packages hold the ".amap" of that name.
    bool holdsFile(const char* name) const;

private:
    ResourceServices services_;
};

// The [tracker] settings.
struct TrackerSettings {
    Vector ampX{0.1f, 0.05f, 0.01f};
    Vector phaseX{2.0f, 8.0f, 16.0f};
    Vector ampY{0.5f, 0.1f, 0.05f};
    Vector phaseY{1.0f, 3.0f, 8.0f};
    Vector flickAmpX{0.5f, 0.5f, 1.0f};
    Vector flickPhaseX{0.2f, 1.0f, 2.0f};
    Vector flickLimX{-1.0f, 1.0f, 0.0f};
    Vector flickAmpY{1.0f, 0.5f, 1.0f};
    Vector flickPhaseY{0.1f, 1.0f, 1.5f};
    Vector flickLimY{-1.5f, 1.5f, 0.0f};
    Vector headAmpX{0.05f, -0.05f, 0.04f};
    Vector headPhaseX{-0.8f, -2.0f, 2.0f};
    Vector headAmpY{0.05f, -0.05f, 0.04f};
    Vector headPhaseY{3.0f, -2.0f, 2.5f};
    float angleLimit = 0.4f;
    float minHandsDistance = 0.3f;
    float maxHandsDistance = 0.45f;
    float trackerResetTime = 0.0f;
    bool traceControllerTarget = false;
};

// Every key of section "tracker" that has a value replaces its default ("," reads
// as "."; a value with another character reads as -12345).
void readTrackerConfig(IniFile& config, TrackerSettings& settings);

// The look direction's noise of a tracker group at time t: 0 eyes (with flicks),
// 1 head, 2 spine; (0, 0, 0) for other groups.
Vector trackerNoise(const TrackerSettings& settings, int32_t group, float t);

// How far a bone tracks by the hands' distance to it: 0 at or below the least
// distance, 1 at or above the greatest, linear between.
float handsFactorFor(const TrackerSettings& settings, float handDistance);

// A row of the fixed table of tracked bones.
struct TrackedBone {
    const char* name;
    int32_t group;
    float weightFactor;
    float rangeFactor;
    int32_t stages;
    float firstStageTime;
    float stageTimeStep;
};

// The row of a bone name (exact), or null: only these bones get trackers.
const TrackedBone* findTrackedBone(std::string_view bone);

// The procedural look-at of one tracked bone.
class BoneTracker {
public:
    static constexpr uint32_t SmootherInitialised = 0x1;

    // Fills the tracker from the table row and the bone's map weight; false (the
    // bone gets no tracker) when the map lacks the bone or the weight comes to 0.
    bool setup(const TrackedBone& row, const AnimationMapData& map, std::string_view bone);
    // Turns the bone's animated local pose toward the block's look target (with
    // the group's noise), by the tracker weight and the hands factor, drops a
    // turn past the angle limit from the bind pose, and smooths the rotation.
    // False, the pose kept, when the owner cannot place the bone's parent.
    bool apply(ModelAnimation& block, BoneTransform& pose, const BoneTransform& bind, int32_t bone,
               const CurrentTime& time, float hands);

    uint32_t flags = 0;
    int32_t group = 0;
    SmoothQuaternion smoother;
    float weight = 0.0f;
    float rangeFactor = 0.0f;
    int32_t stages = 0;
    float firstStageTime = 0.0f;
    float stageTimeStep = 0.0f;
};

// The track of each skeleton bone (in skeleton order) for an instance of `level`,
// or -1: the track named after the bone, else the one named "object:bone"; a
// bone the map gives weight 0 at the level, or a face bone (weight[3] not 0) for
// the body level 0, gets none. True when some bone got a track.
bool mapAnimationTracks(std::span<const std::string_view> bones, std::string_view objectName, const Q7AnimData& data,
                        const AnimationMapData& map, int32_t level, std::vector<int32_t>& boneMap);
