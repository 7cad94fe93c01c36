// A scene's sounds: the five channel lists of handles, the sounds made and
// deleted in them, their update phases, their volumes and their restart after
// a game is read.

#include <cstring>
#include <functional>
#include <memory>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "scene/Scene.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"

namespace {

// Stands in for a null name in addSound. The duplicate check is not run for a null name, so
// several sounds of one channel may carry this name, and findSound then gives the first of them.
constexpr const char* AutoSoundName = "auto-sound-id";

const char* channelName(int32_t channel)
{
    return soundChannelInfo(channel).name;
}

// The lists keep handles as signed numbers, so the value is cast back before it is resolved. The
// kind is tested before the static_cast: a handle that resolves to nothing, or to an object that
// is no sound, gives null, and every caller has to expect that.
Sound* soundOf(int32_t handle)
{
    GameObject* object = ObjectHandle(static_cast<uint32_t>(handle)).get();
    return object && object->kind() == GameObjectKind::Sound ? static_cast<Sound*>(object) : nullptr;
}

} // namespace

// Walks the channel's list and returns the position of the first sound with exactly this name, or
// -1. Entries that resolve to no sound are passed over but still counted, so the result is a true
// list index for getSound and deleteSoundAt.
int32_t Scene::findSound(int32_t channel, const char* soundName) const
{
    if (!isSoundChannel(channel)) {
        engineLog().error("INVALID SOUND INDEX");
        return -1;
    }
    // A null or empty name matches nothing and is not logged, unlike a bad channel.
    if (!soundName || !soundName[0])
        return -1;
    const IntArray& list = sounds[static_cast<std::size_t>(channel)];
    for (int32_t index = 0; index < list.count(); ++index) {
        const Sound* sound = soundOf(list.items[static_cast<std::size_t>(index)]);
        if (sound && std::strcmp(sound->name(), soundName) == 0)
            return index;
    }
    return -1;
}

// Null can mean a bad channel, an index outside the list or a handle that resolves to no sound;
// only the bad channel is logged.
Sound* Scene::getSound(int32_t channel, int32_t index) const
{
    if (!isSoundChannel(channel)) {
        engineLog().error("INVALID SOUND INDEX");
        return nullptr;
    }
    const IntArray& list = sounds[static_cast<std::size_t>(channel)];
    if (index < 0 || index >= list.count())
        return nullptr;
    return soundOf(list.items[static_cast<std::size_t>(index)]);
}

// Names are unique within one channel only; the same name may be used again in another.
Sound* Scene::addSound(int32_t soundFlags, int32_t channel, const char* soundName, const char* resource)
{
    if (soundName && findSound(channel, soundName) >= 0) {
        engineLog().error("Scene sound [%s] already exist in scene [%s]", soundName, name());
        return nullptr;
    }
    // For a named sound findSound has already logged a bad channel. A nameless one is turned away
    // here without a message, before the channel is used as an array index.
    if (!isSoundChannel(channel))
        return nullptr;
    Sound* sound = GameCore::instance().sound().createGlobalSound(channel, soundName ? soundName : AutoSoundName,
                                                                  resource, soundFlags | soundflags::NotListed);
    if (!sound)
        return nullptr;
    // The list holds it from here on; deleteSoundAt or release deletes it.
    sounds[static_cast<std::size_t>(channel)].append(static_cast<int32_t>(sound->handle().value()));
    return sound;
}

// The name serves only the refusal message. deleteFinished passes the sound's own name, so it must
// not be read once the sound is destroyed.
bool Scene::deleteSoundAt(int32_t channel, int32_t index, const char* soundName)
{
    Sound* sound = getSound(channel, index);
    if (!sound)
        return engineLog().error("Can't delete NULL scene sound %i", index);
    // A sound whose handler is running is still in use further up the call stack, so it is
    // refused. deleteFinished relies on the false result to step on to the next index.
    if (sound->is(Sound::InEvent))
        return engineLog().error("Sound [%s] try to delete self from our event handler", soundName);
    // Ownership is taken only after the refusals. The object lives until the function returns, so
    // its handle can still be read after release.
    std::unique_ptr<Sound> owned(sound);
    if (owned->is(Sound::Playing))
        owned->stop(true);
    owned->release();
    // The stop handler may have changed the list: the sound is found again.
    IntArray& list = sounds[static_cast<std::size_t>(channel)];
    // If the sound stood at index 2 and the handler removed index 0, it is now at 1, and removing
    // index 2 would drop a neighbour. A negative result means its entry has already gone.
    const int32_t at = list.indexOf(static_cast<int32_t>(owned->handle().value()));
    if (at >= 0)
        list.removeAt(at);
    return true;
}

bool Scene::deleteSound(const char* soundName, int32_t channel)
{
    const int32_t index = findSound(channel, soundName);
    if (index >= 0)
        return deleteSoundAt(channel, index, soundName);
    // Without sound output a missing sound counts as deleted, so the caller gets true and no error
    // is logged here.
    if (!GameCore::instance().sound().hasOutput())
        return true;
    return engineLog().error("Can't find scene sound [%s]: Sound Delete failed", soundName ? soundName : "");
}

