/*
 * Turns one sound record into PCM for its voices, either by decoding a mapped Ogg Vorbis file
 * through vorbisfile or by copying from an attached PCM stream. Opening picks the stream when
 * there is one and the file otherwise; refill then asks a voice for its free region, and decode
 * fills a scratch buffer and writes it there. vorbisfile reaches the mapping through callbacks
 * that land in read, seek and tell, which share one position. The decoder and scratch buffer are
 * shared by the voices, so decoding starts from the time stored in the voice.
 */
#include "sound/OggSource.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <vorbis/vorbisfile.h>

#include "core/FilePackageSystem.h"
#include "core/Logger.h"
#include "platform/audio/BufferMemory.h"
#include "sound/PcmStream.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "sound/SoundServices.h"
#include "sound/SoundVoice.h"

namespace {

// ov_read's output: little-endian, 16-bit words, signed samples.
constexpr int LittleEndian = 0;
constexpr int WordBytes = 2;
constexpr int SignedSamples = 1;

OggSource& oggSourceOf(void* datasource)
{
    // The pointer is the `this` that open hands to ov_open_callbacks, so the source must stay at
    // one address while it is open.
    return *static_cast<OggSource*>(datasource);
}

size_t readCallback(void* destination, size_t size, size_t count, void* datasource)
{
    return static_cast<size_t>(oggSourceOf(datasource).read(destination, size, count));
}

int seekCallback(void* datasource, ogg_int64_t offset, int whence)
{
    return oggSourceOf(datasource).seek(offset, whence);
}

// The mapping is released by close, not by the decoder.
int closeCallback(void*)
{
    return 1;
}

long tellCallback(void* datasource)
{
    return oggSourceOf(datasource).tell();
}

}  // namespace

// The contents mean nothing until ov_open_callbacks fills them, so other vorbisfile calls have to
// wait for a successful open. The same object is reused by each later open, which keeps references
// to `file` valid across a relink.
struct OggSource::Decoder {
    OggVorbis_File file;
    Decoder() { std::memset(&file, 0xFD, sizeof file); }
};

const char* getOggErrorName(int error)
{
    switch (error) {
    case OV_EREAD: return "OV_EREAD:A read from media returned an error.";
    case OV_EFAULT: return "OV_EFAULT:Internal logic fault; indicates a bug or heap/stack corruption.";
    case OV_ENOTVORBIS: return "OV_ENOTVORBIS:Bitstream does not contain any Vorbis data.";
    case OV_EBADHEADER: return "OV_EBADHEADER:Invalid Vorbis bitstream header.";
    case OV_EVERSION: return "OV_EVERSION:Vorbis version mismatch";
    default: return "Unknown OGG Error";
    }
}

OggSource::OggSource(SoundBuffer& owner) : owner_(owner), decoder_(std::make_unique<Decoder>()) {}

// Closing here still uses the owner's name and its core's services, so the owner must be alive
// when the source is destroyed.
OggSource::~OggSource()
{
    if (isOpen()) {
        engineLog().error("Expected release call for OGG sound data [%s]", owner_.name().c_str());
        close();
    }
}

bool OggSource::mapFile()
{
    // An earlier mapping goes first, while file_ still names the file it belongs to; the lookup
    // below overwrites file_.
    unmapFile();
    const char* name = owner_.name().c_str();
    const char* folder = soundChannelInfo(owner_.channel()).folder;
    FilePackageSystem* packages = owner_.core().services().packages();
    // Without a package system the handle is 0, the same as for a sound that was not found, so
    // both end in the error below.
    file_ = packages ? packages->database().find(OggExtension, name, folder) : 0;
    if (!file_) {
        engineLog().error("Missed sound [%s.%s] from channel %s", name, OggExtension, folder);
        return engineLog().error("Can't load OGG [%s]", name);
    }
    uint32_t size = 0;
    mapped_ = packages->database().map(file_, &size);
    if (!mapped_) {
        engineLog().error("Can't open map to OGG sound [%s.%s] from channel %s", name, OggExtension, folder);
        return engineLog().error("Can't load OGG [%s]", name);
    }
    mappedSize_ = size;
    position_ = 0;
    return true;
}

void OggSource::unmapFile()
{
    if (mapped_) {
        if (FilePackageSystem* packages = owner_.core().services().packages())
            packages->database().unmap(file_);
    }
    // A null mapping is what makes isOpen() false for a file source, and the zero size makes any
    // position count as the end.
    mapped_ = nullptr;
    mappedSize_ = 0;
    position_ = 0;
}

