/*
 * Stands in for a sound device by keeping bytes in vectors and working out play cursors from a
 * manually advanced clock. The device, its listener and its buffers share one Control and hold its
 * mutex during a call, which typically logs itself through record, gives up if a failure was
 * injected, and then changes its state. Nothing runs in the background: advancing the clock only
 * changes a number, and a buffer finds out that it has moved or ended when it is next asked.
 * Control also lists the live buffers' states, so that losing memory or committing deferred
 * settings reaches them all.
 */
#include "platform/audio/NullAudio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio/BufferMemory.h"

namespace platform::audio::null {

// What a NullBuffer knows about itself, kept apart from it so that Control can list the states by
// pointer. It is allocated on the heap and never moved, which keeps the pointers in buffers_ valid
// until the buffer's destructor removes them.
struct BufferState {
    int id = 0;
    bool primary = false;
    // Shared with duplicates, so bytes written through one are read through the others, while the
    // cursor, volume and history below belong to each buffer alone.
    BufferMemory memory;
    WaveFormat format;
    std::uint32_t flags = 0;
    bool playing = false;
    bool looping = false;
    // Where play started and when; the cursor while stopped.
    std::uint32_t startPosition = 0;
    std::uint64_t startTime = 0;
    // Out of date while playing; cursor() then gives the place, and stop() writes it back here.
    std::uint32_t position = 0;
    std::int32_t volume = 0;
    bool lost = false;
    Buffer3DParams params3D;
    Buffer3DParams pending3D;
    // Tells whether pending3D holds a deferred set that awaits CommitDeferredSettings.
    bool pending = false;
    std::vector<std::uint8_t> unlocked;
};

namespace {

// Eight upper-case digits, padded with zeros: a result of 5 gives "00000005".
std::string hex(Result result)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(result));
    return text;
}

// Adds unlocked bytes to a buffer's history while it has room.
void keepUnlocked(std::vector<std::uint8_t>& history, const std::uint8_t* bytes, std::uint32_t count)
{
    // The inner min keeps the subtraction from going below zero. With 1,048,000 bytes already
    // kept, the room is 576, so an unlock of 4,410 bytes adds its first 576 and later ones add
    // nothing.
    const std::size_t room = Control::UnlockedHistoryLimit - std::min(history.size(), Control::UnlockedHistoryLimit);
    history.insert(history.end(), bytes, bytes + std::min<std::size_t>(count, room));
}

}  // namespace

Control::Control() : caps_(softwareCaps()) {}

// Touches no buffer. A one-shot sound that ends within this step keeps its playing flag until a
// call on that buffer runs settle().
void Control::advance(std::uint64_t nanoseconds)
{
    std::lock_guard guard(mutex_);
    now_ += nanoseconds;
}

std::uint64_t Control::now() const
{
    std::lock_guard guard(mutex_);
    return now_;
}

// Replaces any earlier injection for the same name, so passing 0 for times switches it off.
void Control::failNext(const std::string& call, Result result, int times)
{
    std::lock_guard guard(mutex_);
    failures_[call] = {result, times};
}

// Stops the secondary buffers without storing their cursors, so position keeps the value last
// stored. The bytes stay as they are until restore() overwrites them with silence.
void Control::loseBuffers()
{
    std::lock_guard guard(mutex_);
    for (BufferState* state : buffers_) {
        if (!state->primary) {
            state->lost = true;
            state->playing = false;
        }
    }
}

// An empty optional hands the cursors back to the clock.
void Control::pinCursors(std::optional<std::pair<std::uint32_t, std::uint32_t>> cursors)
{
    std::lock_guard guard(mutex_);
    pinned_ = cursors;
}

std::vector<std::string> Control::calls() const
{
    std::lock_guard guard(mutex_);
    return calls_;
}

void Control::clearCalls()
{
    std::lock_guard guard(mutex_);
    calls_.clear();
}

// Counts failed calls too, as they are logged before they fail. The name must start the line and
// be followed at once by the bracket, so "Play" matches "Play(#2,1)" but no longer name that
// merely begins with it.
int Control::callCount(const std::string& call) const
{
    std::lock_guard guard(mutex_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& text) {
        return text.compare(0, call.size(), call) == 0 && text.size() > call.size() && text[call.size()] == '(';
    }));
}

void Control::setCaps(const Caps& caps)
{
    std::lock_guard guard(mutex_);
    caps_ = caps;
}

