// What the game core does with sounds: the current scene's lists under the
// sound lock, with the "Create scene first" messages when no scene is current,
// and the effect and event sounds played once.

#include "core/GameCore.h"

#include "app/GameSoundCommands.h"
#include "core/Logger.h"
#include "scene/Scene.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "story/SaveGame.h"

namespace {

constexpr const char* NoSceneForSearch = "Can't search scene sounds: Create scene first";

} // namespace

Sound* GameCore::createSound(int32_t channel, const char* name, const char* resource, int32_t flags)
{
    // playSound() calls this method while it already holds the lock, so SoundLock has to allow
    // nested use on one thread.
    SoundLock hold(*sound_);
    Scene* scene = saveGame_->currentScene();
    if (!scene) {
        logger_->error("Can't create sound [%s]: Create scene first", name ? name : "");
        return nullptr;
    }
    return scene->addSound(flags, channel, name, resource);
}

// Null when createSound() gives no sound, which has then logged a missing scene. Otherwise this is
// the address of the script the sound hands out, without ownership.
SoundScript* GameCore::createSceneSound(int32_t channel, const char* name, const char* resource, int32_t flags)
{
    Sound* sound = createSound(channel, name, resource, flags);
    return sound ? &sound->script() : nullptr;
}

bool GameCore::playSound(int32_t channel, const char* name, const char* resource, int32_t flags)
{
    // Held over both steps, so that nothing else that takes the lock can get between creating the
    // sound and starting it.
    SoundLock hold(*sound_);
    Sound* sound = createSound(channel, name, resource, flags);
    if (sound)
        return sound->play(false, false);
    // Without output no sound is made, and that is no fault.
    if (!sound_->hasOutput())
        return true;
    // Reached only when there is output. If the scene was missing, createSound() has already
    // logged that, and this second message follows it.
    return logger_->error("can't play sound [%s]: Sound not created", name ? name : "");
}

Sound* GameCore::findSound(const char* name, int32_t channel)
{
    SoundLock hold(*sound_);
    Scene* scene = saveGame_->currentScene();
    if (!scene) {
        logger_->error("%s", NoSceneForSearch);
        return nullptr;
    }
    // The position from findSound() is not checked here, so a name that is not found is left for
    // getSound() to answer.
    return scene->getSound(channel, scene->findSound(channel, name));
}

bool GameCore::deleteSound(const char* name, int32_t channel)
{
    SoundLock hold(*sound_);
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return logger_->error("Can't delete sound [%s]: Create scene first", name ? name : "");
    return scene->deleteSound(name, channel);
}

// The two failures differ: 0 without a scene, -1 for an invalid channel. A caller that loops up to
// the count does nothing in either case.
int32_t GameCore::sceneSoundCount(int32_t channel)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene) {
        logger_->error("%s", NoSceneForSearch);
        return 0;
    }
    // Has to come before the array access: the cast to an unsigned index would turn a channel of
    // -1 into a huge number.
    if (!isSoundChannel(channel)) {
        logger_->error("INVALID SOUND INDEX");
        return -1;
    }
    return scene->sounds[static_cast<std::size_t>(channel)].count();
}

Sound* GameCore::getSceneSoundByIndex(int32_t channel, int32_t index)
{
    SoundLock hold(*sound_);
    Scene* scene = saveGame_->currentScene();
    if (!scene) {
        logger_->error("%s", NoSceneForSearch);
        return nullptr;
    }
    // Channel and index go on as given; their range is left to the scene.
    return scene->getSound(channel, index);
}

bool GameCore::playEffectSound(const char* name, float fadeInTime)
{
    return soundCommands_->playEffectSound(name, fadeInTime);
}

bool GameCore::playEventSound(const char* name, const Vector& position, int32_t channel)
{
    return soundCommands_->playEventSound(name, position, channel);
}