bool OggSource::open(bool monoRequired)
{
    const char* name = owner_.name().c_str();
    if (isOpen())
        return engineLog().error("OGG Sound data [%s] already initialized", name);
    if (stream_)
        return openStream(monoRequired);
    if (!mapFile())
        return false;

    position_ = 0;
    const ov_callbacks callbacks{readCallback, seekCallback, closeCallback, tellCallback};
    // The mapping must be in place already, because vorbisfile calls back during the open and
    // read, seek and tell refuse to work while isOpen() is false. After a failure vorbisfile
    // leaves the data source to the caller, hence the unmap.
    const int result = ov_open_callbacks(this, &decoder_->file, nullptr, 0, callbacks);
    if (result < 0) {
        unmapFile();
        engineLog().error("Can't open VORBIS OGG data [%s]: %s", name, getOggErrorName(result));
        return engineLog().error("Can't open OGG Sound data [%s]", name);
    }
    duration_ = ov_time_total(&decoder_->file, -1);
    monoRequired_ = monoRequired;

    SoundCore& core = owner_.core();
    // With no device or a silent master level the source counts as open with its duration known,
    // but format_ and pcmSize_ keep their earlier values and the channel check is not made.
    if (!core.device() || core.masterFactor() <= 0.0f)
        return true;

    const vorbis_info* info = ov_info(&decoder_->file, -1);
    if (!info || (info->channels > 1 && monoRequired)) {
        close();
        return engineLog().error("Cannot play multichannel with OGG 3D fx data [%s]: ", name);
    }
    // The source keeps its own rate; the audio layer resamples.
    format_ = platform::audio::pcmFormat(static_cast<uint16_t>(info->channels), static_cast<uint32_t>(info->rate),
                                         SoundCore::quality().bits);
    // Samples per channel times the block size: 441000 samples at 4 bytes a block give 1764000
    // bytes. The product is taken in 64 bits and then clamped, so a negative error result from
    // ov_pcm_total becomes 0 and a very long sound becomes INT32_MAX.
    const int64_t bytes = static_cast<int64_t>(ov_pcm_total(&decoder_->file, -1)) * format_.blockAlign;
    pcmSize_ = static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, INT32_MAX));
    return true;
}

bool OggSource::close()
{
    const char* name = owner_.name().c_str();
    if (!isOpen())
        return engineLog().error("Can't release not-initialized OGG data [%s]", name);
    // A stream has neither decoder state nor a mapping to release. Letting go of it here means
    // that the next open uses the file unless another stream is attached first.
    if (streamOpen_) {
        streamOpen_ = false;
        stream_.reset();
        return true;
    }
    bool ok = true;
    // The decoder is cleared before the mapping goes, as its data source is this source.
    if (ov_clear(&decoder_->file) != 0)
        ok = engineLog().error("Fail to call ov_clear for OGG soud data [%s]", name);
    unmapFile();
    return ok;
}

bool OggSource::relink()
{
    if (isOpen())
        close();
    if (!open(monoRequired_))
        return engineLog().error("Can't relink sound [%s] source", owner_.name().c_str());
    return true;
}

int64_t OggSource::read(void* destination, std::size_t size, std::size_t count)
{
    if (!isOpen()) {
        engineLog().error("Can't read OGG sound data [%s]: open first", owner_.name().c_str());
        return 0;
    }
    if (position_ >= mappedSize_ || size == 0)
        return 0;
    // Follows fread: the result counts whole items, while the position moves by the bytes copied.
    // With 10 bytes left, a request for 10 items of 4 bytes copies 10 bytes and returns 2. A zero
    // item size has returned above, so the division is sound.
    const std::size_t wanted = size * count;
    const std::size_t bytes = std::min<std::size_t>(wanted, mappedSize_ - position_);
    std::memcpy(destination, mapped_ + position_, bytes);
    position_ += static_cast<uint32_t>(bytes);
    return static_cast<int64_t>(bytes / size);
}

int OggSource::seek(int64_t offset, int whence)
{
    if (!isOpen()) {
        engineLog().error("Can't read OGG sound data [%s]: open first", owner_.name().c_str());
        return -1;
    }
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = position_;
    else if (whence == SEEK_END)
        base = mappedSize_;
    else if (whence != SEEK_SET)
        return -1;
    // Seeks stay inside the mapping.
    const int64_t target = base + offset;
    // The end itself is a valid target, since vorbisfile seeks there and calls tell to learn the
    // file's length. In a mapping of 1000 bytes 1000 is accepted and 1001 refused; a refused seek
    // leaves the position as it was.
    if (target < 0 || target > mappedSize_)
        return -1;
    position_ = static_cast<uint32_t>(target);
    return 0;
}

long OggSource::tell()
{
    if (!isOpen()) {
        engineLog().error("Can't read OGG sound data [%s]: open first", owner_.name().c_str());
        return 0;
    }
    return static_cast<long>(position_);
}

bool OggSource::refill(SoundVoice& voice)
{
    if (!voice.hasBuffer())
        return engineLog().error("Can't decode OGG [%s] data: Sound buffer not allocated", owner_.name().c_str());
    // The lock is held from the query of the region until decode has written to it; decode takes
    // no lock of its own.
    SoundLock hold(owner_.core());
    if (!voice.writableRegion())
        return false;
    return decode(voice, voice.writeOffset, voice.writeSize);
}

