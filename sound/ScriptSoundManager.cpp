/*
 * Lets Lua scripts find, create, play and delete sounds by channel and name, and set the volumes
 * of the mixer. Each call first checks its channel number, then goes one of two ways: scene sounds
 * are handled through the game core, global sounds through the sound core. What a script gets back
 * is the SoundScript of a sound, or null when the call failed. Calls that make or delete a global
 * sound, or touch the volumes, hold the SoundLock while they do it. The registration at the end
 * ties these methods, and those of a single sound, to their Lua names.
 */
#include "sound/ScriptSoundManager.h"

#include <lua.hpp>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "script/bind/Bind.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"

namespace {

// Master has a volume but holds no sounds, so only setVolume and getVolume accept it; the other
// calls go through validChannel.
constexpr int MasterChannel = static_cast<int>(SOUND_CHANNEL::Master);

// Channels 0 to 4; any other logs "Use valid sound channel".
bool validChannel(int channel)
{
    if (isSoundChannel(channel))
        return true;
    return engineLog().error("Use valid sound channel");
}

// Master is compared first because validChannel would log it as an error.
bool validVolumeChannel(int channel)
{
    return channel == MasterChannel || validChannel(channel);
}

// Scripts are handed the SoundScript and not the Sound. Null passes through, so a failed lookup or
// creation can be returned without another test.
SoundScript* scriptOf(Sound* sound)
{
    return sound ? &sound->script() : nullptr;
}

bool empty(const char* text)
{
    return !text || !text[0];
}

} // namespace

// A missing sound is a normal answer here and is not logged, unlike in get; only a bad channel is.
bool ScriptSoundManager::test(int channel, const char* name)
{
    return validChannel(channel) && GameCore::instance().findSound(name, channel) != nullptr;
}

SoundScript* ScriptSoundManager::get(int channel, const char* name)
{
    if (!validChannel(channel))
        return nullptr;
    Sound* sound = GameCore::instance().findSound(name, channel);
    if (!sound)
        engineLog().error("Can't get sound with name [%s]: Not Found", name ? name : "");
    return scriptOf(sound);
}

// Null and empty names are both refused before the game core is asked, each with its own message,
// so a script error can be traced to the channel and sound it concerns.
SoundScript* ScriptSoundManager::create(int channel, const char* name, const char* resource)
{
    if (!validChannel(channel))
        return nullptr;
    const char* channelName = soundChannelInfo(channel).name;
    if (empty(name)) {
        engineLog().error("Can't create sound on channel [%s]: sound object name is EMPTY!!!", channelName);
        return nullptr;
    }
    if (empty(resource)) {
        engineLog().error("Can't create sound [%s] on channel [%s]: ogg resource name is EMPTY!!!", name, channelName);
        return nullptr;
    }
    return GameCore::instance().createSceneSound(channel, name, resource, 0);
}

// Nothing is returned, so a script that needs to know whether the sound existed has to call test
// first.
void ScriptSoundManager::remove(int channel, const char* name)
{
    if (validChannel(channel))
        GameCore::instance().deleteSound(name, channel);
}

// A bad channel gives 0, so a script loop over the count simply does not run.
int32_t ScriptSoundManager::getCount(int channel)
{
    if (!validChannel(channel))
        return 0;
    return GameCore::instance().sceneSoundCount(channel);
}

SoundScript* ScriptSoundManager::getByIndex(int channel, int index)
{
    if (!validChannel(channel))
        return nullptr;
    Sound* sound = GameCore::instance().getSceneSoundByIndex(channel, index);
    if (!sound)
        engineLog().error("Can't get sound with index [%d]: Not Found", index);
    return scriptOf(sound);
}

bool ScriptSoundManager::gTest(int channel, const char* name)
{
    return validChannel(channel) && core_.findGlobalSound(channel, name) >= 0;
}

SoundScript* ScriptSoundManager::gGet(int channel, const char* name)
{
    if (!validChannel(channel))
        return nullptr;
    const int index = core_.findGlobalSound(channel, name);
    // The index must be tested while it is still signed: cast to size_t, a negative one would
    // become a huge subscript.
    if (index < 0) {
        engineLog().error("Can't get sound with name [%s]: Not Found", name ? name : "");
        return nullptr;
    }
    return &core_.globalSounds(channel)[static_cast<std::size_t>(index)]->script();
}

SoundScript* ScriptSoundManager::gCreate(int channel, const char* name, const char* resource)
{
    if (!validChannel(channel))
        return nullptr;
    // Held until the return, so that the new sound's script is fetched under the same lock that
    // covered its creation.
    SoundLock hold(core_);
    return scriptOf(core_.createGlobalSound(channel, name, resource, 0));
}

// Creation and start share one lock. The first true asks for a voice at once, the second marks the
// sound for release when it finishes. The returned script does not prove that the sound started:
// if play gets no voice, the sound is already in auto-release mode and its next update finishes
// it.
SoundScript* ScriptSoundManager::gPlay(int channel, const char* name, const char* resource)
{
    if (!validChannel(channel))
        return nullptr;
    SoundLock hold(core_);
    Sound* sound = core_.createGlobalSound(channel, name, resource, 0);
    if (!sound)
        return nullptr;
    sound->play(true, true);
    return &sound->script();
}