void Control::setWriteLeadMs(std::uint32_t ms)
{
    std::lock_guard guard(mutex_);
    writeLeadMs_ = ms;
}

// Logs first, so that an injected failure also leaves a line. A positive count goes down with each
// failure and a negative one stays: with times at 2, two calls fail and the third finds 0 and
// passes. Callers test the returned value as a condition, so a nonzero result ends their work
// before any state changes.
Result Control::record(const std::string& call, const std::string& arguments)
{
    calls_.push_back(call + "(" + arguments + ")");
    auto found = failures_.find(call);
    if (found == failures_.end() || found->second.second == 0)
        return Ok;
    if (found->second.second > 0)
        --found->second.second;
    const Result result = found->second.first;
    recordResult(result);
    return result;
}

// Appends to the newest log line, which belongs to the current call only because the mutex has
// been held since its record(). Success adds nothing.
void Control::recordResult(Result result)
{
    if (!succeeded(result) && !calls_.empty())
        calls_.back() += " = " + hex(result);
}

// Counts the primary buffer as well as secondary ones and duplicates.
int Control::liveBuffers() const
{
    std::lock_guard guard(mutex_);
    return static_cast<int>(buffers_.size());
}

ListenerParams Control::listenerInForce() const
{
    std::lock_guard guard(mutex_);
    return listener_;
}

class NullBuffer;

// Keeps no state of its own: both parameter sets live in the Control, where a test can read the
// one in force.
class NullListener final : public Listener {
public:
    explicit NullListener(Control& control) : control_(control) {}

    Result setAllParameters(const ListenerParams& params, Apply apply) override
    {
        std::lock_guard guard(control_.mutex_);
        if (const Result failed = control_.record("ListenerSetAllParameters", apply == Apply::Deferred ? "deferred" : "immediate"))
            return failed;
        // A deferred set waits beside the one in force, and a second one replaces it. An immediate
        // set leaves a waiting one alone, so the next commit still puts that one in force.
        if (apply == Apply::Deferred) {
            control_.pendingListener_ = params;
            control_.listenerPending_ = true;
        } else {
            control_.listener_ = params;
        }
        return Ok;
    }

    Result getAllParameters(ListenerParams& out) override
    {
        std::lock_guard guard(control_.mutex_);
        // Answers with the waiting set if there is one, so a caller reads back what it last
        // deferred even before the commit.
        out = control_.listenerPending_ ? control_.pendingListener_ : control_.listener_;
        return Ok;
    }

    Result commitDeferredSettings() override
    {
        std::lock_guard guard(control_.mutex_);
        if (const Result failed = control_.record("CommitDeferredSettings", ""))
            return failed;
        if (control_.listenerPending_)
            control_.listener_ = control_.pendingListener_;
        control_.listenerPending_ = false;
        // One commit covers the listener and the buffers together. Clearing the flag keeps a later
        // commit from bringing an old set back over newer immediate values.
        for (BufferState* state : control_.buffers_) {
            if (state->pending)
                state->params3D = state->pending3D;
            state->pending = false;
        }
        return Ok;
    }

private:
    Control& control_;
};

// Is both the buffer and its 3D interface, so the pointer from query3D is the object itself and
// dies with it.
class NullBuffer final : public Buffer, public Buffer3D {
public:
    // Takes no lock: the device creates buffers with the mutex already held, and std::mutex can't
    // be locked twice by one thread.
    NullBuffer(std::shared_ptr<Control> control, NullListener& listener, std::unique_ptr<BufferState> state)
        : control_(std::move(control)), listener_(listener), state_(std::move(state))
    {
        control_->buffers_.push_back(state_.get());
    }

    // Takes the state off the Control's list before the members are destroyed, so no pointer to
    // freed memory stays there. The guard ends with this body, before control_ lets go of what may
    // be the last reference to the mutex.
    ~NullBuffer() override
    {
        std::lock_guard guard(control_->mutex_);
        control_->record("Release", tag());
        auto& list = control_->buffers_;
        list.erase(std::remove(list.begin(), list.end(), state_.get()), list.end());
    }

    BufferState& state() { return *state_; }

