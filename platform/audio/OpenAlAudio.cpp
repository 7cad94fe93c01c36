/*
 * Plays sound through OpenAL by streaming: each secondary buffer keeps its bytes in memory and
 * copies them, chunk by chunk, into a short queue on its own source. Pumping takes back finished
 * chunks and refills the queue; a thread does this for a real device, and render does it between
 * slices for a loopback one. Calls that reach OpenAL go through AlDevice::use, which takes the
 * process-wide lock and makes the device's context current, so helpers that expect the lock held
 * must not call it again. Cursors are worked out from the bytes the source has consumed. Deferred
 * 3D settings wait in the listener and the buffers until the device commits them together.
 */
#include "platform/audio/OpenAlAudio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/BufferMemory.h"

namespace platform::audio::openal {

// The extension entry points a device keeps: outside the unnamed namespace,
// as the device class is not in it.
struct Extensions {
    // defer and process stay null when the context lacks the extension, and commit then does
    // without them.
    LPALDEFERUPDATESSOFT defer = nullptr;
    LPALPROCESSUPDATESSOFT process = nullptr;
    // Looked up for a loopback device only; creation fails if either of the two is missing.
    LPALCLOOPBACKOPENDEVICESOFT loopbackOpen = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
};

namespace {

// OpenAL's current context is process-wide: one lock guards every AL call.
std::mutex& alMutex()
{
    // Built at first use, which C++ makes safe between threads, so no start-up order matters.
    static std::mutex mutex;
    return mutex;
}

// Chunks queued ahead of the source, and their length.
constexpr int QueuedChunks = 4;
// Four chunks of 20 ms hold up to 80 ms of sound. Longer chunks would tolerate later pumps, but
// bytes written by the caller would take longer to be heard.
constexpr std::uint32_t ChunkMs = 20;
// Pumps while a buffer plays: one a chunk keeps three chunks queued ahead.
constexpr auto PumpInterval = std::chrono::milliseconds(ChunkMs);
// Slice of a loopback render between two pumps.
constexpr int RenderSliceFrames = 256;

// OpenAL's axes are right-handed, with forward along negative z, while callers use positive z for
// forward. A front of (0, 0, 1) becomes (0, 0, -1); positions, velocities and directions all need
// the same flip.
ALfloat alZ(float z)
{
    return -z;
}

}  // namespace

class AlDevice;

// Its parameter sets are public because the device's commit and the buffers read them, with the AL
// lock held.
class AlListener final : public Listener {
public:
    explicit AlListener(AlDevice& device) : device_(device) {}
    Result setAllParameters(const ListenerParams& params, Apply apply) override;
    Result getAllParameters(ListenerParams& out) override;
    Result commitDeferredSettings() override;

    ListenerParams inForce;
    ListenerParams pending;
    bool hasPending = false;

private:
    AlDevice& device_;
};

// One sound with its own source, queue and cursor over bytes that duplicates may share. The
// destructor calls into the device, so the device must outlive its buffers.
class AlBuffer final : public Buffer, public Buffer3D {
public:
    // The caller must hold the AL lock with the context current, since this makes AL calls without
    // taking it.
    AlBuffer(AlDevice& device, BufferMemory memory, const WaveFormat& format, std::uint32_t flags);
    ~AlBuffer() override;

    // Fixed at creation, because the AL format and the chunk size are derived from it.
    Result setFormat(const WaveFormat&) override { return InvalidCall; }
    Result getFormat(WaveFormat& out) override;
    Result lock(std::uint32_t offset, std::uint32_t bytes, LockedRegions& out) override;
    // Nothing to copy back: the lock covers memory_ itself, and feed() reads from there when it
    // fills the next chunk.
    Result unlock(const LockedRegions&) override { return Ok; }
    Result play(std::uint32_t priority, std::uint32_t flags) override;
    Result stop() override;
    Result getCurrentPosition(std::uint32_t* play, std::uint32_t* write) override;
    Result setCurrentPosition(std::uint32_t position) override;
    Result getStatus(std::uint32_t& out) override;
    // OpenAL never loses a buffer: its bytes live in this process's memory and
    // are queued from there, so no status or lock reports BufferLost and a
    // restore has nothing to give back.
    Result restore() override { return Ok; }
    Result setVolume(std::int32_t level) override;
    Result getVolume(std::int32_t& out) override;
    Result query3D(Buffer3D*& out) override;
    Result queryListener(Listener*& out) override
    {
        out = nullptr;
        return NoInterface;
    }
    Result setAllParameters(const Buffer3DParams& params, Apply apply) override;
    Result getAllParameters(Buffer3DParams& out) override;

