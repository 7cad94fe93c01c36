#pragma once
// The null audio backend: a complete device without output. Buffers hold their
// bytes in memory and their cursors advance on a clock the test sets; every call
// is recorded in a text log ("Lock(#2,0,4410)", a failed call ending with
// " = " and its result in hex), and the Control lets a test make named calls
// fail, lose every buffer, pin the cursors and read what was written.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/Audio.h"

namespace platform::audio::null {

struct BufferState;

class Control {
public:
    Control();

    // The clock the cursors run on, in nanoseconds.
    void advance(std::uint64_t nanoseconds);
    void advanceMs(std::uint64_t milliseconds) { advance(milliseconds * 1'000'000ULL); }
    std::uint64_t now() const;

    // The next `times` calls of that name (-1: every call) fail with `result`.
    // Names: DirectSoundCreate8, GetCaps, SetCooperativeLevel, CreateSoundBuffer
    // (secondary), CreatePrimaryBuffer, SetFormat, GetFormat, QueryListener,
    // Query3D, DuplicateSoundBuffer, Lock, Unlock, Play, Stop, GetStatus,
    // GetCurrentPosition, SetCurrentPosition, Restore, SetVolume.
    void failNext(const std::string& call, Result result, int times = 1);
    // Every secondary buffer loses its memory until restored.
    void loseBuffers();
    // Makes every buffer answer these play and write cursors (clamped into the
    // buffer); nothing restores the clock's cursors.
    void pinCursors(std::optional<std::pair<std::uint32_t, std::uint32_t>> cursors);

    std::vector<std::string> calls() const;
    void clearCalls();
    // Number of recorded calls of that name.
    int callCount(const std::string& call) const;

    // The caps the device reports.
    void setCaps(const Caps& caps);
    // How far the write cursor runs ahead of the play cursor.
    void setWriteLeadMs(std::uint32_t ms);

    // What a buffer keeps of the bytes unlocked in it: the first mebibyte, so
    // that a long run's history stays bounded.
    static constexpr std::size_t UnlockedHistoryLimit = 1u << 20;

    // The buffer's bytes now, and the bytes unlocked in it so far, in order (up
    // to UnlockedHistoryLimit).
    std::vector<std::uint8_t> contents(const Buffer& buffer) const;
    std::vector<std::uint8_t> unlockedBytes(const Buffer& buffer) const;
    int liveBuffers() const;
    // The listener's parameters in force (after commits).
    ListenerParams listenerInForce() const;
    // A buffer's 3D parameters in force.
    Buffer3DParams params3DInForce(const Buffer& buffer) const;

private:
    friend class NullDevice;
    friend class NullBuffer;
    friend class NullListener;
    friend Result createDevice(std::shared_ptr<Control> control, std::unique_ptr<Device>& out);

    // With the mutex held: records the call and gives the injected failure, if any.
    Result record(const std::string& call, const std::string& arguments);
    void recordResult(Result result);

    mutable std::mutex mutex_;
    std::uint64_t now_ = 0;
    Caps caps_;
    std::uint32_t writeLeadMs_ = 10;
    std::map<std::string, std::pair<Result, int>> failures_;
    std::vector<std::string> calls_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pinned_;
    std::vector<BufferState*> buffers_;
    int nextId_ = 1;
    ListenerParams listener_;
    ListenerParams pendingListener_;
    bool listenerPending_ = false;
};

// A null device over the control, unless DirectSoundCreate8 is made to fail.
Result createDevice(std::shared_ptr<Control> control, std::unique_ptr<Device>& out);

}  // namespace platform::audio::null
