#include "sound/SoundCore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/CoreServices.h"
#include "core/CrashReport.h"
#include "core/FilePackageSystem.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/ObjectRepository.h"
#include "core/Time.h"
#include "platform/system/System.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundServices.h"

namespace audio = platform::audio;

namespace {

constexpr uint32_t TwoDFlags = audio::bufferflags::GetCurrentPosition2 | audio::bufferflags::CtrlVolume;

constexpr std::array<SoundChannelInfo, SoundChannelCount> Channels{{
    {"effect", "effect", TwoDFlags | audio::bufferflags::Ctrl3D, 1.5, false, false},
    {"voice", "voice", TwoDFlags, 1.0, false, true},
    {"ambient", "ambient", TwoDFlags, 1.0, false, false},
    {"ambient", "ambient_loop", TwoDFlags, 1.0, true, false},
    {"music", "music", TwoDFlags, 10.0, true, false},
}};

constexpr std::array<SoundQuality, 3> QualityTable{{
    {2, 16, 11025},
    {2, 16, 22050},
    {2, 16, 44100},
}};

// Nice value asked for the streaming thread; refused without the privilege.
constexpr int StreamingThreadNice = -5;

// The key's value when it has one, else the default.
template <class T>
T setting(IniCategory& section, const char* key, T fallback)
{
    T value = fallback;
    if (const IniVariable* variable = section.find(key)) {
        if constexpr (std::is_same_v<T, bool>)
            variable->getBool(value, fallback);
        else
            variable->getFloat(value, fallback);
    }
    return value;
}

}  // namespace

const SoundChannelInfo& soundChannelInfo(int channel)
{
    return Channels[static_cast<std::size_t>(channel)];
}

bool isSoundChannel(int channel)
{
    return channel >= 0 && channel < SoundChannelCount;
}

const char* getDirectSoundErrorName(audio::Result result)
{
    switch (result) {
    case audio::Allocated: return "DSERR_ALLOCATED";
    case audio::ControlUnavailable: return "DSERR_CONTROLUNAVAIL";
    case audio::InvalidParam: return "DSERR_INVALIDPARAM";
    case audio::InvalidCall: return "DSERR_INVALIDCALL";
    case audio::OutOfMemory: return "DSERR_OUTOFMEMORY";
    case audio::Unsupported: return "DSERR_UNSUPPORTED";
    case audio::NoAggregation: return "DSERR_NOAGGREGATION";
    case audio::BadFormat: return "DSERR_BADFORMAT";
    case audio::NoDriver: return "DSERR_NODRIVER";
    case audio::Uninitialized: return "DSERR_UNINITIALIZED";
    case audio::BufferTooSmall: return "DSERR_BUFFERTOOSMALL";
    case audio::Ds8Required: return "DSERR_DS8_REQUIRED";
    default: return "Unknown DSound Error";
    }
}

SoundLock::SoundLock(SoundCore& core) : lock_(core.lock())
{
    platform::system::lockWithSpin(lock_, std::chrono::milliseconds(1));
}

SoundLock::~SoundLock()
{
    lock_.unlock();
}

SoundCore::SoundCore(SoundServices& services)
    : services_(services), cache_(std::make_unique<SoundBufferCache>(*this))
{
    listenerParams_.rolloffFactor = 0.2f;
}

SoundCore::~SoundCore()
{
    // The thread ends between passes, never holding the lock, before anything it
    // walks is destroyed.
    stopThread();
    std::lock_guard guard(lock_);
    // Sounds point into the records of the cache.
    for (auto& list : globals_)
        list.clear();
    cache_.reset();
    if (!services_.quietRelease()) {
        if (listener_)
            engineLog().error("Primary Sound buffer Listener not released");
        if (device_)
            engineLog().error("Sound device not released.");
    }
    primary_.reset();
    device_.reset();
}

const SoundQuality& SoundCore::quality()
{
    return QualityTable[QualityIndex];
}

float SoundCore::masterFactor() const
{
    return volumes_.masterOption * volumes_.master;
}

float SoundCore::channelFactor(int channel) const
{
    const SoundChannelVolume& pair = volumes_.channels[static_cast<std::size_t>(channel)];
    return volumes_.masterOption * pair.option * volumes_.master * pair.volume;
}

