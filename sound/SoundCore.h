#pragma once
// The sound core: the audio device with its primary buffer and 3D listener, the
// channels and their volume model, the sound settings, the shared cache of sound
// data and the streaming thread that keeps playing voices filled. It exists from
// the start of the game, so its recursive lock, the sound lock, can guard sound
// state against the streaming thread from the start; every sound operation
// takes that lock by spinning on try_lock with a 1 ms sleep.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio/Audio.h"

class CurrentTime;
class IniFile;
class Logger;
class Scene;
class Sound;
class SoundBuffer;
class SoundBufferCache;
class SoundServices;

enum class SOUND_CHANNEL : int32_t {
    Effect = 0,
    Voice = 1,
    Ambient = 2,
    AmbientLoop = 3,
    Music = 4,
    Master = 6,
};

// Channels 0 to 4 hold sounds; Master (6) names the master volume only.
constexpr int SoundChannelCount = 5;

struct SoundChannelInfo {
    const char* folder;        // the channel's folder in the packages
    const char* name;          // in messages, automatic names and option keys
    uint32_t voiceFlags;       // buffer flags of its voices
    double ringSeconds;        // length of a streaming voice's ring
    bool alwaysLoops;
    bool monoOnly;             // its sources must be mono
};

// The table row of a channel 0 to 4.
const SoundChannelInfo& soundChannelInfo(int channel);
bool isSoundChannel(int channel);

// One row of the output quality table.
struct SoundQuality {
    uint16_t channels;
    uint16_t bits;
    uint32_t frequency;
};

struct SoundChannelVolume {
    float volume = 1.0f;  // set by scripts, 0 to 1
    float option = 1.0f;  // the player's option, 0 to 1
};

// The options object copies this record as one block.
struct SoundVolumes {
    int32_t loaded = 0;
    float master = 1.0f;
    float masterOption = 0.8f;
    std::array<SoundChannelVolume, SoundChannelCount> channels{};
};

struct SoundSettings {
    float attenMinDistance = -2.0f;
    float attenMaxDistance = 100.0f;
    float attenMinValue = 0.01f;
    float attenMaxValue = 1.0f;
    bool useSoft3DAttenuation = true;
    float duplicateThreadCacheTime = 5.0f;
    bool disableSoundDevice = false;
    // The "setup-defaults" options, kept for the options object.
    float defaultEffect = 0.6f;
    float defaultAmbient = 0.6f;
    float defaultVoice = 0.7f;
    float defaultMusic = 0.4f;
    float defaultMaster = 0.8f;
};

// Bits of the flags a sound is created with.
namespace soundflags {
constexpr int32_t ThreeD = 1 << 0;
constexpr int32_t Loop = 1 << 1;
// Not kept in the global lists (a scene's sound): registered as a game object.
constexpr int32_t NotListed = 1 << 2;
// Several global sounds of one name may share a channel.
constexpr int32_t Duplicates = 1 << 3;
} // namespace soundflags

// The name of an audio result in messages; "Unknown DSound Error" for the rest.
const char* getDirectSoundErrorName(platform::audio::Result result);

class SoundCore {
public:
    // The output quality row in use.
    static constexpr int QualityIndex = 2;
    // Seconds of world time a record may go unused before its source is closed.
    static constexpr double IdleCloseSeconds = 30.0;
    // Sleep of the streaming thread between passes.
    static constexpr int PassIntervalMs = 50;
    // A global sound of the resource created last is not created again this soon.
    static constexpr uint64_t DuplicateWindowMs = 100;

    explicit SoundCore(SoundServices& services);
    ~SoundCore();
    SoundCore(const SoundCore&) = delete;
    SoundCore& operator=(const SoundCore&) = delete;

    // The sound lock.
    std::recursive_mutex& lock() { return lock_; }

    // Device, output format and streaming thread; false leaves the game silent.
    bool start();
    // Creates the device and reports its capabilities; then the cooperative level.
    bool Initialize(uint32_t level);
    // The primary buffer's format and the listener.
    bool SetPrimaryBufferFormat(uint16_t channels, uint32_t frequency, uint16_t bits);
    bool Get3DListenerInterface(platform::audio::Buffer& primary);

    // The frame's step: the listener follows the current scene's camera.
    bool update(const CurrentTime& time, bool allocate);
    // Makes a scene current (or none).
    void setScene(Scene* scene);
    Scene* scene() const { return scene_; }
    // Re-applies every sound's volume after a volume change.
    bool updateVolumes();
    // Releases everything that holds device resources; the thread goes on idle.
    bool release();

