#pragma once
// The Ogg Vorbis decoder of one sound record, over the memory-mapped file in the
// packages. All voices of the record share it: each keeps its own time position,
// to which the decoder seeks before decoding for it. A record given a PCM
// stream instead (a movie's audio) reads its samples from the stream, in order,
// and has no file.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/Audio.h"

// The file kind of every sound in the packages.
inline constexpr const char* OggExtension = ".ogg";

class PcmStream;
class SoundBuffer;
class SoundVoice;

// The name of a vorbisfile error in messages; "Unknown OGG Error" for the rest.
const char* getOggErrorName(int error);

class OggSource {
public:
    // vorbisfile results handled while decoding.
    static constexpr int Hole = -3;
    static constexpr int BadLink = -137;
    // Relinks tried within one decode before the voice is given up as lost.
    static constexpr int MaxRelinks = 5;

    explicit OggSource(SoundBuffer& owner);
    ~OggSource();
    OggSource(const OggSource&) = delete;
    OggSource& operator=(const OggSource&) = delete;

    bool open(bool monoRequired);
    bool close();
    bool relink();
    bool isOpen() const { return mapped_ != nullptr || streamOpen_; }
    // From the next open on, the samples come from the stream; the source
    // closes first when open. The stream is let go when the source closes.
    void attachStream(std::shared_ptr<PcmStream> stream);
    const PcmStream* stream() const { return stream_.get(); }

    // Writes the voice's next chunk into its ring.
    bool refill(SoundVoice& voice);
    bool decode(SoundVoice& voice, int32_t offset, int32_t size);

    double duration() const { return duration_; }
    int32_t pcmSize() const { return pcmSize_; }
    const platform::audio::WaveFormat& format() const { return format_; }

    // The stream callbacks' view of the mapping.
    int64_t read(void* destination, std::size_t size, std::size_t count);
    int seek(int64_t offset, int whence);
    long tell();

private:
    bool mapFile();
    void unmapFile();
    bool openStream(bool monoRequired);
    // Writes what the stream has, up to `size` bytes; silence once it has drained.
    bool decodeStream(SoundVoice& voice, int32_t offset, int32_t size);

    SoundBuffer& owner_;
    uint32_t file_ = 0;
    const uint8_t* mapped_ = nullptr;
    uint32_t mappedSize_ = 0;
    uint32_t position_ = 0;
    std::vector<uint8_t> scratch_;
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    double duration_ = 0.0;
    int32_t pcmSize_ = 0;
    bool monoRequired_ = false;
    platform::audio::WaveFormat format_{};
    std::shared_ptr<PcmStream> stream_;
    bool streamOpen_ = false;
};
