#pragma once
// The audio layer, shaped after DirectSound 8 so the sound core's algorithms
// carry over: a device with its capabilities creates and duplicates buffers; the
// primary buffer takes the output format and gives the 3D listener; secondary
// buffers are byte arrays locked in two regions, played from cursors, with a
// volume in hundredths of a decibel and, for mono buffers made with the 3D
// control, 3D parameters. Results carry DirectSound's numbers.
//
// Two backends: OpenAL Soft (the game's) and a null one (tests). Every backend is
// thread-safe; its own mutex is a leaf lock, never held while calling out.
// Buffers must be released before the device that made them.

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::audio {

using Result = std::int32_t;
constexpr Result Ok = 0;
constexpr Result Unsupported = static_cast<Result>(0x80004001u);
constexpr Result NoInterface = static_cast<Result>(0x80004002u);
constexpr Result Generic = static_cast<Result>(0x80004005u);
constexpr Result NoAggregation = static_cast<Result>(0x80040110u);
constexpr Result OutOfMemory = static_cast<Result>(0x8007000Eu);
constexpr Result InvalidParam = static_cast<Result>(0x80070057u);
constexpr Result Allocated = static_cast<Result>(0x8878000Au);
constexpr Result ControlUnavailable = static_cast<Result>(0x8878001Eu);
constexpr Result InvalidCall = static_cast<Result>(0x88780032u);
constexpr Result PriorityLevelNeeded = static_cast<Result>(0x88780046u);
constexpr Result BadFormat = static_cast<Result>(0x88780064u);
constexpr Result NoDriver = static_cast<Result>(0x88780078u);
constexpr Result AlreadyInitialized = static_cast<Result>(0x88780082u);
constexpr Result BufferLost = static_cast<Result>(0x88780096u);
constexpr Result OtherAppHasPriority = static_cast<Result>(0x887800A0u);
constexpr Result Uninitialized = static_cast<Result>(0x887800AAu);
constexpr Result BufferTooSmall = static_cast<Result>(0x887800B4u);
constexpr Result Ds8Required = static_cast<Result>(0x887800BEu);

constexpr bool succeeded(Result r) { return r >= 0; }

// Cooperative levels; accepted and recorded, they change nothing here.
namespace level {
constexpr std::uint32_t Normal = 1;
constexpr std::uint32_t Priority = 2;
constexpr std::uint32_t Exclusive = 3;
}  // namespace level

// BufferDesc::flags.
namespace bufferflags {
constexpr std::uint32_t PrimaryBuffer = 0x1;
constexpr std::uint32_t LocSoftware = 0x8;
constexpr std::uint32_t Ctrl3D = 0x10;
constexpr std::uint32_t CtrlVolume = 0x80;
constexpr std::uint32_t GetCurrentPosition2 = 0x10000;
constexpr std::uint32_t Mute3DAtMaxDistance = 0x20000;
}  // namespace bufferflags

// Buffer::status bits.
namespace status {
constexpr std::uint32_t Playing = 0x1;
constexpr std::uint32_t BufferLost = 0x2;
constexpr std::uint32_t Looping = 0x4;
}  // namespace status

// Buffer::play flags.
constexpr std::uint32_t PlayLooping = 0x1;

// How 3D and listener settings apply.
enum class Apply : std::uint32_t { Immediate = 0, Deferred = 1 };

// Caps::flags.
namespace capsflags {
constexpr std::uint32_t PrimaryMono = 0x1;
constexpr std::uint32_t PrimaryStereo = 0x2;
constexpr std::uint32_t Primary16Bit = 0x8;
constexpr std::uint32_t ContinuousRate = 0x10;
constexpr std::uint32_t EmulatedDriver = 0x20;
constexpr std::uint32_t SecondaryMono = 0x100;
constexpr std::uint32_t SecondaryStereo = 0x200;
constexpr std::uint32_t Secondary16Bit = 0x800;
}  // namespace capsflags

constexpr std::int32_t VolumeMin = -10000;
constexpr std::int32_t VolumeMax = 0;
constexpr std::uint16_t FormatPcm = 1;

// The 3D mode of a buffer.
namespace mode3d {
constexpr std::uint32_t Normal = 0;
constexpr std::uint32_t HeadRelative = 1;
constexpr std::uint32_t Disable = 2;
}  // namespace mode3d

struct Caps {
    std::uint32_t size = sizeof(Caps);
    std::uint32_t flags = 0;
    std::uint32_t minSecondarySampleRate = 0;
    std::uint32_t maxSecondarySampleRate = 0;
    std::uint32_t primaryBuffers = 0;
    std::uint32_t maxHwMixingAllBuffers = 0;
    std::uint32_t maxHwMixingStaticBuffers = 0;
    std::uint32_t maxHwMixingStreamingBuffers = 0;
    std::uint32_t freeHwMixingAllBuffers = 0;
    std::uint32_t freeHwMixingStaticBuffers = 0;
    std::uint32_t freeHwMixingStreamingBuffers = 0;
    std::uint32_t maxHw3DAllBuffers = 0;
    std::uint32_t maxHw3DStaticBuffers = 0;
    std::uint32_t maxHw3DStreamingBuffers = 0;
    std::uint32_t freeHw3DAllBuffers = 0;
    std::uint32_t freeHw3DStaticBuffers = 0;
    std::uint32_t freeHw3DStreamingBuffers = 0;
    std::uint32_t totalHwMemBytes = 0;
    std::uint32_t freeHwMemBytes = 0;
    std::uint32_t maxContigFreeHwMemBytes = 0;
    std::uint32_t unlockTransferRateHwBuffers = 0;
    std::uint32_t playCpuOverheadSwBuffers = 0;
    std::uint32_t reserved1 = 0;
    std::uint32_t reserved2 = 0;
};
static_assert(sizeof(Caps) == 96);

struct WaveFormat {
    std::uint16_t formatTag = FormatPcm;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;

    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// A PCM format with its derived fields filled.
WaveFormat pcmFormat(std::uint16_t channels, std::uint32_t frequency, std::uint16_t bits);

// The 3D algorithm a buffer asks for; the layer has one and accepts both.
enum class Algorithm3D : std::uint32_t { Default = 0, NoVirtualization = 1 };

struct BufferDesc {
    std::uint32_t size = 36;
    std::uint32_t flags = 0;
    std::uint32_t bufferBytes = 0;  // 0 for the primary buffer
    WaveFormat format;              // unused for the primary buffer
    Algorithm3D algorithm = Algorithm3D::Default;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// The 3D parameters of a buffer, 64 bytes as saved games keep them.
struct Buffer3DParams {
    std::uint32_t size = 64;
    Vec3 position;
    Vec3 velocity;
    std::uint32_t insideConeAngle = 360;
    std::uint32_t outsideConeAngle = 360;
    Vec3 coneOrientation{0.0f, 0.0f, 1.0f};
    std::int32_t coneOutsideVolume = 0;
    float minDistance = 1.0f;
    float maxDistance = 1.0e9f;
    std::uint32_t mode = mode3d::Normal;
};
static_assert(sizeof(Buffer3DParams) == 64);

struct ListenerParams {
    std::uint32_t size = 64;
    Vec3 position;
    Vec3 velocity;
    Vec3 front{0.0f, 0.0f, 1.0f};
    Vec3 top{0.0f, 1.0f, 0.0f};
    float distanceFactor = 1.0f;
    float rolloffFactor = 1.0f;
    float dopplerFactor = 1.0f;
};
static_assert(sizeof(ListenerParams) == 64);

class Buffer3D {
public:
    virtual ~Buffer3D() = default;
    virtual Result setAllParameters(const Buffer3DParams& params, Apply apply) = 0;
    virtual Result getAllParameters(Buffer3DParams& out) = 0;
};

class Listener {
public:
    virtual ~Listener() = default;
    // Deferred settings take effect at the next commit.
    virtual Result setAllParameters(const ListenerParams& params, Apply apply) = 0;
    virtual Result getAllParameters(ListenerParams& out) = 0;
    virtual Result commitDeferredSettings() = 0;
};

// Where a lock puts the caller: up to two regions (the second one wraps to the
// start of the buffer).
struct LockedRegions {
    std::uint8_t* first = nullptr;
    std::uint32_t firstBytes = 0;
    std::uint8_t* second = nullptr;
    std::uint32_t secondBytes = 0;
};

class Buffer {
public:
    virtual ~Buffer() = default;
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // The output format (primary buffer): set, then read back as in force.
    virtual Result setFormat(const WaveFormat& format) = 0;
    virtual Result getFormat(WaveFormat& out) = 0;

    // Locks `bytes` bytes from `offset` for writing; each lock is ended by unlock.
    virtual Result lock(std::uint32_t offset, std::uint32_t bytes, LockedRegions& out) = 0;
    virtual Result unlock(const LockedRegions& regions) = 0;
    virtual Result play(std::uint32_t priority, std::uint32_t flags) = 0;
    virtual Result stop() = 0;
    virtual Result getCurrentPosition(std::uint32_t* play, std::uint32_t* write) = 0;
    virtual Result setCurrentPosition(std::uint32_t position) = 0;
    virtual Result getStatus(std::uint32_t& out) = 0;
    // Gives a lost buffer its memory back (its contents are gone).
    virtual Result restore() = 0;
    // Hundredths of a decibel, VolumeMin to VolumeMax.
    virtual Result setVolume(std::int32_t level) = 0;
    virtual Result getVolume(std::int32_t& out) = 0;

    // The 3D interface of a buffer made with the 3D control; it lives as long as
    // the buffer.
    virtual Result query3D(Buffer3D*& out) = 0;
    // The listener of the primary buffer; it lives as long as the device.
    virtual Result queryListener(Listener*& out) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual Result getCaps(Caps& out) = 0;
    virtual Result setCooperativeLevel(void* window, std::uint32_t level) = 0;
    // The primary buffer (flag PrimaryBuffer) or a new secondary buffer.
    virtual Result createSoundBuffer(const BufferDesc& desc, std::unique_ptr<Buffer>& out) = 0;
    // A secondary buffer that shares the original's bytes, with its own cursors.
    virtual Result duplicateSoundBuffer(Buffer& original, std::unique_ptr<Buffer>& out) = 0;
};

// The capabilities of a device that mixes in software: every buffer format,
// rates up to 192 kHz, no hardware buffers or memory.
Caps softwareCaps();

// Checks a secondary buffer description: a PCM format of 1 or 2 channels and 8 or
// 16 bits, a size of at least one block, 3D only for mono buffers.
Result validateDesc(const BufferDesc& desc);

// Volume in hundredths of a decibel to a linear gain: 10^(level / 2000).
float levelToGain(std::int32_t level);

}  // namespace platform::audio
