// A model's voice: the lip-sync line it speaks.

#include <algorithm>

#include "core/Logger.h"
#include "model/Model.h"
#include "model/MorphPlayer.h"
#include "model/animation/AnimationCore.h"

// Leaves the model with a player that is made but not yet played. The refusal while voice_ is set
// means callers must use releaseVoice first.
bool Model::createMorph(const char* morphName)
{
    const char* morph = morphName ? morphName : "";
    if (!isShownAndActive())
        return engineLog().error("Can't create morph for invisible object [%s]", name_);
    if (voice_)
        return engineLog().error("Can't create model [%s] morph [%s]: First release old morph [%s]", name_, morph,
                                 voice_->morphName());
    MorphSlot& slot = animation.core().morphs().request(morph, true);
    voice_ = MorphPlayer::create(slot, *this);
    if (!voice_)
        return engineLog().error("Fail to create morph [%s] for object [%s]", morph, name_);
    // Without this flag the player stays unpushed, and MorphPlayer::play refuses an unpushed
    // player, so voice() then ends in its failure path.
    if (hasFlag(modelflag::Registered))
        voice_->push();
    return true;
}

double Model::voice(const char* morphName)
{
    const char* morph = morphName ? morphName : "";
    if (!isShownAndActive()) {
        engineLog().error("Can't play voice [%s] invisible object [%s]", morph, name_);
        return 0.0;
    }
    // Has to come before createMorph, which refuses while an old player exists. The old line is
    // therefore cut off even when the new one fails.
    releaseVoice();
    if (!createMorph(morph))
        return 0.0;
    if (voice_->play())
        return voice_->duration();
    // Drops the player that would not start, so it does not block the next createMorph.
    releaseVoice();
    engineLog().error("Can't play morph [%s] for model [%s]", morph, name_);
    return 0.0;
}

bool Model::releaseVoice()
{
    if (voice_) {
        // A player never pushed (a record read but not brought into the scene)
        // has no sound of its own to stop.
        if (voice_->has(MorphPlayer::Pushed) && voice_->has(MorphPlayer::Played))
            voice_->stop();
        voice_->pop();
        voice_.reset();
    }
    // Done even without a player: the weights would otherwise keep the last sampled mouth shape.
    std::fill(animation.skeleton.morphWeights.begin(), animation.skeleton.morphWeights.end(), 0.0f);
    return true;
}

bool Model::isVoicePlaying() const
{
    return voice_ && voice_->has(MorphPlayer::Played);
}
