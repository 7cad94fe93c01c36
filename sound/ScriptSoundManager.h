#pragma once
// The script face of sound: the class "SoundManager", whose one instance
// "soundManager" creates, finds and deletes the current scene's sounds (through
// the game core) and the global sounds (through the sound core) and sets the
// channel volumes; and the class "Sound" over one sound's SoundScript.

#include <cstdint>

#include "script/bind/Lifetime.h"

struct lua_State;
class SoundCore;
class SoundScript;

class ScriptSoundManager : public bind::Lifetime {
public:
    explicit ScriptSoundManager(SoundCore& core) : core_(core) {}

    // The current scene's sounds.
    bool test(int channel, const char* name);
    SoundScript* get(int channel, const char* name);
    SoundScript* create(int channel, const char* name, const char* resource);
    void remove(int channel, const char* name);
    int32_t getCount(int channel);
    SoundScript* getByIndex(int channel, int index);

    // The global sounds.
    bool gTest(int channel, const char* name);
    SoundScript* gGet(int channel, const char* name);
    SoundScript* gCreate(int channel, const char* name, const char* resource);
    // Created and played once; the sound deletes itself when it ends.
    SoundScript* gPlay(int channel, const char* name, const char* resource);
    bool gDelete(int channel, const char* name);

    // Percent of the master volume (channel "Master") or of a channel's volume;
    // values outside 0..100 are held to it.
    void setVolume(int channel, float percent);
    float getVolume(int channel);

private:
    SoundCore& core_;
};

// The classes "SoundManager" with the channel values, and "Sound", and the
// global "soundManager".
void registerSoundScript(lua_State* state, ScriptSoundManager& manager);