int32_t SoundCore::volumeToLevel(float g)
{
    // A negative or NaN gain is silence too, rather than an undefined conversion.
    if (!(g > 0.0f))
        return audio::VolumeMin;
    const double level = std::trunc(1000.0 * std::log2(static_cast<double>(g) / 100.0));
    return static_cast<int32_t>(std::clamp(level, static_cast<double>(audio::VolumeMin),
                                           static_cast<double>(audio::VolumeMax)));
}

bool SoundCore::Initialize(uint32_t level)
{
    Logger& log = engineLog();
    log.systemInfo("%s", std::string(100, '-').c_str());
    log.systemInfo("Initialize sound:");

    releaseDevice();
    audio::Result result = audio::NoDriver;
    if (!settings_.disableSoundDevice)
        result = services_.createAudioDevice(device_);
    if (!audio::succeeded(result) || !device_) {
        device_.reset();
        return log.error("Can't create DirectSound8 interface: [%s]", getDirectSoundErrorName(result));
    }

    if (!audio::succeeded(device_->getCaps(caps_))) {
        caps_ = {};
        log.error("Sound: can't get current device CAPS");
    }
    reportCaps(log);
    return setCooperativeLevel(level);
}

void SoundCore::reportCaps(Logger& log)
{
    namespace caps = audio::capsflags;
    if (caps_.flags & caps::EmulatedDriver)
        log.warning("Sound: The device does not have a DirectSound driver installed, so it is being emulated "
                    "through the waveform-audio functions. Performance degradation should be expected");
    if (!(caps_.flags & caps::SecondaryMono))
        log.error("Sound: Device not support secondary mono buffer");
    if (!(caps_.flags & caps::SecondaryStereo))
        log.error("Sound: Device not support secondary stereo buffer");
    if (!(caps_.flags & caps::Secondary16Bit))
        log.error("Sound: Device not support secondary 16 bit buffer");
    if (!(caps_.flags & caps::Primary16Bit))
        log.error("Sound: Device not support primary 16 bit buffer");
    // The message names the mono capability, so that is the bit it reports.
    if (!(caps_.flags & caps::PrimaryMono))
        log.error("Sound: Device not support primary mono buffer");
    if (caps_.maxSecondarySampleRate < quality().frequency)
        log.error("Sound: Current sound frequency not supported: %i (max=%i)", static_cast<int>(quality().frequency),
                  static_cast<int>(caps_.maxSecondarySampleRate));

    if (caps_.freeHwMixingAllBuffers > 0)
        log.systemInfo("Sound: Found hardware sound memory: Try use hardware sound card");
    else
        log.systemInfo("Sound: Use S/W sound");
    log.systemInfo("Total HW 3d buffers: %i\nTotal HW 3d streaming buffers: %i\nFree HW mem bytes: %i\nFree HW "
                   "mixing all buffers: %i\nPlay CPU overhead SW buffers: %i\nTotal HW memory: %i\n",
                   static_cast<int>(caps_.freeHw3DAllBuffers), static_cast<int>(caps_.freeHw3DStreamingBuffers),
                   static_cast<int>(caps_.freeHwMemBytes), static_cast<int>(caps_.freeHwMixingAllBuffers),
                   static_cast<int>(caps_.playCpuOverheadSwBuffers), static_cast<int>(caps_.totalHwMemBytes));
}

bool SoundCore::setCooperativeLevel(uint32_t level)
{
    struct Attempt {
        uint32_t level;
        const char* failure;
    };
    const Attempt attempts[] = {
        {level, "Can't set DirectSound8 device cooperative level"},
        {audio::level::Exclusive, "Can't set DirectSound8 device EXCLUSIVE cooperative level"},
        {audio::level::Normal, "Can't set DirectSound8 device NORMAL cooperative level"},
        {audio::level::Priority, nullptr},
    };
    void* window = services_.windowHandle();
    for (const Attempt& attempt : attempts) {
        if (audio::succeeded(device_->setCooperativeLevel(window, attempt.level)))
            return true;
        if (attempt.failure)
            engineLog().error("%s", attempt.failure);
    }
    return false;
}

