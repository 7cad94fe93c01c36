#include "model/animation/AnimationControl.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"

namespace {

constexpr const char* AttributeNames[] = {"stance", "movement", "direction", "action", "look"};
constexpr const char* StanceNames[] = {"crouch", "stand", "stand_item"};
constexpr const char* MovementNames[] = {"idle", "rotate", "walk", "run", "jump", "fall", "land"};
constexpr const char* DirectionNames[] = {"none", "fw", "bk", "left", "right", "fw+left", "fw+right", "bk+left", "bk+right"};
constexpr const char* ActionNames[] = {"none",       "open",       "knock",      "glass",     "pick",
                                       "greeting",   "sign",       "look",       "speak",     "listen",
                                       "take_floor", "take_table", "take_wall",  "take_up",   "open_door",
                                       "put_floor",  "put_table",  "put_wall",   "put_up"};
constexpr const char* LookNames[] = {"high", "middle", "low"};
static_assert(std::size(ActionNames) == ACTION_COUNT);

constexpr const char* InvalidValueMessages[] = {
    "invalid animation state AC_STANCE value", "invalid animation state AC_MOVEMENT value",
    "invalid animation state AC_DIRECTION value", "invalid animation state AC_ACTION value",
    "invalid animation state AC_LOOK value"};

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
    const int32_t old = movement;
    change(movement, value);
    if (old == MOVEMENT_RUN && value == MOVEMENT_WALK)
        flags |= RunToWalkBit;
    else if (old == MOVEMENT_WALK && value == MOVEMENT_RUN)
        flags |= WalkToRunBit;
    return true;
}

bool AnimationControlState::set(int32_t attribute, int32_t value)
{
    if (attribute == ATTRIBUTE_MOVEMENT)
        return setMovement(value);
    if (attribute < 0 || attribute >= ATTRIBUTE_COUNT)
        return false;
    if (value < 0 || value >= animationValueCount(attribute))
        return engineLog().error("%s", InvalidValueMessages[attribute]);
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

void AnimationControl::setActive(bool on)
{
    if (!on)
        state.flags |= AnimationControlState::ChangedBit;
    if (on == active())
        return;
    flags = on ? flags | ActiveBit : flags & ~ActiveBit;
    resetChannels();
}

void AnimationControl::setState(const AnimationControl& source)
{
    setActive(true);
    for (int32_t attribute = 0; attribute < ATTRIBUTE_COUNT; ++attribute)
        state.set(attribute, source.state.get(attribute));
}

void AnimationControl::setRules(const char*)
{
    flags &= ~RulesBoundBit;
}

bool AnimationControl::update()
{
    return false;
}

int AnimationControl::write(DataStream& stream) const
{
    streamio::Writer out(stream);
    if (!transferControl(out, *this))
        return out.total();
    int total = out.total();
    streamio::accumulate(total, streamio::writeString16(stream, std::string_view(rulesName, strnlen(rulesName, NameSize))));
    return total;
}

int AnimationControl::read(DataStream& stream)
{
    AnimationControl loaded(owner);
    streamio::Reader in(stream);
    if (!transferControl(in, loaded))
        return in.total();
    int total = in.total();
    std::string name;
    if (!streamio::accumulate(total, streamio::readString16(stream, name, NameSize - 1)))
        return total;
    std::memcpy(loaded.rulesName, name.data(), name.size());
    *this = loaded;
    return total;
}
