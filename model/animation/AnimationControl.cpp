/*
 * Drives an object's animations from five state values: stance, movement, direction, action and
 * look. Setters check a value and mark the state as changed; update() then scores the bound rules
 * against the state, draws one of the best and plays its sequence on the owner's body or face
 * stack. For that the control must be active and have an owner, and setRules() must have bound a
 * rule set. The state, the chosen rules and their times can also be written to a stream and
 * restored from it.
 */
#include "model/animation/AnimationControl.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "model/animation/AnimCtrlRules.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationSequence.h"

namespace {

// A name's position is the attribute number the lookup returns, so the order must follow the
// ATTRIBUTE constants. Entries are lower case because lookups lower the wanted name first.
constexpr const char* AttributeNames[] = {"stance", "movement", "direction", "action", "look"};
// In this and the following value tables the position is the state value, and also the bit tested
// in the rules' masks. Moving an entry would make existing rules apply to a different value.
constexpr const char* StanceNames[] = {"crouch", "stand", "stand_item"};
constexpr const char* MovementNames[] = {"idle", "rotate", "walk", "run", "jump", "fall", "land"};
constexpr const char* DirectionNames[] = {"none", "fw", "bk", "left", "right", "fw+left", "fw+right", "bk+left", "bk+right"};
// Masks have 32 bits, so a value of 32 or more would get no bit and match no rule.
constexpr const char* ActionNames[] = {"none",       "open",       "knock",      "glass",     "pick",
                                       "greeting",   "sign",       "look",       "speak",     "listen",
                                       "take_floor", "take_table", "take_wall",  "take_up",   "open_door",
                                       "put_floor",  "put_table",  "put_wall",   "put_up"};
constexpr const char* LookNames[] = {"high", "middle", "low"};
static_assert(std::size(ActionNames) == ACTION_COUNT);

// Row: the channel being chosen; column: a channel whose rule index above 0
// drops that choice. The diagonal is never consulted.
constexpr bool ChannelExclusion[AnimationControl::ChannelCount][AnimationControl::ChannelCount] = {
    {false, true, true, false, false},
    {false, true, false, false, false},
    {false, false, false, true, false},
    {false, false, false, false, false},
    {false, false, false, false, false},
};

// Indexed by attribute number, in the same order as AttributeNames.
constexpr const char* InvalidValueMessages[] = {
    "invalid animation state AC_STANCE value", "invalid animation state AC_MOVEMENT value",
    "invalid animation state AC_DIRECTION value", "invalid animation state AC_ACTION value",
    "invalid animation state AC_LOOK value"};

// An unknown attribute gives an empty table. Its value count is then 0, its value names read
// "unknown" and lookups in it return -1, without a separate check in those functions.
std::span<const char* const> valueNames(int32_t attribute)
{
    switch (attribute) {
    case ATTRIBUTE_STANCE:
        return StanceNames;
    case ATTRIBUTE_MOVEMENT:
        return MovementNames;
    case ATTRIBUTE_DIRECTION:
        return DirectionNames;
    case ATTRIBUTE_ACTION:
        return ActionNames;
    case ATTRIBUTE_LOOK:
        return LookNames;
    default:
        return {};
    }
}

// Matching ignores ASCII case: "Run" becomes "run" and gives 3 in the movement table. A name that
// is not found gives -1.
int32_t indexOf(std::span<const char* const> names, std::string_view name)
{
    const std::string lower = asciiLowerCase(name);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lower == names[i])
            return static_cast<int32_t>(i);
    return -1;
}

// The record's fields besides the rules name, in their stored order.
template <class Io, class Control>
bool transferControl(Io& io, Control& c)
{
    // Reading and writing share this one list, so their field order cannot drift apart. The state
    // flags are included, so a change still waiting for update() survives storing.
    auto& s = c.state;
    return io.field(s.flags) && io.field(s.stance) && io.field(s.movement) && io.field(s.direction) &&
           io.field(s.action) && io.field(s.look) && io.field(c.flags) && io.field(c.ruleIndex) &&
           io.field(c.blendIn) && io.field(c.playTime);
}

} // namespace

int32_t animationAttributeByName(std::string_view name)
{
    return indexOf(AttributeNames, name);
}

const char* animationValueName(int32_t attribute, int32_t value)
{
    const auto names = valueNames(attribute);
    return value >= 0 && static_cast<std::size_t>(value) < names.size() ? names[static_cast<std::size_t>(value)]
                                                                        : "unknown";
}

