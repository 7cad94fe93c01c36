#pragma once
// The game's sounds played once, outside a scene's lists: effect sounds started
// by name with a fade-in, where a repeat of the effect started last is dropped
// within 100 ms of the sound core's millisecond clock, and event sounds placed in
// the world, which the soft 3D attenuation may keep silent. Particles play their
// sound cues through it.

#include <cstdint>
#include <string>

#include "scene/Particle.h"

class SoundCore;
struct SoundSettings;
struct Vector;

class GameSoundCommands final : public ParticleSoundSink {
public:
    // The same effect does not start twice within this many milliseconds.
    static constexpr uint64_t RepeatWindowMs = 100;

    explicit GameSoundCommands(SoundCore& core) : core_(core) {}

    // Under the sound lock: the name resolved on the effect channel, a sound
    // "AUTO" of it kept in the channel's global list, faded in from silence over
    // `fadeInTime` seconds and deleted when it has ended. False for a name that
    // does not resolve, a repeat, or a sound not made (no device, no file).
    bool playEffectSound(const char* name, float fadeInTime);
    // A global sound of the resource at the position, played once and deleted
    // when it ends. True without a sound when the soft 3D attenuation value is
    // exactly 0; false when none was made.
    bool playEventSound(const char* name, const Vector& position, int32_t channel);

    // The value v of the soft 3D attenuation at `distance` from the listener:
    // −ln((d − min) / (max − min)) raised to the minimum value, then lowered to
    // the maximum one. At or inside the minimum distance, and wherever the
    // logarithm has no finite value, the maximum value.
    static float eventSoundValue(const SoundSettings& settings, float distance);

    // A still-frame particle's cue is an effect sound with its blend-in; a scene
    // particle's is an event sound at its position on the effect channel.
    void playEffect(const char* sound, float blendIn) override { playEffectSound(sound, blendIn); }
    void playEvent(const char* sound, const Vector& position) override { playEventSound(sound, position, 0); }

private:
    SoundCore& core_;
    // The clock value and resolved name of the last effect started.
    uint64_t lastEffectMs_ = 0;
    std::string lastEffectName_ = "nosound";
};
