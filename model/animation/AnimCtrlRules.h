#pragma once
// Animation control rules (".adb"): per channel, rules that name the stance,
// movement, direction, action and look values they apply to and the animation
// sequence to play then; the scoring of a rule against a state; the repository
// of rule sets; and the [debug] animation names.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "model/animation/AnimationSequence.h"

class IniFile;

// One rule: the sequence it plays and, per attribute (stance, movement,
// direction, action, look), the mask of the values it applies to (bit v = value v).
struct AnimCtrlRule {
    static constexpr int MaskCount = 5;

    std::array<uint32_t, MaskCount> masks{};
    uint32_t sequenceFlags = 0;
    std::vector<AnimationSequenceElement> elements;
};

// The bit of each of the five state values (stance, movement, direction, action,
// look) in the rules' masks; 0 for a value no mask can hold.
using AnimCtrlStateBits = std::array<uint32_t, AnimCtrlRule::MaskCount>;
inline AnimCtrlStateBits animCtrlStateBits(int32_t stance, int32_t movement, int32_t direction, int32_t action,
                                           int32_t look)
{
    AnimCtrlStateBits bits{};
    const int32_t values[AnimCtrlRule::MaskCount] = {stance, movement, direction, action, look};
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = values[i] >= 0 && values[i] < 32 ? 1u << values[i] : 0u;
    return bits;
}

// The score of a rule for a state's bits: -1 when one of its masks lacks the bit,
// otherwise the sum over the five attributes of 10 for a mask holding that bit
// alone and 1 for a broader one (5 to 50).
inline int32_t scoreAnimCtrlRule(const AnimCtrlStateBits& bits, const AnimCtrlRule& rule)
{
    int32_t score = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const uint32_t mask = rule.masks[i];
        if ((mask & bits[i]) == 0)
            return -1;
        score += mask == bits[i] ? 10 : 1;
    }
    return score;
}

// The same for the five state values.
inline int32_t matchAnimCtrlRule(int32_t stance, int32_t movement, int32_t direction, int32_t action, int32_t look,
                                 const AnimCtrlRule& rule)
{
    return scoreAnimCtrlRule(animCtrlStateBits(stance, movement, direction, action, look), rule);
}

class AnimCtrlRulesData {
public:
    static constexpr int ChannelCount = 5;
    static constexpr std::size_t MaxNameLength = 127;

    // Named after the resource (at most 127 characters kept).
    explicit AnimCtrlRulesData(const char* resourceName = "");

    // The resource template's creation from an ".adb" file; a damaged file logs
    // "Failed read animation rules [name] data" and gives no data.
    static std::unique_ptr<AnimCtrlRulesData> createFromHeader(DataStream& stream, const char* name, int& status);

    // u8 name length and the name, then per channel an i32 rule count and the
    // rules: five masks, the sequence flags, an i32 element count and the 184-byte
    // elements. Bytes, or the first negative stream result.
    int write(DataStream& stream) const;
    // The same layout. A name over 127 characters, a negative count or one the
    // bytes left cannot hold, an element name without its terminator or a
    // non-finite element value is refused (-1) before anything is allocated for
    // it; a failed read leaves the rules as they were.
    int read(DataStream& stream);

    std::string name;
    std::array<std::vector<AnimCtrlRule>, ChannelCount> channels;
};

class AnimCtrlRulesManager : public DataManager, public Q7ResourceManager<AnimCtrlRulesData, 17, 17> {
public:
    explicit AnimCtrlRulesManager(const ResourceServices& services);

    const char* sourceExtension() const override { return ".xls"; }
    const char* compiledExtension() const override { return ".adb"; }
    int typeId() const override { return 39; }
    const char* description() const override { return "Game animation rules DB"; }

    // Reads one rules file under its name; 0, or -1 when it is damaged.
    int readResource(DataStream& stream, const char* name, int argument) override;
    // Rules sources are not compiled in the game: always false, logged.
    bool import(const char* sourcePath);
    void release() override { releaseAll(); }

    // The rules of that name, loaded on first use (`report` logs a missing
    // file); null when they cannot be had.
    const AnimCtrlRulesData* rules(const char* name, bool report);
};

// The [debug] animation names; nothing in the game acts on them.
struct AnimationDebugSettings {
    std::string animationName;
    std::string boneName = "root";
};

// Section "debug", keys "debug_animation_name" (default empty) and
// "debug_bone_name" (default "root"); a key without a value gives the default.
void readAnimationDebugConfig(IniFile& config, AnimationDebugSettings& settings);
