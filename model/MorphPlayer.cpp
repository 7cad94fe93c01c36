#include "model/MorphPlayer.h"

#include <algorithm>
#include <cmath>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "sound/Sound.h"
#include "sound/SoundVoice.h"

namespace {

// The record's tags: a player follows, or the model has none.
constexpr uint32_t MorphRecordTag = 0x100;
constexpr uint32_t NoMorphRecordTag = 0x800;
// Stored names are at most this long.
constexpr std::size_t MaxMorphName = 127;
// Lip and voice lengths further apart than this are reported.
constexpr double LengthTolerance = 0.1;

} // namespace

MorphPlayer::~MorphPlayer()
{
    if (has(Pushed))
        slot_->removeReferrer(this);
}

std::unique_ptr<MorphPlayer> MorphPlayer::create(MorphSlot& slot, Model& owner)
{
    if (slot.entry.has(ResourceEntryBase::unavailable)) {
        slot.entry.reportError("resource is invalid");
        return nullptr;
    }
    return std::make_unique<MorphPlayer>(slot, owner);
}

const char* MorphPlayer::name() const
{
    return owner_->name();
}

std::string MorphPlayer::soundName() const
{
    return std::string(owner_->name()) + ".morph";
}

bool MorphPlayer::push()
{
    if (has(Pushed))
        return engineLog().error("Can't push morph [%s] twice", name());
    slot_->addReferrer(this);
    flags |= Pushed;
    return true;
}

bool MorphPlayer::pop()
{
    if (!has(Pushed))
        return false;
    if (has(Played))
        stop();
    slot_->removeReferrer(this);
    flags &= ~Pushed;
    return true;
}

bool MorphPlayer::play()
{
    if (!has(Pushed))
        return engineLog().error("Can't play morph [%s]: push first", name());
    if (has(Played))
        return engineLog().error("Morph [%s] already played", name());
    GameCore& game = GameCore::instance();
    const std::string sound = soundName();
    if (Sound* voice = game.createSound(VoiceChannel, sound.c_str(), morphName(), 0)) {
        voice->play(false, false);
        const MorphAnimationData* data = MorphDataManager::data(*slot_);
        if (!data) {
            // Nothing may keep speaking for a line that cannot move the lips.
            if (Sound* started = game.findSound(sound.c_str(), VoiceChannel)) {
                if (started->is(Sound::Playing))
                    started->stop(false);
                game.deleteSound(sound.c_str(), VoiceChannel);
            }
            return false;
        }
        const double voiceLength = voice->getDuration();
        if (std::fabs(voiceLength - data->length()) > LengthTolerance)
            engineLog().warning("The [%s] Lip file (%3.1f sec) and Voice file (%3.1f sec) has DIFFERENT durations",
                                morphName(), data->length(), voiceLength);
    }
    flags |= Played;
    start = 0.0;
    return true;
}

bool MorphPlayer::stop()
{
    if (!has(Pushed))
        return engineLog().error("Can't stop morph [%s]: push and play first", name());
    if (!has(Played))
        return engineLog().error("Can't stop morph [%s]: not played", name());
    GameCore& game = GameCore::instance();
    const std::string sound = soundName();
    if (Sound* voice = game.findSound(sound.c_str(), VoiceChannel)) {
        if (voice->is(Sound::Playing))
            voice->stop(true);
        game.deleteSound(sound.c_str(), VoiceChannel);
    }
    flags &= ~Played;
    return true;
}

