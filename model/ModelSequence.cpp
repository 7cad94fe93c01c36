// A model's sequences: body and face texts compiled and played on its
// animation stacks, once or as idles, NPC randomisation groups named by "$",
// the animation rules of its instance properties, and the immediate update a
// caller asks for after starting an animation.

#include <cstdio>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/ModelScene.h"

namespace {

// How one of the four sequence operations plays and what it logs.
struct SequencePlay {
    bool onFace;
    bool repeat;
    const char* compileFailed;
    const char* playFailed;
};

constexpr SequencePlay BodyOnce{false, false, "Fail to play animation sequence for object [%s]",
                                "Fail to append animation sequence for object [%s]"};
constexpr SequencePlay BodyIdle{false, true, "Fail to play animation sequence IDLE for object [%s]",
                                "Fail to append animation sequence IDLE for object [%s]"};
constexpr SequencePlay FaceOnce{true, false, "Fail to play face animation sequence for object [%s]",
                                "Fail to append face animation sequence for object [%s]"};
constexpr SequencePlay FaceIdle{true, true, "Fail to play face animation sequence IDLE for object [%s]",
                                "Fail to append face animation sequence IDLE for object [%s]"};

} // namespace

// Plays a compiled sequence: the controller's animator stops so that it does
// not override the stack.
static bool playCompiledSequence(Model& model, const AnimationSequence& compiled, const SequencePlay& how)
{
    if (ModelController* controller = model.controller())
        controller->stopAnimator();
    if (!model.animation.play(compiled, how.onFace, how.repeat)) {
        engineLog().error(how.playFailed, model.name());
        return false;
    }
    return true;
}

static bool compileAndPlaySequence(Model& model, const char* text, const SequencePlay& how)
{
    AnimationSequence compiled;
    if (!compiled.compile(text ? text : "", model.animation.animations())) {
        engineLog().error(how.compileFailed, model.name());
        return false;
    }
    return playCompiledSequence(model, compiled, how);
}

bool Model::sequence(const char* text)
{
    if (text && text[0] == '$') {
        const int32_t textureSet = getTexture();
        std::string body;
        std::string face;
        const char* dataName = animation.modelDataName();
        if (!scene_ || !scene_->pickNpcSequences(text + 1, dataName, textureSet, body, face)) {
            engineLog().error("Can't map object [%s] model [%s] to group [%s]: Animation play failed", name_, dataName,
                              text);
            return false;
        }
        // The entry's texts play as they are; their results do not change the answer.
        sequence(body.c_str());
        face_sequence(face.c_str());
        return true;
    }
    return compileAndPlaySequence(*this, text, BodyOnce);
}

bool Model::sequence_idle(const char* text)
{
    AnimationSequence compiled;
    const bool compiledWhole = compiled.compile(text ? text : "", animation.animations());
    // An idle alternates between animations; one animation alone plays once.
    if (compiled.elements.size() == 1) {
        engineLog().error("Animation idle must be at least 2 different animations or more. Don't use idle in "
                          "case of single animation. (object [%s], model [%s]), animation {%s}",
                          name_, animation.modelDataName(), text ? text : "");
        return sequence(text);
    }
    if (!compiledWhole) {
        engineLog().error(BodyIdle.compileFailed, name_);
        return false;
    }
    return playCompiledSequence(*this, compiled, BodyIdle);
}

bool Model::face_sequence(const char* text)
{
    return compileAndPlaySequence(*this, text, FaceOnce);
}

bool Model::face_sequence_idle(const char* text)
{
    return compileAndPlaySequence(*this, text, FaceIdle);
}

bool Model::isAnimating() const
{
    return ModelAnimation::isPlaying(*this);
}

bool Model::playRuleSlot(int32_t slot)
{
    if (slot < 0 || slot >= ModelInstanceProperties::RuleSlotCount)
        return false;
    const int32_t rule = properties.ruleSlots[static_cast<std::size_t>(slot)];
    if (rule < 0)
        return true;
    if (static_cast<std::size_t>(rule) >= properties.rules.size())
        return false;
    bool allPlayed = true;
    // Each play replaces the one before, so the rule's last animation stays.
    for (const PropertyRuleAnimation& played : properties.rules[static_cast<std::size_t>(rule)].animations) {
        char text[sizeof(played.name) + 48];
        std::snprintf(text, sizeof(text), "[%s ,%f]", played.name, static_cast<double>(played.speed));
        if (!sequence(text))
            allPlayed = false;
    }
    return allPlayed;
}

void Model::playPendingRules()
{
    flags &= ~modelflag::RulesPending;
    properties.resetRuleSlots();
    // Only slot 0 plays on its own.
    constexpr uint32_t PlayedSlots = 0x1;
    for (int32_t slot = 0; slot < ModelInstanceProperties::RuleSlotCount; ++slot) {
        if ((PlayedSlots >> slot) & 1u)
            playRuleSlot(slot);
    }
}

void Model::updateImmediately(const CurrentTime& time)
{
    const CurrentTime now = CurrentTime::withDelta(time, 0.0);
    flags |=
        modelflag::LightingDirty | modelflag::VisibilityDirty | modelflag::ElementLightsDirty | modelflag::BoundsDirty;
    // Potentially visible first, so that a sleeping model runs every phase.
    flags |= modelflag::PotentiallyVisible | modelflag::InView | modelflag::ForceAnimationUpdate;
    updateSubStep(now, 0);
    updateSubStepLate(now, 0);
    updateRender(now, 0);
    for (auto& element : elements)
        element->flags |= elementstate::LevelChanged;
    markElementsChanged();
    if (modelData())
        refreshElementBounds();
    updateVisibility();
}
