#pragma once
// The sound tests' world: a data root whose package holds ".ogg" fixtures in the
// channel folders, global variables for aliases, the null audio backend on a
// clock of the test's, and a sound core over all of them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/Matrix43.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "platform/audio/NullAudio.h"
#include "platform/audio/OpenAlAudio.h"
#include "script/ScriptVariable.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "sound/SoundServices.h"
#include "sound/SoundVoice.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/OggWriter.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace soundtest {

using Bytes = std::vector<uint8_t>;

class TestSoundServices : public SoundServices {
public:
    platform::audio::Result createAudioDevice(std::unique_ptr<platform::audio::Device>& out) override
    {
        ++devicesCreated;
        if (!loopback)
            return platform::audio::null::createDevice(control, out);
        platform::audio::openal::Options options;
        options.loopback = true;
        const platform::audio::Result result = platform::audio::openal::createDevice(options, out);
        device = out.get();
        return result;
    }
    void* windowHandle() override { return this; }
    FilePackageSystem* packages() override { return packageSystem; }
    ScriptVariable* globals() override { return globalsRoot; }
    ScriptEngine* scripts() override { return engine; }
    std::string sceneName() override { return scene; }
    bool cameraMatrix(Scene&, Matrix43& out) override
    {
        out = camera;
        return hasCamera;
    }
    bool updateSceneSounds(Scene&) override
    {
        ++sceneVolumeUpdates;
        return true;
    }
    bool waypointPosition(const char* name, Vector& out) override
    {
        auto found = waypoints.find(name);
        if (found == waypoints.end())
            return false;
        out = found->second;
        return true;
    }
    CurrentTime now() override
    {
        CurrentTime time;
        time.world.time = world;
        return time;
    }
    double worldTime() override { return world; }
    uint64_t milliseconds() override { return clockMs; }
    bool soundLog() override { return log; }
    bool quietRelease() override { return quiet; }

    std::shared_ptr<platform::audio::null::Control> control = std::make_shared<platform::audio::null::Control>();
    FilePackageSystem* packageSystem = nullptr;
    ScriptVariable* globalsRoot = nullptr;
    ScriptEngine* engine = nullptr;
    std::map<std::string, Vector> waypoints;
    uint64_t clockMs = 1000;
    std::string scene = "mainmenu";
    Matrix43 camera = Matrix43::identity();
    bool hasCamera = false;
    int sceneVolumeUpdates = 0;
    int devicesCreated = 0;
    double world = 0.0;
    bool log = false;
    bool quiet = false;
    // An OpenAL loopback device instead of the null one, and the device made.
    bool loopback = false;
    platform::audio::Device* device = nullptr;
};

// One file of the package: its channel folder, name and bytes.
struct SoundFile {
    std::string folder;
    std::string name;
    Bytes bytes;
};

class SoundTest : public ::testing::Test {
protected:
    // Writes the package with these files and builds the database.
    void usePackage(const std::vector<SoundFile>& files)
    {
        root.writeRules("[pak/s#.pak]\r\n.ogg >> sounds\r\n");
        packwriter::Package package;
        for (const SoundFile& file : files)
            package.add(".ogg", file.folder, file.name, file.bytes, packwriter::BlockMode::Raw);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        services.packageSystem = &packages;
    }

    // Opens the null device and the output format without the streaming thread,
    // so that the test drives the passes itself.
    void openDevice()
    {
        ASSERT_TRUE(core->Initialize(platform::audio::level::Exclusive));
        ASSERT_TRUE(core->SetPrimaryBufferFormat(2, 44100, 16));
    }

    // Full volumes as loaded from the options: the settings' defaults do not
    // replace them.
    void fullVolumes()
    {
        SoundVolumes& volumes = core->volumes();
        volumes.loaded = 1;
        volumes.masterOption = 1.0f;
        for (SoundChannelVolume& channel : volumes.channels)
            channel.option = 1.0f;
    }

    SoundBuffer& record(int channel, const char* name)
    {
        SoundBuffer* found = core->getBuffer(channel, name);
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // One streaming pass at the services' world time, as the thread runs it.
    void pass()
    {
        core->cache().service(services.now());
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ScriptVariable globals{"globals"};
    TestSoundServices services;
    std::unique_ptr<SoundCore> core = std::make_unique<SoundCore>(services);

    ~SoundTest() override
    {
        if (core) {
            core->release();
            core.reset();
        }
    }
};

// The channel numbers as the record and voice calls take them.
constexpr int Effect = static_cast<int>(SOUND_CHANNEL::Effect);
constexpr int Voice = static_cast<int>(SOUND_CHANNEL::Voice);
constexpr int Ambient = static_cast<int>(SOUND_CHANNEL::Ambient);
constexpr int Music = static_cast<int>(SOUND_CHANNEL::Music);

// The common fixtures, each written once per run.
inline const Bytes& monoTone()
{
    static const Bytes bytes = testsupport::writeOgg({1, 44100, 0.5});
    return bytes;
}
inline const Bytes& stereoTone()
{
    static const Bytes bytes = testsupport::writeOgg({2, 44100, 0.5});
    return bytes;
}
// Longer than the effect ring (1.5 s).
inline const Bytes& longTone()
{
    static const Bytes bytes = testsupport::writeOgg({1, 44100, 3.2});
    return bytes;
}
inline const Bytes& tone48k()
{
    static const Bytes bytes = testsupport::writeOgg({2, 48000, 0.4});
    return bytes;
}

} // namespace soundtest
