// The game core's stop of a group of event sounds: every playing sound created
// in the group, under the sound lock.

#include "core/GameCore.h"

#include "core/Logger.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"

bool GameCore::stopSoundGroup(const char* group)
{
    if (!group || group[0] == '\0')
        return logger_->error("Can't stop sound effects: required unique group name");
    SoundLock hold(*sound_);
    // A stopped sound is no longer playing, so the search moves on.
    while (Sound* sound = sound_->findGroupSound(group)) {
        if (!sound->stop(false))
            return false;
    }
    return true;
}