bool SoundCore::SetPrimaryBufferFormat(uint16_t channels, uint32_t frequency, uint16_t bits)
{
    Logger& log = engineLog();
    log.systemInfo("Set sound primary buffer quality to %iHz/%iBit/%iCh", static_cast<int>(frequency),
                   static_cast<int>(bits), static_cast<int>(channels));
    if (!device_)
        return log.error("Can't set DirectSound8 format: Initialize first");

    audio::BufferDesc desc;
    desc.flags = audio::bufferflags::PrimaryBuffer | audio::bufferflags::Ctrl3D;
    std::unique_ptr<audio::Buffer> primary;
    if (!audio::succeeded(device_->createSoundBuffer(desc, primary)) || !primary)
        return log.error("SetPrimaryBufferFormat: Can't access primary sound buffer");

    primaryFormat_ = audio::pcmFormat(channels, frequency, bits);
    if (!audio::succeeded(primary->setFormat(primaryFormat_)))
        return log.error("SetPrimaryBufferFormat: Can't set format");
    primary->getFormat(primaryFormat_);
    primary->play(0, audio::PlayLooping);

    if (!Get3DListenerInterface(*primary))
        return log.error("SetPrimaryBufferFormat: Can't set 3d listener");
    primary_ = std::move(primary);
    return true;
}

bool SoundCore::Get3DListenerInterface(audio::Buffer& primary)
{
    if (!device_)
        return engineLog().error("Can't set DirectSound8 format: Initialize first");
    if (!audio::succeeded(primary.queryListener(listener_)) || !listener_) {
        listener_ = nullptr;
        return engineLog().error("Get3DListenerInterface: Can't get 3d interface");
    }
    return audio::succeeded(listener_->setAllParameters(listenerParams_, audio::Apply::Immediate));
}

bool SoundCore::start()
{
    if (device_)
        return engineLog().error("Sound device already initialized");
    const SoundQuality& row = quality();
    if (!Initialize(audio::level::Exclusive) || !SetPrimaryBufferFormat(2, row.frequency, row.bits)) {
        // A failed start leaves the core as constructed.
        releaseDevice();
        return false;
    }
    startThread();
    return true;
}

void SoundCore::startThread()
{
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { streamingThread(); });
    }
    {
        std::lock_guard guard(gateMutex_);
        started_ = true;
    }
    gate_.notify_all();
}

