#pragma once
// A model's saved record written from plain values for fixtures: name, world
// matrix, scale, distances, physics handle, the reserved string, visibility
// slot, flag words, instance properties, element records, controller kind,
// light and particle handles, action items, the animation block, the voice tag
// and the light set. Counts and strings are written as given, so a test can
// write damaged records as easily as good ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace packwriter {

// The voice tag of a model without a voice, and of one whose voice follows.
constexpr uint32_t NoVoiceTag = 0x800u;
constexpr uint32_t VoiceTag = 0x100u;

struct ElementSave {
    uint32_t flags = 0;
    int32_t lod = 0;
};

struct ActionItemSave {
    uint32_t flags = 0;
    float maxRange3d = 0.0f;
    float minRange3d = 0.0f;
    float minRange2d = 0.0f;
    float maxRange2d = 0.0f;
    float minSize2d = 32.0f;
};

// The animation block: its flags, root motion, skeleton flags, look target and stacks.
using ModelAnimationSave = AnimationBlockRecord;

struct ModelSave {
    std::string name;
    Matrix12 world = identityMatrix();
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    float lookDistance = 4.0f;
    float walkDistance = -1.0f;
    uint32_t physicsModel = 0;
    std::string reserved;
    int32_t pvsIndex = -1;
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    PropertiesRecord properties;
    std::vector<ElementSave> elements;
    std::optional<uint32_t> elementCount;
    int32_t controllerKind = 0;
    // The controller's own record, written after its kind as given.
    Bytes controllerState;
    std::vector<int32_t> lights;
    std::vector<int32_t> particles;
    std::vector<ActionItemSave> actionItems;
    std::optional<uint32_t> actionItemCount;
    ModelAnimationSave animation;
    uint32_t voiceTag = NoVoiceTag;
    // The voice player's record after VoiceTag (morphPlayerSave).
    Bytes voice;
    std::string lightSet;
};

// u32 flags, i32 current level.
Bytes elementSave(const ElementSave& element);
// u32 count (or the override), then flags and five ranges per item.
Bytes actionItemsSave(const std::vector<ActionItemSave>& items, std::optional<uint32_t> count = std::nullopt);
// The animation block of a model's record.
Bytes modelAnimationSave(const ModelAnimationSave& animation);
Bytes modelSave(const ModelSave& model);

} // namespace packwriter
