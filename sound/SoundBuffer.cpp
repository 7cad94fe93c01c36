#include "sound/SoundBuffer.h"

#include <algorithm>

#include "core/FilePackageSystem.h"
#include "core/LoadProgress.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/Time.h"
#include "script/ScriptVariable.h"
#include "sound/SoundCore.h"
#include "sound/SoundServices.h"
#include "sound/SoundVoice.h"

namespace {

constexpr const char* DirectAlias = "direct";
// Progress phases of the device data release and restore around a device reset.
constexpr int32_t ReleaseDeviceDataPhase = 6;
constexpr int32_t RestoreDeviceDataPhase = 12;

std::string cutSoundText(std::string text, std::size_t length)
{
    if (text.size() > length)
        text.resize(length);
    return text;
}

// The alias at a path of the global variables, when it exists.
bool lookUpAlias(SoundServices& services, const std::string& path, std::string& out)
{
    ScriptVariable* globals = services.globals();
    if (!globals) {
        engineLog().error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
        return false;
    }
    if (!globals->test(path.c_str()))
        return false;
    ScriptVariable* node = globals->get(path.c_str());
    if (!node)
        return false;
    out = node->asString();
    return true;
}

}  // namespace

ResolvedSound resolveSoundAlias(SoundCore& core, const char* requested, int channel)
{
    const std::string name = requested ? requested : "";
    const char* folder = soundChannelInfo(channel).folder;
    FilePackageSystem* packages = core.services().packages();
    ResolvedSound resolved{name, DirectAlias};

    const bool isFile = packages && packages->database().find(OggExtension, name.c_str(), folder) != 0;
    if (!isFile) {
        const std::string scenePath = "sounds.alias.alias_" + core.services().sceneName() + "." + name;
        const std::string sharedPath = "sounds.alias.alias_shared." + name;
        std::string value;
        if (lookUpAlias(core.services(), scenePath, value)) {
            resolved = {value, scenePath};
        } else if (lookUpAlias(core.services(), sharedPath, value)) {
            resolved = {value, sharedPath};
        }
    }

    // "step##" is one of the numbered files step01, step02 ... drawn at random.
    if (resolved.name.size() >= 2 && resolved.name.ends_with("##")) {
        const std::string stem = resolved.name.substr(0, resolved.name.size() - 2);
        const int count = packages ? packages->countPrefixed(OggExtension, stem.c_str(), folder) : -1;
        if (count > 0) {
            char number[16];
            formatText(number, sizeof number, "%02i", gameRand() % count + 1);
            resolved.name = stem + number;
        } else if (count < 0) {
            resolved.name = name;
        } else {
            resolved.name = stem;
        }
    }
    resolved.name = cutSoundText(resolved.name, SoundBuffer::MaxNameLength);
    resolved.aliasPath = cutSoundText(resolved.aliasPath, SoundBuffer::MaxAliasPathLength);
    return resolved;
}

SoundBuffer::SoundBuffer(SoundCore& core, int channel, std::string name, std::string aliasPath)
    : core_(core),
      aliasPath_(cutSoundText(std::move(aliasPath), MaxAliasPathLength)),
      name_(cutSoundText(std::move(name), MaxNameLength)),
      channel_(channel),
      source_(*this)
{
}

SoundBuffer::~SoundBuffer()
{
    const bool quiet = core_.services().quietRelease();
    if (!threads_.empty() && !quiet)
        engineLog().error("Can't delete sound [%s]: Not all threads released", name_.c_str());
    if (!instances_.empty() && !quiet)
        engineLog().error("Not all sounds instances released from sound [%s] from alias [%s]= %i", name_.c_str(),
                          aliasPath_.c_str(), static_cast<int>(instances_.size()));
    // The voices go before the decoder they read from.
    while (!threads_.empty())
        removeThread(0);
}

bool SoundBuffer::open()
{
    if (source_.isOpen())
        return engineLog().error("Fail create sound object [%s] from alias [%s]: Already created", name_.c_str(),
                                 aliasPath_.c_str());
    SoundLock hold(core_);
    if (!source_.open(soundChannelInfo(channel_).monoOnly))
        return engineLog().error("Fail create OGG source for sound [%s] from alias [%s] on channel [%s]", name_.c_str(),
                                 aliasPath_.c_str(), soundChannelInfo(channel_).name);
    lastUse_ = 0.0;
    return true;
}