void SoundCore::stopThread()
{
    {
        std::lock_guard guard(gateMutex_);
        stopping_ = true;
    }
    gate_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SoundCore::streamingThread()
{
    // A refused priority is ignored: the thread then runs at the normal one.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), StreamingThreadNice);
    {
        std::unique_lock wait(gateMutex_);
        gate_.wait(wait, [this] { return started_ || stopping_; });
    }
    CrashGuard guard(CrashPhase::DecodingSoundBuffers);
    for (;;) {
        {
            std::unique_lock wait(gateMutex_);
            if (stopping_)
                return;
        }
        // Spins for the lock like every sound routine, but gives up when asked to stop.
        while (!lock_.try_lock()) {
            std::unique_lock wait(gateMutex_);
            if (gate_.wait_for(wait, std::chrono::milliseconds(1), [this] { return stopping_; }))
                return;
        }
        {
            std::lock_guard hold(lock_, std::adopt_lock);
            if (masterFactor() > 0.0f)
                cache_->service(services_.now());
        }
        ++passes_;
        std::unique_lock wait(gateMutex_);
        gate_.wait_for(wait, std::chrono::milliseconds(PassIntervalMs), [this] { return stopping_; });
        if (stopping_)
            return;
    }
}

bool SoundCore::update(const CurrentTime& time, bool allocate)
{
    if (listener_ && scene_) {
        listener_->getAllParameters(listenerParams_);
        Matrix43 camera;
        if (services_.cameraMatrix(*scene_, camera)) {
            const Vector& position = camera.translation();
            const Vector& top = camera.axis(1);
            const Vector& front = camera.axis(2);
            listenerParams_.position = {position.x, position.y, position.z};
            listenerParams_.front = {-front.x, -front.y, -front.z};
            listenerParams_.top = {-top.x, -top.y, -top.z};
            listenerParams_.velocity = {};
        }
        listener_->setAllParameters(listenerParams_, audio::Apply::Deferred);
    }
    const int32_t mode = allocate ? 2 : 0;
    for (int channel = 0; channel < SoundChannelCount; ++channel) {
        forEachGlobal(channel, [&](Sound& sound) {
            sound.updateLinkPhase(time);
            sound.update(time, mode);
        });
    }
    // Finished one-shots go in the frame they ended. A removal moves the last
    // sound into the slot, so the scan goes on from the same place; a refused
    // removal is passed over.
    for (int channel = 0; channel < SoundChannelCount; ++channel) {
        auto& list = globals_[static_cast<std::size_t>(channel)];
        for (std::size_t index = 0; index < list.size();) {
            if (!list[index]->is(Sound::Finished)) {
                ++index;
                continue;
            }
            const std::string name = list[index]->name();
            if (!deleteGlobalSoundAt(static_cast<int>(index), channel, name.c_str()))
                ++index;
        }
    }
    if (listener_ && scene_)
        listener_->commitDeferredSettings();
    return true;
}

void SoundCore::forEachGlobal(int channel, const std::function<void(Sound&)>& visit)
{
    auto& list = globals_[static_cast<std::size_t>(channel)];
    std::vector<std::pair<Sound*, uint64_t>> walk;
    walk.reserve(list.size());
    for (const auto& sound : list)
        walk.emplace_back(sound.get(), sound->serial());
    for (const auto& step : walk) {
        // The serial tells a sound still listed from a new one at the same address.
        const bool listed = std::any_of(list.begin(), list.end(), [&step](const std::unique_ptr<Sound>& entry) {
            return entry.get() == step.first && entry->serial() == step.second;
        });
        if (listed)
            visit(*step.first);
    }
}

void SoundCore::setScene(Scene* scene)
{
    std::lock_guard guard(lock_);
    scene_ = scene;
}

bool SoundCore::updateVolumes()
{
    std::lock_guard guard(lock_);
    bool ok = true;
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        forEachGlobal(channel, [&ok](Sound& sound) { ok = sound.reapplyVolume() && ok; });
    if (scene_)
        ok = services_.updateSceneSounds(*scene_) && ok;
    return ok;
}

void SoundCore::releaseDevice()
{
    if (listener_)
        listener_ = nullptr;
    if (primary_) {
        primary_->stop();
        primary_.reset();
    }
    device_.reset();
}

bool SoundCore::release()
{
    SoundLock hold(*this);
    deleteAllGlobalSounds();
    cache_->releaseAll();
    // Records still held keep their voices, but no buffer outlives the device.
    for (int channel = 0; channel < SoundChannelCount; ++channel) {
        for (const auto& record : cache_->package(channel))
            record->deallocateThreads();
    }
    releaseDevice();
    // A core started again refuses nothing for what it made before.
    lastCreationMs_ = 0;
    lastCreationName_.clear();
    return true;
}

void SoundCore::readSettings(IniFile& config)
{
    IniCategory& sound = config.category("sound");
    settings_.attenMinDistance = setting(sound, "atten_min_sound_distance", -2.0f);
    settings_.attenMaxDistance = setting(sound, "atten_max_sound_distance", 100.0f);
    settings_.attenMinValue = setting(sound, "atten_min_sound_value", 0.01f);
    settings_.attenMaxValue = setting(sound, "atten_max_sound_value", 1.0f);
    settings_.useSoft3DAttenuation = setting(sound, "use_soft_3d_attenuation", true);
    settings_.duplicateThreadCacheTime = setting(sound, "duplicate_thread_cache_time", 5.0f);
    settings_.disableSoundDevice = setting(sound, "disable_sound_device", false);

    IniCategory& defaults = config.category("setup-defaults");
    settings_.defaultEffect = setting(defaults, "def_volume_efect", 0.6f);
    settings_.defaultAmbient = setting(defaults, "def_volume_ambient", 0.6f);
    settings_.defaultVoice = setting(defaults, "def_volume_voice", 0.7f);
    settings_.defaultMusic = setting(defaults, "def_volume_music", 0.4f);
    settings_.defaultMaster = setting(defaults, "def_volume_master", 0.8f);
    if (!volumes_.loaded) {
        auto& channels = volumes_.channels;
        channels[static_cast<int>(SOUND_CHANNEL::Effect)].option = settings_.defaultEffect;
        channels[static_cast<int>(SOUND_CHANNEL::Voice)].option = settings_.defaultVoice;
        channels[static_cast<int>(SOUND_CHANNEL::Ambient)].option = settings_.defaultAmbient;
        channels[static_cast<int>(SOUND_CHANNEL::AmbientLoop)].option = settings_.defaultAmbient;
        channels[static_cast<int>(SOUND_CHANNEL::Music)].option = settings_.defaultMusic;
        volumes_.masterOption = settings_.defaultMaster;
    }
}

void SoundCore::readVolumes(IniFile& options, const char* section)
{
    IniCategory& category = options.category(section);
    volumes_.masterOption = setting(category, "master", volumes_.masterOption);
    for (int channel = 0; channel < SoundChannelCount; ++channel) {
        float& option = volumes_.channels[static_cast<std::size_t>(channel)].option;
        option = setting(category, soundChannelInfo(channel).name, option);
    }
    volumes_.loaded = 1;
}

void SoundCore::writeVolumes(IniFile& options, const char* section)
{
    IniCategory& category = options.category(section);
    category.setComment("Set sound channels volumes in range 0..1");
    auto store = [&](const char* key, float value) {
        char text[32];
        formatText(text, sizeof text, "%.02f", static_cast<double>(value));
        category.variable(key, false).setText(text);
    };
    store("master", volumes_.masterOption);
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        store(soundChannelInfo(channel).name, volumes_.channels[static_cast<std::size_t>(channel)].option);
    options.writePending = true;
}

SoundBuffer* SoundCore::getBuffer(int channel, const char* requested)
{
    const ResolvedSound resolved = resolveSoundAlias(*this, requested, channel);
    return cache_->find(channel, resolved.name, resolved.aliasPath);
}

std::unique_ptr<Sound> SoundCore::createSound(SoundBuffer& record, int32_t flags, const char* name, bool push,
                                              bool placeholder)
{
    if (!device_ || masterFactor() == 0.0f) {
        if (placeholder)
            return std::make_unique<Sound>(record, name, false, false);
        return nullptr;
    }
    const SoundChannelInfo& info = soundChannelInfo(record.channel());
    FilePackageSystem* packages = services_.packages();
    if (!packages || packages->database().find(".ogg", record.name().c_str(), info.folder) == 0) {
        engineLog().error("Sound resource [%s] NOT found: Fail create sounds object [%s]", record.name().c_str(),
                          name);
        return nullptr;
    }
    SoundLock hold(*this);
    const bool loop = info.alwaysLoops || (flags & soundflags::Loop);
    auto sound = std::make_unique<Sound>(record, name, loop, (flags & soundflags::ThreeD) != 0);
    if (push && !sound->push()) {
        engineLog().error("Can't push new sound instance [%s] to [%s] from alias [%s]", name, record.name().c_str(),
                          record.aliasPath().c_str());
        return nullptr;
    }
    return sound;
}

Sound* SoundCore::createGlobalSound(int channel, const char* name, const char* resource, int32_t flags)
{
    if (!isSoundChannel(channel)) {
        engineLog().error("Use valid sound channel");
        return nullptr;
    }
    // A longer resource name could only be cut into another sound's.
    if (resource && std::strlen(resource) > SoundBuffer::MaxNameLength) {
        engineLog().error("Can't create sound [%.*s...]: name longer than %i characters",
                          static_cast<int>(SoundBuffer::MaxNameLength), resource,
                          static_cast<int>(SoundBuffer::MaxNameLength));
        return nullptr;
    }
    const bool named = name && name[0];
    if (named && !(flags & soundflags::Duplicates) && findGlobalSound(channel, name) >= 0) {
        engineLog().error("Global sound [%s] already exist", name);
        return nullptr;
    }
    const ResolvedSound resolved = resolveSoundAlias(*this, resource, channel);
    if (resolved.name.empty())
        return nullptr;

    const uint64_t now = services_.milliseconds();
    if (now >= lastCreationMs_ && now < lastCreationMs_ + DuplicateWindowMs && resolved.name == lastCreationName_) {
        engineLog().warning("Sound [%s] on channel [%s] not created: [%s] was created %u ms ago", named ? name : "",
                            soundChannelInfo(channel).name, resolved.name.c_str(),
                            static_cast<unsigned>(now - lastCreationMs_));
        return nullptr;
    }
    lastCreationMs_ = now;
    lastCreationName_ = resolved.name;

    SoundLock hold(*this);
    const bool listed = !(flags & soundflags::NotListed);
    // A listed sound belongs to the list, not to the game world's objects.
    if (listed)
        engineObjects().forceHandle(-1);
    SoundBuffer* record = cache_->find(channel, resolved.name, resolved.aliasPath);
    std::unique_ptr<Sound> sound = record ? createSound(*record, flags, named ? name : "AUTO", true, false) : nullptr;
    engineObjects().forceHandle(0);
    if (!sound)
        return nullptr;
    if (!named)
        sound->setAutoName();
    sound->group = soundGroup_;
    if (!listed)
        // The caller's scene holds the sound by handle and deletes it.
        return sound.release();
    return adoptGlobalSound(channel, std::move(sound));
}

Sound* SoundCore::findGroupSound(std::string_view group) const
{
    for (const auto& list : globals_) {
        for (const auto& sound : list) {
            if (sound->group == group && sound->is(Sound::Playing))
                return sound.get();
        }
    }
    return nullptr;
}

Sound* SoundCore::adoptGlobalSound(int channel, std::unique_ptr<Sound> sound)
{
    if (!isSoundChannel(channel) || !sound)
        return nullptr;
    SoundLock hold(*this);
    auto& list = globals_[static_cast<std::size_t>(channel)];
    list.push_back(std::move(sound));
    return list.back().get();
}

int SoundCore::findGlobalSound(int channel, const char* name) const
{
    if (!isSoundChannel(channel) || !name)
        return -1;
    const auto& list = globals_[static_cast<std::size_t>(channel)];
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (list[index] && std::strcmp(list[index]->name(), name) == 0)
            return static_cast<int>(index);
    }
    return -1;
}

