#pragma once
// Skeletal animations (".ani4") and their ".events" side files, written from plain
// values exactly as given: counts may be set apart from the records, names may be
// longer than a reader takes and event names may fill their field unterminated.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

// Values at pool positions firstIndex .. lastIndex for the frames from startFrame;
// firstIndex < 0: no channel.
struct AnimChannel {
    int32_t startFrame = 0;
    int32_t firstIndex = -1;
    int32_t lastIndex = -1;
};

struct AnimTrack {
    std::string name;
    AnimChannel translation[3];
    AnimChannel rotation[4];  // x, y, z, w
    AnimChannel scale[3];
    int32_t rangeValue = 0;
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    uint16_t trackValue = 0;
};

struct AnimEvent {
    std::string name;  // at most 128 bytes; 128 leaves the field unterminated
    int32_t from = 0;
    int32_t to = 0;
};

struct AnimationFile {
    uint32_t frameCount = 1;
    uint32_t flags = 0;
    std::vector<AnimTrack> tracks;
    std::vector<float> values;
    std::vector<Bytes> extraRecords;  // each padded or cut to 176 bytes
    std::vector<AnimEvent> events;
    std::vector<Bytes> particles;     // each padded or cut to 444 bytes
    std::vector<Bytes> attachments;   // the second 444-byte list
    // Stored counts other than the records' own, for damaged files.
    std::optional<uint32_t> trackCount;
    std::optional<uint32_t> valueCount;
    std::optional<uint32_t> eventCount;
};

Bytes animationFile(const AnimationFile& animation);

// Appends the values to the pool and returns the channel holding them from `startFrame`.
AnimChannel appendChannel(AnimationFile& animation, const std::vector<float>& frames, int32_t startFrame = 0);

// One element of a compiled animation sequence (184 bytes where stored).
struct SequenceElement {
    uint32_t flags = 0;
    std::string name;  // at most 128 bytes; 128 leaves the field unterminated
    double duration = 0, blendPeriod = 1, start = 0, playLength = 1, speed = 1, weight = 1;
};

// A stored sequence: flags, the element count (the elements' own unless given),
// then the element records.
Bytes sequenceRecord(uint32_t flags, const std::vector<SequenceElement>& elements,
                     std::optional<int32_t> countOverride = {});

// One bone of a tracker map (".amap"): its name and its five level weights.
struct AnimMapBone {
    std::string name;  // at most 128 bytes; 128 leaves the field unterminated
    float weights[5] = {};
};

// A tracker map: i32 count (the bones' own unless given), then 148-byte records
// in the order given.
Bytes animationMapFile(const std::vector<AnimMapBone>& bones, std::optional<int32_t> countOverride = {});

// One rule of an animation rules file: the five condition masks (stance,
// movement, direction, action, look), the sequence flags, then the element count
// (the elements' own unless given) and the 184-byte elements.
struct AnimRuleSpec {
    std::array<uint32_t, 5> masks{};
    uint32_t sequenceFlags = 0;
    std::vector<SequenceElement> elements;
    std::optional<int32_t> elementCount;
};

// An animation rules file (".adb"): u8 name length (the name's own, any length
// up to 255, unless given) and the name, then per channel 0..4 an i32 rule count
// (the rules' own unless given) and the rules.
struct AnimRulesSpec {
    std::string name;
    std::optional<uint8_t> nameLength;
    std::array<std::vector<AnimRuleSpec>, 5> channels;
    std::array<std::optional<int32_t>, 5> ruleCounts;
};
Bytes animationRulesFile(const AnimRulesSpec& rules);

// A saved animation stack: the scheduled time, the stack's envelope, the repeat
// level and sequence, then the instance count and each instance's bytes as given.
struct AnimationStackRecord {
    double scheduledTime = 0;
    // All zero, as a stack's envelope is before it first fades.
    EnvelopeSpec blender{.fadeInExponent = 0.0f, .fadeOutExponent = 0.0f, .high = 0.0f, .coefficient = 0.0f};
    int32_t repeatLevel = 0;
    Bytes repeatSequence = sequenceRecord(0, {});
    std::vector<Bytes> instances;
};
Bytes animationStackRecord(const AnimationStackRecord& stack);

// A model's saved animation block: flags, the root-motion byte and three bytes
// of padding, the root transform (rotation x, y, z, w, translation, scale), the
// skeleton's flags, the look target (saved word, point, valid, use distance),
// then the body and the face stack.
struct AnimationBlockRecord {
    uint32_t flags = 0;
    uint8_t rootMotion = 0;
    std::array<float, 10> root{};
    uint32_t skeletonFlags = 0;
    uint32_t lookSaved = 2;
    std::array<float, 3> lookPoint{};
    uint8_t lookValid = 0;
    uint8_t lookUseDistance = 0;
    AnimationStackRecord body;
    AnimationStackRecord face;
};
Bytes animationBlockRecord(const AnimationBlockRecord& block);

// One ".events" line, "from..to name" and a line feed.
std::string eventsLine(int32_t from, int32_t to, const std::string& name);

} // namespace packwriter