bool ScriptSoundManager::gDelete(int channel, const char* name)
{
    if (!validChannel(channel))
        return false;
    SoundLock hold(core_);
    return core_.deleteGlobalSound(channel, name, true);
}

// Takes percent and stores a fraction: 50 becomes 0.5, and 150 is first held to 100 and becomes
// 1.0. The stored number alone changes nothing audible, so updateVolumes follows under the same
// lock.
void ScriptSoundManager::setVolume(int channel, float percent)
{
    if (!validVolumeChannel(channel))
        return;
    // Above 100 every later volume set of the channel's sounds would fail.
    if (!(percent >= 0.0f && percent <= 100.0f)) {
        // A NaN fails both range comparisons and also the one here, so it is held to 0 and the
        // channel goes silent.
        const float held = percent > 100.0f ? 100.0f : 0.0f;
        engineLog().error("Sound volume %g on channel %d is outside 0..100: set to %g", static_cast<double>(percent),
                          channel, static_cast<double>(held));
        percent = held;
    }
    SoundLock hold(core_);
    SoundVolumes& volumes = core_.volumes();
    const float fraction = percent * 0.01f;
    if (channel == MasterChannel)
        volumes.master = fraction;
    else
        volumes.channels[static_cast<std::size_t>(channel)].volume = fraction;
    core_.updateVolumes();
}

// Undoes the scaling of setVolume, 0.5 giving 50. A bad channel gives 0, the same as a silent one,
// and differs only by the logged error.
float ScriptSoundManager::getVolume(int channel)
{
    if (!validVolumeChannel(channel))
        return 0.0f;
    SoundLock hold(core_);
    const SoundVolumes& volumes = core_.volumes();
    const float fraction =
        channel == MasterChannel ? volumes.master : volumes.channels[static_cast<std::size_t>(channel)].volume;
    return fraction * 100.0f;
}

void registerSoundScript(lua_State* L, ScriptSoundManager& manager)
{
    bind::Class<ScriptSoundManager>(L, "SoundManager")
        .constant("Effect", static_cast<int>(SOUND_CHANNEL::Effect))
        .constant("Voice", static_cast<int>(SOUND_CHANNEL::Voice))
        .constant("Ambient", static_cast<int>(SOUND_CHANNEL::Ambient))
        .constant("AmbientLoop", static_cast<int>(SOUND_CHANNEL::AmbientLoop))
        .constant("Music", static_cast<int>(SOUND_CHANNEL::Music))
        .constant("Master", MasterChannel)
        .method("classof", [](const ScriptSoundManager&) { return "SoundManager"; })
        .method("test", &ScriptSoundManager::test)
        .method("get", &ScriptSoundManager::get)
        .method("create", &ScriptSoundManager::create)
        .method("delete", &ScriptSoundManager::remove)
        .method("getCount", &ScriptSoundManager::getCount)
        .method("getByIndex", &ScriptSoundManager::getByIndex)
        .method("gTest", &ScriptSoundManager::gTest)
        .method("gGet", &ScriptSoundManager::gGet)
        .method("gCreate", &ScriptSoundManager::gCreate)
        .method("gDelete", &ScriptSoundManager::gDelete)
        .method("gPlay", &ScriptSoundManager::gPlay)
        .method("set_volume", &ScriptSoundManager::setVolume)
        .method("get_volume", &ScriptSoundManager::getVolume);

    // These methods work on the Sound that owns the script. The blend member is bound by
    // reference, so a script that changes it changes the very blender that Sound::update reads.
    bind::Class<SoundScript>(L, "Sound")
        .method("classof", [](const SoundScript&) { return "Sound"; })
        .method("setEvent", [](SoundScript& script, int event,
                               const char* function) { return script.handlers.set(event, function, script.owner.name()); })
        .method("getEvent", [](const SoundScript& script, int event) { return script.handlers.get(event); })
        .method("play",
                [](SoundScript& script) {
                    // Neither an immediate voice nor auto-release is asked for, so a script can
                    // play the same sound again later, unless it came from gPlay.
                    SoundLock hold(script.owner.core());
                    return script.owner.play(false, false);
                })
        .method("stop",
                [](SoundScript& script) {
                    // False leaves out the onStop handler: a script that stops a sound itself is
                    // not called back for it.
                    SoundLock hold(script.owner.core());
                    return script.owner.stop(false);
                })
        .method("volume", [](SoundScript& script, float percent) { return script.owner.setVolume(percent); })
        .method("freq", [](SoundScript&, float) { return false; })
        .method("duration", [](SoundScript& script) { return script.owner.getDuration(); })
        .method("name", [](const SoundScript& script) { return script.owner.name(); })
        .reference("blend", &SoundScript::blend);

    bind::setGlobal(L, "soundManager", &manager);
}
