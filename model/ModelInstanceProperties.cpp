/*
 * Moves a model's instance defaults between memory, a binary stream and XML. The binary form is
 * the magic, the texture set, four light rule names and then the counted animation rules, each
 * with its own counted animations; reading and writing must keep the same field order. Both keep a
 * running total that ends as the bytes moved or as the first negative result, and stop at that
 * point. The rule slot table is in neither form, so it has to be rebuilt from the rules after they
 * change.
 */
#include "model/ModelInstanceProperties.h"

#include <cstring>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/XmlDocument.h"

namespace {

constexpr const char* TimeOfDay[4] = {"morning", "day", "evening", "nighttime"};
// Least bytes of a stored rule and animation: a name length and a count or two words.
constexpr uint64_t MinRuleBytes = 1 + 4;
constexpr uint64_t MinAnimationBytes = 1 + 4 + 4;

// The limit of one less than the field, 127 characters, leaves room for the closing zero. Filling
// with zeros first removes the tail of a longer old name; a failed read leaves the field as it
// was.
int readRuleName(DataStream& stream, std::array<char, 128>& field)
{
    std::string text;
    const int result = streamio::readString8(stream, text, field.size() - 1);
    if (result >= 0) {
        field.fill('\0');
        std::memcpy(field.data(), text.data(), text.size());
    }
    return result;
}

int writeRuleName(DataStream& stream, const std::array<char, 128>& field)
{
    // The length is bounded by the field, so a name that fills all 128 bytes without a zero does
    // not run on into the next one.
    return streamio::writeString8(stream, std::string_view(field.data(), strnlen(field.data(), field.size())));
}

} // namespace

ModelInstanceProperties::~ModelInstanceProperties()
{
    if (!rules.empty())
        engineLog().error(" model property is not released");
}

void ModelInstanceProperties::clear()
{
    rules.clear();
    // Clearing a vector keeps its capacity; this asks for that memory back too.
    rules.shrink_to_fit();
}

int ModelInstanceProperties::read(DataStream& stream)
{
    // The old rules go before the magic is checked, so even a refused stream leaves none. A
    // failure further on keeps whatever was read up to there.
    clear();
    uint32_t magic = 0;
    int total = streamio::readAll(stream, magic);
    if (total < 0)
        return total;
    if (magic != Magic)
        return -1;
    if (!streamio::accumulate(total, streamio::read(stream, textureSet)))
        return total;
    for (auto& rule : lightRules) {
        if (!streamio::accumulate(total, readRuleName(stream, rule)))
            return total;
    }
    uint32_t count = 0;
    if (!streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    // Checked before the resize, so a damaged count cannot ask for a huge allocation: 1000 rules
    // need at least 5000 bytes.
    if (!streamio::countFits(stream, count, MinRuleBytes))
        return -1;
    rules.resize(count);
    for (PropertyAnimationRule& rule : rules) {
        uint32_t animations = 0;
        if (!streamio::accumulate(total, streamio::readString8(stream, rule.name)) ||
            !streamio::accumulate(total, streamio::read(stream, animations)))
            return total;
        if (!streamio::countFits(stream, animations, MinAnimationBytes))
            return -1;
        rule.animations.resize(animations);
        for (PropertyRuleAnimation& animation : rule.animations) {
            if (!streamio::accumulate(total, streamio::readString8(stream, animation.name)) ||
                !streamio::accumulate(total, streamio::readAll(stream, animation.flags, animation.speed)))
                return total;
        }
    }
    return total;
}

int ModelInstanceProperties::write(DataStream& stream) const
{
    int total = streamio::writeAll(stream, Magic, textureSet);
    for (const auto& rule : lightRules) {
        // The test of the total catches a failed write of the magic or texture set above, which is
        // not checked there.
        if (total < 0 || !streamio::accumulate(total, writeRuleName(stream, rule)))
            return total;
    }
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(rules.size()))))
        return total;
    for (const PropertyAnimationRule& rule : rules) {
        if (!streamio::accumulate(total, streamio::writeString8(stream, rule.name)) ||
            !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(rule.animations.size()))))
            return total;
        for (const PropertyRuleAnimation& animation : rule.animations) {
            if (!streamio::accumulate(total, streamio::writeString8(stream, animation.name)) ||
                !streamio::accumulate(total, streamio::writeAll(stream, animation.flags, animation.speed)))
                return total;
        }
    }
    return total;
}

void ModelInstanceProperties::resetRuleSlots()
{
    // With 3 rules, slots 0 to 2 hold 0 to 2 and the rest stay -1; with 20, rules 16 to 19 get no
    // slot.
    ruleSlots.fill(-1);
    for (std::size_t k = 0; k < rules.size() && k < ruleSlots.size(); ++k)
        ruleSlots[k] = static_cast<int32_t>(k);
}

void ModelInstanceProperties::writeXml(XmlNode& parent) const
{
    XmlNode& node = parent.addChild("property");
    node.addTextChild("texture-set", "%i", textureSet);
    XmlNode& lights = node.addChild("light-rules");
    for (std::size_t time = 0; time < lightRules.size(); ++time) {
        // The element is added even for an empty rule, so all four times of day appear.
        XmlNode& child = lights.addChild(TimeOfDay[time]);
        if (lightRules[time][0] != '\0')
            child.setValue("%s", lightRules[time].data());
    }
    XmlNode& animationRules = node.addChild("animation-rules");
    animationRules.setAttribute("rules-count", "%i", static_cast<int>(rules.size()));
    for (const PropertyAnimationRule& rule : rules) {
        XmlNode& ruleNode = animationRules.addChild("rule");
        ruleNode.setAttribute("id", "%s", rule.name);
        ruleNode.setAttribute("animation-count", "%i", static_cast<int>(rule.animations.size()));
        for (const PropertyRuleAnimation& animation : rule.animations) {
            XmlNode& animationNode = ruleNode.addChild("animation");
            animationNode.setAttribute("id", "%s", animation.name);
            animationNode.setAttribute("speed", "%f", animation.speed);
            for (int bit = 0; bit < PropertyRuleAnimation::FlagNameCount; ++bit) {
                // Flags of 5 (bits 0 and 2) give "loop" and "rnd-dir". Bits above 7 have no name
                // and are left out here, while the binary form keeps the whole word.
                if (animation.flags & (1u << bit))
                    animationNode.addTextChild("flag", "%s", PropertyRuleAnimation::FlagNames[bit]);
            }
        }
    }
}
