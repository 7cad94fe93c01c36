/*
 * Runs one instance of a sound record through its life: registration, voice, volume, fades, 3D
 * position, script events and saving. A sound is pushed to its record, and play connects it to a
 * thread of that record, whose voice is what is heard; stopping, muting and popping give the
 * thread back. The flags carry the state between calls, and update moves it on, noticing a voice
 * that ended, stepping the blender and starting or stopping the sound to match. Changes to the
 * thread are made under the core's SoundLock.
 */
#include "sound/Sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "script/ScriptEngine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "sound/SoundServices.h"
#include "sound/SoundVoice.h"

namespace audio = platform::audio;

namespace {

// Volume changes smaller than this are not applied.
constexpr float VolumeEpsilon = 0.001f;
// A fade-in about to begin after a long frame starts on short steps instead.
constexpr double LongFrame = 0.1;
constexpr double ShortStep = 0.01;
// A one-shot's blender ends this long after the sound would have.
constexpr double EndMargin = 0.2;

// The serial of the next sound made; also the number of automatic names.
std::atomic<uint64_t> nextSerial{1};

Vector toVector(const audio::Vec3& v)
{
    return {v.x, v.y, v.z};
}

// Used by read, since one NaN or infinity in a stored vector would spread into every distance
// computed from it.
bool finite3(const audio::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Covers both fades and the running values, because update turns the blender's value straight into
// a volume.
bool finiteBlender(const BlenderHeader& b)
{
    const double values[] = {b.fadeIn.rate, b.fadeIn.exponent, b.fadeIn.from, b.fadeIn.to, b.fadeOut.rate,
                             b.fadeOut.exponent, b.fadeOut.from, b.fadeOut.to, b.value, b.start, b.end, b.elapsed,
                             b.low, b.high, b.coefficient};
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

} // namespace

// With a high of 1 the blender's value is a fraction, which update multiplies by 100 to get the
// percent for setVolume.
SoundScript::SoundScript(Sound& owner) : owner(owner)
{
    blend.high = 1.0f;
    blend.coefficient = 1.0f;
}

// A handler that is not set, or a core without a script engine, counts as success; a null script
// is an error only when a handler is waiting for it.
bool raiseSoundEvent(ScriptEventHandlers<SoundScript>& handlers, S_EVENT event, SoundScript* script)
{
    const int index = static_cast<int>(event);
    if (handlers.get(index)[0] == '\0')
        return true;
    if (!script) {
        engineLog().error("Try to call NULL ptr event %s(%s NULL)", handlers.get(index), SoundScript::ScriptTypeName);
        return false;
    }
    ScriptEngine* engine = script->owner.core().services().scripts();
    if (!engine)
        return true;
    return handlers.fire(index, script, script->owner.name(), *engine);
}

// The sound keeps a plain pointer to its record and reaches the core and channel through it, so
// the record must outlive the sound, its destructor included.
Sound::Sound(SoundBuffer& record, const char* name, bool loop, bool is3D)
    : GameObject(record.name().c_str()),
      record_(&record),
      script_(std::make_unique<SoundScript>(*this)),
      serial_(nextSerial++)
{
    // With soft attenuation the minimum distance is made huge, so that the voice's own distance
    // falloff stays out of play and attenuation() alone sets the loudness.
    params3D.minDistance = core().settings().useSoft3DAttenuation ? 1.0e9f : 1.0f;
    copyToField(name_, name ? name : "");
    if (loop)
        flags |= Loop;
    if (is3D)
        flags |= Request3D | SoftAttenuation;
}

Sound::~Sound()
{
    release();
    script_.reset();
}

SoundCore& Sound::core() const
{
    return record_->core();
}

int Sound::channel() const
{
    return record_->channel();
}

void Sound::raise(S_EVENT event)
{
    // Events can nest, for example when an onPlay handler plays the sound again. Only the
    // outermost raise clears InEvent, so the mark holds until the first handler returns.
    const bool wasInEvent = is(InEvent);
    flags |= InEvent;
    raiseSoundEvent(script_->handlers, event, script_.get());
    if (!wasInEvent)
        flags &= ~InEvent;
}

bool Sound::push()
{
    if (is(Pushed))
        return engineLog().error("Sound [%s] already registered: Cant push twice", name_);
    if (!record_->pushInstance(*this, name_))
        return false;
    flags |= Pushed;
    return true;
}

// The voice goes back before the record forgets the instance, as releaseThread needs the record
// too. Popping a sound that was never pushed is an error.
bool Sound::pop(int32_t)
{
    if (thread_ || is(Connected))
        disconnect();
    if (!is(Pushed))
        return engineLog().error("Sound [%s] not registered: Can't pop", name_);
    record_->popInstance(*this, name_);
    flags &= ~(Connected | Pushed);
    return true;
}

bool Sound::connect(bool allocateNow, double startPosition)
{
    if (holdsVoice())
        return engineLog().error("Sound [%s] already connected: Try to connect twice", name_);
    // play and setVolume call this with the lock already held, so SoundLock must allow the same
    // thread to take it again.
    SoundLock hold(core());
    thread_ = record_->acquireThread(is(Request3D), allocateNow, startPosition);
    if (!thread_)
        return engineLog().error("Can't connect sound [%s]", name_);
    flags |= Connected;
    return true;
}

// Calling this on a sound with neither thread nor Connected flag does nothing and succeeds; only a
// flag without a thread is an error.
bool Sound::disconnect()
{
    if (is(Connected) && !thread_)
        return engineLog().error("Sound [%s] not connected: Try to disconnect", name_);
    SoundLock hold(core());
    if (thread_) {
        record_->releaseThread(*thread_);
        thread_ = nullptr;
    }
    // The 3D request stays: a sound played again after a stop or a mute keeps
    // asking for a 3D voice.
    flags &= ~Connected;
    return true;
}

// Starts the sound, or starts it over if it is already playing. A sound in auto-release mode can
// be played only once. The mode is set before a voice is sought, so if none is found update sees a
// sound that is not playing and finishes it.
bool Sound::play(bool allocateNow, bool autoRelease)
{
    if (is(AutoRelease))
        return engineLog().error("Can't play sound [%s]: This sound in AUTORELEASE mode", name_);
    SoundLock hold(core());
    if (autoRelease)
        flags |= ReleaseWhenFinished;
    if (is(ReleaseWhenFinished))
        flags |= AutoRelease;
    flags &= ~RestorePending;
    if (!is(Connected) && !connect(allocateNow, 0.0))
        return engineLog().error("Can't play sound [%s]: Delete this sound object from script", name_);
    if (is(Playing) && thread_)
        thread_->voice().stop();
    if (!holdsVoice())
        return engineLog().error("Can't play sound buffer [%s]: not allocated", name_);

    // Set before the volume is applied, because reapplyVolume does nothing for a sound that is not
    // playing.
    flags |= Playing;
    flags &= ~Muted;
    raise(S_EVENT::onPlay);
    // The voice is tested again because the onPlay handler may have stopped the sound.
    if (holdsVoice()) {
        flags |= ApplyingVolume;
        reapplyVolume();
        flags &= ~ApplyingVolume;
    }
    // Applying the volume can mute the sound and give its voice away when the channel is silent.
    // Then nothing is started and play still succeeds; setVolume starts the voice when it unmutes.
    // Volume and position are set before the voice plays, so it does not begin with old ones.
    if (holdsVoice()) {
        if (is(Request3D))
            apply3DParameters(true);
        if (!thread_->voice().play(is(Loop)))
            return engineLog().error("Can't play sound [%s]", name_);
    }
    return true;
}

// A muted sound has no voice but can still be stopped. The flags are cleared before onStop runs,
// so the handler sees a sound already stopped.
bool Sound::stop(bool withEvent)
{
    SoundLock hold(core());
    if (!holdsVoice() && !is(Muted))
        return false;
    if (!is(Playing))
        return engineLog().error("The sound [%s] is not played. Can't stop", name_);
    if (is(Connected) && !disconnect())
        return engineLog().error("Can't stop sound [%s]", name_);
    flags &= ~(Playing | Muted);
    if (withEvent && script_->handlers.get(static_cast<int>(S_EVENT::onStop))[0] != '\0')
        raise(S_EVENT::onStop);
    // Ends the blender as well; left running with a value above zero, it would make the next
    // update play the sound again.
    fadeOut(0.0);
    return true;
}

float Sound::attenuation() const
{
    const SoundSettings& settings = core().settings();
    if (!settings.useSoft3DAttenuation)
        return 1.0f;
    const float minimum = settings.attenMinDistance;
    const float maximum = settings.attenMaxDistance;
    if (maximum == minimum)
        return 1.0f;
    const float distance =
        (toVector(core().listenerParams().position) - toVector(params3D.position)).length();
    // At or inside the minimum distance the logarithm has no value: full volume.
    if (distance <= minimum)
        return settings.attenMaxValue;
    // Falls with the logarithm of the distance. With a minimum of 10 and a maximum of 100, a
    // distance of 55 gives -ln(45/90), about 0.69, and 100 gives 0. Farther away the result is
    // negative, and the clamp below lifts it to the least value.
    const float a = -std::log((distance - minimum) / (maximum - minimum));
    if (!std::isfinite(a))
        return settings.attenMaxValue;
    return std::clamp(a, settings.attenMinValue, settings.attenMaxValue);
}

// Sets the volume in percent and mutes or unmutes as the result demands. The percent is scaled by
// the attenuation, then by the channel factor: 80 with no attenuation and a factor of 0.5 gives
// 40. A muted sound gives up its voice but stays marked as playing, so it can carry on later.
bool Sound::setVolume(float percent)
{
    SoundLock hold(core());
    float v = percent;
    if (is(SoftAttenuation))
        v *= attenuation();
    // The channel factor is not part of this test, so after a change of the channel volume
    // reapplyVolume has to be used to get past it.
    if (std::fabs(v - appliedVolume_) < VolumeEpsilon)
        return true;
    volume = percent;
    appliedVolume_ = v;

    const float factor = core().channelFactor(channel());
    const float g = v * factor;
    // While play applies the volume, a sound at zero of its own, such as one at the start of a
    // fade, must not mute, or it would lose the voice just acquired. A silent channel mutes it
    // even then.
    const bool canMute = factor == 0.0f || !is(ApplyingVolume);
    if (!(g >= 0.0f && g <= 100.0f))
        return engineLog().error(
            "The sound [%s] volume is invalid (%s) expected in range 0..100%%: Can't set sound volume", name_,
            std::to_string(g).c_str());
    const int32_t level = SoundCore::volumeToLevel(g);

    if (is(Playing | Muted) && canMute) {
        if (level > audio::VolumeMin && is(Muted)) {
            flags &= ~Muted;
            if (!is(Connected) && !connect(false, savedPosition))
                engineLog().error("Can't unMUTE sound [%s]: Delete this sound object from script", name_);
            if (holdsVoice()) {
                if (is(Playing) && !thread_->voice().play(is(Loop)))
                    engineLog().error("Can't play unMUTED sound [%s]", name_);
            } else {
                engineLog().error("Can't play unMUTED sound buffer [%s]: not allocated", name_);
            }
        } else if (level == audio::VolumeMin && !is(Muted)) {
            // Kept so that the voice connected on unmuting starts where this one left off.
            savedPosition = thread_ ? thread_->voice().timePosition : 0.0;
            if (!holdsVoice())
                engineLog().error("The sound [%s] is not allocated. Can't MUTE", name_);
            else if (!is(Playing))
                engineLog().error("The sound [%s] is not played. Can't MUTE", name_);
            else if (!disconnect())
                engineLog().error("Can't MUTE sound [%s]", name_);
            else
                flags |= Muted;
        }
        if (is(Muted))
            return true;
    }
    if (!holdsVoice() || is(Muted))
        return engineLog().error("Can't set volume for sound [%s]: Not allocated", name_);
    if (!thread_->voice().setVolume(level))
        return engineLog().error("Can't set sound [%s] volume", name_);
    return true;
}

bool Sound::reapplyVolume()
{
    if (!is(Playing))
        return true;
    SoundLock hold(core());
    // Nothing counts as applied, so the change test cannot skip; the kept
    // percent is the one asked for, never one already attenuated.
    appliedVolume_ = -1.0f;
    return setVolume(volume);
}

// Only prepares the blender; update plays the sound once the value rises above zero. A blender
// already running above zero keeps its start and gets just a new finish. A one-shot of 3 seconds
// with a delay of 1 is set to finish at 4.2.
void Sound::fadeIn(double length, double delay)
{
    BlenderHeader& blend = script_->blend;
    if (blend.value == 0.0f || !blend.running)
        blend.setStart(delay, length);
    if (!is(Loop))
        blend.setFinish(getDuration() + delay + EndMargin, 0.0);
    if (blend.value == 0.0f || !blend.running) {
        blend.running = true;
        blend.elapsed = 0.0;
        blend.value = 0.0f;
    }
}

void Sound::fadeOut(double seconds)
{
    BlenderHeader& blend = script_->blend;
    if (seconds == 0.0) {
        blend.stop();
        return;
    }
    // Time until silence: the wait for the fade-out plus its length, which is one over its rate.
    // With an end at 10, 4 elapsed and a rate of 0.5, 8 seconds are left, so a request for 3
    // replaces the fade and one for 9 does not.
    double left = blend.end >= 0.0 ? blend.end - blend.elapsed + 1.0 / blend.fadeOut.rate : blend.start - blend.elapsed;
    if (left < 0.0)
        left = 0.0;
    // A fade-out already ending sooner is kept.
    if (blend.end <= 0.0 || left > seconds) {
        blend.low = 0.0f;
        blend.setFinish(0.0, seconds);
    }
}

bool Sound::setPosition(const Vector& position, bool fromLink)
{
    if (!fromLink)
        flags |= Positioned;
    // The distance is measured from the last position accepted, so small steps add up until they
    // count. A position not yet handed to a voice is still dirty and lets even a tiny move
    // through.
    if ((position - toVector(params3D.position)).length() < MinMove && !is(PositionDirty))
        return false;
    params3D.position = {position.x, position.y, position.z};
    flags |= PositionDirty;
    return true;
}

void Sound::apply3DParameters(bool immediate)
{
    // PositionDirty is left set on this way out, so the move is not lost while there is no 3D
    // voice.
    if (!thread_ || !thread_->voice().is(SoundVoice::Is3D) || !is(Positioned | PositionedByGame))
        return;
    thread_->voice().set3DParameters(params3D, immediate);
    flags &= ~PositionDirty;
}

bool Sound::teleport(const char* waypoint)
{
    if (!waypoint || !waypoint[0])
        return engineLog().error("Fail teleport sound to empty destination: [%s]->NULL", name_);
    Vector position;
    if (!core().services().waypointPosition(waypoint, position))
        return engineLog().error("Required waypoint with name [%s] to execute TELEPORT for Sound object [%s]",
                                 waypoint, name_);
    setPosition(position, false);
    return true;
}

bool Sound::updateLink()
{
    if (link.target.empty())
        return engineLog().error("Can't update sound link [%s]: link not initialized", name_);
    Matrix43 world;
    if (!link.worldMatrix(world))
        return false;
    setPosition(world.translation(), false);
    return true;
}

bool Sound::updateLinkPhase(const CurrentTime&)
{
    if (!is(Finished) && !link.target.empty())
        updateLink();
    return true;
}

// Advances the sound by one step. The order matters: finishing comes first, then the voice's own
// end, then a pending restore, and only then the blender, which may start, stop or change the
// volume.
bool Sound::update(const CurrentTime& time, int32_t mode)
{
    if (is(Finished))
        return true;
    if (is(AutoRelease) && !is(Playing)) {
        flags &= ~AutoRelease;
        flags |= Finished;
        release();
        return true;
    }
    const bool allocateNow = (mode & 2) != 0;
    SoundLock hold(core());
    BlenderHeader& blend = script_->blend;
    if (!blend.running && !is(Playing))
        return true;

    if (is(Playing)) {
        if (is(Request3D))
            apply3DParameters(true);
        // A muted sound has no thread and so is not taken for one that ended.
        if (thread_ && !thread_->voice().is(SoundVoice::Playing)) {
            // The voice reached its end.
            stop(true);
            return true;
        }
        if (is(RestorePending)) {
            // play sets the flag again once it has a voice, so a restore that gets none leaves the
            // sound not playing.
            flags &= ~Playing;
            if (!play(allocateNow, false))
                return engineLog().error("Can't restore sound [%s]", name_);
        }
    }

    CurrentTime step = time;
    // A frame of 0.5 seconds would otherwise swallow much of the fade-in before anything is heard;
    // the blender is moved by 0.01 instead.
    if (blend.running && blend.value == 0.0f && !is(Playing) && time.world.delta > LongFrame)
        step = CurrentTime::withDelta(time, ShortStep);
    const float before = blend.value;
    if (!blend.update(step))
        return engineLog().error("Scene sound [%s] can't be updated: blender not initialized", name_);

    if (!blend.running) {
        if (is(Playing)) {
            const int ch = channel();
            // On these two channels the end of the blender ends the sound. On the others a
            // one-shot still playing runs on to its own end, while a looping sound, which has
            // none, is stopped, as is one without a thread.
            const bool fadedOnly = ch == static_cast<int>(SOUND_CHANNEL::Ambient) ||
                                   ch == static_cast<int>(SOUND_CHANNEL::Music);
            if (fadedOnly || !thread_ || thread_->voice().is(SoundVoice::Looping) ||
                !thread_->voice().is(SoundVoice::Playing))
                stop(true);
        }
        return true;
    }
    if (blend.value > 0.0f) {
        if ((blend.value != before || is(RestorePending)) && is(Connected | Muted))
            setVolume(blend.value * 100.0f);
        // The blender has risen but nothing is heard yet, so the sound is started here. If that
        // fails the blender is stopped, which keeps later updates from trying again.
        if (!is(Muted) && !(is(Playing) && is(Connected))) {
            if (play(allocateNow, false))
                blend.restart();
            else
                blend.stop();
        }
    }
    return true;
}

double Sound::getDuration()
{
    // The record takes the sound lock: the streaming thread closes idle sources.
    return record_->getDuration();
}

// Takes a number from the same counter as the serials, so names and serials share one sequence
// with gaps in each. The number 26 on a channel gives a name ending in 0000001A.
void Sound::setAutoName()
{
    formatText(name_, sizeof name_, "AUTO-%s-%08X", soundChannelInfo(channel()).name,
               static_cast<unsigned>(nextSerial++ & 0xFFFFFFFFu));
}

// Also called by the destructor and when an auto-release sound finishes. A voice still held is
// logged as an error but given back all the same, and the sound is popped last.
bool Sound::release()
{
    SoundLock hold(core());
    if (thread_ || is(Connected)) {
        engineLog().systemError("Sound Release: The sound instance [%s] is allocated. Deallocate before releasing",
                                name_);
        disconnect();
    }
    if (is(Pushed))
        pop(0);
    return true;
}

// The order here is the format: read takes the parts in the same order. The name goes out as a
// length byte and its characters without a terminator, and an empty one as the length alone.
int Sound::write(DataStream& stream)
{
    const auto length = static_cast<uint8_t>(std::strlen(name_));
    int total = 0;
    if (streamio::accumulate(total, streamio::writeAll(stream, params3D, flags, volume, length)) &&
        (length == 0 || streamio::accumulate(total, stream.write(name_, length) == length ? length : -1)) &&
        streamio::accumulate(total, script_->blend.write(stream)))
        streamio::accumulate(total, script_->handlers.write(stream));
    return total;
}

// Everything is read into locals and checked first, so a short or refused record leaves the sound
// as it was.
int Sound::read(DataStream& stream)
{
    audio::Buffer3DParams params;
    int32_t storedFlags = 0;
    float storedVolume = 0.0f;
    uint8_t length = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::readAll(stream, params, storedFlags, storedVolume, length)))
        return total;
    auto refuse = [this](const char* why) {
        engineLog().error("Can't read sound [%s]: %s", name_, why);
        return -1;
    };
    if (params.size != sizeof(audio::Buffer3DParams))
        return refuse("the 3D parameters are not 64 bytes");
    if (length > MaxName)
        return refuse("the name is longer than 127 characters");
    if (!finite3(params.position) || !finite3(params.velocity) || !finite3(params.coneOrientation) ||
        !std::isfinite(params.minDistance) || !std::isfinite(params.maxDistance))
        return refuse("a 3D parameter is not a number");
    // Written as a negated range so that a NaN, which fails every comparison, is refused too.
    if (!(storedVolume >= 0.0f && storedVolume <= 100.0f))
        return refuse("the volume is outside 0..100");
    // The zeroed buffer supplies the terminator that write leaves out.
    char name[GameObject::NameSize] = {};
    if (length > 0 && !streamio::accumulate(total, stream.read(name, length) == length ? length : -1))
        return total;
    BlenderHeader blend;
    if (!streamio::accumulate(total, blend.read(stream)))
        return total;
    if (!finiteBlender(blend))
        return refuse("a blender value is not a number");
    ScriptEventHandlers<SoundScript> handlers;
    if (!streamio::accumulate(total, handlers.read(stream)))
        return total;

    params3D = params;
    // Nothing is connected or pushed after a read; a sound that was playing
    // plays again at its next update.
    flags = (storedFlags & ~(Connected | Pushed | InEvent | Muted)) | RestorePending;
    volume = appliedVolume_ = storedVolume;
    std::memcpy(name_, name, sizeof name_);
    script_->blend = blend;
    script_->handlers = handlers;
    return total;
}
