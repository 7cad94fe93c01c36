/*
 * Loads, stores and hands out animation rule sets, and reads the debug animation names from the
 * configuration. A rule set is read channel by channel and rule by rule into a temporary object,
 * with each count compared to the bytes left before memory is reserved for it. The manager creates
 * sets through its resource entries, either from a stream it is given or on the first request for
 * a name.
 */
#include "model/animation/AnimCtrlRules.h"

#include <cmath>
#include <cstring>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"

namespace {

// The smallest stored rule: five masks, the sequence flags and the element count.
constexpr uint64_t RuleHeaderSize = 28;

// One NaN or infinity here would spread into the play and blend times later computed from the
// element, so a single bad value refuses the whole element.
bool finiteElement(const AnimationSequenceElement& e)
{
    for (double value : {e.duration, e.blendPeriod, e.start, e.playLength, e.speed, e.weight}) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

int readRule(DataStream& stream, AnimCtrlRule& rule)
{
    int32_t count = 0;
    int total = streamio::readAll(stream, rule.masks, rule.sequenceFlags, count);
    if (total < 0)
        return total;
    // The sign is tested first because a negative count cast to uint64_t becomes enormous. The
    // size test then bounds the resize below by the data really present.
    if (count < 0 || !streamio::countFits(stream, static_cast<uint64_t>(count), sizeof(AnimationSequenceElement)))
        return -1;
    rule.elements.resize(static_cast<std::size_t>(count));
    for (AnimationSequenceElement& element : rule.elements) {
        if (!streamio::accumulate(total, streamio::read(stream, element)))
            return total;
        // Later code treats the name as text, so a terminator must lie within the field itself.
        if (!std::memchr(element.name, '\0', sizeof element.name) || !finiteElement(element))
            return -1;
    }
    return total;
}

int writeRule(DataStream& stream, const AnimCtrlRule& rule)
{
    int total = streamio::writeAll(stream, rule.masks, rule.sequenceFlags, static_cast<int32_t>(rule.elements.size()));
    for (const AnimationSequenceElement& element : rule.elements) {
        if (!streamio::accumulate(total, streamio::write(stream, element)))
            break;
    }
    return total;
}

} // namespace

// A null name becomes an empty one. The length is bounded before copying, so a longer name is cut,
// not refused.
AnimCtrlRulesData::AnimCtrlRulesData(const char* resourceName)
    : name(resourceName ? resourceName : "", strnlen(resourceName ? resourceName : "", MaxNameLength))
{
}

// The given name serves as a start value and for the log; a successful read replaces it with the
// name stored in the data. `status` receives the read result in both cases.
std::unique_ptr<AnimCtrlRulesData> AnimCtrlRulesData::createFromHeader(DataStream& stream, const char* name,
                                                                       int& status)
{
    auto data = std::make_unique<AnimCtrlRulesData>(name);
    status = data->read(stream);
    if (status >= 0)
        return data;
    engineLog().systemError("Failed read animation rules [%s] data", name ? name : "");
    return nullptr;
}

int AnimCtrlRulesData::write(DataStream& stream) const
{
    int total = streamio::writeString8(stream, name);
    for (const std::vector<AnimCtrlRule>& rules : channels) {
        if (!streamio::accumulate(total, streamio::write(stream, static_cast<int32_t>(rules.size()))))
            return total;
        for (const AnimCtrlRule& rule : rules) {
            if (!streamio::accumulate(total, writeRule(stream, rule)))
                return total;
        }
    }
    return total;
}

int AnimCtrlRulesData::read(DataStream& stream)
{
    // Everything is read into `loaded` and moved over in one step at the end, so no early return
    // can leave some channels new and others old.
    AnimCtrlRulesData loaded;
    int total = streamio::readString8(stream, loaded.name, MaxNameLength);
    if (total < 0)
        return total;
    for (std::vector<AnimCtrlRule>& rules : loaded.channels) {
        int32_t count = 0;
        if (!streamio::accumulate(total, streamio::read(stream, count)))
            return total;
        // Rules vary in size, so the test uses the 28 bytes a rule without elements takes: 3 rules
        // need at least 84 bytes left. readRule then checks each rule's own elements.
        if (count < 0 || !streamio::countFits(stream, static_cast<uint64_t>(count), RuleHeaderSize))
            return -1;
        rules.resize(static_cast<std::size_t>(count));
        for (AnimCtrlRule& rule : rules) {
            if (!streamio::accumulate(total, readRule(stream, rule)))
                return total;
        }
    }
    *this = std::move(loaded);
    return total;
}

AnimCtrlRulesManager::AnimCtrlRulesManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::AnimRules, services)
{
}

// Passing the stream makes the entry load from it instead of finding the data by name.
int AnimCtrlRulesManager::readResource(DataStream& stream, const char* name, int)
{
    return request(name, true).entry.loadHeader(&stream) ? 0 : -1;
}

bool AnimCtrlRulesManager::import(const char* sourcePath)
{
    engineLog().systemError("animation rules compilation NOT possible in game");
    return engineLog().systemError("Can't compile animation rules file [%s]", sourcePath ? sourcePath : "");
}

// The entry keeps ownership of the returned rules, so callers must not delete them.
const AnimCtrlRulesData* AnimCtrlRulesManager::rules(const char* name, bool report)
{
    auto& entry = request(name, report).entry;
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
        return nullptr;
    return entry.data.get();
}

void readAnimationDebugConfig(IniFile& config, AnimationDebugSettings& settings)
{
    // A fresh settings object supplies the fallbacks, so a missing section or key resets the field
    // to its default, whatever `settings` held before.
    const AnimationDebugSettings defaults;
    const IniCategory* section = config.find("debug");
    const auto text = [section](const char* key, const std::string& fallback) {
        const IniVariable* variable = section ? section->find(key) : nullptr;
        return variable ? variable->getText(fallback.c_str()) : fallback;
    };
    settings.animationName = text("debug_animation_name", defaults.animationName);
    settings.boneName = text("debug_bone_name", defaults.boneName);
}