int32_t animationValueByName(int32_t attribute, std::string_view name)
{
    return indexOf(valueNames(attribute), name);
}

int32_t animationValueCount(int32_t attribute)
{
    return static_cast<int32_t>(valueNames(attribute).size());
}

// Setting the value a field already has does nothing, so update() has no new choice to make. A
// real change also drops the walk/run marks, which therefore describe the latest change only.
void AnimationControlState::change(int32_t& field, int32_t value)
{
    if (field == value)
        return;
    flags = (flags & ~(WalkToRunBit | RunToWalkBit)) | ChangedBit;
    field = value;
}

bool AnimationControlState::setMovement(int32_t value)
{
    if (value < 0 || value >= animationValueCount(ATTRIBUTE_MOVEMENT))
        return engineLog().error("%s", InvalidValueMessages[ATTRIBUTE_MOVEMENT]);
    // The old value is kept because change() overwrites it. The marks are set after that call,
    // since change() clears them.
    const int32_t old = movement;
    change(movement, value);
    if (old == MOVEMENT_RUN && value == MOVEMENT_WALK)
        flags |= RunToWalkBit;
    else if (old == MOVEMENT_WALK && value == MOVEMENT_RUN)
        flags |= WalkToRunBit;
    return true;
}

// Movement takes its own path so that walk/run switches get marked. An unknown attribute is
// refused silently, a value out of range with a logged message.
bool AnimationControlState::set(int32_t attribute, int32_t value)
{
    if (attribute == ATTRIBUTE_MOVEMENT)
        return setMovement(value);
    if (attribute < 0 || attribute >= ATTRIBUTE_COUNT)
        return false;
    if (value < 0 || value >= animationValueCount(attribute))
        return engineLog().error("%s", InvalidValueMessages[attribute]);
    // The order must be that of the attribute numbers, as in get().
    int32_t* fields[] = {&stance, &movement, &direction, &action, &look};
    change(*fields[attribute], value);
    return true;
}

int32_t AnimationControlState::get(int32_t attribute) const
{
    const int32_t fields[] = {stance, movement, direction, action, look};
    return attribute >= 0 && attribute < ATTRIBUTE_COUNT ? fields[attribute] : -1;
}

void AnimationControl::resetChannels()
{
    ruleIndex.fill(ResetRule);
    blendIn.fill(0.0f);
    playTime.fill(0.0f);
}

// Switching off marks the state as changed even if the control was already off, so the next
// update() after switching on chooses rules again. A real switch in either direction also resets
// all channels.
void AnimationControl::setActive(bool on)
{
    if (!on)
        state.flags |= AnimationControlState::ChangedBit;
    if (on == active())
        return;
    flags = on ? flags | ActiveBit : flags & ~ActiveBit;
    resetChannels();
}

// Copies the five state values alone; the bound rules, chosen rules and times of `source` are not
// taken over. Going through set() keeps the range checks and marks a change just where a value
// differs.
void AnimationControl::setState(const AnimationControl& source)
{
    setActive(true);
    for (int32_t attribute = 0; attribute < ATTRIBUTE_COUNT; ++attribute)
        state.set(attribute, source.state.get(attribute));
}

// A rule set made for this one object wins over the general one: "guard" on an object named "bob"
// tries "guard.bob" first, without reporting a miss, then "guard". The bound bit is cleared at the
// start, so if neither can be had, update() returns false.
void AnimationControl::setRules(const char* name)
{
    flags &= ~RulesBoundBit;
    if (!owner)
        return;
    const std::string_view requested(name ? name : "");
    AnimCtrlRulesManager& rules = owner->animation.core().rules();
    const std::string composite = std::string(requested) + "." + owner->name();
    // The length must stay below NameSize because bindRulesNamed copies the name without checking
    // it and needs room for the terminator.
    if (composite.size() < NameSize && bindRulesNamed(rules, composite, false))
        return;
    if (requested.size() < NameSize && bindRulesNamed(rules, requested, true))
        return;
    engineLog().error("Object [%s]: Required animation rules map [%s] for model [%s]", owner->name(),
                      std::string(requested).c_str(), owner->animation.modelDataName());
}

// The relation has a direction: channel 1 can drop a choice for channel 0, but not the other way
// round. Channel numbers out of range exclude nothing.
bool AnimationControl::excludes(int channel, int other)
{
    return channel >= 0 && channel < ChannelCount && other >= 0 && other < ChannelCount &&
           ChannelExclusion[channel][other];
}