    // With the AL lock held and the context current; whether the buffer still plays.
    bool pump();
    void apply3D(const ListenerParams& listener);
    void commit(const ListenerParams& listener);

    const BufferMemory& memory() const { return memory_; }
    const WaveFormat& format() const { return format_; }
    std::uint32_t flags() const { return flags_; }

private:
    std::uint32_t size() const { return static_cast<std::uint32_t>(memory_->size()); }
    // Starts feeding from the ring offset `from`.
    void startAt(std::uint32_t from);
    void unqueueProcessed();
    void feed();
    void halt();
    // Not a plain getter: it also unqueues finished chunks.
    std::uint32_t playCursor();

    AlDevice& device_;
    BufferMemory memory_;
    WaveFormat format_;
    std::uint32_t flags_;
    ALenum alFormat_ = 0;
    ALuint source_ = 0;
    // All the chunk names, kept for deletion and for refilling free_. Each is either in free_ or
    // on the source's queue.
    std::array<ALuint, QueuedChunks> alBuffers_{};
    std::vector<ALuint> free_;
    // The byte lengths of the queued chunks, oldest first, in step with the source's own queue.
    std::deque<std::uint32_t> queued_;
    std::uint32_t chunkBytes_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    // Where feeding started, what the source has consumed since and where the
    // next chunk comes from.
    std::uint32_t base_ = 0;
    // Counts whole chunks that have left the queue since base_, across loops, hence the 64 bits.
    std::uint64_t consumed_ = 0;
    std::uint32_t feedPosition_ = 0;
    // Set once a one-shot sound has nothing left to queue, though the source may still be playing
    // the last chunks.
    bool feedEnded_ = false;
    // The cursor while stopped, and where the next play starts.
    std::uint32_t position_ = 0;
    std::int32_t volume_ = 0;
    Buffer3DParams params_;
    Buffer3DParams pending_;
    bool hasPending_ = false;
};

// Has no source and no bytes: OpenAL does the mixing, so this only keeps a format, gives access to
// the listener and answers as a buffer that plays forever.
class AlPrimary final : public Buffer {
public:
    explicit AlPrimary(AlDevice& device) : device_(device) {}
    Result setFormat(const WaveFormat& format) override;
    Result getFormat(WaveFormat& out) override;
    Result lock(std::uint32_t, std::uint32_t, LockedRegions&) override { return InvalidCall; }
    Result unlock(const LockedRegions&) override { return InvalidCall; }
    Result play(std::uint32_t, std::uint32_t) override { return Ok; }
    Result stop() override { return Ok; }
    Result getCurrentPosition(std::uint32_t* play, std::uint32_t* write) override;
    Result setCurrentPosition(std::uint32_t) override { return InvalidCall; }
    Result getStatus(std::uint32_t& out) override;
    Result restore() override { return Ok; }
    Result setVolume(std::int32_t) override { return Ok; }
    Result getVolume(std::int32_t& out) override;
    Result query3D(Buffer3D*& out) override
    {
        out = nullptr;
        return NoInterface;
    }
    Result queryListener(Listener*& out) override;

private:
    AlDevice& device_;
};

// Owns the ALC device and context, and the thread that pumps. The buffers belong to their callers
// and are listed here by plain pointer.
class AlDevice final : public Device {
public:
    AlDevice(ALCdevice* device, ALCcontext* context, const Extensions& extensions, bool loopback,
             std::uint32_t frequency);
    ~AlDevice() override;

    Result getCaps(Caps& out) override;
    Result setCooperativeLevel(void*, std::uint32_t) override { return Ok; }
    Result createSoundBuffer(const BufferDesc& desc, std::unique_ptr<Buffer>& out) override;
    Result duplicateSoundBuffer(Buffer& original, std::unique_ptr<Buffer>& out) override;

