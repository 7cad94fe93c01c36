// The sound core over the null audio backend: start-up and its report, the
// refusals, the cooperative-level ladder, the volume model, the settings and the
// options, the listener, and the streaming thread's life.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/IniFile.h"
#include "tests/sound/SoundFixture.h"

namespace audio = platform::audio;
using soundtest::SoundTest;
using soundtest::TestSoundServices;
using testsupport::LogWatch;

namespace {

// Drives a SoundCore that SoundTest hands over not yet started, beside test services whose control
// object can fail a named backend call, set capabilities, advance the clock and list the calls
// made. A case typically prepares that control or an IniFile, starts the core, and compares the
// return value, the log and the recorded calls. A LogWatch has to be created before the step it
// judges. Cases that need a fresh device for each round build their own services and core, while
// the cycle cases start and release the same core repeatedly.
class SoundCoreTest : public SoundTest {};

// The plain start on a device without hardware buffers: the report, the primary format, the
// listener and the streaming thread must all be in place when start() returns.
TEST_F(SoundCoreTest, StartReportsTheDeviceAndRunsTheThread)
{
    LogWatch watch;
    ASSERT_TRUE(core->start());
    EXPECT_TRUE(watch.saw(std::string(100, '-')));
    EXPECT_TRUE(watch.saw("Initialize sound:"));
    EXPECT_TRUE(watch.saw("Sound: Use S/W sound"));
    EXPECT_TRUE(watch.saw("Total HW 3d buffers: 0\nTotal HW 3d streaming buffers: 0\nFree HW mem bytes: 0\nFree HW "
                          "mixing all buffers: 0\nPlay CPU overhead SW buffers: 0\nTotal HW memory: 0\n"));
    EXPECT_TRUE(watch.saw("Set sound primary buffer quality to 44100Hz/16Bit/2Ch"));
    EXPECT_TRUE(core->threadRunning());
    EXPECT_NE(core->device(), nullptr);
    EXPECT_EQ(core->primaryFormat(), audio::pcmFormat(2, 44100, 16));
    // The listener took its first parameters at once.
    const audio::ListenerParams listener = services.control->listenerInForce();
    EXPECT_FLOAT_EQ(listener.rolloffFactor, 0.2f);
    EXPECT_EQ(listener.front, (audio::Vec3{0, 0, 1}));
    // One call means that the first cooperative level was accepted and no fallback was tried.
    EXPECT_EQ(services.control->callCount("SetCooperativeLevel"), 1);
}

// A poor device is reported line by line, yet start() succeeds: none of these findings is a reason
// to refuse.
TEST_F(SoundCoreTest, MissingCapabilitiesAreReportedAndIgnored)
{
    audio::Caps caps;
    // Assigning this one flag leaves the mono, stereo and 16 bit flags unset, which produces the
    // "not support" lines. The sample rate limit of 22050 lies below the 44100 the core asks for.
    caps.flags = audio::capsflags::EmulatedDriver;
    caps.maxSecondarySampleRate = 22050;
    // A count above zero switches the report from software sound to the hardware message checked
    // at the end.
    caps.freeHwMixingAllBuffers = 4;
    services.control->setCaps(caps);
    LogWatch watch;
    ASSERT_TRUE(core->start());
    for (const char* line : {"Sound: Device not support secondary mono buffer",
                             "Sound: Device not support secondary stereo buffer",
                             "Sound: Device not support secondary 16 bit buffer",
                             "Sound: Device not support primary 16 bit buffer",
                             "Sound: Device not support primary mono buffer",
                             "Sound: Current sound frequency not supported: 44100 (max=22050)"})
        EXPECT_TRUE(watch.asError(line)) << line;
    // Emulation is logged as a warning, unlike the missing capabilities above, which are errors.
    EXPECT_EQ(watch.recordOf("Sound: The device does not have a DirectSound driver installed, so it is being "
                             "emulated through the waveform-audio functions. Performance degradation should be "
                             "expected")
                  .level,
              LogLevel::Warning);
    EXPECT_TRUE(watch.saw("Sound: Found hardware sound memory: Try use hardware sound card"));
}

// Capabilities that cannot be read count as none at all: the flags must be zero, and the start
// still goes through.
TEST_F(SoundCoreTest, FailedCapsAreClearedAndStartGoesOn)
{
    services.control->failNext("GetCaps", audio::Generic);
    LogWatch watch;
    EXPECT_TRUE(core->start());
    EXPECT_TRUE(watch.asError("Sound: can't get current device CAPS"));
    EXPECT_EQ(core->caps().flags, 0u);
}

TEST_F(SoundCoreTest, DisabledDeviceGivesNoDriverAndNoThread)
{
    IniFile config;
    config.category("sound").variable("disable_sound_device", false).setText("yes");
    // The setting is looked at by start(), so it has to be read before.
    core->readSettings(config);
    LogWatch watch;
    EXPECT_FALSE(core->start());
    EXPECT_TRUE(watch.asError("Can't create DirectSound8 interface: [DSERR_NODRIVER]"));
    // The refusal comes before any device is requested, although the message reads like a failed
    // creation with the no-driver error.
    EXPECT_EQ(services.devicesCreated, 0);
    EXPECT_FALSE(core->threadRunning());
    EXPECT_EQ(core->device(), nullptr);
}

// The backend's error code has to appear by name in the message, so this failure can be told from
// the disabled device, which reports DSERR_NODRIVER.
TEST_F(SoundCoreTest, DeviceCreationFailureIsNamed)
{
    services.control->failNext("DirectSoundCreate8", audio::OutOfMemory);
    LogWatch watch;
    EXPECT_FALSE(core->start());
    EXPECT_TRUE(watch.asError("Can't create DirectSound8 interface: [DSERR_OUTOFMEMORY]"));
    EXPECT_FALSE(core->threadRunning());
}

TEST_F(SoundCoreTest, SecondStartIsRefusedWithoutTouchingTheDevice)
{
    ASSERT_TRUE(core->start());
    audio::Device* first = core->device();
    // Drops the calls of the first start, so an empty list afterwards proves that the refused one
    // never reached the backend.
    services.control->clearCalls();
    LogWatch watch;
    EXPECT_FALSE(core->start());
    EXPECT_TRUE(watch.asError("Sound device already initialized"));
    EXPECT_EQ(core->device(), first);
    EXPECT_TRUE(services.control->calls().empty());
    EXPECT_EQ(services.devicesCreated, 1);
}

// start() tries up to four cooperative levels in order and keeps the first that is accepted. With
// two failures it tries 3, 3 and 1, logs the first two messages and succeeds; only four failures
// make it fail.
TEST_F(SoundCoreTest, CooperativeLevelLadderStopsAtTheFirstSuccess)
{
    // There are three messages for four tries: message i is logged once more than i tries have
    // failed, and the fourth failure adds none of these.
    const std::vector<std::string> messages{"Can't set DirectSound8 device cooperative level",
                                            "Can't set DirectSound8 device EXCLUSIVE cooperative level",
                                            "Can't set DirectSound8 device NORMAL cooperative level"};
    const std::vector<std::string> levels{"SetCooperativeLevel(3)", "SetCooperativeLevel(3)",
                                          "SetCooperativeLevel(1)", "SetCooperativeLevel(2)"};
    for (int failures = 0; failures <= 4; ++failures) {
        SCOPED_TRACE(failures);
        // New services and a new core for each round, so that neither recorded calls nor unused
        // failures carry over.
        TestSoundServices local;
        SoundCore sound(local);
        local.control->failNext("SetCooperativeLevel", audio::Generic, failures);
        LogWatch watch;
        EXPECT_EQ(sound.start(), failures < 4);
        EXPECT_EQ(sound.threadRunning(), failures < 4);
        std::vector<std::string> tried;
        for (const std::string& call : local.control->calls()) {
            // Other backend calls are left out, and the text is cut after the closing bracket so
            // that only the name and the level are compared.
            if (call.starts_with("SetCooperativeLevel"))
                tried.push_back(call.substr(0, call.find(')') + 1));
        }
        // One try more than the failures, but at most four, the length of the ladder.
        EXPECT_EQ(tried, std::vector<std::string>(levels.begin(), levels.begin() + std::min(failures + 1, 4)));
        for (std::size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(watch.saw(messages[i]), static_cast<int>(i) < failures) << messages[i];
        // Also runs after the round whose start failed, so release() has to cope with a core that
        // never started.
        sound.release();
    }
}

// Each of these steps can end the start by itself, and the core then has to undo whatever it had
// already set up.
TEST_F(SoundCoreTest, PrimaryBufferFailuresStopTheStart)
{
    struct Case {
        const char* call;
        const char* message;
    };
    for (const Case& c : {Case{"CreatePrimaryBuffer", "SetPrimaryBufferFormat: Can't access primary sound buffer"},
                          Case{"SetFormat", "SetPrimaryBufferFormat: Can't set format"},
                          Case{"QueryListener", "Get3DListenerInterface: Can't get 3d interface"}}) {
        SCOPED_TRACE(c.call);
        TestSoundServices local;
        SoundCore sound(local);
        local.control->failNext(c.call, audio::Generic);
        LogWatch watch;
        EXPECT_FALSE(sound.start());
        EXPECT_TRUE(watch.asError(c.message));
        EXPECT_FALSE(sound.threadRunning());
        // A failed start leaves the core as constructed.
        EXPECT_EQ(sound.device(), nullptr);
        // When SetFormat or QueryListener fails, the primary buffer already exists, so a count of
        // zero shows that it was given back.
        EXPECT_EQ(local.control->liveBuffers(), 0);
    }
}

// The values are the ones start() itself uses, so the missing device is the only reason for the
// refusal.
TEST_F(SoundCoreTest, FormatWithoutDeviceIsRefused)
{
    LogWatch watch;
    EXPECT_FALSE(core->SetPrimaryBufferFormat(2, 44100, 16));
    EXPECT_TRUE(watch.asError("Can't set DirectSound8 format: Initialize first"));
}

// Levels are in hundredths of a decibel, from 0 for full volume down to -10000 for silence. The
// cases fit 1000 * log2(g / 100), cut toward zero and limited at -10000: 50 gives -1000, 70 gives
// about -514.6 and so -514, and 1e-6 would give about -26575 and is held at -10000.
TEST_F(SoundCoreTest, VolumeTable)
{
    struct Case {
        float g;
        int32_t level;
    };
    for (const Case& c : {Case{0.0f, -10000}, Case{25.0f, -2000}, Case{50.0f, -1000}, Case{100.0f, 0},
                          Case{1e-6f, -10000}, Case{70.0f, -514}})
        EXPECT_EQ(SoundCore::volumeToLevel(c.g), c.level) << c.g;
}

// A channel's factor is the product of both master values and both of its own: 0.8 * 0.5 * 0.25 *
// 0.5 = 0.05. The master factor uses only the first pair, 0.8 * 0.5 = 0.4.
TEST_F(SoundCoreTest, ChannelFactorMultipliesTheFourVolumes)
{
    SoundVolumes& volumes = core->volumes();
    volumes.master = 0.5f;
    volumes.masterOption = 0.8f;
    volumes.channels[2] = {0.5f, 0.25f};
    EXPECT_FLOAT_EQ(core->channelFactor(2), 0.8f * 0.25f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(core->masterFactor(), 0.4f);
}

TEST_F(SoundCoreTest, SettingsDefaultsAndValues)
{
    IniFile config;
    // An empty configuration has to yield the complete set of defaults.
    core->readSettings(config);
    EXPECT_FLOAT_EQ(core->settings().attenMinDistance, -2.0f);
    EXPECT_FLOAT_EQ(core->settings().duplicateThreadCacheTime, 5.0f);
    EXPECT_TRUE(core->settings().useSoft3DAttenuation);
    EXPECT_FALSE(core->settings().disableSoundDevice);
    const SoundVolumes& volumes = core->volumes();
    EXPECT_FLOAT_EQ(volumes.channels[0].option, 0.6f);
    EXPECT_FLOAT_EQ(volumes.channels[1].option, 0.7f);
    EXPECT_FLOAT_EQ(volumes.channels[2].option, 0.6f);
    EXPECT_FLOAT_EQ(volumes.channels[3].option, 0.6f);
    EXPECT_FLOAT_EQ(volumes.channels[4].option, 0.4f);
    EXPECT_FLOAT_EQ(volumes.masterOption, 0.8f);

    IniCategory& sound = config.category("sound");
    // A decimal comma is accepted like a point, so this reads as 2.5.
    sound.variable("duplicate_thread_cache_time", false).setText("2,5");
    sound.variable("use_soft_3d_attenuation", false).setText("no");
    // A key with empty text counts as not given, which leaves the maximum distance at 100.
    sound.variable("atten_max_sound_distance", false).setText("");
    // One key serves two channels: both 2 and 3 take the ambient default.
    config.category("setup-defaults").variable("def_volume_ambient", false).setText("0.3");
    core->readSettings(config);
    EXPECT_FLOAT_EQ(core->settings().duplicateThreadCacheTime, 2.5f);
    EXPECT_FALSE(core->settings().useSoft3DAttenuation);
    EXPECT_FLOAT_EQ(core->settings().attenMaxDistance, 100.0f);
    EXPECT_FLOAT_EQ(core->volumes().channels[2].option, 0.3f);
    EXPECT_FLOAT_EQ(core->volumes().channels[3].option, 0.3f);
}

// Volumes the player's options have supplied win over the setup defaults. The default is still
// stored in the settings, but it no longer reaches the channel options.
TEST_F(SoundCoreTest, SetupDefaultsDoNotOverrideLoadedVolumes)
{
    IniFile options;
    IniCategory& section = options.category("sound");
    section.variable("master", false).setText("0.5");
    section.variable("music", false).setText("0.9");
    // Has to come before readSettings: it sets loaded, and that is what keeps the defaults from
    // being applied.
    core->readVolumes(options, "sound");
    IniFile config;
    config.category("setup-defaults").variable("def_volume_music", false).setText("0.1");
    core->readSettings(config);
    EXPECT_EQ(core->volumes().loaded, 1);
    EXPECT_FLOAT_EQ(core->volumes().masterOption, 0.5f);
    EXPECT_FLOAT_EQ(core->volumes().channels[4].option, 0.9f);
    EXPECT_FLOAT_EQ(core->settings().defaultMusic, 0.1f);
}

TEST_F(SoundCoreTest, ReadVolumesKeepsKeysWithoutValues)
{
    // An unusual value, so that keeping it can be told from falling back to a default.
    core->volumes().channels[1].option = 0.33f;
    IniFile options;
    IniCategory& section = options.category("opts");
    section.variable("effect", false).setText("0.25");
    section.variable("voice", false).setText("");
    section.variable("ambient_loop", false).setText("0,75");
    // Three situations in one read: "effect" and "ambient_loop" have values and are taken, "voice"
    // is present but empty and keeps 0.33, and "master" is absent and stays at 0.8.
    core->readVolumes(options, "opts");
    EXPECT_FLOAT_EQ(core->volumes().channels[0].option, 0.25f);
    EXPECT_FLOAT_EQ(core->volumes().channels[1].option, 0.33f);
    EXPECT_FLOAT_EQ(core->volumes().channels[3].option, 0.75f);
    EXPECT_FLOAT_EQ(core->volumes().masterOption, 0.8f);
}

TEST_F(SoundCoreTest, WriteVolumesStoresEveryOption)
{
    core->volumes().masterOption = 0.756f;
    core->volumes().channels[4].option = 0.4f;
    IniFile options;
    // Creates "voice" without a value before the write, to see whether writeVolumes leaves it
    // alone.
    options.category("sound").variable("voice", true);
    core->writeVolumes(options, "sound");
    const IniCategory* section = options.find("sound");
    ASSERT_NE(section, nullptr);
    EXPECT_NE(section->comment().find("Set sound channels volumes in range 0..1"), std::string::npos);
    // Options are written with two decimals, so 0.756 becomes 0.76 and the exact value is lost.
    // The reading core below therefore expects 0.76.
    EXPECT_EQ(section->find("master")->value(), "0.76");
    EXPECT_EQ(section->find("music")->value(), "0.40");
    EXPECT_EQ(section->find("ambient_loop")->value(), "1.00");
    // A variable the configuration made by code stays as it was.
    EXPECT_EQ(section->find("voice")->value(), "");
    // The changed file has to be marked, so that it is known to need saving.
    EXPECT_TRUE(options.writePending);

    IniFile again;
    again.category("sound") = *section;
    // A second core that never saw the original values, so whatever it holds after the read came
    // from the text.
    SoundCore other(services);
    other.readVolumes(again, "sound");
    EXPECT_FLOAT_EQ(other.volumes().masterOption, 0.76f);
    EXPECT_FLOAT_EQ(other.volumes().channels[4].option, 0.4f);
}

TEST_F(SoundCoreTest, ListenerFollowsTheCurrentCamera)
{
    ASSERT_TRUE(core->start());
    // Any address stands for the scene: the services answer for it.
    core->setScene(reinterpret_cast<Scene*>(&services));
    services.hasCamera = true;
    // The listener takes these two camera axes with their signs reversed: axis 1 of (0, -1, 0)
    // becomes the top (0, 1, 0), and axis 2 of (0, 0, -1) becomes the front (0, 0, 1). The
    // position is taken as it is.
    services.camera.axis(1) = {0.0f, -1.0f, 0.0f};
    services.camera.axis(2) = {0.0f, 0.0f, -1.0f};
    services.camera.translation() = {3.0f, 4.0f, 5.0f};
    // Start-up sets the listener as well, so its calls are dropped before counting.
    services.control->clearCalls();
    EXPECT_TRUE(core->update(CurrentTime(), true));
    const audio::ListenerParams listener = services.control->listenerInForce();
    EXPECT_EQ(listener.position, (audio::Vec3{3, 4, 5}));
    EXPECT_EQ(listener.top, (audio::Vec3{0, 1, 0}));
    EXPECT_EQ(listener.front, (audio::Vec3{0, 0, 1}));
    const std::vector<std::string> calls = services.control->calls();
    // All parameters go out in one deferred call and one commit puts them in force, so position
    // and direction change together.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "ListenerSetAllParameters(deferred)");
    EXPECT_EQ(calls[1], "CommitDeferredSettings()");

    // Without a scene there is no camera to follow, and update() must leave the backend alone
    // although the device is running.
    core->setScene(nullptr);
    services.control->clearCalls();
    core->update(CurrentTime(), true);
    EXPECT_TRUE(services.control->calls().empty());
}

// Works on a core that was not started. Having no scene counts as success with nothing to do; with
// a scene set, the request is passed on exactly once.
TEST_F(SoundCoreTest, UpdateVolumesAsksTheCurrentScene)
{
    EXPECT_TRUE(core->updateVolumes());
    EXPECT_EQ(services.sceneVolumeUpdates, 0);
    core->setScene(reinterpret_cast<Scene*>(&services));
    EXPECT_TRUE(core->updateVolumes());
    EXPECT_EQ(services.sceneVolumeUpdates, 1);
}

TEST_F(SoundCoreTest, ThreadPassesEveryIntervalAndStopsWithoutTheLock)
{
    ASSERT_TRUE(core->start());
    // The wait ends after five seconds, so a thread that makes no passes fails the check below
    // instead of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (core->passCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(core->passCount(), 2u);
    // While the main thread holds the lock, no pass ends.
    {
        std::lock_guard hold(core->lock());
        // Gives a pass that was just finishing time to be counted before the number is read. The
        // longer sleep after it leaves room for further passes, which must all be held up by the
        // lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const uint64_t held = core->passCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        EXPECT_EQ(core->passCount(), held);
    }
    // The inner scope has dropped the lock by now. release() gives up the device but leaves the
    // thread running, so it is the reset that ends the thread.
    core->release();
    core.reset();
}

// The same core must start again after each release, with no device or buffer left from the cycle
// before.
TEST_F(SoundCoreTest, RepeatedStartAndReleaseCyclesEndCleanly)
{
    for (int cycle = 0; cycle < 3; ++cycle) {
        LogWatch watch;
        ASSERT_TRUE(core->start()) << cycle;
        EXPECT_TRUE(core->release());
        EXPECT_EQ(core->device(), nullptr);
        EXPECT_EQ(services.control->liveBuffers(), 0);
    }
    // The thread outlives release() and ends only with the core.
    EXPECT_TRUE(core->threadRunning());
    LogWatch watch;
    core.reset();
    // Destroying a core that has already been released raises no complaint, unlike the destruction
    // with a held device tested further down.
    EXPECT_FALSE(watch.saw("Sound device not released."));
}

TEST_F(SoundCoreTest, StartPlayAndReleaseCyclesWithTheThreadRunning)
{
    // Supplies one short and one long resource, so both kinds of voice are in play while the
    // thread runs.
    usePackage({{"effect", "mono", soundtest::monoTone()}, {"effect", "long", soundtest::longTone()}});
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(core->start());
        std::vector<std::pair<SoundBuffer*, SoundThread*>> playing;
        // "mono" is asked for twice, so the same resource is acquired again while its first
        // playback has not been given back.
        for (const char* name : {"mono", "long", "mono"}) {
            SoundBuffer* buffer = core->getBuffer(soundtest::Effect, name);
            SoundThread* thread = buffer->acquireThread(false, true, 0.0);
            ASSERT_NE(thread, nullptr);
            EXPECT_TRUE(thread->voice().play(false));
            playing.emplace_back(buffer, thread);
        }
        // Let the streaming thread refill while the clock runs.
        const uint64_t passes = core->passCount();
        // Moves the backend's clock by 300 ms in all, while the real sleeps give the streaming
        // thread time to make its passes.
        for (int step = 0; step < 6; ++step) {
            services.control->advanceMs(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GT(core->passCount(), passes);
        // Each thread goes back to the buffer it came from before the core is released.
        for (auto& [buffer, thread] : playing)
            EXPECT_TRUE(buffer->releaseThread(*thread));
        // Created only now, so the empty log speaks for release() alone: with everything returned
        // it has nothing to report.
        LogWatch watch;
        EXPECT_TRUE(core->release());
        EXPECT_TRUE(watch.texts().empty());
        EXPECT_EQ(services.control->liveBuffers(), 0);
    }
}

// Destroying a started core without release() is still handled, but the listener and the device
// are each reported as not released.
TEST_F(SoundCoreTest, DestructionReportsAHeldDevice)
{
    ASSERT_TRUE(core->start());
    LogWatch watch;
    core.reset();
    EXPECT_TRUE(watch.asError("Primary Sound buffer Listener not released"));
    EXPECT_TRUE(watch.asError("Sound device not released."));
}

TEST_F(SoundCoreTest, QuietReleaseReportsNothing)
{
    ASSERT_TRUE(core->start());
    // Set after the start, so only the destruction is silenced; otherwise the steps are those of
    // the case above, which does report the device.
    services.quiet = true;
    LogWatch watch;
    core.reset();
    EXPECT_FALSE(watch.saw("Sound device not released."));
}

// Needs no device or core, hence a plain TEST. Codes without a name of their own, among them
// BufferLost and the success code Ok, share one fallback text, so a caller always gets a printable
// string for them.
TEST(SoundCoreNames, DirectSoundErrorNames)
{
    EXPECT_STREQ(getDirectSoundErrorName(audio::NoDriver), "DSERR_NODRIVER");
    EXPECT_STREQ(getDirectSoundErrorName(audio::BadFormat), "DSERR_BADFORMAT");
    EXPECT_STREQ(getDirectSoundErrorName(audio::Ds8Required), "DSERR_DS8_REQUIRED");
    EXPECT_STREQ(getDirectSoundErrorName(audio::BufferLost), "Unknown DSound Error");
    EXPECT_STREQ(getDirectSoundErrorName(audio::Ok), "Unknown DSound Error");
}

} // namespace
