/*
 * Plays sounds that the caller gets no handle to: they are made through the sound core and kept in
 * its global lists. An effect start resolves its name, is tested against the last start, and is
 * then created, adopted and faded in. An event start can end silently before the lock is taken,
 * when the attenuation value is 0. The last effect's time and name are read and written under the
 * sound lock.
 */
#include "app/GameSoundCommands.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/CoreServices.h"
#include "core/ObjectRepository.h"
#include "core/Vector.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "sound/SoundServices.h"

bool GameSoundCommands::playEffectSound(const char* name, float fadeInTime)
{
    SoundLock hold(core_);
    constexpr int channel = static_cast<int>(SOUND_CHANNEL::Effect);
    const ResolvedSound resolved = resolveSoundAlias(core_, name, channel);
    if (resolved.name.empty())
        return false;
    const uint64_t now = core_.services().milliseconds();
    // Only the latest start is remembered: after one at 5000 ms the same name is dropped at 5099
    // and accepted at 5100, while A, B, A within the window all pass.
    if (lastEffectMs_ <= now && now < lastEffectMs_ + RepeatWindowMs && resolved.name == lastEffectName_)
        return false;
    // Stored before the sound is made, so a failed creation also holds back the same name for the
    // window.
    lastEffectMs_ = now;
    lastEffectName_ = resolved.name;

    std::unique_ptr<Sound> made;
    {
        SoundLock inner(core_);
        // The global list owns the sound: it is no object of the game world.
        engineObjects().forceHandle(-1);
        SoundBuffer* record = core_.cache().find(channel, resolved.name, resolved.aliasPath);
        made = record ? core_.createSound(*record, 0, "AUTO", true, false) : nullptr;
        engineObjects().forceHandle(0);
    }
    Sound* sound = core_.adoptGlobalSound(channel, std::move(made));
    if (!sound)
        return false;
    sound->fadeIn(fadeInTime, 0.0);
    // The fade starts the sound; from then on it is deleted once it has ended.
    sound->flags |= Sound::ReleaseWhenFinished;
    return true;
}

float GameSoundCommands::eventSoundValue(const SoundSettings& settings, float distance)
{
    const float minimum = settings.attenMinDistance;
    const float maximum = settings.attenMaxDistance;
    if (distance <= minimum)
        return settings.attenMaxValue;
    // With minimum 1 and maximum 11, a distance of 6 gives −ln(0.5), about 0.69, before clamping.
    // At the maximum distance v is 0 and beyond it negative; equal limits divide by zero and end
    // in the finite test below.
    const float v = -std::log((distance - minimum) / (maximum - minimum));
    if (!std::isfinite(v))
        return settings.attenMaxValue;
    return std::min(std::max(v, settings.attenMinValue), settings.attenMaxValue);
}

bool GameSoundCommands::playEventSound(const char* name, const Vector& position, int32_t channel)
{
    const SoundSettings& settings = core_.settings();
    if (settings.useSoft3DAttenuation) {
        const auto& listener = core_.listenerParams().position;
        const float distance = (position - Vector{listener.x, listener.y, listener.z}).length();
        if (eventSoundValue(settings, distance) == 0.0f)
            return true;
    }
    SoundLock hold(core_);
    // Event sounds skip the repeat window; off the effect channel they also carry Duplicates.
    const int32_t flags =
        channel == static_cast<int32_t>(SOUND_CHANNEL::Effect) ? soundflags::ThreeD : soundflags::ThreeD | soundflags::Duplicates;
    Sound* sound = core_.createGlobalSound(channel, nullptr, name, flags);
    if (!sound)
        return false;
    sound->params3D.position = {position.x, position.y, position.z};
    sound->flags |= Sound::PositionedByGame | Sound::PositionDirty;
    if (!settings.useSoft3DAttenuation) {
        // Hard attenuation: the device's distance model at full volume factor.
        sound->flags &= ~Sound::SoftAttenuation;
        sound->params3D.minDistance = 1.0f;
    }
    sound->play(false, true);
    return true;
}