    // Takes the AL lock and makes this device's context current.
    std::unique_lock<std::mutex> use()
    {
        std::unique_lock guard(alMutex());
        // Another device may have made its own context current since the last call. The returned
        // lock must be kept for as long as AL calls follow.
        alcMakeContextCurrent(context_);
        return guard;
    }
    void add(AlBuffer* buffer) { buffers_.push_back(buffer); }
    void remove(AlBuffer* buffer) { buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end()); }
    // With the lock held; whether a buffer still plays.
    bool pumpAll()
    {
        bool playing = false;
        // pump() stands on the left of the || so that it runs for every buffer; the other way
        // round, the first playing buffer would keep the rest from being fed.
        for (AlBuffer* buffer : buffers_)
            playing = buffer->pump() || playing;
        return playing;
    }
    // A buffer started: the pump thread, asleep while none plays, goes on.
    void wakePump();
    void applyListener(const ListenerParams& params);
    void commit();
    bool render(std::int16_t* out, int frames);

    AlListener listener{*this};
    // Only stored and read back; the mix doesn't depend on it.
    WaveFormat primaryFormat;

private:
    void pumpThread();

    ALCdevice* device_;
    ALCcontext* context_;
    Extensions extensions_;
    bool loopback_;
    std::vector<AlBuffer*> buffers_;
    std::thread thread_;
    // Guards the two flags below and nothing in OpenAL. It may be taken while the AL lock is held,
    // as play() does through wakePump, so the AL lock must never be taken while holding this one.
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    bool pumpWanted_ = false;
};

// --- listener ---

Result AlListener::setAllParameters(const ListenerParams& params, Apply apply)
{
    auto guard = device_.use();
    // A deferred set reaches OpenAL at the commit. An immediate one goes there at once and leaves
    // a waiting set to be applied by the next commit.
    if (apply == Apply::Deferred) {
        pending = params;
        hasPending = true;
        return Ok;
    }
    inForce = params;
    device_.applyListener(inForce);
    return Ok;
}

Result AlListener::getAllParameters(ListenerParams& out)
{
    auto guard = device_.use();
    out = hasPending ? pending : inForce;
    return Ok;
}

Result AlListener::commitDeferredSettings()
{
    auto guard = device_.use();
    // The device does the work because a commit covers the buffers' waiting settings too.
    device_.commit();
    return Ok;
}

// --- secondary buffers ---

AlBuffer::AlBuffer(AlDevice& device, BufferMemory memory, const WaveFormat& format, std::uint32_t flags)
    : device_(device), memory_(std::move(memory)), format_(format), flags_(flags)
{
    if (format.channels == 1)
        alFormat_ = format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    else
        alFormat_ = format.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    const std::uint32_t align = std::max<std::uint32_t>(format.blockAlign, 1);
    // Rounded down to whole blocks but never below one, so feeding always moves on. At 11,025 Hz,
    // mono and 16 bits, 22,050 bytes a second give 441 for 20 ms, and blocks of 2 make it 440.
    chunkBytes_ = std::max(align, format.avgBytesPerSec * ChunkMs / 1000 / align * align);
    alGenSources(1, &source_);
    alGenBuffers(QueuedChunks, alBuffers_.data());
    free_.assign(alBuffers_.begin(), alBuffers_.end());
    alSourcef(source_, AL_GAIN, 1.0f);
    // Gives even a 2D buffer its source settings, as OpenAL's defaults would place it in the
    // world.
    apply3D(device.listener.inForce);
    device_.add(this);
}

AlBuffer::~AlBuffer()
{
    auto guard = device_.use();
    // Leaves the pump's list first. The queue is then emptied before the deletions, because OpenAL
    // refuses to delete buffers that are still attached to a source.
    device_.remove(this);
    halt();
    alDeleteSources(1, &source_);
    alDeleteBuffers(QueuedChunks, alBuffers_.data());
}

Result AlBuffer::getFormat(WaveFormat& out)
{
    out = format_;
    return Ok;
}

Result AlBuffer::lock(std::uint32_t offset, std::uint32_t bytes, LockedRegions& out)
{
    auto guard = device_.use();
    return lockRegions(*memory_, offset, bytes, out);
}

// The source has to be stopped before its queue can be detached by setting AL_BUFFER to 0. After
// that all chunks are free again, whether they were played or not. position_ isn't touched, so
// callers that want the cursor read it first.
void AlBuffer::halt()
{
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    free_.assign(alBuffers_.begin(), alBuffers_.end());
    queued_.clear();
}