// Binding stores the name, not a pointer to the rules; update() fetches them by that name on each
// call.
bool AnimationControl::bindRulesNamed(AnimCtrlRulesManager& rules, std::string_view name, bool report)
{
    const std::string text(name);
    if (rules.request(text.c_str(), report).entry.has(ResourceEntryBase::unavailable))
        return false;
    flags |= RulesBoundBit;
    // Clearing the whole buffer first removes the tail of a longer earlier name and supplies the
    // terminator.
    std::memset(rulesName, 0, NameSize);
    std::memcpy(rulesName, text.data(), text.size());
    return true;
}

bool AnimationControl::update()
{
    if (!active() || !(flags & RulesBoundBit) || !owner)
        return false;
    const AnimCtrlRulesData* rules = owner->animation.core().rules().rules(rulesName, true);
    if (!rules)
        return false;
    // Nothing has changed since the last choice, so the sequences already started go on; this
    // counts as success.
    if (!(state.flags & AnimationControlState::ChangedBit))
        return true;
    // Cleared before choosing, so a sequence that fails to play is not tried again on each call,
    // but after the next change.
    state.flags &= ~AnimationControlState::ChangedBit;
    bool result = true;
    for (const int channel : {0, 3}) {
        const int32_t choice = chooseRule(rules->channels[static_cast<std::size_t>(channel)], channel);
        // The same rule as before keeps its running sequence; playing it again would restart the
        // animation.
        if (choice == ruleIndex[static_cast<std::size_t>(channel)])
            continue;
        ruleIndex[static_cast<std::size_t>(channel)] = choice;
        // No rule fits: the channel remembers this, but nothing new is played and nothing is
        // stopped here.
        if (choice < 0)
            continue;
        const AnimCtrlRule& rule = rules->channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(choice)];
        // The sequence is a copy because the steps below rewrite names and blend periods, while
        // the rule set is shared by name with other controls.
        AnimationSequence sequence;
        sequence.flags = rule.sequenceFlags;
        sequence.elements = rule.elements;
        if (channel == 0 && state.stance == STANCE_STAND_ITEM && !nameAfterLinkedChild(sequence))
            return false;
        // Must come before play(), as it may change the first element's blend period.
        takeFirstElementTimes(sequence, channel);
        AnimationStack& stack = channel == ModelAnimation::FaceLevel ? owner->animation.face : owner->animation.body;
        const bool played = stack.play(sequence, channel, false, false, true);
        owner->animation.flags |= ModelAnimation::StackHoldsInstances;
        if (!played) {
            engineLog().error("Fail to append control animation sequence for object [%s]", owner->name());
            result = false;
        }
    }
    return result;
}

// Returns the index of a rule with the highest score, drawn at random among equals, or -1. With
// scores 14, 23 and 23 the first rule is dropped and the draw is between indices 1 and 2.
int32_t AnimationControl::chooseRule(const std::vector<AnimCtrlRule>& rules, int channel) const
{
    // The best-scoring rules so far; one buffer serves every control of the thread.
    static thread_local std::vector<int32_t> candidates;
    candidates.clear();
    // A matching rule scores at least 5 and a failing one -1, so starting at 0 shuts out the
    // failing ones without a separate test.
    int32_t best = 0;
    const AnimCtrlStateBits bits =
        animCtrlStateBits(state.stance, state.movement, state.direction, state.action, state.look);
    for (std::size_t k = 0; k < rules.size(); ++k) {
        const int32_t score = scoreAnimCtrlRule(bits, rules[k]);
        if (score < best)
            continue;
        if (score > best) {
            candidates.clear();
            best = score;
        }
        candidates.push_back(static_cast<int32_t>(k));
    }
    if (candidates.empty())
        return -1;
    const int32_t count = static_cast<int32_t>(candidates.size());
    // The remainder of a negative number is negative, so it is shifted into range: for -7 and 3
    // candidates, -1 becomes 2.
    const int32_t draw = (random() % count + count) % count;
    const int32_t choice = candidates[static_cast<std::size_t>(draw)];
    // The exclusion looks at the rules stored for the other channels, so the outcome depends on
    // what ruleIndex holds at this moment.
    for (int other = 0; other < ChannelCount; ++other) {
        if (other != channel && excludes(channel, other) && ruleIndex[static_cast<std::size_t>(other)] > 0)
            return -1;
    }
    return choice;
}

