#pragma once
// Sound data: one shared record per channel and resource name (SoundBuffer) with
// its decoder, the sounds that use it and its voices, and the cache of records
// (SoundBufferCache) kept sorted by name per channel, whose pass on the
// streaming thread refills voices and closes idle sources. Both classes live
// here because a record and its cache keep each other's invariants.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/OggSource.h"

class CurrentTime;
class LoadProgress;
class Sound;
class SoundCore;
class SoundThread;

// The resource name a requested name stands for on a channel: a file of that
// name, else a scene alias, else a shared alias, else the name itself; a name
// ending in "##" becomes one of its numbered variants.
struct ResolvedSound {
    std::string name;       // at most 127 characters
    std::string aliasPath;  // "direct" or the alias's variable path; at most 511
};
ResolvedSound resolveSoundAlias(SoundCore& core, const char* requested, int channel);

class SoundBuffer {
public:
    static constexpr std::size_t MaxNameLength = 127;
    static constexpr std::size_t MaxAliasPathLength = 511;

    SoundBuffer(SoundCore& core, int channel, std::string name, std::string aliasPath);
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    bool open();
    bool close();
    bool pushInstance(Sound& sound, const char* soundName);
    bool popInstance(Sound& sound, const char* soundName);
    // Seconds; 0 when the source cannot be opened.
    double getDuration();

    // A voice for a sound, playing from the start position (seconds); null on failure.
    SoundThread* acquireThread(bool request3D, bool allocateNow, double startPosition);
    // Whether the sound is longer than its channel's ring, so that its voices
    // stream; false when the source cannot be opened.
    bool streams();
    bool releaseThread(SoundThread& thread);
    bool removeThread(std::size_t index);
    // Voices given back and waiting for reuse belong to no sound: release drops them.
    void removeCachedThreads();
    bool allocateThreads();
    bool deallocateThreads();
    // One streaming pass over the threads.
    void service(const CurrentTime& time);

    SoundCore& core() { return core_; }
    OggSource& source() { return source_; }
    const std::string& name() const { return name_; }
    const std::string& aliasPath() const { return aliasPath_; }
    int channel() const { return channel_; }
    const std::vector<std::unique_ptr<SoundThread>>& threads() const { return threads_; }
    std::size_t instanceCount() const { return instances_.size(); }
    double lastUse() const { return lastUse_; }
    void setLastUse(double time) { lastUse_ = time; }

private:
    SoundCore& core_;
    std::string aliasPath_;
    std::string name_;
    std::vector<Sound*> instances_;
    int channel_;
    std::vector<std::unique_ptr<SoundThread>> threads_;
    OggSource source_;
    double lastUse_ = 0.0;
};

class SoundBufferCache {
public:
    explicit SoundBufferCache(SoundCore& core) : core_(core) {}
    ~SoundBufferCache();
    SoundBufferCache(const SoundBufferCache&) = delete;
    SoundBufferCache& operator=(const SoundBufferCache&) = delete;

    // The record of a name on a channel, made and inserted in order when missing.
    SoundBuffer* find(int channel, const std::string& name, const std::string& aliasPath);
    // One streaming pass over every open record.
    void service(const CurrentTime& time);
    void releaseAll();
    // Around a device reset: voices give up their buffers, then get new ones.
    // Both report their progress when given a display.
    void releaseDeviceData(LoadProgress* progress);
    bool restoreDeviceData(LoadProgress* progress);

    bool preallocate = true;
    const std::vector<std::unique_ptr<SoundBuffer>>& package(int channel) const
    {
        return packages_[static_cast<std::size_t>(channel)];
    }

private:
    SoundCore& core_;
    std::array<std::vector<std::unique_ptr<SoundBuffer>>, 5> packages_;
};