// Drops what was queued and starts the count afresh. The queue is filled before the source is
// started, because a source with nothing queued would stop at once.
void AlBuffer::startAt(std::uint32_t from)
{
    halt();
    base_ = from % std::max<std::uint32_t>(size(), 1);
    consumed_ = 0;
    feedPosition_ = base_;
    feedEnded_ = false;
    feed();
    alSourcePlay(source_);
}

// OpenAL gives chunks back in the order they were queued, so the front of queued_ is the length of
// the one just removed. Adding it to consumed_ makes up for AL_BYTE_OFFSET, which counts from the
// start of what is still queued.
void AlBuffer::unqueueProcessed()
{
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !queued_.empty()) {
        ALuint done = 0;
        alSourceUnqueueBuffers(source_, 1, &done);
        consumed_ += queued_.front();
        queued_.pop_front();
        free_.push_back(done);
    }
}

// Fills all free chunks. A chunk ends at the end of the buffer and never spans it: 5,000 bytes in
// chunks of 1,764 go out as 1,764, 1,764 and 1,472. A looping sound then begins again at 0, and a
// one-shot sound sets feedEnded_ on the next turn.
void AlBuffer::feed()
{
    const std::uint32_t total = size();
    while (!free_.empty() && !feedEnded_) {
        std::uint32_t bytes = std::min(chunkBytes_, total - feedPosition_);
        if (bytes == 0) {
            if (!looping_) {
                feedEnded_ = true;
                break;
            }
            // Reached when a one-shot sound was fed right to its end and then switched to looping.
            feedPosition_ = 0;
            continue;
        }
        const ALuint chunk = free_.back();
        free_.pop_back();
        // OpenAL copies the bytes here, so what the caller writes to this stretch later is heard
        // only when it is fed again.
        alBufferData(chunk, alFormat_, memory_->data() + feedPosition_, static_cast<ALsizei>(bytes),
                     static_cast<ALsizei>(format_.samplesPerSec));
        alSourceQueueBuffers(source_, 1, &chunk);
        queued_.push_back(bytes);
        feedPosition_ += bytes;
        if (feedPosition_ >= total && looping_)
            feedPosition_ = 0;
    }
}

// Finished chunks are taken back first so that feed() has room. A source that isn't playing then
// means one of two things: with chunks queued it had run dry and is started again; with none left
// and feeding ended, the sound is over and the position returns to 0.
bool AlBuffer::pump()
{
    if (!playing_)
        return false;
    unqueueProcessed();
    feed();
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        if (!queued_.empty()) {
            // The source ran dry before the pump came back: go on.
            alSourcePlay(source_);
        } else if (feedEnded_) {
            playing_ = false;
            position_ = 0;
        }
    }
    return playing_;
}

std::uint32_t AlBuffer::playCursor()
{
    if (!playing_)
        return position_;
    unqueueProcessed();
    ALint offset = 0;
    alGetSourcei(source_, AL_BYTE_OFFSET, &offset);
    // With base_ 1,000, consumed_ 3,528 and an offset of 500 in a buffer of 5,000 bytes, the sum
    // 5,028 wraps to 28.
    return static_cast<std::uint32_t>((base_ + consumed_ + static_cast<std::uint64_t>(std::max(offset, 0))) %
                                      std::max<std::uint32_t>(size(), 1));
}

Result AlBuffer::play(std::uint32_t, std::uint32_t flags)
{
    auto guard = device_.use();
    looping_ = (flags & PlayLooping) != 0;
    // A buffer that is already playing isn't started over. If it had been fed to its end and is
    // now to loop, feeding resumes behind the chunks still queued, so the loop joins without a
    // gap.
    if (!playing_) {
        playing_ = true;
        startAt(position_);
    } else if (looping_ && feedEnded_) {
        feedEnded_ = false;
        feed();
    }
    // The pump thread may be asleep with no time limit, so without this the queue would run out
    // after its first chunks.
    device_.wakePump();
    return Ok;
}

Result AlBuffer::stop()
{
    auto guard = device_.use();
    // The cursor depends on the queue and on playing_, so it has to be read before both are
    // cleared.
    if (playing_)
        position_ = playCursor();
    playing_ = false;
    halt();
    return Ok;
}

Result AlBuffer::getCurrentPosition(std::uint32_t* play, std::uint32_t* write)
{
    auto guard = device_.use();
    // Pumping first lets a sound that has just finished report its stopped position.
    pump();
    const std::uint32_t p = playCursor();
    if (play)
        *play = p;
    if (write)
        *write = playing_ ? feedPosition_ % std::max<std::uint32_t>(size(), 1) : p;
    return Ok;
}

