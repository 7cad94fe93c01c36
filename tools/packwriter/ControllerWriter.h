#pragma once
// Controller record writers: the animation control's saved record, a controller
// target's record, the character animator's record around the control and the
// walking character's record around that.
// Every field is written as given (over-long names, flag bits the reader
// refuses), so tests can build damaged records as easily as good ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

// A saved controller target: the type, then the fields of that type's record
// (WAYPOINT: name, action, pending; WORLD: matrix; LOCAL: value, matrix; FOLLOW:
// handle, near, far; TRAJECTORY: name, flags, drawn index; DIRECT_WAYPOINT:
// name, flags). Type 0 writes the type alone; an unknown type writes nothing more.
struct ControllerTargetSpec {
    int32_t type = 0;
    std::string name;
    int32_t action = 0;
    uint8_t pending = 1;
    std::array<float, 12> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    int32_t value = 0;
    uint32_t handle = 0;
    float nearDistance = 1.0f;
    float farDistance = 5.0f;
    uint32_t flags = 1;
    int32_t drawnIndex = 0;
};

struct AnimationControlSpec {
    uint32_t stateFlags = 0;
    std::array<int32_t, 5> state{1, 0, 0, 0, 1};  // stance, movement, direction, action, look
    uint32_t flags = 0;
    std::array<int32_t, 5> ruleIndex{-2, -2, -2, -2, -2};
    std::array<float, 5> blendIn{};
    std::array<float, 5> playTime{};
    std::string rulesName;
};

struct CharacterAnimatorSpec {
    int32_t state = 0;
    uint32_t flags = 0;
    // Written after the flags when present, whatever bit 10 says.
    std::optional<ControllerTargetSpec> target;
    double stateTime = 0.0;
    uint32_t pathObject = 0;
    std::array<float, 3> walkingDirection{};
    AnimationControlSpec control;
};

struct CharacterSpec {
    uint32_t control = 0;
    uint32_t moveInputs = 0;
    std::array<float, 4> orientation{0, 0, 0, 1};
    float eyeHeight = -1.0f;
    uint8_t pending = 0;
    std::array<float, 3> displacement{};
    std::array<float, 4> turn{};
    uint8_t falling = 0;
    std::array<float, 4> fall{};
    uint8_t foot = 0;
    CharacterAnimatorSpec animator;
    std::array<float, 8> speeds{2.5f, 0.4f, 2.5f, 0.4f, 5.0f, 0.8f, 5.0f, 0.8f};
    std::array<std::string, 3> handlers;
};

Bytes animationControlRecord(const AnimationControlSpec& spec);
Bytes controllerTargetRecord(const ControllerTargetSpec& spec);
Bytes characterAnimatorRecord(const CharacterAnimatorSpec& spec);
Bytes characterRecord(const CharacterSpec& spec);

// The boat's record: its fields, the encoder's, the animator's (the character
// animator's layout, its direction in place of the walking direction), the
// three handler names, then speed slots 0..7.
struct BoatSpec {
    std::array<float, 4> orientation{0, 0, 0, 1};
    uint32_t control = 0;
    uint32_t moveInputs = 0;
    float eyeHeight = -1.0f;
    double keptTime = 0.0;
    int32_t keptCount = 4;
    std::array<float, 3> point{2.0f, 0.0f, 0.0f};
    uint8_t pending = 0;
    std::array<float, 3> force{};
    std::array<float, 4> turn{};
    std::array<float, 3> torque{};
    CharacterAnimatorSpec animator;
    std::array<std::string, 3> handlers;
    std::array<float, 8> speeds{2.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

Bytes boatRecord(const BoatSpec& spec);

} // namespace packwriter