    // Only the primary buffer's format may change. The new byte rate and block size apply from the
    // next cursor reading.
    Result setFormat(const WaveFormat& format) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("SetFormat", tag() + "," + std::to_string(format.samplesPerSec)))
            return failed;
        if (!state_->primary)
            return InvalidCall;
        state_->format = format;
        return Ok;
    }

    Result getFormat(WaveFormat& out) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("GetFormat", tag()))
            return failed;
        out = state_->format;
        return Ok;
    }

    Result lock(std::uint32_t offset, std::uint32_t bytes, LockedRegions& out) override
    {
        std::lock_guard guard(control_->mutex_);
        // Cleared ahead of the checks, so a failed lock leaves no regions from an earlier one.
        out = {};
        if (const Result failed =
                control_->record("Lock", tag() + "," + std::to_string(offset) + "," + std::to_string(bytes)))
            return failed;
        if (state_->primary)
            return InvalidCall;
        if (state_->lost)
            return result(BufferLost);
        return result(lockRegions(*state_->memory, offset, bytes, out));
    }

    Result unlock(const LockedRegions& regions) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("Unlock", tag()))
            return failed;
        // Taking the first region before the second keeps the history in the order of the lock,
        // even when it wrapped to the start of the buffer. A null region is skipped.
        if (regions.first)
            keepUnlocked(state_->unlocked, regions.first, regions.firstBytes);
        if (regions.second)
            keepUnlocked(state_->unlocked, regions.second, regions.secondBytes);
        return Ok;
    }

    Result play(std::uint32_t priority, std::uint32_t flags) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("Play", tag() + "," + std::to_string(flags)))
            return failed;
        if (state_->lost)
            return result(BufferLost);
        // Lets a one-shot sound that has already run out end first, so this call starts it again
        // from 0 and doesn't count it as still playing.
        settle();
        // Playing a buffer that is already playing keeps its start point, so the cursor doesn't
        // jump; only the looping flag follows the new call.
        if (!state_->playing) {
            state_->startPosition = state_->position;
            state_->startTime = control_->now_;
        }
        state_->playing = true;
        state_->looping = (flags & PlayLooping) != 0;
        return Ok;
    }

    Result stop() override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("Stop", tag()))
            return failed;
        settle();
        // The cursor must be read while playing is still set and before the clock moves on; the
        // next play continues from it.
        if (state_->playing)
            state_->position = cursor();
        state_->playing = false;
        return Ok;
    }

    Result getCurrentPosition(std::uint32_t* play, std::uint32_t* write) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("GetCurrentPosition", tag()))
            return failed;
        settle();
        const std::uint32_t size = bufferSize();
        std::uint32_t p = state_->playing ? cursor() : state_->position;
        std::uint32_t w = p;
        if (state_->playing && size > 0) {
            // The lead is time turned into whole blocks: at 176,400 bytes a second, 10 ms gives
            // 1,764 bytes. It is capped one block short of the buffer so that the write cursor
            // can't lap the play cursor. In a buffer of 4,096 bytes with play at 4,000, write
            // comes to 5,764 % 4,096 = 1,668.
            const std::uint32_t align = std::max<std::uint32_t>(state_->format.blockAlign, 1);
            const auto lead = static_cast<std::uint32_t>(
                static_cast<std::uint64_t>(state_->format.avgBytesPerSec) * control_->writeLeadMs_ / 1000 / align * align);
            w = static_cast<std::uint32_t>((p + std::min(lead, size - align)) % size);
        }
        // Pinned values override stopped buffers too. They are clamped to the size itself, so a
        // pinned cursor may equal it, one past the last byte.
        if (control_->pinned_ && size > 0) {
            p = std::min(control_->pinned_->first, size);
            w = std::min(control_->pinned_->second, size);
        }
        if (play)
            *play = p;
        if (write)
            *write = w;
        return Ok;
    }

    Result setCurrentPosition(std::uint32_t position) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("SetCurrentPosition", tag() + "," + std::to_string(position)))
            return failed;
        // A buffer without bytes accepts any position, as it has no end to compare with.
        if (position >= bufferSize() && bufferSize() > 0)
            return result(InvalidParam);
        // Setting both the stored position and the start point lets the same code serve a stopped
        // and a playing buffer, which goes on from here at the current time.
        state_->position = position;
        state_->startPosition = position;
        state_->startTime = control_->now_;
        return Ok;
    }

    Result getStatus(std::uint32_t& out) override
    {
        std::lock_guard guard(control_->mutex_);
        out = 0;
        if (const Result failed = control_->record("GetStatus", tag()))
            return failed;
        // Without this a finished one-shot sound would still be reported as playing.
        settle();
        if (state_->playing)
            out |= status::Playing | (state_->looping ? status::Looping : 0);
        if (state_->lost)
            out |= status::BufferLost;
        return Ok;
    }

    Result restore() override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("Restore", tag()))
            return failed;
        if (state_->lost) {
            // Duplicates share these bytes, so restoring one silences them all, yet each keeps its
            // own lost flag and needs its own restore. A buffer that isn't lost keeps its
            // contents.
            std::fill(state_->memory->begin(), state_->memory->end(), silenceByte(state_->format));
            state_->lost = false;
        }
        return Ok;
    }

    Result setVolume(std::int32_t level) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("SetVolume", tag() + "," + std::to_string(level)))
            return failed;
        if (level < VolumeMin || level > VolumeMax)
            return result(InvalidParam);
        state_->volume = level;
        return Ok;
    }

    // Goes past record, so it leaves no log line and can't be made to fail.
    Result getVolume(std::int32_t& out) override
    {
        std::lock_guard guard(control_->mutex_);
        out = state_->volume;
        return Ok;
    }

    Result query3D(Buffer3D*& out) override
    {
        std::lock_guard guard(control_->mutex_);
        out = nullptr;
        if (const Result failed = control_->record("Query3D", tag()))
            return failed;
        if (!(state_->flags & bufferflags::Ctrl3D))
            return result(NoInterface);
        out = this;
        return Ok;
    }

    Result queryListener(Listener*& out) override
    {
        std::lock_guard guard(control_->mutex_);
        out = nullptr;
        if (const Result failed = control_->record("QueryListener", tag()))
            return failed;
        // The listener is reached only through a primary buffer created with 3D control.
        if (!state_->primary || !(state_->flags & bufferflags::Ctrl3D))
            return result(NoInterface);
        out = &listener_;
        return Ok;
    }

    // Accepted without a look at the 3D flag; that is checked in query3D, which hands out this
    // interface.
    Result setAllParameters(const Buffer3DParams& params, Apply apply) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed =
                control_->record("SetAllParameters", tag() + (apply == Apply::Deferred ? ",deferred" : ",immediate")))
            return failed;
        if (apply == Apply::Deferred) {
            state_->pending3D = params;
            state_->pending = true;
        } else {
            state_->params3D = params;
        }
        return Ok;
    }

    Result getAllParameters(Buffer3DParams& out) override
    {
        std::lock_guard guard(control_->mutex_);
        out = state_->pending ? state_->pending3D : state_->params3D;
        return Ok;
    }

