/*
 * Plays a sound through a device buffer that holds either the whole sound or a ring refilled while
 * it plays. A SoundThread owns one SoundVoice and ties it to a SoundBuffer record, whose source
 * supplies the format and refills the voice. Allocation chooses between the two forms and must
 * succeed before play; servicing then replaces a lost buffer, tops up a stream and stops a voice
 * that has ended. The written, decoded and played counters share the ring's length and are rewound
 * together on stop. Methods such as play, stop and checkStatus call one another with the sound
 * lock held, so that lock must stay recursive.
 */
#include "sound/SoundVoice.h"

#include <algorithm>
#include <cstring>

#include "core/Logger.h"
#include "sound/PcmStream.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "sound/SoundServices.h"

namespace audio = platform::audio;

// Adds a whole length to wraps when the position passes the ring's end, so wraps counts bytes, not
// laps. With length 1000 and position 900, advancing by 200 gives 1100, then 100, and wraps grows
// by 1000. The length is subtracted at most once, so one step must not exceed a ring.
void RingCounter::advance(int32_t bytes)
{
    const int32_t old = position;
    position += bytes;
    if (length > 0 && position >= length)
        position -= length;
    if (position < old)
        wraps += length;
}

// Only reports a buffer that is still held; deallocate must have run before. The message reads the
// name through the owner, so the owner's record has to outlive the voice.
SoundVoice::~SoundVoice()
{
    if (buffer_)
        engineLog().error("Can't delete sound buffer [%s]: deallocate first", name());
}

const char* SoundVoice::name() const
{
    return owner_.record().name().c_str();
}

SoundCore& SoundVoice::core() const
{
    return owner_.record().core();
}

// Fills in the buffer description and, as a side effect, settles the Is3D and Streaming flags that
// the other methods branch on. False means the channel cannot carry the request.
bool SoundVoice::describe(audio::BufferDesc& out)
{
    SoundBuffer& record = owner_.record();
    const int channel = record.channel();
    if (request3D_ && channel > static_cast<int>(SOUND_CHANNEL::Voice))
        return engineLog().error("Can't create sound buffer [%s]: Stereo source can't played as 3D", name());
    // Must precede the table lookup, which has rows for channels 0 to 4 only.
    if (!isSoundChannel(channel))
        return engineLog().error("Can't allocate sound buffer [%s]: Sound channel is out of bounds", name());

    const SoundChannelInfo& info = soundChannelInfo(channel);
    const audio::WaveFormat& format = record.source().format();
    out = {};
    out.flags = info.voiceFlags | audio::bufferflags::LocSoftware;
    out.format = format;
    // A ring of whole sample frames, so no frame straddles the wrap.
    const uint32_t align = std::max<uint32_t>(format.blockAlign, 1);
    // The division and multiplication drop a partial frame: 0.25 s at 88200 bytes per second is
    // 22050 bytes, which a 4-byte frame cuts to 22048.
    out.bufferBytes = static_cast<uint32_t>(info.ringSeconds * format.avgBytesPerSec) / align * align;
    if (request3D_) {
        out.algorithm = audio::Algorithm3D::NoVirtualization;
    } else {
        out.algorithm = audio::Algorithm3D::Default;
        // The channel's flags may ask for 3D control even though this voice does not want it, so
        // both 3D bits are taken out again.
        out.flags &= ~(audio::bufferflags::Ctrl3D | audio::bufferflags::Mute3DAtMaxDistance);
    }
    flags = (out.flags & audio::bufferflags::Ctrl3D) ? (flags | Is3D) : (flags & ~Is3D);
    const auto pcmSize = static_cast<uint32_t>(std::max(record.source().pcmSize(), 0));
    // A sound shorter than the ring gets a buffer of exactly its size and is filled once. One as
    // long as the ring or longer is streamed. A negative size counts as 0.
    if (out.bufferBytes > pcmSize) {
        out.bufferBytes = pcmSize;
        flags &= ~Streaming;
    } else {
        flags |= Streaming;
    }
    return true;
}

bool SoundVoice::allocate()
{
    if (buffer_)
        return engineLog().error("Try to twice allocate sound buffer [%s]", name());
    audio::Device* device = core().device();
    if (!device)
        return engineLog().error("Can't allocate sound buffer [%s]: sound device not initialized", name());
    audio::BufferDesc desc;
    if (!describe(desc))
        return false;
    const auto length = static_cast<int32_t>(desc.bufferBytes);
    // All three counters must wrap at the size of the real buffer, which describe may have cut
    // down to the sound's length.
    written.length = decoded.length = played.length = length;
    const audio::Result result = device->createSoundBuffer(desc, buffer_);
    if (!audio::succeeded(result) || !buffer_) {
        buffer_.reset();
        return engineLog().error("Can't create sound buffer [%s]: DXSound error [%s]", name(),
                                 getDirectSoundErrorName(result));
    }
    flags &= ~Filled;
    if (core().services().soundLog())
        engineLog().info("Allocated sound buffer [%s] for [%i]", name(), static_cast<int>(length));
    reset();
    return true;
}

