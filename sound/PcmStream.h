#pragma once
// Sounds fed with PCM as it is made rather than decoded from a file: a movie's
// audio track. A PcmStream is the queue between the producer (on the main
// thread) and the streaming thread that copies it into a voice's ring; the
// record of a stream sound takes its samples from it instead of an Ogg file.
// A stream sound is a global sound of the music channel, whose ring is long
// enough to hide a late producer; while it plays, its position tells the
// producer where the listener is.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/audio/Audio.h"

class Sound;
class SoundCore;

class PcmStream {
public:
    // `duration` in seconds, 0 when unknown.
    PcmStream(const platform::audio::WaveFormat& format, double duration);

    const platform::audio::WaveFormat& format() const { return format_; }
    double duration() const { return duration_; }

    // Appends samples (whole sample frames; a trailing part frame is dropped).
    // Nothing is taken once the stream has ended.
    void push(std::span<const std::uint8_t> bytes);
    // No more samples will come: once the queue is empty, readers get silence.
    void end();
    // Moves up to `size` bytes (whole sample frames) into `out`; the count moved.
    std::size_t take(std::uint8_t* out, std::size_t size);
    // Ended and nothing left to take.
    bool drained() const;
    // Bytes taken so far.
    std::uint64_t taken() const;
    std::size_t queued() const;

private:
    platform::audio::WaveFormat format_;
    double duration_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> queue_;
    std::size_t head_ = 0;
    std::uint64_t taken_ = 0;
    bool ended_ = false;
};

// A global sound named `name` that plays the stream: created, pushed, listed on
// the music channel, playing and held up by a running blender, so that
// a fade-out can end it. Null (logged) without a device or while the master
// volume is silent, or when no record is free for it.
Sound* createStreamSound(SoundCore& core, const char* name, std::shared_ptr<PcmStream> stream);
// Whether `sound` with that serial is still one of the core's stream sounds
// (the core deletes its global sounds on its own, at a release or an end).
bool isStreamSoundListed(SoundCore& core, const Sound* sound, std::uint64_t serial);
// Seconds of the stream the listener has heard; negative while the sound has
// no playing voice, and once the last sample of a drained stream was heard.
double streamSoundPosition(Sound& sound);
// Lets the sound go: it fades out over `seconds` and is deleted by the core
// once silent.
void releaseStreamSound(Sound& sound, double seconds);
