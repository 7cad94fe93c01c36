#pragma once
// One ambient sound a scene wants, read from the script variables: its
// resource name, channel, whether it plays once per appearance, whether it
// must not start now, its start delay and the variable it came from.

#include <cstdint>

class ScriptVariable;

struct AmbientSoundEntry {
    static constexpr int NameSize = 128;
    // Scene sounds the ambient update made are named with this prefix.
    static constexpr const char* SoundPrefix = "auto#amb@snd=";
    // Channel 2, "ambient", unless the name gives another.
    static constexpr int32_t DefaultChannel = 2;

    char name[NameSize] = {};
    int32_t channel = DefaultChannel;
    bool oneShot = false;
    bool suppressed = false;
    float delay = 0.0f;
    ScriptVariable* variable = nullptr;
};