bool SoundCore::deleteGlobalSoundAt(int index, int channel, const char* name)
{
    if (index < 0 || !isSoundChannel(channel))
        return engineLog().error("Can't find global sound [%s]: Sound Delete failed", name);
    auto& list = globals_[static_cast<std::size_t>(channel)];
    if (static_cast<std::size_t>(index) >= list.size() || !list[static_cast<std::size_t>(index)])
        return engineLog().error("Can't delete sound [%s]: already released", name);
    Sound* sound = list[static_cast<std::size_t>(index)].get();
    if (sound->is(Sound::InEvent))
        return engineLog().error("Global Sound [%s] try to delete self from our event handler", name);
    try {
        SoundLock hold(*this);
        if (sound->is(Sound::Playing))
            sound->stop(true);
        // The stop handler may have changed the list: the sound is found again.
        auto found = std::find_if(list.begin(), list.end(),
                                  [sound](const std::unique_ptr<Sound>& entry) { return entry.get() == sound; });
        if (found == list.end())
            return true;
        std::unique_ptr<Sound> deleted = std::move(*found);
        *found = std::move(list.back());
        list.pop_back();
        deleted->release();
    } catch (const std::exception&) {
        return engineLog().error("Exception: cant delete sound [%s] %s", name, soundChannelInfo(channel).name);
    }
    return true;
}