Result AlBuffer::setCurrentPosition(std::uint32_t position)
{
    auto guard = device_.use();
    if (position >= size())
        return InvalidParam;
    position_ = position;
    // The queued chunks belong to the old place, so a playing buffer is restarted with a fresh
    // queue. A stopped one just remembers the position for the next play.
    if (playing_)
        startAt(position);
    return Ok;
}

Result AlBuffer::getStatus(std::uint32_t& out)
{
    auto guard = device_.use();
    // Without a pump a finished sound would count as playing until the thread came round, and on a
    // loopback device until the next render.
    pump();
    out = playing_ ? (status::Playing | (looping_ ? status::Looping : 0)) : 0;
    return Ok;
}

Result AlBuffer::setVolume(std::int32_t level)
{
    if (level < VolumeMin || level > VolumeMax)
        return InvalidParam;
    auto guard = device_.use();
    volume_ = level;
    alSourcef(source_, AL_GAIN, levelToGain(level));
    return Ok;
}

Result AlBuffer::getVolume(std::int32_t& out)
{
    out = volume_;
    return Ok;
}

Result AlBuffer::query3D(Buffer3D*& out)
{
    out = nullptr;
    if (!(flags_ & bufferflags::Ctrl3D))
        return NoInterface;
    out = this;
    return Ok;
}

Result AlBuffer::setAllParameters(const Buffer3DParams& params, Apply apply)
{
    auto guard = device_.use();
    if (apply == Apply::Deferred) {
        pending_ = params;
        hasPending_ = true;
        return Ok;
    }
    params_ = params;
    // The listener is needed because its rolloff factor is set on each source.
    apply3D(device_.listener.inForce);
    return Ok;
}

Result AlBuffer::getAllParameters(Buffer3DParams& out)
{
    auto guard = device_.use();
    out = hasPending_ ? pending_ : params_;
    return Ok;
}

void AlBuffer::apply3D(const ListenerParams& listener)
{
    // A buffer without the 3D flag, or with 3D switched off, is treated as 2D.
    const bool spatial = (flags_ & bufferflags::Ctrl3D) && params_.mode != mode3d::Disable;
    if (!spatial) {
        // A 2D buffer sits on the listener, untouched by distance or cones.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source_, AL_DIRECTION, 0.0f, 0.0f, 0.0f);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
        return;
    }
    alSourcei(source_, AL_SOURCE_RELATIVE, params_.mode == mode3d::HeadRelative ? AL_TRUE : AL_FALSE);
    alSource3f(source_, AL_POSITION, params_.position.x, params_.position.y, alZ(params_.position.z));
    alSource3f(source_, AL_VELOCITY, params_.velocity.x, params_.velocity.y, alZ(params_.velocity.z));
    alSourcef(source_, AL_REFERENCE_DISTANCE, std::max(params_.minDistance, 0.0f));
    // A maximum below the minimum is raised to it: 10 and 5 give 10 and 10.
    alSourcef(source_, AL_MAX_DISTANCE, std::max(params_.maxDistance, params_.minDistance));
    // OpenAL keeps rolloff per source and not on the listener, which is why a commit goes over all
    // the buffers again.
    alSourcef(source_, AL_ROLLOFF_FACTOR, listener.rolloffFactor);
    // The sound cone: full volume within the inside angle, the outside volume
    // (hundredths of a decibel, as any volume) past the outside angle, blended
    // between; angles are whole degrees of the full cone, at most 360, and the
    // outside one is never narrower than the inside one.
    const auto inside = static_cast<ALfloat>(std::min<std::uint32_t>(params_.insideConeAngle, 360));
    // Angles of 400 inside and 90 outside become 360 and 360.
    const auto outside =
        std::max(inside, static_cast<ALfloat>(std::min<std::uint32_t>(params_.outsideConeAngle, 360)));
    alSourcef(source_, AL_CONE_INNER_ANGLE, inside);
    alSourcef(source_, AL_CONE_OUTER_ANGLE, outside);
    alSourcef(source_, AL_CONE_OUTER_GAIN, levelToGain(params_.coneOutsideVolume));
    alSource3f(source_, AL_DIRECTION, params_.coneOrientation.x, params_.coneOrientation.y,
               alZ(params_.coneOrientation.z));
}