// Moves the device cursor to the start and fetches the 3D interface if the voice is 3D and has
// none yet. Failing to get that interface is not an error here; set3DParameters reports it later.
bool SoundVoice::reset()
{
    if (is(Playing))
        return engineLog().error("Can't reset sound buffer [%s]: Stop first", name());
    SoundLock hold(core());
    if (!buffer_)
        return false;
    buffer_->setCurrentPosition(0);
    if (is(Is3D) && !buffer3D_ && !audio::succeeded(buffer_->query3D(buffer3D_)))
        buffer3D_ = nullptr;
    return true;
}

bool SoundVoice::deallocate()
{
    SoundLock hold(core());
    // Stopping needs the buffer, so it comes before the release; it also rewinds the counters for
    // a later allocate.
    if (is(Playing))
        stop();
    if (!buffer_)
        return engineLog().error("Can't deallocate sound [%s]: not allocated", name());
    buffer3D_ = nullptr;
    buffer_.reset();
    flags &= ~Filled;
    if (core().services().soundLog())
        engineLog().info("Deallocated sound buffer [%s]", name());
    return true;
}

// Makes target a second player of source's buffer. Streaming voices are refused, since their ring
// is rewritten to follow a single play position.
bool SoundVoice::duplicate(SoundVoice& source, SoundVoice& target)
{
    if (!source.buffer_ || source.is(Streaming))
        return engineLog().error("The sound buffer [%s] can't be duplicated", source.name());
    audio::Device* device = source.core().device();
    if (!device)
        return engineLog().error("Cant duplicate sound [%s] : can't find sound device", source.name());
    const audio::Result result = device->duplicateSoundBuffer(*source.buffer_, target.buffer_);
    if (!audio::succeeded(result) || !target.buffer_) {
        target.buffer_.reset();
        return engineLog().error("Can't duplicate sound buffer: DSOUND error [%s]", getDirectSoundErrorName(result));
    }
    target.status = source.status;
    // Filled is carried over, so play does not decode again. Playing must be cleared before the
    // reset below, which refuses a playing voice, and Is3D must be set for it to fetch the copy's
    // own 3D interface.
    target.flags = source.flags & ~(Playing | Cached);
    target.timePosition = source.timePosition;
    target.written = source.written;
    target.decoded = source.decoded;
    target.played = source.played;
    target.writeOffset = source.writeOffset;
    target.writeSize = source.writeSize;
    target.playPosition = source.playPosition;
    target.writePosition = source.writePosition;
    // Silent until its sound sets the volume.
    target.buffer_->setVolume(audio::VolumeMin);
    target.reset();
    return true;
}

bool SoundVoice::play(bool loop)
{
    if (!buffer_)
        return engineLog().error("Can't play sound buffer [%s]: allocate first", name());
    if (is(Playing))
        return engineLog().error("Can't play sound buffer [%s] twice", name());
    SoundLock hold(core());
    // A filled static voice shares its bytes with its duplicates: refilling it
    // from a copied time position would write silence over them.
    if (is(Streaming) || !is(Filled)) {
        if (owner_.record().source().refill(*this) && !is(Streaming))
            flags |= Filled;
    }
    // A stream loops on the device even when the caller wants no loop, because playback has to run
    // round the ring. The Looping flag records only the caller's wish, and service relies on that
    // difference.
    const audio::Result result = buffer_->play(0, (is(Streaming) || loop) ? audio::PlayLooping : 0);
    flags = loop ? (flags | Looping) : (flags & ~Looping);
    flags = audio::succeeded(result) ? (flags | Playing) : (flags & ~Playing);
    const bool checked = checkStatus(true);
    return audio::succeeded(result) && checked;
}

// Halts the device and rewinds cursor, time and counters, even when the device reports a failure.
// Filled is kept, so a static voice can be played again without a refill.
bool SoundVoice::stop()
{
    if (!buffer_)
        return engineLog().error("Can't stop sound buffer: allocate first");
    SoundLock hold(core());
    const audio::Result result = buffer_->stop();
    buffer_->setCurrentPosition(0);
    timePosition = 0.0;
    written.rewind();
    decoded.rewind();
    played.rewind();
    writeOffset = 0;
    writeSize = 0;
    flags &= ~Playing;
    if (!audio::succeeded(result))
        return false;
    checkStatus(false);
    return true;
}