bool MorphPlayer::update(const CurrentTime& time, std::span<float, MorphKey::Channels> weights)
{
    const double now = time.game.time;
    // A restored line's voice sound starts again where the line was.
    if (start < 0.0)
        resumeVoice(-start);
    // A start of 0 or less is taken now, less the elapsed time a restored line had.
    if (start <= 0.0)
        start = now + start;
    const double elapsed = std::max(0.0, now - start);
    const MorphAnimationData* data = MorphDataManager::data(*slot_);
    if (!data)
        return false;
    const double e = std::min(data->rate * elapsed, 1.0);
    if (e >= 1.0) {
        if (has(Played)) {
            Sound* voice = GameCore::instance().findSound(soundName().c_str(), VoiceChannel);
            if (!voice || !voice->is(Sound::Playing))
                stop();
        }
        std::fill(weights.begin(), weights.end(), 0.0f);
        return true;
    }
    const auto count = static_cast<int64_t>(data->keys.size());
    const double f = std::min(static_cast<double>(count) * e, static_cast<double>(count - 1));
    const auto i = static_cast<int64_t>(f);
    const int64_t j = std::min(i + 1, count - 1);
    const double t = (e - data->keyStep * static_cast<double>(i)) * static_cast<double>(count);
    const MorphKey& from = data->keys[static_cast<std::size_t>(i)];
    const MorphKey& to = data->keys[static_cast<std::size_t>(j)];
    for (std::size_t c = 0; c < weights.size(); ++c)
        weights[c] = static_cast<float>(t * to.weights[c] + (1.0 - t) * from.weights[c]);
    owner_->flags |= modelflag::BoundsDirty;
    return true;
}

void MorphPlayer::resumeVoice(double elapsed)
{
    if (!has(Played))
        return;
    Sound* voice = GameCore::instance().findSound(soundName().c_str(), VoiceChannel);
    if (!voice)
        return;
    if (voice->is(Sound::RestorePending) && !voice->is(Sound::Connected)) {
        // Its voice taken at `elapsed`, the sound plays on from there: at the
        // scene's next update, or now when the scene's restore has left a
        // streamed voice waiting unplayed.
        if (voice->connect(false, elapsed) && !voice->is(Sound::Playing))
            voice->play(false, false);
        return;
    }
    // The scene's restore started the voice again from its beginning: it goes
    // on from `elapsed`. A voice held in memory moves its play cursor; a
    // streamed one is stopped there and plays on, the sound still playing, so
    // nothing takes it back to its beginning.
    SoundThread* thread = voice->thread();
    if (!voice->is(Sound::Connected) || !voice->is(Sound::Playing) || !thread)
        return;
    SoundVoice& playing = thread->voice();
    const bool streamed = playing.is(SoundVoice::Streaming) && playing.is(SoundVoice::Playing);
    thread->resumeAt(elapsed);
    if (streamed && !playing.play(voice->is(Sound::Loop)))
        engineLog().error("Can't play sound [%s]", voice->name());
}

double MorphPlayer::duration() const
{
    const MorphAnimationData* data = MorphDataManager::data(*slot_);
    return data ? data->length() : 0.0;
}

int MorphPlayer::write(DataStream& stream, double now) const
{
    // A start not taken yet holds the elapsed time to resume from already.
    const double offset = std::min(start <= 0.0 ? start : start - now, -0.0001);
    int total = 0;
    streamio::accumulate(total, streamio::write(stream, MorphRecordTag)) &&
        streamio::accumulate(total, streamio::writeString8(stream, std::string_view(morphName()))) &&
        streamio::accumulate(total, streamio::writeAll(stream, flags, offset));
    return total;
}

int MorphPlayer::writeNone(DataStream& stream)
{
    return streamio::write(stream, NoMorphRecordTag);
}

int MorphPlayer::read(DataStream& stream, Model& owner, std::unique_ptr<MorphPlayer>& out)
{
    out.reset();
    uint32_t tag = 0;
    int total = streamio::read(stream, tag);
    if (total < 0 || tag == NoMorphRecordTag)
        return total;
    if (tag != MorphRecordTag) {
        engineLog().error("Morph save is invalid");
        return -1;
    }
    std::string morph;
    uint32_t savedFlags = 0;
    double offset = 0.0;
    if (!streamio::accumulate(total, streamio::readString8(stream, morph, MaxMorphName)) ||
        !streamio::accumulate(total, streamio::readAll(stream, savedFlags, offset)))
        return total;
    // A start that would not resume a line already begun is refused.
    if (morph.empty() || !std::isfinite(offset) || offset >= 0.0) {
        engineLog().error("Morph save is invalid");
        return -1;
    }
    // A line no longer in the packages leaves the model silent, its record read.
    MorphSlot& slot = owner.animation.core().morphs().request(morph.c_str(), true);
    out = create(slot, owner);
    if (!out)
        return total;
    out->flags = savedFlags & ~Pushed;
    out->start = offset;
    return total;
}
