#pragma once
// The game's sound core started with every volume at full, so that what the
// audio output receives is each sound at its own level.

#include "sound/SoundCore.h"

namespace testsupport {

// Keeps the volumes found in `saved` (for the tear-down to put back), sets
// every volume to full and starts the core; false when it does not start.
inline bool startAtFullVolume(SoundCore& sound, SoundVolumes& saved)
{
    SoundVolumes& volumes = sound.volumes();
    saved = volumes;
    volumes.loaded = 1;
    volumes.master = volumes.masterOption = 1.0f;
    for (SoundChannelVolume& channel : volumes.channels)
        channel = {1.0f, 1.0f};
    return sound.start();
}

} // namespace testsupport