private:
    std::string tag() const { return std::string(1, '#').append(std::to_string(state_->id)); }

    // Adds a failure found by the method itself to its log line; injected ones are added by
    // record.
    Result result(Result value)
    {
        control_->recordResult(value);
        return value;
    }

    std::uint32_t bufferSize() const { return state_->memory ? static_cast<std::uint32_t>(state_->memory->size()) : 0; }

    // The play cursor of a playing buffer at the control's time.
    std::uint32_t cursor() const
    {
        const std::uint32_t size = bufferSize();
        if (size == 0)
            return 0;
        const std::uint32_t align = std::max<std::uint32_t>(state_->format.blockAlign, 1);
        const std::uint64_t played =
            (control_->now_ - state_->startTime) * state_->format.avgBytesPerSec / 1'000'000'000ULL / align * align;
        return static_cast<std::uint32_t>((state_->startPosition + played) % size);
    }

    // A one-shot buffer whose cursor has run past its end stops there.
    void settle()
    {
        const std::uint32_t size = bufferSize();
        if (!state_->playing || state_->looping || size == 0)
            return;
        const std::uint64_t played =
            (control_->now_ - state_->startTime) * state_->format.avgBytesPerSec / 1'000'000'000ULL;
        if (state_->startPosition + played >= size) {
            state_->playing = false;
            state_->position = 0;
        }
    }

    std::shared_ptr<Control> control_;
    // Belongs to the device, unlike the Control, which the buffer helps keep alive.
    NullListener& listener_;
    std::unique_ptr<BufferState> state_;
};