void AlBuffer::commit(const ListenerParams& listener)
{
    if (hasPending_) {
        params_ = pending_;
        hasPending_ = false;
    }
    // Runs even with nothing waiting, as the listener's rolloff factor may have changed in the
    // same commit.
    apply3D(listener);
}

// --- primary buffer ---

Result AlPrimary::setFormat(const WaveFormat& format)
{
    if (format.formatTag != FormatPcm || format.channels == 0 || format.samplesPerSec == 0)
        return BadFormat;
    auto guard = device_.use();
    device_.primaryFormat = format;
    return Ok;
}

Result AlPrimary::getFormat(WaveFormat& out)
{
    auto guard = device_.use();
    out = device_.primaryFormat;
    return Ok;
}

Result AlPrimary::getCurrentPosition(std::uint32_t* play, std::uint32_t* write)
{
    if (play)
        *play = 0;
    if (write)
        *write = 0;
    return Ok;
}

Result AlPrimary::getStatus(std::uint32_t& out)
{
    // Stands for a mixer that never stops, whatever play() and stop() were told.
    out = status::Playing | status::Looping;
    return Ok;
}

Result AlPrimary::getVolume(std::int32_t& out)
{
    out = 0;
    return Ok;
}

Result AlPrimary::queryListener(Listener*& out)
{
    // Points into the device, so it is valid only as long as the device is.
    out = &device_.listener;
    return Ok;
}

// --- device ---

AlDevice::AlDevice(ALCdevice* device, ALCcontext* context, const Extensions& extensions, bool loopback,
                   std::uint32_t frequency)
    : device_(device), context_(context), extensions_(extensions), loopback_(loopback)
{
    primaryFormat = pcmFormat(2, frequency, 16);
    {
        auto guard = use();
        // Full volume up to the reference distance, then falling until the maximum distance. With
        // a reference of 1 and a rolloff of 1, a distance of 4 gives 1 / (1 + 3) = 0.25.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        applyListener(listener.inForce);
    }
    // Started last, when the members the thread uses are ready. A loopback device has no thread,
    // since render() pumps in step with the frames it produces.
    if (!loopback_)
        thread_ = std::thread([this] { pumpThread(); });
}