bool SoundBuffer::close()
{
    if (!core_.services().quietRelease()) {
        if (!threads_.empty())
            return engineLog().error(" Not all sounds threads released. Cant release sound [%s] from alias [%s]",
                                     name_.c_str(), aliasPath_.c_str());
        if (!instances_.empty())
            return engineLog().error(" Not all sounds instances released. Cant release sound [%s] from alias [%s]",
                                     name_.c_str(), aliasPath_.c_str());
    }
    SoundLock hold(core_);
    if (!source_.isOpen())
        return true;
    return source_.close();
}

bool SoundBuffer::pushInstance(Sound& sound, const char* soundName)
{
    if (std::find(instances_.begin(), instances_.end(), &sound) != instances_.end())
        return engineLog().error("Can't push sound [%s] in [%s] from alias [%s]: Already pushed", soundName,
                                 name_.c_str(), aliasPath_.c_str());
    if (core_.services().soundLog())
        engineLog().info("PUSH sound [%s] in [%s]", soundName, name_.c_str());
    SoundLock hold(core_);
    instances_.push_back(&sound);
    return true;
}

bool SoundBuffer::popInstance(Sound& sound, const char* soundName)
{
    SoundLock hold(core_);
    auto found = std::find(instances_.begin(), instances_.end(), &sound);
    if (found == instances_.end()) {
        engineLog().error("Cannot pop sound [%s] from [%s] from alias [%s]: Not pushed now", soundName, name_.c_str(),
                          aliasPath_.c_str());
        return true;
    }
    *found = instances_.back();
    instances_.pop_back();
    return true;
}

double SoundBuffer::getDuration()
{
    SoundLock hold(core_);
    if (!source_.isOpen() && !open())
        return 0.0;
    return source_.duration();
}

SoundThread* SoundBuffer::acquireThread(bool request3D, bool allocateNow, double startPosition)
{
    SoundLock hold(core_);
    if (!source_.isOpen() && !open())
        return nullptr;
    std::unique_ptr<SoundThread> thread;
    if (!threads_.empty())
        thread = SoundThread::duplicate(*threads_.front());
    if (!thread) {
        thread = std::make_unique<SoundThread>(*this, request3D);
        if ((allocateNow || core_.cache().preallocate) && !thread->allocate())
            return nullptr;
    }
    if (startPosition > 0.0)
        thread->resumeAt(startPosition);
    threads_.push_back(std::move(thread));
    return threads_.back().get();
}

bool SoundBuffer::streams()
{
    SoundLock hold(core_);
    if (!source_.isOpen() && !open())
        return false;
    const platform::audio::WaveFormat& format = source_.format();
    const int64_t align = std::max<int64_t>(format.blockAlign, 1);
    const auto ring = static_cast<int64_t>(soundChannelInfo(channel_).ringSeconds * format.avgBytesPerSec);
    return ring / align * align <= static_cast<int64_t>(source_.pcmSize());
}

bool SoundBuffer::releaseThread(SoundThread& thread)
{
    auto found = std::find_if(threads_.begin(), threads_.end(),
                              [&](const std::unique_ptr<SoundThread>& entry) { return entry.get() == &thread; });
    if (found == threads_.end())
        return engineLog().error("Can't release sound [%s] from alias [%s] thread: not found", name_.c_str(),
                                 aliasPath_.c_str());
    SoundLock hold(core_);
    SoundVoice& voice = thread.voice();
    if (!voice.hasBuffer() || voice.is(SoundVoice::Streaming))
        return removeThread(static_cast<std::size_t>(found - threads_.begin()));
    // A released sound falls silent; its static voice waits for reuse.
    if (voice.is(SoundVoice::Playing))
        voice.stop();
    voice.flags |= SoundVoice::Cached;
    voice.releaseTime = core_.services().worldTime();
    return true;
}

bool SoundBuffer::removeThread(std::size_t index)
{
    if (index >= threads_.size() || !threads_[index])
        return false;
    SoundVoice& voice = threads_[index]->voice();
    if (voice.hasBuffer())
        voice.deallocate();
    threads_[index] = std::move(threads_.back());
    threads_.pop_back();
    return true;
}