bool SoundCore::deleteGlobalSound(int channel, const char* name, bool reportMissing)
{
    bool first = true;
    for (;;) {
        const int index = findGlobalSound(channel, name);
        if (index < 0) {
            if (first && reportMissing)
                return deleteGlobalSoundAt(-1, channel, name);
            return true;
        }
        first = false;
        if (!deleteGlobalSoundAt(index, channel, name))
            return false;
    }
}

bool SoundCore::removeGlobalSound(Sound& sound, int channel)
{
    if (!isSoundChannel(channel))
        return engineLog().error("Use valid sound channel");
    const auto& list = globals_[static_cast<std::size_t>(channel)];
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (list[index].get() == &sound)
            return deleteGlobalSoundAt(static_cast<int>(index), channel, sound.name());
    }
    return deleteGlobalSoundAt(-1, channel, sound.name());
}

bool SoundCore::deleteAllGlobalSounds()
{
    ScriptEngine* engine = services_.scripts();
    const bool blocked = engine && engine->core().eventsBlocked();
    // The stop handlers reach the scripts.
    if (engine)
        engine->core().setEventsBlocked(false);
    for (int channel = 0; channel < SoundChannelCount; ++channel) {
        forEachGlobal(channel, [engine](Sound& sound) {
            if (sound.is(Sound::Playing))
                sound.stop(true);
            if (engine)
                engine->processEvents();
        });
        // Each sound leaves the list before its handler runs, so a handler that
        // deletes or creates sounds never meets one half deleted.
        auto& list = globals_[static_cast<std::size_t>(channel)];
        while (!list.empty()) {
            std::unique_ptr<Sound> sound = std::move(list.back());
            list.pop_back();
            if (sound->is(Sound::Playing))
                sound->stop(true);
            sound->release();
        }
        list.shrink_to_fit();
    }
    if (engine)
        engine->core().setEventsBlocked(blocked);
    return true;
}