// The thread is joined before the AL lock is taken: it may be waiting for that lock, and joining
// while holding it would never end. The context is then released before it is destroyed, and the
// device is closed last.
AlDevice::~AlDevice()
{
    {
        std::lock_guard guard(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard guard(alMutex());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
}

void AlDevice::pumpThread()
{
    bool playing = false;
    for (;;) {
        {
            std::unique_lock wait(stopMutex_);
            // While something plays, only stopping cuts the wait short, and otherwise it pumps
            // once per interval. With nothing playing it sleeps until a buffer starts.
            if (playing)
                stopSignal_.wait_for(wait, PumpInterval, [this] { return stopping_; });
            else
                stopSignal_.wait(wait, [this] { return stopping_ || pumpWanted_; });
            if (stopping_)
                return;
            // Cleared before pumping, so a play() that comes during or after the pump sets it
            // again and isn't missed. stopMutex_ is let go at the end of this block, before the AL
            // lock is taken.
            pumpWanted_ = false;
        }
        auto guard = use();
        playing = pumpAll();
    }
}

// Setting a flag, and not just signalling, keeps the request when the thread isn't waiting at that
// moment.
void AlDevice::wakePump()
{
    {
        std::lock_guard guard(stopMutex_);
        pumpWanted_ = true;
    }
    stopSignal_.notify_all();
}

Result AlDevice::getCaps(Caps& out)
{
    out = softwareCaps();
    return Ok;
}

Result AlDevice::createSoundBuffer(const BufferDesc& desc, std::unique_ptr<Buffer>& out)
{
    // Comes before the lock, because destroying an earlier AlBuffer held in out takes the same
    // lock.
    out.reset();
    if (desc.flags & bufferflags::PrimaryBuffer) {
        out = std::make_unique<AlPrimary>(*this);
        return Ok;
    }
    if (const Result invalid = validateDesc(desc))
        return invalid;
    auto memory = std::make_shared<std::vector<std::uint8_t>>(desc.bufferBytes, silenceByte(desc.format));
    auto guard = use();
    // The AlBuffer constructor relies on the lock taken just above.
    out = std::make_unique<AlBuffer>(*this, std::move(memory), desc.format, desc.flags);
    return Ok;
}

Result AlDevice::duplicateSoundBuffer(Buffer& original, std::unique_ptr<Buffer>& out)
{
    out.reset();
    // Anything but one of this backend's secondary buffers gives null here, so the primary buffer
    // can't be duplicated.
    auto* source = dynamic_cast<AlBuffer*>(&original);
    if (!source)
        return InvalidCall;
    auto guard = use();
    // Shares the bytes through the shared pointer, which frees them with the last owner. The
    // source, queue and position are new.
    out = std::make_unique<AlBuffer>(*this, source->memory(), source->format(), source->flags());
    return Ok;
}

void AlDevice::applyListener(const ListenerParams& params)
{
    alListener3f(AL_POSITION, params.position.x, params.position.y, alZ(params.position.z));
    alListener3f(AL_VELOCITY, params.velocity.x, params.velocity.y, alZ(params.velocity.z));
    // OpenAL expects the front vector followed by the up vector in one array of six.
    const ALfloat orientation[6] = {params.front.x, params.front.y, alZ(params.front.z),
                                    params.top.x,   params.top.y,   alZ(params.top.z)};
    alListenerfv(AL_ORIENTATION, orientation);
    alDopplerFactor(std::max(params.dopplerFactor, 0.0f));
}

// Deferring updates, where the extension exists, makes the mixer take up all these changes at
// once. The listener goes first, so the buffers are set with its new rolloff factor.
void AlDevice::commit()
{
    if (extensions_.defer)
        extensions_.defer();
    if (listener.hasPending) {
        listener.inForce = listener.pending;
        listener.hasPending = false;
        applyListener(listener.inForce);
    }
    for (AlBuffer* buffer : buffers_)
        buffer->commit(listener.inForce);
    if (extensions_.process)
        extensions_.process();
}

bool AlDevice::render(std::int16_t* out, int frames)
{
    if (!loopback_ || !extensions_.render)
        return false;
    auto guard = use();
    while (frames > 0) {
        // Pumping before each slice keeps the queues filled however long the request is: 1,000
        // frames go as three slices of 256 and one of 232.
        const int slice = std::min(frames, RenderSliceFrames);
        pumpAll();
        extensions_.render(device_, out, slice);
        // Two samples a frame, matching the stereo format asked for at creation.
        out += slice * 2;
        frames -= slice;
    }
    return true;
}

Result createDevice(const Options& options, std::unique_ptr<Device>& out)
{
    out.reset();
    std::unique_lock guard(alMutex());
    Extensions extensions;
    ALCdevice* device = nullptr;
    std::vector<ALCint> attributes;
    if (options.loopback) {
        // Asked with a null device, since these functions are needed before a device exists.
        extensions.loopbackOpen =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        extensions.render =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!extensions.loopbackOpen || !extensions.render)
            return NoDriver;
        device = extensions.loopbackOpen(nullptr);
        // Pairs of name and value ended by 0. Stereo and 16-bit samples have to match the int16
        // output that render() steps through.
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                      ALC_FREQUENCY, static_cast<ALCint>(options.loopbackFrequency), 0};
    } else {
        device = alcOpenDevice(nullptr);
        attributes = {0};
    }
    if (!device)
        return NoDriver;
    ALCcontext* context = alcCreateContext(device, attributes.data());
    // The context must be current before the extension queries below, which ask the current one.
    // On failure, whatever was created is released here, as no AlDevice owns it yet.
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return NoDriver;
    }
    if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        extensions.defer = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
        extensions.process = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    }
    ALCint frequency = static_cast<ALCint>(options.loopbackFrequency);
    // A real device chooses its own rate, so it is asked; a loopback one keeps the rate requested.
    if (!options.loopback)
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
    // The AlDevice constructor takes this same lock through use(), so holding it here would block
    // forever.
    guard.unlock();
    out = std::make_unique<AlDevice>(device, context, extensions, options.loopback,
                                     static_cast<std::uint32_t>(frequency));
    return Ok;
}

bool renderLoopback(Device& device, std::int16_t* out, int frames)
{
    // A device of another backend gives null, and the answer is then false with out untouched.
    auto* al = dynamic_cast<AlDevice*>(&device);
    return al && al->render(out, frames);
}

}  // namespace platform::audio::openal