// Refreshes the device status and, if the buffer's memory was lost, restores it and rewinds the
// voice. With refill false the memory stays unfilled until the next play, which refills because
// Filled is cleared.
bool SoundVoice::checkStatus(bool refill)
{
    SoundLock hold(core());
    if (!buffer_ || !audio::succeeded(buffer_->getStatus(status)))
        return false;
    if (!(status & audio::status::BufferLost))
        return true;
    const audio::Result result = buffer_->restore();
    if (!audio::succeeded(result))
        return engineLog().error("Can't restore sound buffer [%s]: %s", name(), getDirectSoundErrorName(result));
    // The restored memory no longer holds the sound.
    flags &= ~Filled;
    stop();
    timePosition = 0.0;
    if (refill)
        return owner_.record().source().refill(*this);
    return true;
}

// Works out which part of the ring may be overwritten and leaves it in writeOffset and writeSize.
// False means that there is no room now or that the cursors could not be read. A voice that is not
// playing offers the whole ring from the decoder's position.
bool SoundVoice::writableRegion()
{
    const int32_t ring = decoded.length;
    if (!is(Playing)) {
        writeOffset = decoded.position;
        writeSize = ring;
        return true;
    }
    if (!buffer_ || !audio::succeeded(buffer_->getCurrentPosition(&playPosition, &writePosition)))
        return false;
    int64_t p = playPosition;
    int64_t w = writePosition;
    if (p > ring)
        p = 0;
    if (w > ring)
        w = 0;

    // A position lower than the last one seen means the cursor went round, so a ring is added.
    // This holds only if calls come more often than the ring takes to play; a full lap between two
    // calls goes uncounted.
    const auto q = static_cast<int32_t>(p >= ring ? p - ring : p);
    if (q < played.position)
        played.wraps += ring;
    played.position = q;

    // How far the decoder may run ahead of the play cursor.
    int64_t available = played.total() + ring - decoded.total();
    int64_t offset = decoded.position;
    if (available < 0) {
        // The decoder fell a whole ring behind.
        offset = w;
        available = ring;
    }
    available -= CursorGuard;
    if (available < 0)
        return false;

    // The second limit is the gap from the offset to the device's cursors. With a ring of 1000,
    // decoded total 1400 at position 400 and play cursor 600 with total 600, available is 600 +
    // 1000 - 1400 = 200 and distance is 600 - 400 = 200, each less CursorGuard.
    int64_t distance = 0;
    if (offset <= p) {
        distance = p - offset;
    } else if (offset < w) {
        // Bytes between the play and write cursors are already committed to the device, so writing
        // starts at the write cursor instead.
        offset = w;
        available = ring;
        distance = ring;
    } else {
        distance = w - offset + ring;
    }
    distance -= CursorGuard;
    available = std::min(available, distance);
    if (available < 0)
        return false;
    available = std::min<int64_t>(available, ring);
    writeOffset = static_cast<int32_t>(offset);
    writeSize = static_cast<int32_t>(available);
    return true;
}

// Copies bytes into the ring at offset. A lost buffer is restored and locked once more; if that
// fails too, the Lost flag leaves the rebuilding to service.
bool SoundVoice::write(const uint8_t* bytes, int32_t size, int32_t offset)
{
    if (!buffer_)
        return engineLog().error("Can't lock sound buffer [%s]: Allocate first", name());
    SoundLock hold(core());
    audio::LockedRegions regions;
    audio::Result result = buffer_->lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), regions);
    if (result == audio::BufferLost) {
        result = buffer_->restore();
        if (audio::succeeded(result))
            result = buffer_->lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), regions);
    }
    if (!audio::succeeded(result)) {
        flags |= Lost;
        return engineLog().error("Can't write to sound buffer [%s]: lock or restore failed [%s]", name(),
                                 getDirectSoundErrorName(result));
    }
    const auto wanted = static_cast<uint32_t>(size);
    // A lock that runs over the ring's end comes back in two parts: 300 bytes at offset 900 of a
    // 1000-byte ring give 100 in the first and 200 at the ring's start.
    const uint32_t first = std::min(regions.firstBytes, wanted);
    if (regions.first && first > 0)
        std::memcpy(regions.first, bytes, first);
    if (regions.second && first < wanted)
        std::memcpy(regions.second, bytes + first, std::min(regions.secondBytes, wanted - first));
    if (!audio::succeeded(buffer_->unlock(regions)))
        return engineLog().error("Can't write to sound buffer [%s]: unlock failed", name());
    return true;
}