// Fits the sequence to the linked child by putting its name into each animation name. With a child
// "lamp", "hold_*_idle" becomes "hold_lamp_idle", and "hold_" without a star becomes "hold_lamp".
// Only the first star is replaced.
bool AnimationControl::nameAfterLinkedChild(AnimationSequence& sequence) const
{
    const Model* child = owner->scene() ? owner->scene()->findModelLinkedTo(*owner) : nullptr;
    if (!child)
        return engineLog().error("Stand Item require attached child object for model [%s] (%s)", owner->name(),
                                 owner->animation.modelDataName());
    const std::string_view childName(child->name());
    bool all = true;
    for (AnimationSequenceElement& element : sequence.elements) {
        const std::string_view name(element.name, strnlen(element.name, AnimationSequenceElement::NameSize));
        const std::size_t star = name.find('*');
        std::string rewritten = star == std::string_view::npos
                                    ? std::string(name).append(childName)
                                    : std::string(name.substr(0, star)).append(childName).append(name.substr(star + 1));
        // Cut to 127 characters so the cleared field keeps a terminator. `name` still views that
        // field, so the new text has to be complete before the clearing.
        rewritten.resize(std::min<std::size_t>(rewritten.size(), AnimationSequenceElement::NameSize - 1));
        std::memset(element.name, 0, sizeof element.name);
        std::memcpy(element.name, rewritten.data(), rewritten.size());
        // The name has changed, so the element is measured against the owner's animations again. A
        // miss does not end the loop, so each missing animation gets its own log line.
        if (!element.measure(owner->animation.animations())) {
            engineLog().error("Can't find animation [%s] for object [%s] (%s)", element.name, child->name(),
                              child->animation.modelDataName());
            all = false;
        }
    }
    return all;
}

// Records the blend and play time of the sequence's first element for the channel. An empty
// sequence leaves the earlier times in place.
void AnimationControl::takeFirstElementTimes(AnimationSequence& sequence, int channel)
{
    if (sequence.elements.empty())
        return;
    AnimationSequenceElement& first = sequence.elements.front();
    // A switch between walking and running overrides the rule's own blend period, both in the
    // sequence to be played and in the recorded time.
    if (state.flags & (AnimationControlState::WalkToRunBit | AnimationControlState::RunToWalkBit))
        first.blendPeriod = 1.0;
    blendIn[static_cast<std::size_t>(channel)] = static_cast<float>(first.blendPeriod);
    double t = first.playLength;
    // A length given in repetitions is turned into time: 3 repetitions at speed 2 of an animation
    // lasting 4.0 give 3 / 2 * 4 = 6.0.
    if (first.flags & AnimationSequenceElement::LengthIsRepetitions)
        t = t / first.speed * first.duration;
    // Applied after the conversion, so it works on time, not repetitions: 6.0 becomes 5.0. Below
    // 1.0 nothing is taken off, which keeps this step from giving a negative time.
    if ((first.flags & AnimationSequenceElement::RandomStart) && t >= 1.0)
        t -= 1.0;
    playTime[static_cast<std::size_t>(channel)] = static_cast<float>(t);
}

int AnimationControl::write(DataStream& stream) const
{
    streamio::Writer out(stream);
    if (!transferControl(out, *this))
        return out.total();
    int total = out.total();
    // The rules name follows the fixed fields with its length in front, so unused buffer bytes are
    // not stored.
    streamio::accumulate(total, streamio::writeString16(stream, std::string_view(rulesName, strnlen(rulesName, NameSize))));
    return total;
}

int AnimationControl::read(DataStream& stream)
{
    // Fields go into a separate control that replaces this one only after a complete read, so a
    // failure changes nothing here. The owner is not stored and is passed on from this control.
    AnimationControl loaded(owner);
    streamio::Reader in(stream);
    if (!transferControl(in, loaded))
        return in.total();
    int total = in.total();
    std::string name;
    // The limit of 127 characters leaves room for the terminator in rulesName.
    if (!streamio::accumulate(total, streamio::readString16(stream, name, NameSize - 1)))
        return total;
    std::memcpy(loaded.rulesName, name.data(), name.size());
    // The random source is not part of the record either, so it must be carried over before the
    // assignment, or chooseRule() would lose the one set for this control.
    loaded.random = random;
    *this = loaded;
    return total;
}
