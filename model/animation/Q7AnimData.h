#pragma once
// One skeletal animation as read from its ".ani4" file and its optional ".events"
// side file: per-bone tracks of per-frame values drawn from one shared value pool,
// named frame ranges (events) and the attachment lists. The sampler turns a frame
// number into a bone pose; every channel is checked against the value pool when
// the file is read, so sampling never reads outside it.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Matrix43.h"
#include "model/animation/BoneTransform.h"

class DataStream;
class FilePackageSystem;

// The values of one component for the frames startFrame, startFrame + 1, ... at
// positions firstIndex .. lastIndex of the value pool; firstIndex < 0: absent.
struct AnimationChannel {
    int32_t startFrame = 0;
    int32_t firstIndex = -1;
    int32_t lastIndex = -1;

    bool present() const { return firstIndex >= 0; }
};

struct AnimationTrack {
    static constexpr int NameSize = 128;

    AnimationChannel translation[3];
    AnimationChannel scale[3];
    AnimationChannel rotation[4];
    int32_t rangeValue = 0;
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    char name[NameSize] = {};
    uint16_t trackValue = 0;
};

// A named frame range, stored raw (136 bytes).
struct AnimationEvent {
    static constexpr int NameSize = 128;

    char name[NameSize] = {};
    int32_t from = 0;
    int32_t to = 0;
};

static_assert(sizeof(AnimationEvent) == 136);

class Q7AnimData {
public:
    // Flag values above this are refused.
    static constexpr uint32_t MaxFlags = 15;
    // The position wraps around instead of stopping at the ends.
    static constexpr uint32_t LoopedFlag = 0x1;
    static constexpr std::size_t ExtraRecordSize = 176;
    static constexpr std::size_t AttachmentRecordSize = 444;

    using ExtraRecord = std::array<uint8_t, ExtraRecordSize>;
    using AttachmentRecord = std::array<uint8_t, AttachmentRecordSize>;

    // The resource template's creation: reads the animation and its side file.
    static std::unique_ptr<Q7AnimData> createFromHeader(DataStream& stream, const char* name, int& status,
                                                        FilePackageSystem& packages);

    // The ".ani4" contents, then the ".events" side file when the packages hold one.
    // The bytes read, or negative: a stream failure passes up unchanged; a damaged
    // file is logged and gives -1.
    int read(DataStream& stream, const char* name, FilePackageSystem* packages);
    // Appends the events of a ".events" text: lines "from..to name" ended by a line feed.
    void readEvents(std::string_view text);

    // The pose of track `trackIndex` at `frame`: rotation from identity, the present
    // channels' components over what the caller put into translation and scale.
    void sampleTrack(int32_t frame, int32_t trackIndex, BoneTransform& out) const;
    // The transform of the track "root" at frame 0: scaled, rotated, then moved.
    // False when there is no such track (logged when `required`).
    bool rootTransform(Matrix43& out, bool required) const;
    // The index of the track of that name (bytewise), or -1.
    int32_t findTrack(std::string_view name) const;

    bool looped() const { return (flags & LoopedFlag) != 0; }

    uint32_t frameCount = 0;
    uint32_t flags = 0;
    std::vector<AnimationTrack> tracks;
    std::vector<float> values;
    std::vector<ExtraRecord> extraRecords;
    std::vector<AnimationEvent> events;
    std::vector<AttachmentRecord> particles;
    std::vector<AttachmentRecord> attachments2;
    // Playback reported once that events past those it tracks never fire.
    bool eventLimitReported = false;

private:
    // Fails with -1 when a channel addresses outside the value pool.
    bool channelsFit() const;
    void repairEventRanges(const char* name);
};

// Creates the animation in `out` and reads it as Q7AnimData::read does; a partly
// read animation stays in `out`.
int readAnimData(std::unique_ptr<Q7AnimData>& out, const char* name, DataStream& stream,
                 FilePackageSystem* packages);