bool SoundVoice::setVolume(int32_t level)
{
    if (!buffer_)
        return engineLog().error("Can't set volume on sound buffer [%s]: allocate first", name());
    SoundLock hold(core());
    const bool checked = checkStatus(true);
    return audio::succeeded(buffer_->setVolume(level)) && checked;
}

bool SoundVoice::set3DParameters(const audio::Buffer3DParams& parameters, bool immediate)
{
    if (!buffer_)
        return engineLog().error("Can't set position of sound buffer [%s]: allocate first", name());
    if (!buffer3D_)
        return engineLog().error("Can't set position of sound [%s]: this sound is not 3d", name());
    return audio::succeeded(
        buffer3D_->setAllParameters(parameters, immediate ? audio::Apply::Immediate : audio::Apply::Deferred));
}

// Rebuilds a lost buffer, then stops a voice that has ended. Rebuilding goes through deallocate,
// so the voice is no longer playing afterwards. If allocate fails, Lost stays set and, with no
// buffer left, later calls do not retry.
bool SoundVoice::service()
{
    if (is(Lost) && buffer_) {
        deallocate();
        if (allocate())
            flags &= ~Lost;
        else
            flags |= Lost;
    }
    if (is(Lost))
        return true;
    if (!buffer_)
        return false;
    if (is(Looping))
        return true;
    // A static voice ends when the device says so. A stream's device buffer loops and does not end
    // by itself, so it is stopped once more has been played than was written.
    const bool ended = audio::succeeded(buffer_->getStatus(status)) && !(status & audio::status::Playing);
    if (written.total() < played.total() || ended)
        stop();
    return true;
}

SoundThread::SoundThread(SoundBuffer& record, bool request3D)
    : record_(record), voice_(std::make_unique<SoundVoice>(*this, request3D))
{
}

SoundThread::~SoundThread() = default;

// Returns null for a voice that has no buffer or is streaming; the caller then needs a voice of
// its own. The copy asks for 3D according to what the source really got.
std::unique_ptr<SoundThread> SoundThread::duplicate(SoundThread& thread)
{
    SoundVoice& source = thread.voice();
    if (!source.hasBuffer() || source.is(SoundVoice::Streaming))
        return nullptr;
    auto copy = std::make_unique<SoundThread>(thread.record(), source.is(SoundVoice::Is3D));
    if (!SoundVoice::duplicate(source, copy->voice())) {
        engineLog().systemError("Can't duplicate sound buffer [%s]", thread.record().name().c_str());
        return nullptr;
    }
    return copy;
}

bool SoundThread::allocate()
{
    if (voice_->hasBuffer())
        return engineLog().resourceError("Sound buffer [%s] already allocated: Can't allocate",
                                         record_.name().c_str());
    if (voice_->allocate() && setStartTime(0.0))
        return true;
    if (voice_->hasBuffer())
        voice_->deallocate();
    return false;
}

bool SoundThread::setStartTime(double seconds)
{
    SoundLock hold(record_.core());
    if (voice_->is(SoundVoice::Playing))
        voice_->stop();
    // Stored after the stop, which sets timePosition to 0.
    voice_->timePosition = seconds;
    return true;
}

// Moves a static voice by placing the device cursor, without stopping it; a streaming or
// unallocated voice gets a new start time instead. Seconds must not be negative, as the product is
// cast to unsigned.
void SoundThread::resumeAt(double seconds)
{
    SoundVoice& voice = *voice_;
    if (!voice.hasBuffer() || voice.is(SoundVoice::Streaming)) {
        setStartTime(seconds);
        return;
    }
    const platform::audio::WaveFormat& format = record_.source().format();
    const uint32_t align = std::max<uint32_t>(format.blockAlign, 1);
    // Rounded down to a whole frame, so that playback does not begin in the middle of a sample. A
    // position at or past the buffer's end leaves the cursor where it is.
    const auto bytes = static_cast<uint32_t>(seconds * format.avgBytesPerSec) / align * align;
    if (bytes < static_cast<uint32_t>(voice.decoded.length))
        voice.buffer()->setCurrentPosition(bytes);
}

void SoundThread::service()
{
    if (!voice_->is(SoundVoice::Playing))
        return;
    SoundLock hold(record_.core());
    voice_->service();
    // Checked again because the voice's own service may just have stopped it; refilling then would
    // decode for a voice that is no longer playing.
    if (!voice_->is(SoundVoice::Streaming) || !voice_->is(SoundVoice::Playing))
        return;
    record_.source().refill(*voice_);
    // A looping voice of a stream stops once the stream has ended and its last
    // sample was played: its sound then ends though no fade-out runs (the
    // blender stands still while the game's clock does).
    const PcmStream* stream = record_.source().stream();
    if (stream && stream->drained() && voice_->played.total() >= voice_->written.total())
        voice_->stop();
}
