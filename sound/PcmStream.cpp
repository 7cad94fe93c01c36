#include "sound/PcmStream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "sound/SoundVoice.h"

namespace {

constexpr int StreamChannel = static_cast<int>(SOUND_CHANNEL::Music);
// Records of one name tried for a new stream sound ("intro.bik", "intro.bik#2", ...):
// as many stream sounds of one name may play at once.
constexpr int StreamRecordsPerName = 8;
// Room left in a record name for the suffixes.
constexpr std::size_t StreamNameLength = 100;

std::size_t streamFrameBytes(const platform::audio::WaveFormat& format)
{
    return std::max<std::size_t>(format.blockAlign, 1);
}

// A record of the music channel for a stream of that name that no sound uses.
SoundBuffer* freeStreamRecord(SoundCore& core, const char* name)
{
    const std::string stem = std::string(name).substr(0, StreamNameLength) + ".bik";
    for (int number = 1; number <= StreamRecordsPerName; ++number) {
        const std::string candidate = number == 1 ? stem : stem + "#" + std::to_string(number);
        SoundBuffer* record = core.cache().find(StreamChannel, candidate, "direct");
        if (record && record->instanceCount() == 0 && record->threads().empty())
            return record;
    }
    return nullptr;
}

}  // namespace

PcmStream::PcmStream(const platform::audio::WaveFormat& format, double duration)
    : format_(format), duration_(duration)
{
}

void PcmStream::push(std::span<const std::uint8_t> bytes)
{
    const std::size_t frame = streamFrameBytes(format_);
    const std::size_t whole = bytes.size() / frame * frame;
    std::lock_guard guard(mutex_);
    if (ended_ || whole == 0)
        return;
    // What was taken is dropped before the queue grows.
    if (head_ > 0 && head_ >= queue_.size() / 2) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    queue_.insert(queue_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
}

void PcmStream::end()
{
    std::lock_guard guard(mutex_);
    ended_ = true;
}

std::size_t PcmStream::take(std::uint8_t* out, std::size_t size)
{
    const std::size_t frame = streamFrameBytes(format_);
    std::lock_guard guard(mutex_);
    const std::size_t count = std::min(size, queue_.size() - head_) / frame * frame;
    if (count > 0)
        std::memcpy(out, queue_.data() + head_, count);
    head_ += count;
    taken_ += count;
    if (head_ == queue_.size()) {
        queue_.clear();
        head_ = 0;
    }
    return count;
}

bool PcmStream::drained() const
{
    std::lock_guard guard(mutex_);
    return ended_ && head_ == queue_.size();
}

std::uint64_t PcmStream::taken() const
{
    std::lock_guard guard(mutex_);
    return taken_;
}

std::size_t PcmStream::queued() const
{
    std::lock_guard guard(mutex_);
    return queue_.size() - head_;
}

Sound* createStreamSound(SoundCore& core, const char* name, std::shared_ptr<PcmStream> stream)
{
    if (!stream || !core.hasOutput())
        return nullptr;
    SoundLock hold(core);
    SoundBuffer* record = freeStreamRecord(core, name);
    if (!record) {
        engineLog().error("Can't create stream sound [%s]: all its sound records are in use", name);
        return nullptr;
    }
    record->source().attachStream(std::move(stream));
    // A listed sound belongs to the list, not to the game world's objects.
    engineObjects().forceHandle(-1);
    auto made = std::make_unique<Sound>(*record, name, true, false);
    engineObjects().forceHandle(0);
    if (!made->push()) {
        engineLog().error("Can't push stream sound [%s]", name);
        return nullptr;
    }
    Sound* sound = core.adoptGlobalSound(StreamChannel, std::move(made));
    if (!sound)
        return nullptr;
    if (!sound->play(true, false)) {
        // Listed already: the core deletes it at its next update.
        releaseStreamSound(*sound, 0.0);
        return nullptr;
    }
    // The blender holds a music sound up; it runs at full level from now on.
    sound->fadeIn(0.0, 0.0);
    return sound;
}

bool isStreamSoundListed(SoundCore& core, const Sound* sound, std::uint64_t serial)
{
    if (!sound)
        return false;
    SoundLock hold(core);
    const auto& list = core.globalSounds(StreamChannel);
    return std::any_of(list.begin(), list.end(), [&](const std::unique_ptr<Sound>& entry) {
        return entry.get() == sound && entry->serial() == serial;
    });
}

double streamSoundPosition(Sound& sound)
{
    SoundLock hold(sound.core());
    const PcmStream* stream = sound.record().source().stream();
    SoundThread* thread = sound.thread();
    if (!stream || !thread || !sound.is(Sound::Playing))
        return -1.0;
    SoundVoice& voice = thread->voice();
    uint32_t play = 0, write = 0;
    if (!voice.is(SoundVoice::Playing) || !voice.buffer() ||
        !platform::audio::succeeded(voice.buffer()->getCurrentPosition(&play, &write)))
        return -1.0;
    // Bytes played: the voice's count at its last refill, moved on to the cursor.
    const int64_t ring = voice.played.length;
    int64_t played = voice.played.wraps + static_cast<int64_t>(play);
    if (static_cast<int64_t>(play) < voice.played.position)
        played += ring;
    // The samples the ring holds ahead of the cursor were taken but not heard
    // (the silence after a drained stream counts as neither).
    const int64_t ahead = std::max<int64_t>(voice.written.total() - played, 0);
    if (ahead == 0 && stream->drained())
        return -1.0;
    const int64_t heard = std::max<int64_t>(static_cast<int64_t>(stream->taken()) - ahead, 0);
    const uint32_t rate = std::max<uint32_t>(stream->format().avgBytesPerSec, 1);
    return static_cast<double>(heard) / rate;
}

void releaseStreamSound(Sound& sound, double seconds)
{
    SoundLock hold(sound.core());
    sound.fadeOut(seconds);
    // Auto-release takes hold at once: the sound is deleted when it stops,
    // though it started playing before the release was asked for.
    sound.flags |= Sound::ReleaseWhenFinished | Sound::AutoRelease;
}
