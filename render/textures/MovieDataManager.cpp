// Movie resources, instances, their players and their release.

#include "render/textures/MovieDataManager.h"

#include <algorithm>

#include "core/IniFile.h"
#include "core/Logger.h"
#include "render/textures/MoviePlayer.h"
#include "sound/PcmStream.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"

// Loads movie files into memory, opens a player on those bytes for each instance, and advances the
// players against the clock and their sound. createInstance registers an instance with its
// resource slot and adds it to live_, the list that update walks and the destructor empties. The
// sound core may delete a sound between calls, so update and releaseInstance reach it through
// heldSound, which checks it first. releaseInstance undoes the work of createInstance and deletes
// the instance.
void readMovieConfig(IniFile& config, MovieConfig& out)
{
    IniCategory& movie = config.category("movie");
    // These values repeat the initialisers of MovieConfig, so change both together.
    movie.variable("sound_fadein_time", true).getFloat(out.soundFadeInTime, 1.0f);
    movie.variable("sound_sync_time_epsilon", true).getFloat(out.soundSyncTimeEpsilon, 5.0f);
}

// Takes everything from the stream's current position to its end. On success status is the byte
// count, so an empty file yields an object without bytes and status 0; failure is -1 with null.
std::unique_ptr<MovieBinkData> MovieBinkData::createFromHeader(DataStream& stream, const char*, int& status)
{
    auto data = std::make_unique<MovieBinkData>();
    const int64_t size = stream.size() - stream.tell();
    // The read takes an int count, which sets the upper bound; a position past the end would make
    // the size negative.
    if (size < 0 || size > INT32_MAX) {
        status = -1;
        return nullptr;
    }
    data->bytes_.resize(static_cast<std::size_t>(size));
    status = size == 0 ? 0 : stream.read(data->bytes_.data(), static_cast<int>(size));
    // A short read counts as failure, so no player ever sees a truncated file.
    if (status < 0 || status != size) {
        status = -1;
        return nullptr;
    }
    return data;
}

// Defined here because the header only declares MoviePlayer, and destroying the unique_ptr needs
// the complete type.
MovieInstance::MovieInstance() = default;
MovieInstance::~MovieInstance() = default;

MovieDataManager::MovieDataManager(const ResourceServices& services)
    : Q7ResourceManager<MovieBinkData, 17, 17, MovieSlot>(MovieDescriptor, services)
{
}

MovieDataManager::~MovieDataManager()
{
    // Each release removes its instance from live_, which ends the loop. It runs in the
    // destructor's body, while the base class and its slots still exist.
    while (!live_.empty())
        releaseInstance(live_.back());
}

// Never returns null: a movie that cannot be found or decoded still gives an instance, without a
// player, which the caller must hand to releaseInstance too.
MovieInstance* MovieDataManager::createInstance(std::string_view name, DXTextureHandler& target, std::string& why)
{
    auto instance = std::make_unique<MovieInstance>();
    instance->text = std::string(name);
    instance->target = &target;
    MovieSlot& slot = request(instance->text.c_str(), false);
    if (slot.entry.has(ResourceEntryBase::headerLoaded) || slot.entry.loadHeader()) {
        slot.addReferrer(instance.get());
        instance->entry = &slot;
        instance->flags |= MovieInstance::Pushed;
        instance->player = MoviePlayer::open(slot.entry.data->bytes(), why);
    } else {
        why = "movie file not found";
    }
    if (instance->player) {
        instance->flags |= MovieInstance::Playing | MovieInstance::KeepTexture;
        if (instance->player->hasAlpha())
            instance->flags |= MovieInstance::Alpha;
        if (sound_ && sound_->hasOutput() && instance->player->hasAudio()) {
            Sound* sound = createStreamSound(*sound_, instance->name(), instance->player->openAudio());
            if (sound) {
                instance->sound = sound;
                // Kept beside the pointer because an address can be reused; heldSound compares
                // both.
                instance->soundSerial = sound->serial();
            } else {
                // The audio was opened for a sound that did not come about, so it is closed again
                // and the movie plays silently.
                instance->player->closeAudio();
            }
        }
    }
    live_.push_back(instance.get());
    return instance.release();
}

bool MovieDataManager::pop(MovieInstance& instance)
{
    Logger& log = engineLog();
    if (!(instance.flags & MovieInstance::Pushed) || !instance.entry) {
        log.resourceError("Can't pop %s [%s]: push first", MovieDescriptor.kindName, instance.name());
        return false;
    }
    // The flag is cleared only after the slot has let go, so a failed removal leaves Pushed set
    // and releaseInstance can tell.
    if (!instance.entry->removeReferrer(&instance)) {
        log.resourceError("Can't pop %s instance from %s resources repository", MovieDescriptor.referrerName,
                          MovieDescriptor.kindName);
        return false;
    }
    instance.flags &= ~MovieInstance::Pushed;
    return true;
}

// Null is accepted and does nothing. Any other pointer must still be alive, since its name and
// flags are read even when the list does not hold it.
bool MovieDataManager::releaseInstance(MovieInstance* instance)
{
    if (!instance)
        return true;
    Logger& log = engineLog();
    const auto place = std::find(live_.begin(), live_.end(), instance);
    if (place != live_.end()) {
        *place = live_.back();
        // The last entry fills the gap, so order is not kept: releasing A from A, B, C leaves C,
        // B.
        live_.pop_back();
    } else {
        log.error("Can't find movie instance [%s]", instance->name());
    }
    if (!pop(*instance))
        log.error("Can't pop movie [%s] object in resource manager", instance->name());
    // The sound goes before the player whose openAudio fed it. The fade-in setting serves as the
    // fade time here as well.
    if (Sound* sound = heldSound(*instance))
        releaseStreamSound(*sound, config_.soundFadeInTime);
    instance->sound = nullptr;
    instance->flags &= ~MovieInstance::Playing;
    instance->player.reset();
    // True only when the pop above failed to remove the referrer; one more try is made before the
    // memory goes.
    if (instance->flags & MovieInstance::Pushed) {
        log.error("Pop movie object [%s] before destructor call", instance->name());
        pop(*instance);
    }
    // The manager owns every instance it made; this is where one ends.
    delete instance;
    return true;
}

// A sound that is no longer listed, or any sound once the core is unset, is forgotten here, so
// later calls return null without a lookup.
Sound* MovieDataManager::heldSound(MovieInstance& instance)
{
    if (instance.sound && !(sound_ && isStreamSoundListed(*sound_, instance.sound, instance.soundSerial)))
        instance.sound = nullptr;
    return instance.sound;
}

void MovieDataManager::update(double now)
{
    // The epsilon is in milliseconds.
    const double epsilon = config_.soundSyncTimeEpsilon / 1000.0;
    // Nothing reached from advance may create or release an instance, because changing live_ would
    // invalidate this loop.
    for (MovieInstance* instance : live_) {
        if (!(instance->flags & MovieInstance::Playing) || !instance->player || !instance->target)
            continue;
        Sound* sound = heldSound(*instance);
        // -1 tells the player that there is no sound position to follow.
        const double soundTime = sound ? streamSoundPosition(*sound) : -1.0;
        // A finished movie only loses its Playing flag; the instance stays in live_ and is skipped
        // until releaseInstance takes it.
        if (!instance->player->advance(now, *instance->target, soundTime, epsilon))
            instance->flags &= ~MovieInstance::Playing;
    }
}