// With skip set nothing is touched and the result is true.
bool Scene::updateSounds(bool skip)
{
    bool ok = true;
    for (const IntArray& list : sounds) {
        for (int32_t handle : list.items) {
            Sound* sound = soundOf(handle);
            // The volume call stands before ok in the condition, so one failure does not keep the
            // later sounds from being handled.
            if (sound && !skip)
                ok = sound->reapplyVolume() && ok;
        }
    }
    return ok;
}

// Stops at the first handle that resolves to no sound: the sounds after it, in this channel and
// the following ones, are not restarted.
bool Scene::restoreSounds(const CurrentTime& time)
{
    for (int32_t channel = 0; channel < static_cast<int32_t>(sounds.size()); ++channel) {
        const IntArray& list = sounds[static_cast<std::size_t>(channel)];
        for (int32_t index = 0; index < list.count(); ++index) {
            Sound* sound = soundOf(list.items[static_cast<std::size_t>(index)]);
            if (!sound)
                return engineLog().error("The [%s] sound [%i] in scene [%s] has NULL ptr", channelName(channel), index,
                                         name());
            // Only a sound marked Playing without a connected thread is started again. One that is
            // not playing, or whose thread is connected, stays as it is.
            if (!sound->is(Sound::Playing) || (sound->thread() && sound->is(Sound::Connected)))
                continue;
            // Cleared first, so that play does not stop the new voice it takes.
            sound->flags &= ~Sound::Playing;
            // A streamed sound under its running blender is started by its
            // update at the blender's volume; any other sound plays now, as no
            // update would start a sound that neither plays nor fades.
            if (sound->record().streams() && sound->script().blend.running)
                sound->update(time, 0);
            else
                sound->play(false, false);
        }
    }
    return true;
}

// Unlike restoreSounds, this logs a dead handle and walks on, so the result is false but the other
// sounds are still visited. A visitor must not remove entries: the next sound would move into the
// current index and be missed.
bool Scene::forEachSound(const std::function<void(Sound&, int32_t)>& visit)
{
    bool ok = true;
    for (int32_t channel = 0; channel < static_cast<int32_t>(sounds.size()); ++channel) {
        const IntArray& list = sounds[static_cast<std::size_t>(channel)];
        for (int32_t index = 0; index < list.count(); ++index) {
            if (Sound* sound = soundOf(list.items[static_cast<std::size_t>(index)]))
                visit(*sound, channel);
            else
                ok = engineLog().error("The [%s] sound %i in scene [%s] has NULL ptr", channelName(channel), index,
                                       name());
        }
    }
    return ok;
}

bool Scene::pushSounds()
{
    bool pushed = true;
    const bool listed = forEachSound([&](Sound& sound, int32_t channel) {
        // A sound already connected or pushed is logged and left alone; this does not make the
        // result false.
        if ((sound.thread() && sound.is(Sound::Connected)) || sound.is(Sound::Pushed)) {
            engineLog().systemError("Sound [%s] already allocated and on stack. The sound cannot be pushed",
                                    sound.name());
            return;
        }
        if (!sound.push())
            pushed = engineLog().error("Can't push [%s] sound [%s] in scene [%s] has NULL ptr", channelName(channel),
                                       sound.name(), name());
    });
    // False when a handle was dead or a push failed; the remaining sounds have been tried in
    // either case.
    return listed && pushed;
}

bool Scene::popSounds()
{
    // The result tells only of dead handles, not of how each pop went.
    return forEachSound([](Sound& sound, int32_t) { sound.pop(0); });
}

void Scene::deleteSounds()
{
    for (IntArray& list : sounds) {
        while (!list.empty()) {
            Sound* sound = soundOf(list.items.back());
            // The handle leaves the list before the sound is touched. This also ends the loop when
            // a handle is dead, and the list never names a sound already destroyed.
            list.items.pop_back();
            if (!sound)
                continue;
            std::unique_ptr<Sound> owned(sound);
            // A sound still connected here is reported and disconnected before its release.
            if (owned->thread() && owned->is(Sound::Connected)) {
                engineLog().systemError("Scene [%s] releasing: Sound [%s] not pop from stack at scene objects pop pass",
                                        name(), owned->name());
                owned->disconnect();
            }
            owned->release();
        }
    }
}

// Writes the handles, not the sounds, in channel order and without a count of lists.
// readSoundLists must therefore read the same number in the same order.
bool Scene::writeSoundLists(DataStream& stream, int& total) const
{
    for (const IntArray& list : sounds) {
        if (!streamio::accumulate(total, list.write(stream)))
            return false;
    }
    return true;
}

bool Scene::readSoundLists(DataStream& stream, int& total)
{
    // Read into local lists first, so a failure halfway leaves the scene's own lists as they were.
    std::array<IntArray, 5> lists;
    for (IntArray& list : lists) {
        if (!streamio::accumulate(total, list.read(stream)))
            return false;
    }
    // The former handles are dropped without deleting their sounds, so sounds still listed at this
    // point lose their owner.
    sounds = std::move(lists);
    return true;
}