// Fills `size` bytes of scratch and writes them to the voice at `offset` in one go. A size of zero
// succeeds without doing anything, and a negative one fails. The voice's `decoded` counter
// includes padding silence, while `written` counts real samples only.
bool OggSource::decode(SoundVoice& voice, int32_t offset, int32_t size)
{
    const char* name = owner_.name().c_str();
    if (!isOpen())
        return engineLog().error("OGG Sound data [%s] not allocate", name);
    if (size <= 0)
        return size == 0;
    if (scratch_.size() < static_cast<std::size_t>(size)) {
        try {
            // The old block is released before the larger one is requested, so the two never exist
            // together and stale samples are not copied. After a failed allocation the buffer is
            // empty and the next call tries again.
            scratch_.clear();
            scratch_.shrink_to_fit();
            scratch_.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            return engineLog().error("Cannot allocate temporary sound buffer");
        }
    }
    if (streamOpen_)
        return decodeStream(voice, offset, size);
    OggVorbis_File& file = decoder_->file;
    // Another voice may have moved the shared decoder since this one's last chunk. When the same
    // voice decodes twice in a row the times match, because the end of decode stores ov_time_tell,
    // and the seek is skipped.
    if (ov_time_tell(&file) != voice.timePosition)
        ov_time_seek(&file, voice.timePosition);

    int32_t done = 0;
    int relinks = 0;
    bool rewound = false;
    while (done < size) {
        // ov_read may return fewer bytes than asked for, so the loop goes on until the chunk is
        // full.
        const long result = ov_read(&file, reinterpret_cast<char*>(scratch_.data() + done), size - done, LittleEndian,
                                    WordBytes, SignedSamples, nullptr);
        if (result == Hole) {
            voice.flags |= SoundVoice::Lost;
            return engineLog().error("OGG Sound data interrupt for [%s]", name);
        }
        // The counter grows only on a bad link, so five relinks are tried in one call; a sixth bad
        // link, or a relink that fails, falls through to the error below.
        if (result == BadLink && ++relinks <= MaxRelinks && relink()) {
            ov_time_seek(&decoder_->file, voice.timePosition);
            continue;
        }
        if (result < 0) {
            // A broken link past the relinks, or any other decoder failure.
            voice.flags |= SoundVoice::Lost;
            return engineLog().error("OGG Sound has INVALID STREAM for [%s]", name);
        }
        if (result > 0) {
            done += static_cast<int32_t>(result);
            voice.decoded.advance(static_cast<int32_t>(result));
            voice.written.advance(static_cast<int32_t>(result));
            rewound = false;
            continue;
        }
        // The end of the stream: a looping voice starts over (once, so that a
        // stream without samples cannot spin), any other gets silence.
        if (voice.is(SoundVoice::Looping) && !rewound) {
            // Data read after the rewind clears `rewound`, so a sound shorter than the chunk can
            // loop several times within it. A second end with no data in between falls through to
            // silence.
            ov_time_seek(&file, 0.0);
            rewound = true;
            continue;
        }
        std::memset(scratch_.data() + done, platform::audio::silenceByte(format_), static_cast<std::size_t>(size - done));
        voice.decoded.advance(size - done);
        done = size;
    }
    voice.timePosition = ov_time_tell(&decoder_->file);
    return voice.write(scratch_.data(), size, offset);
}

void OggSource::attachStream(std::shared_ptr<PcmStream> stream)
{
    if (isOpen())
        close();
    // Assigned after the close, because closing an open stream source resets stream_ and would
    // drop the new one.
    stream_ = std::move(stream);
}

bool OggSource::openStream(bool monoRequired)
{
    const platform::audio::WaveFormat& format = stream_->format();
    if (monoRequired && format.channels > 1)
        return engineLog().error("Cannot play multichannel with OGG 3D fx data [%s]: ", owner_.name().c_str());
    monoRequired_ = monoRequired;
    format_ = format;
    duration_ = stream_->duration();
    // The length is open: every voice of a stream streams.
    pcmSize_ = INT32_MAX;
    streamOpen_ = true;
    return true;
}

bool OggSource::decodeStream(SoundVoice& voice, int32_t offset, int32_t size)
{
    const auto wanted = static_cast<std::size_t>(size);
    // The queue belongs to the stream, not to the voice: bytes taken here are gone for any other
    // voice of the record.
    auto done = static_cast<int32_t>(stream_->take(scratch_.data(), wanted));
    voice.decoded.advance(done);
    voice.written.advance(done);
    // A drained stream ends in silence, which the voice plays out and stops.
    if (done < size && stream_->drained()) {
        // With 8192 bytes wanted and 6000 taken, a drained stream gets 2192 bytes of silence and
        // the full chunk is written. One that may still receive data gets only the 6000 written.
        std::memset(scratch_.data() + done, platform::audio::silenceByte(format_), wanted - static_cast<std::size_t>(done));
        voice.decoded.advance(size - done);
        done = size;
    }
    // Time follows from the bytes taken so far: 441000 bytes at 176400 bytes per second make 2.5
    // seconds. The lower bound of 1 avoids dividing by zero.
    voice.timePosition =
        static_cast<double>(stream_->taken()) / std::max<uint32_t>(format_.avgBytesPerSec, 1);
    // Having nothing to write yet is not a failure; the voice can ask again later.
    return done == 0 || voice.write(scratch_.data(), done, offset);
}