// Returns a copy, so the caller can look at it without the lock. The buffer must come from this
// backend, as the cast isn't checked.
std::vector<std::uint8_t> Control::contents(const Buffer& buffer) const
{
    std::lock_guard guard(mutex_);
    auto& state = const_cast<NullBuffer&>(static_cast<const NullBuffer&>(buffer)).state();
    return state.memory ? *state.memory : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> Control::unlockedBytes(const Buffer& buffer) const
{
    std::lock_guard guard(mutex_);
    return const_cast<NullBuffer&>(static_cast<const NullBuffer&>(buffer)).state().unlocked;
}

Buffer3DParams Control::params3DInForce(const Buffer& buffer) const
{
    std::lock_guard guard(mutex_);
    return const_cast<NullBuffer&>(static_cast<const NullBuffer&>(buffer)).state().params3D;
}

// Owns the listener and hands the same Control to the buffers it creates.
class NullDevice final : public Device {
public:
    explicit NullDevice(std::shared_ptr<Control> control) : control_(std::move(control)), listener_(*control_) {}

    Result getCaps(Caps& out) override
    {
        std::lock_guard guard(control_->mutex_);
        if (const Result failed = control_->record("GetCaps", ""))
            return failed;
        out = control_->caps_;
        return Ok;
    }

    Result setCooperativeLevel(void* window, std::uint32_t level) override
    {
        std::lock_guard guard(control_->mutex_);
        return control_->record("SetCooperativeLevel", std::to_string(level));
    }

    Result createSoundBuffer(const BufferDesc& desc, std::unique_ptr<Buffer>& out) override
    {
        std::lock_guard guard(control_->mutex_);
        out.reset();
        const bool primary = desc.flags & bufferflags::PrimaryBuffer;
        auto state = std::make_unique<BufferState>();
        // The number is used up only on success: a failed creation logged as #3 is followed by
        // another attempt that is also #3.
        state->id = control_->nextId_;
        if (primary) {
            if (const Result failed = control_->record("CreatePrimaryBuffer", "#" + std::to_string(state->id)))
                return failed;
            state->primary = true;
            state->format = pcmFormat(2, 22050, 8);
            // Gives the primary buffer a size for its cursor to run in; lock() never hands these
            // bytes out.
            state->memory = std::make_shared<std::vector<std::uint8_t>>(4096);
        } else {
            if (const Result failed =
                    control_->record("CreateSoundBuffer", "#" + std::to_string(state->id) + "," +
                                                              std::to_string(desc.bufferBytes) + "," +
                                                              std::to_string(desc.format.channels) + "," +
                                                              std::to_string(desc.format.samplesPerSec)))
                return failed;
            if (const Result invalid = validateDesc(desc)) {
                control_->recordResult(invalid);
                return invalid;
            }
            state->format = desc.format;
            state->memory = std::make_shared<std::vector<std::uint8_t>>(desc.bufferBytes, silenceByte(desc.format));
        }
        state->flags = desc.flags;
        ++control_->nextId_;
        out = std::make_unique<NullBuffer>(control_, listener_, std::move(state));
        return Ok;
    }

    Result duplicateSoundBuffer(Buffer& original, std::unique_ptr<Buffer>& out) override
    {
        std::lock_guard guard(control_->mutex_);
        out.reset();
        auto& source = static_cast<NullBuffer&>(original).state();
        auto state = std::make_unique<BufferState>();
        state->id = control_->nextId_;
        if (const Result failed = control_->record("DuplicateSoundBuffer",
                                                   "#" + std::to_string(source.id) + ",#" + std::to_string(state->id)))
            return failed;
        if (source.primary) {
            control_->recordResult(InvalidCall);
            return InvalidCall;
        }
        // The duplicate shares the bytes but starts stopped at 0 with an empty history. A deferred
        // 3D set of the source isn't taken over, only the one in force.
        state->memory = source.memory;
        state->format = source.format;
        state->flags = source.flags;
        state->volume = source.volume;
        state->params3D = source.params3D;
        ++control_->nextId_;
        out = std::make_unique<NullBuffer>(control_, listener_, std::move(state));
        return Ok;
    }

private:
    // Declared before listener_, whose constructor needs the Control this points to.
    std::shared_ptr<Control> control_;
    NullListener listener_;
};

Result createDevice(std::shared_ptr<Control> control, std::unique_ptr<Device>& out)
{
    out.reset();
    {
        // The lock covers just the log and the injected failure, and ends before the pointer is
        // moved into the device.
        std::lock_guard guard(control->mutex_);
        if (const Result failed = control->record("DirectSoundCreate8", ""))
            return failed;
    }
    out = std::make_unique<NullDevice>(std::move(control));
    return Ok;
}

}  // namespace platform::audio::null