    // A sound over the record; without a device or while the master volume is 0
    // only a placeholder (when allowed), else null. Null (logged) when the
    // record's file is missing or the push fails.
    std::unique_ptr<Sound> createSound(SoundBuffer& record, int32_t flags, const char* name, bool push,
                                       bool placeholder);
    // A sound of a resource (aliases resolved) on a channel, kept in the channel's
    // global list unless flagged NotListed, when the caller takes it (a scene's
    // sound, registered as a game object). Without a name it is named
    // automatically. Null when refused or when the same resource was created
    // less than DuplicateWindowMs ago.
    Sound* createGlobalSound(int channel, const char* name, const char* resource, int32_t flags);
    // Appends a sound made elsewhere to the channel's global list, which owns it
    // from then on; null for a channel outside 0..4.
    Sound* adoptGlobalSound(int channel, std::unique_ptr<Sound> sound);
    // The index of the channel's first global sound of that name, or -1.
    int findGlobalSound(int channel, const char* name) const;
    // Sounds created while a group is set belong to it (empty: to none); an
    // animation's event sounds share one group so that they stop together.
    void setSoundGroup(std::string_view group) { soundGroup_ = group; }
    // A playing global sound of the group, or null.
    Sound* findGroupSound(std::string_view group) const;
    bool deleteGlobalSoundAt(int index, int channel, const char* name);
    // Deletes every global sound of that name on the channel.
    bool deleteGlobalSound(int channel, const char* name, bool reportMissing);
    bool removeGlobalSound(Sound& sound, int channel);
    // Stops (raising the stop handlers) and deletes every global sound.
    bool deleteAllGlobalSounds();
    const std::vector<std::unique_ptr<Sound>>& globalSounds(int channel) const
    {
        return globals_[static_cast<std::size_t>(channel)];
    }
    // A device is present and the master volume is above 0.
    bool hasOutput() const { return device_ && masterFactor() > 0.0f; }

    // The "sound" and "setup-defaults" settings.
    void readSettings(IniFile& config);
    // The player's options of a section of the options file.
    void readVolumes(IniFile& options, const char* section);
    void writeVolumes(IniFile& options, const char* section);

    // The shared record of a requested name on a channel (aliases resolved).
    SoundBuffer* getBuffer(int channel, const char* requested);

    // master option × master: nothing streams while it is 0.
    float masterFactor() const;
    // F(c) = master option × option(c) × master × volume(c).
    float channelFactor(int channel) const;
    // The device level of a gain g (0 to 100): -10000 for 0, else
    // trunc(1000 × log2(g / 100)) held to -10000..0.
    static int32_t volumeToLevel(float g);

    platform::audio::Device* device() { return device_.get(); }
    platform::audio::Listener* listener() { return listener_; }
    SoundServices& services() { return services_; }
    SoundBufferCache& cache() { return *cache_; }
    SoundVolumes& volumes() { return volumes_; }
    const SoundSettings& settings() const { return settings_; }
    const platform::audio::Caps& caps() const { return caps_; }
    const platform::audio::WaveFormat& primaryFormat() const { return primaryFormat_; }
    const platform::audio::ListenerParams& listenerParams() const { return listenerParams_; }
    static const SoundQuality& quality();
    bool threadRunning() const { return thread_.joinable(); }
    // Passes the streaming thread has finished (tests wait on it).
    uint64_t passCount() const { return passes_.load(); }

private:
    void reportCaps(Logger& log);
    bool setCooperativeLevel(uint32_t level);
    void releaseDevice();
    void streamingThread();
    void startThread();
    void stopThread();
    // Calls `visit` once for every sound of the channel's global list as it is
    // now that is still listed when its turn comes: handlers that create or
    // delete sounds meanwhile neither make the walk skip nor revisit one.
    void forEachGlobal(int channel, const std::function<void(Sound&)>& visit);

    SoundServices& services_;
    std::recursive_mutex lock_;
    std::unique_ptr<platform::audio::Device> device_;
    std::unique_ptr<platform::audio::Buffer> primary_;
    platform::audio::Listener* listener_ = nullptr;
    Scene* scene_ = nullptr;
    platform::audio::Caps caps_{};
    platform::audio::WaveFormat primaryFormat_{};
    SoundVolumes volumes_;
    SoundSettings settings_;
    std::unique_ptr<SoundBufferCache> cache_;
    platform::audio::ListenerParams listenerParams_;
    std::array<std::vector<std::unique_ptr<Sound>>, SoundChannelCount> globals_;
    // The last global creation accepted: its time and resolved resource name.
    uint64_t lastCreationMs_ = 0;
    std::string lastCreationName_;
    // The group new sounds join.
    std::string soundGroup_;

    std::thread thread_;
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool started_ = false;
    bool stopping_ = false;
    std::atomic<uint64_t> passes_{0};
};

// Holds the sound lock for a scope, taken by spinning.
class SoundLock {
public:
    explicit SoundLock(SoundCore& core);
    ~SoundLock();
    SoundLock(const SoundLock&) = delete;
    SoundLock& operator=(const SoundLock&) = delete;

private:
    std::recursive_mutex& lock_;
};
