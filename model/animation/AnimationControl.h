#pragma once
// The animation state of a walking model: stance, movement, direction, action and
// look, with the change flags every writer keeps, and the control that owns it for
// a controller: active and rules-bound flags, the per-channel choices, blend-in and
// play times the animators read, and its saved record. When the state changes, the
// control chooses the best-matching rule of the body and face channels from its
// bound ".adb" rules and plays that rule's sequence on the owner's stacks.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/Random.h"

class AnimCtrlRulesManager;
class AnimationSequence;
class DataStream;
class Model;
struct AnimCtrlRule;

enum AC_STANCE : int32_t { STANCE_CROUCH = 0, STANCE_STAND = 1, STANCE_STAND_ITEM = 2 };
enum AC_MOVEMENT : int32_t {
    MOVEMENT_IDLE = 0,
    MOVEMENT_ROTATE = 1,
    MOVEMENT_WALK = 2,
    MOVEMENT_RUN = 3,
    MOVEMENT_JUMP = 4,
    MOVEMENT_FALL = 5,
    MOVEMENT_LAND = 6,
};
enum AC_DIRECTION : int32_t {
    DIRECTION_NONE = 0,
    DIRECTION_FW = 1,
    DIRECTION_BK = 2,
    DIRECTION_LEFT = 3,
    DIRECTION_RIGHT = 4,
    DIRECTION_FW_LEFT = 5,
    DIRECTION_FW_RIGHT = 6,
    DIRECTION_BK_LEFT = 7,
    DIRECTION_BK_RIGHT = 8,
};
// 19 actions, 0 "none" to 18 "put_up".
enum AC_ACTION : int32_t { ACTION_NONE = 0, ACTION_COUNT = 19 };
enum AC_LOOK : int32_t { LOOK_HIGH = 0, LOOK_MIDDLE = 1, LOOK_LOW = 2 };

// The five attributes of the state, in the order of their names "stance",
// "movement", "direction", "action" and "look".
enum CONTROLLER_ATTRIBUTES : int32_t {
    ATTRIBUTE_STANCE = 0,
    ATTRIBUTE_MOVEMENT = 1,
    ATTRIBUTE_DIRECTION = 2,
    ATTRIBUTE_ACTION = 3,
    ATTRIBUTE_LOOK = 4,
    ATTRIBUTE_COUNT = 5,
};

// The attribute of that name, any case; -1 for none.
int32_t animationAttributeByName(std::string_view name);
// The name of a value of an attribute; "unknown" outside its vocabulary.
const char* animationValueName(int32_t attribute, int32_t value);
// The value of that name, any case; -1 for none.
int32_t animationValueByName(int32_t attribute, std::string_view name);
// How many values the attribute has.
int32_t animationValueCount(int32_t attribute);

struct AnimationControlState {
    static constexpr uint32_t ChangedBit = 1u << 0;
    static constexpr uint32_t WalkToRunBit = 1u << 1;
    static constexpr uint32_t RunToWalkBit = 1u << 2;

    // Stores a movement 0..6 under the change rule, adding the walk/run
    // transition bit; a value outside is logged and kept out (false).
    bool setMovement(int32_t value);
    // Stores a value of the attribute under the change rule; movement goes
    // through setMovement. A value outside the attribute's vocabulary logs
    // "invalid animation state AC_<ATTRIBUTE> value" and is kept out (false).
    bool set(int32_t attribute, int32_t value);
    int32_t get(int32_t attribute) const;

    uint32_t flags = 0;
    int32_t stance = STANCE_STAND;
    int32_t movement = MOVEMENT_IDLE;
    int32_t direction = DIRECTION_NONE;
    int32_t action = ACTION_NONE;
    int32_t look = LOOK_MIDDLE;

private:
    // A different value sets the changed bit and clears the transition bits.
    void change(int32_t& field, int32_t value);
};

class AnimationControl {
public:
    static constexpr int ChannelCount = 5;
    static constexpr uint32_t ActiveBit = 1u << 0;
    static constexpr uint32_t RulesBoundBit = 1u << 1;
    static constexpr int32_t ResetRule = -2;
    static constexpr std::size_t NameSize = 128;

    // A control of `owner`'s state: standing, idle, no direction or action,
    // looking middle, channels reset, inactive and without rules.
    explicit AnimationControl(Model* owner) : owner(owner) {}

    // Switching off marks the state changed; a real change of the active bit
    // resets every channel.
    void setActive(bool active);
    bool active() const { return (flags & ActiveBit) != 0; }
    // Activates this control and copies the source's state, each value range-checked.
    void setState(const AnimationControl& source);
    // Binds the rules "<name>.<object name>" when the packages hold them, else
    // the rules `name` (a missing file is logged); neither leaves the control
    // unbound, logged. A composite name over 127 characters is not looked for.
    void setRules(const char* name);
    // When the state changed since the last update, chooses the best-scoring rule
    // of channels 0 (body) and 3 (face), equal scores drawn at random, and plays a
    // newly chosen rule's sequence on the owner's stack at the channel's level.
    // For stance "stand_item" the body animations are named after the model
    // linked to the owner. False when inactive, unbound, the rules cannot be had,
    // or a sequence could not be built or played.
    bool update();

    // Whether a rule index above 0 on channel `other` drops the choice of `channel`.
    static bool excludes(int channel, int other);

    // The record: state (24 bytes), flags, five rule indices, blend-in and play
    // times, the rules name as a 16-bit length and its bytes. Bytes moved or the
    // first negative result; a read that fails, or finds a rules name over 127
    // characters, leaves the control unchanged.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    Model* owner;
    char rulesName[NameSize] = {};
    uint32_t flags = 0;
    AnimationControlState state;
    std::array<int32_t, ChannelCount> ruleIndex{ResetRule, ResetRule, ResetRule, ResetRule, ResetRule};
    std::array<float, ChannelCount> blendIn{};
    std::array<float, ChannelCount> playTime{};
    // The tie-break's draws (the C library's rand() contract).
    std::function<int()> random = gameRand;

private:
    void resetChannels();
    // Binds the rules of that name when the packages hold them.
    bool bindRulesNamed(AnimCtrlRulesManager& rules, std::string_view name, bool report);
    // The index of the channel's rule to play for the state, -1 for none.
    int32_t chooseRule(const std::vector<AnimCtrlRule>& rules, int channel) const;
    // Names every element after the model linked to the owner and measures it;
    // false (logged) without such a model or when an animation is missing.
    bool nameAfterLinkedChild(AnimationSequence& sequence) const;
    // The channel's blend-in and play time from the sequence's first element.
    void takeFirstElementTimes(AnimationSequence& sequence, int channel);
};
