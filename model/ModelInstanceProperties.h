#pragma once
// The per-instance defaults of default model data, copied by every model built
// on it: the light set of each time of day, the texture set, animation rules
// and the model's rule slot table. Stored under its own magic in model and
// scene data.

#include <array>
#include <cstdint>
#include <vector>

class DataStream;
class XmlNode;

struct PropertyRuleAnimation {
    static constexpr int FlagNameCount = 8;
    // Names of flag bits 0 to 7.
    static constexpr const char* FlagNames[FlagNameCount] = {"loop",    "rnd-position", "rnd-dir", "back-dir",
                                                              "stopped", "updated",      "restore", "encode"};
    char name[128] = {};
    uint32_t flags = 0;
    float speed = 0.0f;
};

struct PropertyAnimationRule {
    char name[128] = {};
    std::vector<PropertyRuleAnimation> animations;
};

class ModelInstanceProperties {
public:
    static constexpr uint32_t Magic = 0x983FFA05u;
    static constexpr int RuleSlotCount = 16;

    ModelInstanceProperties() = default;
    // Reports rules left unreleased.
    ~ModelInstanceProperties();
    ModelInstanceProperties(const ModelInstanceProperties&) = default;
    ModelInstanceProperties& operator=(const ModelInstanceProperties&) = default;

    // Bytes moved or the first negative result; -1 for a wrong magic, a count
    // past the end of the stream or a name over 127 characters.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
    // Frees the rules and their animations.
    void clear();
    // Every slot -1, then slot k = k for each rule present (at most 16).
    void resetRuleSlots();
    // The element "property" under `parent`.
    void writeXml(XmlNode& parent) const;

    // "morning", "day", "evening", "nighttime"; empty for none.
    std::array<std::array<char, 128>, 4> lightRules{};
    int32_t textureSet = 0;
    std::vector<PropertyAnimationRule> rules;
    std::array<int32_t, RuleSlotCount> ruleSlots{};
};
