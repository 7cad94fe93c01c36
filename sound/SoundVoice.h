#pragma once
// Voices: one audio buffer each, with the counters by which the streaming thread
// refills it from its record's shared decoder. A voice is static when the whole
// sound fits into its channel's ring length (decoded once; further plays
// duplicate it and share its bytes) and streaming otherwise (a ring refilled
// behind the play cursor). A SoundThread pairs a voice with its record.

#include <cstdint>
#include <memory>

#include "platform/audio/Audio.h"

class SoundBuffer;
class SoundCore;
class SoundThread;

// A byte offset in a ring with the ring lengths passed so far.
struct RingCounter {
    int32_t position = 0;
    int32_t wraps = 0;
    int32_t length = 0;

    int64_t total() const { return static_cast<int64_t>(wraps) + position; }
    void advance(int32_t bytes);
    void rewind()
    {
        position = 0;
        wraps = 0;
    }
};

class SoundVoice {
public:
    // Bits of flags.
    static constexpr int32_t Playing = 1 << 0;
    // The whole sound is in a static voice's bytes; plays need no refill.
    static constexpr int32_t Filled = 1 << 1;
    static constexpr int32_t Looping = 1 << 2;
    static constexpr int32_t Is3D = 1 << 3;
    static constexpr int32_t Streaming = 1 << 4;
    // The buffer must be made again.
    static constexpr int32_t Lost = 1 << 5;
    // Given back, waiting for reuse.
    static constexpr int32_t Cached = 1 << 7;
    // Bytes kept between the write region and the play cursor.
    static constexpr int32_t CursorGuard = 32;

    SoundVoice(SoundThread& owner, bool request3D) : owner_(owner), request3D_(request3D) {}
    ~SoundVoice();
    SoundVoice(const SoundVoice&) = delete;
    SoundVoice& operator=(const SoundVoice&) = delete;

    // The buffer description for the record's channel and the 3D request; sets
    // the 3D and streaming flags.
    bool describe(platform::audio::BufferDesc& out);
    bool allocate();
    bool deallocate();
    // Makes `target` share the bytes of the static `source`.
    static bool duplicate(SoundVoice& source, SoundVoice& target);
    bool reset();
    bool play(bool loop);
    bool stop();
    bool checkStatus(bool refill);
    // Sets the write offset and size of the next refill.
    bool writableRegion();
    bool write(const uint8_t* bytes, int32_t size, int32_t offset);
    bool setVolume(int32_t level);
    bool set3DParameters(const platform::audio::Buffer3DParams& parameters, bool immediate);
    // The streaming thread's check of a playing voice.
    bool service();

    bool hasBuffer() const { return buffer_ != nullptr; }
    bool is(int32_t flag) const { return (flags & flag) != 0; }
    const char* name() const;
    platform::audio::Buffer* buffer() { return buffer_.get(); }

    uint32_t status = 0;
    double timePosition = 0.0;
    RingCounter written;
    RingCounter decoded;
    RingCounter played;
    int32_t writeOffset = 0;
    int32_t writeSize = 0;
    uint32_t playPosition = 0;
    uint32_t writePosition = 0;
    int32_t flags = 0;
    double releaseTime = 0.0;

private:
    SoundCore& core() const;

    SoundThread& owner_;
    bool request3D_;
    std::unique_ptr<platform::audio::Buffer> buffer_;
    platform::audio::Buffer3D* buffer3D_ = nullptr;
};

class SoundThread {
public:
    SoundThread(SoundBuffer& record, bool request3D);
    ~SoundThread();
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // A new thread sharing a static voice's bytes, or null.
    static std::unique_ptr<SoundThread> duplicate(SoundThread& thread);
    // Allocates the voice and rewinds its time position to 0.
    bool allocate();
    bool setStartTime(double seconds);
    // Plays from `seconds` on: a streaming voice decodes from there, a static one
    // moves its play cursor there.
    void resumeAt(double seconds);
    // The streaming thread's work for this thread.
    void service();

    SoundBuffer& record() { return record_; }
    SoundVoice& voice() { return *voice_; }

private:
    SoundBuffer& record_;
    std::unique_ptr<SoundVoice> voice_;
};