void SoundBuffer::removeCachedThreads()
{
    SoundLock hold(core_);
    for (std::size_t index = 0; index < threads_.size();) {
        if (threads_[index]->voice().is(SoundVoice::Cached))
            removeThread(index);
        else
            ++index;
    }
}

bool SoundBuffer::allocateThreads()
{
    SoundLock hold(core_);
    bool ok = true;
    for (auto& thread : threads_)
        ok = thread->allocate() && ok;
    return ok;
}

bool SoundBuffer::deallocateThreads()
{
    SoundLock hold(core_);
    bool ok = true;
    for (auto& thread : threads_) {
        if (thread->voice().hasBuffer())
            ok = thread->voice().deallocate() && ok;
    }
    return ok;
}

void SoundBuffer::service(const CurrentTime& time)
{
    if (!threads_.empty())
        lastUse_ = time.world.time;
    const double cacheTime = core_.settings().duplicateThreadCacheTime;
    for (std::size_t index = 0; index < threads_.size();) {
        SoundVoice& voice = threads_[index]->voice();
        if (voice.is(SoundVoice::Cached)) {
            if (time.world.time - voice.releaseTime > cacheTime || threads_.size() > 1) {
                removeThread(index);
                continue;
            }
        } else {
            threads_[index]->service();
        }
        ++index;
    }
}

SoundBufferCache::~SoundBufferCache()
{
    releaseAll();
}

SoundBuffer* SoundBufferCache::find(int channel, const std::string& name, const std::string& aliasPath)
{
    if (!isSoundChannel(channel))
        return nullptr;
    auto& records = packages_[static_cast<std::size_t>(channel)];
    const std::string key = name.substr(0, SoundBuffer::MaxNameLength);
    auto position = std::lower_bound(records.begin(), records.end(), key,
                                     [](const std::unique_ptr<SoundBuffer>& record, const std::string& wanted) {
                                         return record->name() < wanted;
                                     });
    if (position != records.end() && (*position)->name() == key)
        return position->get();
    position = records.insert(position, std::make_unique<SoundBuffer>(core_, channel, key, aliasPath));
    return position->get();
}

void SoundBufferCache::service(const CurrentTime& time)
{
    SoundLock hold(core_);
    for (auto& records : packages_) {
        for (auto& record : records) {
            if (!record->source().isOpen())
                continue;
            if (!record->threads().empty() || record->instanceCount() > 0)
                record->service(time);
            else if (time.world.time - record->lastUse() > SoundCore::IdleCloseSeconds)
                record->close();
        }
    }
}

void SoundBufferCache::releaseAll()
{
    SoundLock hold(core_);
    for (int channel = 0; channel < SoundChannelCount; ++channel) {
        auto& records = packages_[static_cast<std::size_t>(channel)];
        bool closed = true;
        for (auto& record : records) {
            record->removeCachedThreads();
            closed = record->close() && closed;
        }
        if (closed)
            records.clear();
        else
            engineLog().error("Not all sounds released from sound package %s", soundChannelInfo(channel).name);
    }
}

void SoundBufferCache::releaseDeviceData(LoadProgress* progress)
{
    SoundLock hold(core_);
    preallocate = false;
    std::size_t total = 0;
    for (auto& records : packages_)
        total += records.size();
    std::size_t done = 0;
    for (auto& records : packages_) {
        for (auto& record : records) {
            if (record->source().isOpen() && record->instanceCount() == 0)
                record->deallocateThreads();
            if (progress)
                progress->progress(ReleaseDeviceDataPhase, static_cast<float>(++done) / static_cast<float>(total));
        }
    }
    if (progress)
        progress->progress(ReleaseDeviceDataPhase, 1.0f);
}

bool SoundBufferCache::restoreDeviceData(LoadProgress* progress)
{
    SoundLock hold(core_);
    std::size_t total = 0;
    for (auto& records : packages_)
        total += records.size();
    std::size_t done = 0;
    bool ok = true;
    for (auto& records : packages_) {
        for (auto& record : records) {
            if (!record->source().isOpen() && record->instanceCount() > 0)
                ok = record->allocateThreads() && ok;
            if (progress)
                progress->progress(RestoreDeviceDataPhase, static_cast<float>(++done) / static_cast<float>(total));
        }
    }
    if (progress)
        progress->progress(RestoreDeviceDataPhase, 1.0f);
    preallocate = ok;
    return ok;
}
