#pragma once
// Animation sequences: what a model should play, compiled from a short text such
// as "#[walk] 0.5[x0.2 run x2 ,1.5] &0.3[wave] &" into elements that each name an
// animation with its measured duration, blend period, start, play length, speed
// and weight. The element record (184 bytes) is also stored in save games.

#include <cstdint>
#include <string_view>
#include <vector>

class AnimationDataManager;
class DataStream;

struct AnimationSequenceElement {
    // Flag bits.
    static constexpr uint32_t StartIsFraction = 0x1;
    static constexpr uint32_t LengthIsRepetitions = 0x2;
    static constexpr uint32_t Reverse = 0x4;
    static constexpr uint32_t Looped = 0x8;
    static constexpr uint32_t RandomStart = 0x10;
    static constexpr uint32_t PartialWeight = 0x20;
    static constexpr uint32_t PlaceRoot = 0x40;
    static constexpr int NameSize = 128;

    uint32_t flags = 0;
    char name[NameSize] = {};
    uint32_t padding = 0;
    double duration = 0.0;     // seconds: (frame count - 1) x 0.04
    double blendPeriod = 0.0;  // seconds of fade-in, and of the previous element's fade-out
    double start = 0.0;        // seconds, or a fraction with StartIsFraction
    double playLength = 0.0;   // seconds, or repetitions with LengthIsRepetitions
    double speed = 0.0;
    double weight = 0.0;

    // The parsed values of one element.
    struct Values {
        std::string_view name;  // a leading '-' plays the animation reversed
        double blendPeriod = 1.0;
        double speed = 1.0;
        double playLength = 1.0;
        double start = 0.0;
        double weight = 1.0;
        uint32_t flags = 0;
    };

    // Fills the record and measures its animation; false when the animation cannot
    // be had or lasts no time (a one-frame animation fails without a message).
    bool set(const Values& values, AnimationDataManager& animations);
    // The duration and looped flag from the animation's data; false (logged) when
    // the data cannot be had.
    bool measure(AnimationDataManager& animations);
};

static_assert(sizeof(AnimationSequenceElement) == 184);

class AnimationSequence {
public:
    // Flag bits.
    static constexpr uint32_t Repeat = 0x1;
    static constexpr uint32_t NotifyAtEnd = 0x2;

    // Compiles the text into this sequence (elements are appended). False (logged)
    // on a syntax error or an element that fails; the elements compiled before it
    // stay, unless the weights did not add up, which empties the sequence.
    bool compile(std::string_view text, AnimationDataManager& animations);
    void clear();

    // flags (u32), element count (i32), then the 184-byte records. Bytes, or the
    // first negative stream result.
    int write(DataStream& stream) const;
    // Replaces the sequence with the stored one; a count larger than the bytes left
    // or a record whose name is not terminated is refused (-1, logged) and leaves the
    // sequence as it was.
    int read(DataStream& stream);

    uint32_t flags = 0;
    std::vector<AnimationSequenceElement> elements;
};
