// The player's options over real systems: setup.ini in a temporary per-user
// folder, the input core, a sound core without a device and a video system on
// the null graphics backend; scripts reach them through "setup" in a real Lua
// state.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "input/InputActions.h"
#include "input/InputCore.h"
#include "platform/system/System.h"
#include "render/VideoSetupRecords.h"
#include "script/ScriptEngine.h"
#include "story/GameSetup.h"
#include "tests/input/ViewDoubles.h"
#include "tests/render/VideoFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::LogWatch;

// Index of the button whose bindings the [keys] section stores as "forward_"; the key forward_0
// fills action0 of records()[3].
constexpr int Forward = 3;
// The code that the text KEY_A stands for in the [keys] section, in both directions: the tests
// load it from the file and write it back.
constexpr int32_t KeyA = 57;
// Index into the channels array. Script calls number the channels one higher, because their
// channel 0 is the master volume.
constexpr std::size_t AmbientLoop = static_cast<std::size_t>(SOUND_CHANNEL::AmbientLoop);

// The records of a fresh set of buttons with the defaults applied.
std::array<InputVirtualButtonValue, VirtualButtonCount> defaultRecords()
{
    // The braces zero every field first, so a field that the default map leaves alone has a known
    // value. Tests compare with this array and not with literal key codes, so they follow changes
    // to the default map.
    std::array<InputVirtualButtonValue, VirtualButtonCount> records{};
    applyDefaultButtonMap(records);
    return records;
}

std::string readText(const std::string& path)
{
    // Stays empty when the file cannot be opened, so a caller that needs the file must check for
    // empty text. Binary mode keeps the \r\n line ends as they are, which the byte comparison of
    // two files relies on.
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got = 0;
        // Reads up to 4096 bytes at a time and appends just the count received, so the last,
        // shorter piece adds no stale bytes.
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// A value of setup.ini as a fresh configuration reads it back.
std::string fileValue(const std::string& path, const char* section, const char* key)
{
    // A separate IniFile is read from disk, so the answer shows what was really written and not
    // what the world's configuration holds in memory. The two marker texts let a failed comparison
    // tell a missing file from a missing key.
    IniFile file;
    if (file.read(path.c_str(), false) < 0)
        return "<no file>";
    const IniCategory* category = file.find(section);
    const IniVariable* variable = category ? category->find(key) : nullptr;
    return variable ? variable->value() : "<no key>";
}

bool loggedAnError(const LogWatch& log)
{
    // Plain information lines do not count, so a setter may log its work and still pass as free of
    // errors.
    for (const LogRecord& record : log.records()) {
        if (record.category == LogCategory::Errors)
            return true;
    }
    return false;
}

// The ramp the device builds for a gamma, entry by entry.
gfx::GammaRamp rampOf(float gamma)
{
    gfx::GammaRamp ramp;
    // The exponent falls as gamma rises and stops at 0.1: gamma 0 gives 1.0, a straight line, 0.2
    // gives 0.6, and from 0.45 upwards it stays at 0.1. Without the floor a gamma of 0.5 would
    // give the exponent 0 and a flat ramp.
    const double power = std::max(1.0 - 2.0 * gamma, 0.1);
    for (std::size_t i = 0; i < 256; ++i) {
        // Scales 0..255 to 0..65535 and cuts the fraction. The ramps are compared for exact
        // equality, so the use of double and the cut instead of rounding both matter.
        const auto value = static_cast<uint16_t>(std::pow(static_cast<double>(i) / 255.0, power) * 65535.0);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = value;
    }
    return ramp;
}

// The options over an input core, a sound core and a video system with a null
// device; setup.ini lives in the per-user folder of a temporary folder.
class SetupWorld {
public:
    // Builds one complete set of real systems around a temporary folder, with the null device
    // reporting shader support or not as asked. A test usually writes setup.ini first, then calls
    // loadAndApply, then changes or inspects committed, edited and the systems.
    explicit SetupWorld(bool shaders = true)
        : video(videotest::null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes(), shaders)}})
    {
        // Paths come first, because setupIni() asks them where the file lives. They belong to the
        // GameCore singleton, so the world made last decides the folder.
        GameCore::instance().paths().initializeFrom(dir.write("bin/game", "").c_str(), dir.makeDir("home").c_str());
        video.video.setConfig(config);
        // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(video.start());
        // The options get pointers to the systems, which therefore have to stay alive as long as
        // setup is used.
        setup.connect(GameSetupSystems{&config, &input.virtualDevices, &sound, &video.video});
    }

    std::string setupIni() const { return GameCore::instance().paths().get(PathTable::SetupIni); }
    // Writes setup.ini as the player left it.
    void writeSetupIni(const std::string& text) { dir.write(setupIni().substr(dir.path().size() + 1), text); }
    // Creates the device, whose stored gamma ramp the previews reach.
    void createDevice() { ASSERT_TRUE(video.video.device().initialize()); }
    // Call createDevice() first, since the ramp is read from the device it creates.
    gfx::GammaRamp deviceRamp()
    {
        gfx::GammaRamp ramp;
        video.video.device().device()->gammaRamp(0, ramp);
        return ramp;
    }

    // Members are destroyed in reverse order, so the declaration order matters: the folder goes
    // last, each services object outlives the core built on it, and setup, which points at the
    // others, goes first.
    testsupport::TempDir dir;
    IniFile config;
    viewtest::TestServices inputServices;
    InputCore input{inputServices};
    soundtest::TestSoundServices soundServices;
    SoundCore sound{soundServices};
    videotest::VideoFixture video;
    GameSetup setup;
};

TEST(GameSetup, LoadsThePlayersKeysOverTheDefaultBindings)
{
    SetupWorld world;
    world.writeSetupIni("[keys]\r\nforward_0 = KEY_A\r\n");
    // This is a view of the live buttons and not a copy: the same variable is read again after the
    // load. The two changes below are there to be undone, which proves that the defaults are
    // applied before the player's keys are laid over them.
    auto records = world.input.virtualDevices.button.records();
    records[Forward].action1 = KeyA;
    records[0].eventMask = 0;

    world.setup.loadAndApply(true);

    const auto defaults = defaultRecords();
    EXPECT_EQ(records[Forward].action0, KeyA);
    EXPECT_EQ(records[Forward].action1, defaults[Forward].action1);
    // One key in the file must change one action: the other actions and each event mask keep their
    // defaults.
    for (int i = 0; i < VirtualButtonCount; ++i) {
        EXPECT_EQ(records[i].eventMask, defaults[i].eventMask) << i;
        if (i != Forward) {
            EXPECT_EQ(records[i].action0, defaults[i].action0) << i;
            EXPECT_EQ(records[i].action1, defaults[i].action1) << i;
        }
    }
    // Loading has to finish the read of setup.ini and leave none pending.
    EXPECT_FALSE(world.config.readPending);
}

TEST(GameSetup, WithoutSetupFileTheDefaultsHold)
{
    SetupWorld world;
    world.config.category("setup-defaults").variable("mouse_sense", false).setText("30");
    world.config.category("setup-defaults").variable("show_subtitles", false).setText("no");
    // The section's texts are taken over here, so this has to come before loadAndApply. The camera
    // sensitivity and crosshair size, which the section does not set, keep the built-in 50 and
    // 0.5.
    world.setup.readSetupDefaultsConfig(world.config);
    world.setup.loadAndApply(true);

    const auto defaults = defaultRecords();
    auto records = world.input.virtualDevices.button.records();
    for (int i = 0; i < VirtualButtonCount; ++i) {
        EXPECT_EQ(records[i].action0, defaults[i].action0) << i;
        EXPECT_EQ(records[i].eventMask, defaults[i].eventMask) << i;
    }
    EXPECT_EQ(world.setup.committed.mouseSense, 30.0f);
    EXPECT_FALSE(world.setup.committed.subtitles);
    EXPECT_EQ(world.setup.committed.cameraSense, 50.0f);
    EXPECT_EQ(world.setup.committed.crosshairSize, 0.5f);
    EXPECT_TRUE(world.setup.edited == world.setup.committed);
    // Pushed into the systems at start-up: sensitivities, sound options, video settings.
    EXPECT_FLOAT_EQ(world.input.virtualDevices.setup.cursorSpeedX, 30.0f * 0.014f + 0.1f);
    EXPECT_FLOAT_EQ(world.input.virtualDevices.setup.lookSpeedY, 50.0f * 0.004f + 0.05f);
    EXPECT_FLOAT_EQ(world.sound.volumes().masterOption, 0.8f);
    EXPECT_TRUE(world.video.video.settings(1) == world.setup.committed.video);
    // Nothing was written.
    EXPECT_FALSE(platform::system::isFile(world.setupIni().c_str()));
}

TEST(GameSetup, SetupFileWrittenReadAndWrittenAgainIsByteIdentical)
{
    std::string first;
    GameSetupRecord written;
    {
        // The first world ends with this block, before the second one points the shared paths at
        // its own folder. What the second half needs is copied out into first and written.
        SetupWorld world;
        world.setup.loadAndApply(true);
        // A reference to the committed record, so the assignments change it directly, without the
        // setters or apply().
        GameSetupRecord& record = world.setup.committed;
        record.video.windowMode = true;
        record.video.width = 800;
        record.video.height = 600;
        record.video.aa = 2;
        record.video.details = 1;
        record.video.gamma = 0.25f;
        record.video.frequency = 4;
        record.video.ppBloom = 1;
        record.video.fov = 70;
        record.sound.masterOption = 0.65f;
        record.sound.channels[AmbientLoop].option = 0.15f;
        // The file keeps two decimals, as in 50.00, so the fractions chosen here have at most two.
        // A value such as 33.333 would come back as 33.33 and break the comparison of the records.
        record.mouseSense = 33.33f;
        record.cameraSense = 71.0f;
        record.invertCamera = true;
        record.subtitles = false;
        record.crosshair = 3;
        record.crosshairTransparency = 0.75f;
        record.crosshairSize = 0.4f;
        record.autorun = false;
        // Key bindings are not part of the record; write() takes them from the input devices.
        world.input.virtualDevices.button.records()[Forward].action0 = KeyA;
        world.setup.write(record);
        // write() fills the configuration in memory, and this call brings it to disk, so the file
        // is read after it.
        world.config.syncSetupFile();
        // A copy, because record refers into the world that is destroyed at the end of the block.
        written = record;
        first = readText(world.setupIni());
        EXPECT_EQ(fileValue(world.setupIni(), "camera", "crosshair_transparency"), "0.75");
        EXPECT_EQ(fileValue(world.setupIni(), "sound", "ambient_loop"), "0.15");
        EXPECT_EQ(fileValue(world.setupIni(), "game", "subtitles"), "NO");
        EXPECT_EQ(fileValue(world.setupIni(), "keys", "forward_0"), "KEY_A");
    }
    ASSERT_FALSE(first.empty());

    SetupWorld again;
    again.writeSetupIni(first);
    again.setup.loadAndApply(true);
    // Compared separately first, so that a failure shows whether the video part is to blame.
    EXPECT_TRUE(again.setup.committed.video == written.video);
    EXPECT_TRUE(again.setup.committed == written);
    EXPECT_EQ(again.input.virtualDevices.button.records()[Forward].action0, KeyA);
    again.setup.write(again.setup.committed);
    // With the old file gone, the equal bytes must come from the new write and not from the text
    // put there above.
    std::remove(again.setupIni().c_str());
    again.config.syncSetupFile();
    EXPECT_EQ(readText(again.setupIni()), first);
}

TEST(GameSetup, SetupFileValuesTheSettersWouldRefuseKeepTheDefaults)
{
    // Each row gives one line of the file, the field it should reach and whether a refusal is
    // logged. A comma works as the decimal point, so "12,5" is 12.5. Text with a foreign
    // character, such as "2O" with a letter O, is refused as a whole and not read as 2. Limits
    // belong to the range: 100 is taken, 150 is not.
    const struct {
        const char* section;
        const char* key;
        const char* text;
        std::function<float(const GameSetupRecord&)> field;
        float expected;
        bool refused;
    } rows[] = {
        {"mouse", "sense", "150", [](const GameSetupRecord& r) { return r.mouseSense; }, 50.0f, true},
        {"mouse", "sense", "100", [](const GameSetupRecord& r) { return r.mouseSense; }, 100.0f, false},
        {"mouse", "sense", "-0,5", [](const GameSetupRecord& r) { return r.mouseSense; }, 50.0f, true},
        {"camera", "sense", "2O", [](const GameSetupRecord& r) { return r.cameraSense; }, 50.0f, true},
        {"camera", "sense", "12,5", [](const GameSetupRecord& r) { return r.cameraSense; }, 12.5f, false},
        {"camera", "crosshair_size", "0.5x", [](const GameSetupRecord& r) { return r.crosshairSize; }, 0.5f, true},
        {"sound", "music", "1.5", [](const GameSetupRecord& r) { return r.sound.channels[4].option; }, 0.4f, true},
        {"sound", "master", "0.25", [](const GameSetupRecord& r) { return r.sound.masterOption; }, 0.25f, false},
        {"sound", "voice", "1e3", [](const GameSetupRecord& r) { return r.sound.channels[1].option; }, 0.7f, true},
        {"video", "gamma", "0,5x", [](const GameSetupRecord& r) { return r.video.gamma; }, 0.0f, true},
        {"video", "gamma", "-3", [](const GameSetupRecord& r) { return r.video.gamma; }, 0.0f, true},
        {"video", "gamma", "-0.75", [](const GameSetupRecord& r) { return r.video.gamma; }, -0.75f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.section) + " " + row.key + " = " + row.text);
        // A new world for each row, so that a value accepted by one row cannot pass for the
        // default in the next.
        SetupWorld world;
        world.writeSetupIni(std::string("[") + row.section + "]\r\n" + row.key + " = " + row.text + "\r\n");
        LogWatch log;
        world.setup.loadAndApply(true);
        EXPECT_EQ(row.field(world.setup.committed), row.expected);
        // Comparing with refused checks both ways: refused rows must log the message and accepted
        // rows must not.
        EXPECT_EQ(log.saw(std::string("Invalid value [") + row.text + "] of [" + row.section + "] " + row.key +
                          ": the value in use is kept"),
                  row.refused);
    }
}

TEST(GameSetup, EveryVideoFieldSetsItsChangeFlags)
{
    using Edit = std::function<void(VideoSettings&)>;
    // The value 3 is DeviceReset together with ReloadResources, the pair a new resolution sets; 0
    // means that the edit takes effect without a restart. Details are a special case: going from 2
    // to 0 sets both flags, going from 2 to 1 sets none. NaN differs from every number, itself
    // included, yet a NaN gamma must not raise a flag.
    const struct {
        const char* field;
        Edit edit;
        uint32_t flags;
    } rows[] = {
        {"width", [](VideoSettings& v) { v.width = 800; }, 3},
        {"height", [](VideoSettings& v) { v.height = 600; }, 3},
        {"adapter", [](VideoSettings& v) { v.adapter = 1; }, 3},
        {"windowMode", [](VideoSettings& v) { v.windowMode = true; }, 3},
        {"bits", [](VideoSettings& v) { v.bits = 0; }, 3},
        {"aa", [](VideoSettings& v) { v.aa = 2; }, 3},
        {"vSync", [](VideoSettings& v) { v.vSync = 1; }, 3},
        {"details high to minimum", [](VideoSettings& v) { v.details = 0; }, 3},
        {"details high to normal", [](VideoSettings& v) { v.details = 1; }, 0},
        {"nmap", [](VideoSettings& v) { v.nmap = 2; }, 2},
        {"water", [](VideoSettings& v) { v.water = 0; }, 2},
        {"waterReflection", [](VideoSettings& v) { v.waterReflection = 0; }, 2},
        {"quality", [](VideoSettings& v) { v.quality = 2; }, 2},
        {"shadows", [](VideoSettings& v) { v.shadows = 2; }, 2},
        {"pp_depth", [](VideoSettings& v) { v.ppDepth = 1; }, 2},
        {"pp_bloom", [](VideoSettings& v) { v.ppBloom = 1; }, 2},
        {"texture", [](VideoSettings& v) { v.texture = 2; }, 0},
        {"gamma", [](VideoSettings& v) { v.gamma = 0.3f; }, 0},
        {"gamma NaN", [](VideoSettings& v) { v.gamma = std::numeric_limits<float>::quiet_NaN(); }, 0},
        {"frequency", [](VideoSettings& v) { v.frequency = 3; }, 0},
        {"sprite", [](VideoSettings& v) { v.sprite = 0; }, 0},
        {"fov", [](VideoSettings& v) { v.fov = 70; }, 0},
        {"size and water", [](VideoSettings& v) { v.width = 640, v.water = 1; }, 3},
    };
    SetupWorld world;
    world.setup.loadAndApply(true);
    VideoSettings base;
    // The starting values differ from those the single-field rows assign, so that, for example,
    // water going from 1 to 0 is a real change.
    base.details = 2;
    base.nmap = base.water = base.quality = base.waterReflection = base.shadows = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        world.setup.committed.video = base;
        world.setup.committed.changeFlags = 0;
        // Both records start equal, so the row's edit is the one difference that apply() finds.
        // Resetting them for each row keeps the edits of earlier rows out.
        world.setup.edited = world.setup.committed;
        row.edit(world.setup.edited.video);
        // apply() returns true when no change flag is set, and false when the edit has to wait for
        // a restart.
        EXPECT_EQ(world.setup.apply(), row.flags == 0);
        EXPECT_EQ(world.setup.committed.changeFlags, row.flags);
        // Apply has copied the edited settings to committed by now, so comparing base with
        // committed must give the same flags again.
        EXPECT_EQ(videoChangeFlags(base, world.setup.committed.video), row.flags);
    }
}

// Scripts reach the options as "setup".
class GameSetupScriptTest : public scripttest::ScriptTest {
protected:
    void SetUp() override
    {
        // Scripts get a reference to the options of this fixture's world, so calls from Lua and
        // direct access from C++ work on the same records.
        engine().addBindings(ScriptEngine::GameSetupBindings,
                             [this](lua_State* L) { registerGameSetupScript(L, world.setup); });
        start({});
        world.setup.loadAndApply(true);
        // The gamma tests read the ramp back from this device.
        world.createDevice();
    }

    SetupWorld world;
};

TEST_F(GameSetupScriptTest, SettersRefuseWhatTheirRangeLeavesOutAndKeepTheValue)
{
    // The rows run in order on one world, and later rows build on earlier ones: after
    // setVGamma(50) the refused calls must still read 50. In Lua 0/0 is NaN and 1/0 is infinity,
    // and neither may slip through a range check. Index setters cut fractions, so setGWater(3.5)
    // reads back 3, while percentages are checked uncut, so 100.5 is refused. Some functions
    // answer to two spellings, such as VDepth and VDeph, and a value set through one is read
    // through the other.
    const struct {
        const char* call;
        const char* result;
        const char* logged;
        const char* getter;
        const char* after;
    } rows[] = {
        {"setup:setVGamma(50)", "true", "", "setup:VGamma()", "50"},
        {"setup:setVGamma(0/0)", "false", "Invalid percent range", "setup:VGamma()", "50"},
        {"setup:setVGamma(1/0)", "false", "Invalid percent range", "setup:VGamma()", "50"},
        {"setup:setVAA(3)", "true", "", "setup:VAA()", "3"},
        {"setup:setVAA(5)", "false", "Invalid aa index", "setup:VAA()", "3"},
        {"setup:setVAA(0)", "false", "Invalid aa index", "setup:VAA()", "3"},
        {"setup:setVAA(0/0)", "false", "Invalid aa index", "setup:VAA()", "3"},
        {"setup:setVAniso(4)", "false", "Invalid Aniso index", "setup:VAniso()", "2"},
        {"setup:setVFreq(8)", "true", "", "setup:VFreq()", "8"},
        {"setup:setVFreq(9)", "false", "Invalid vfreq index", "setup:VFreq()", "8"},
        {"setup:setGDetails(2)", "true", "", "setup:GDetails()", "2"},
        {"setup:setGDetails(-1/0)", "false", "Invalid details index", "setup:GDetails()", "2"},
        {"setup:setGTexture(3)", "true", "", "setup:GTexture()", "3"},
        {"setup:setGTexture(4)", "false", "Invalid texture quality index", "setup:GTexture()", "3"},
        {"setup:setGNMap(2)", "true", "", "setup:GNMap()", "2"},
        {"setup:setGNMap(0)", "false", "Invalid nmap quality index", "setup:GNMap()", "2"},
        {"setup:setGWater(1)", "true", "", "setup:GWater()", "1"},
        {"setup:setGWater(3.5)", "true", "", "setup:GWater()", "3"},
        {"setup:volume(0)", "80", "", "setup:volume(0)", "80"},
        {"setup:volume(6)", "0", "Invalid sound channel index 6", "setup:volume(5)", "40"},
        {"setup:setVolume(7, 50)", "false", "Invalid channel index [7], but range is 0..5", "setup:volume(5)", "40"},
        {"setup:setVolume(5, 25)", "true", "", "setup:volume(5)", "25"},
        {"setup:setVolume(5, 0/0)", "false", "Invalid percent range", "setup:volume(5)", "25"},
        {"setup:setVolume(0/0, 50)", "false", "Can't set volume channel: value is not a finite number",
         "setup:volume(0)", "80"},
        {"setup:setMouse(100.5)", "false", "Invalid percent range", "setup:mouse()", "50"},
        {"setup:setMouse(0)", "true", "", "setup:mouse()", "0"},
        {"setup:setMouse(100)", "true", "", "setup:mouse()", "100"},
        {"setup:setMouse(0/0)", "false", "Invalid percent range", "setup:mouse()", "100"},
        {"setup:setCamera(-1)", "false", "Invalid percent range", "setup:camera()", "50"},
        {"setup:setCamera(1/0)", "false", "Invalid percent range", "setup:camera()", "50"},
        {"setup:setCrosshair(1/0)", "false", "Can't set crosshair: value is not a finite number", "setup:crosshair()",
         "0"},
        {"setup:setCrosshair(4)", "true", "", "setup:crosshair()", "4"},
        {"setup:setCrosshairTransparency(2.9)", "true", "", "setup:crosshairTransparency()", "2"},
        {"setup:setCrosshairTransparency(0/0)", "false",
         "Can't set crosshair transparency: value is not a finite number", "setup:crosshairTransparency()", "2"},
        {"setup:setVDepth(false)", "true", "", "setup:VDeph()", "false"},
        {"setup:setVDeph(1)", "true", "", "setup:VDepth()", "true"},
        {"setup:setVDepth(0/0)", "false", "Can't set depth: value is not a finite number", "setup:VDepth()", "true"},
        {"setup:setVSync(false)", "true", "", "setup:VSync()", "false"},
        {"setup:setGDeph(true)", "true", "", "setup:GDepth()", "true"},
        {"setup:setGShadows(2)", "true", "", "setup:GShadows()", "2"},
        {"setup:setGShadows(1/0)", "false", "Can't set shadows: value is not a finite number", "setup:GShadows()",
         "2"},
        {"setup:setMonitorMode(7)", "true", "", "setup:getMonitorMode()", "7"},
        {"setup:setDefaultFov(1)", "true", "", "setup:getDefaultFov()", "1"},
        {"setup:setDefaultFov(2)", "true", "", "setup:getDefaultFov()", "2"},
        {"setup:setInvertCamera(true)", "true", "", "setup:invertCamera()", "true"},
        {"setup:setSubtitles(0)", "true", "", "setup:subtitles()", "false"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        LogWatch log;
        EXPECT_EQ(eval(row.call), row.result);
        // An empty text means that the call must succeed without an error in the log. A getter
        // asked for channel 6 logs too, although it returns 0 and not false.
        if (*row.logged)
            EXPECT_TRUE(log.saw(row.logged));
        else
            EXPECT_FALSE(loggedAnError(log));
        EXPECT_EQ(eval(row.getter), row.after);
    }
    EXPECT_EQ(eval("setup:classof()"), "GameSetup");
    // Matches the rows above, where frequency index 8 is accepted and 9 is refused.
    EXPECT_EQ(eval("setup:maxVFreq()"), "8");
}

TEST_F(GameSetupScriptTest, GammaPreviewRebuildsTheRampAtOnceInBothSettingsRecords)
{
    VideoSystem& video = world.video.video;
    // Percent maps to gamma as (percent - 50) / 100, so 70 gives 0.2 and the ramp exponent 1 - 2 *
    // 0.2 = 0.6. The preview reaches the device without apply().
    EXPECT_EQ(eval("setup:setVGamma(70)"), "true");
    // The committed gamma in the safe record, the edited one in the requested record.
    EXPECT_FLOAT_EQ(video.settings(0).gamma, 0.0f);
    EXPECT_FLOAT_EQ(video.settings(1).gamma, 0.2f);
    EXPECT_TRUE(world.deviceRamp() == rampOf(0.2f));

    EXPECT_EQ(eval("setup:setVGamma(50)"), "true");
    EXPECT_EQ(world.setup.edited.video.gamma, 0.0f);
    const gfx::GammaRamp identity = world.deviceRamp();
    // The neutral ramp climbs by 65535 / 255 = 257 for each entry, so entry 128 must be 32896.
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(identity.red[i], static_cast<uint16_t>(i * 65535 / 255)) << i;
    EXPECT_EQ(eval("setup:VGamma()"), "50");
}

TEST_F(GameSetupScriptTest, ApplyAfterANewResolutionIsFalseWithTheFileWritten)
{
    // Script indices start at 1 and device indices at 0, hence the + 1. A device index of -1 would
    // become 0 and stop the test at the next line.
    const int index = world.video.video.device().findResolution(800, 600) + 1;
    ASSERT_GT(index, 0);
    // Taken before apply(), to show afterwards that the device still runs with the old width.
    const uint32_t width = world.video.video.device().presentParameters().backBufferWidth;
    EXPECT_EQ(eval("setup:setVResIndex(" + std::to_string(index) + ")"), "true");
    EXPECT_EQ(eval("setup:VResIndex()"), std::to_string(index));
    // False does not mean failure here: the values are committed and written, but they need a
    // restart to take effect.
    EXPECT_EQ(eval("setup:apply()"), "false");
    EXPECT_EQ(world.setup.committed.changeFlags, videochange::DeviceReset | videochange::ReloadResources);
    EXPECT_EQ(fileValue(world.setupIni(), "video", "res_width"), "800");
    EXPECT_EQ(fileValue(world.setupIni(), "video", "res_height"), "600");
    // The device keeps its mode until the next start.
    EXPECT_EQ(world.video.video.device().presentParameters().backBufferWidth, width);
    // A second apply finds nothing new.
    EXPECT_EQ(eval("setup:apply()"), "true");
}

TEST_F(GameSetupScriptTest, ApplyWithOnlyGammaOrVolumesIsTrue)
{
    const struct {
        const char* change;
        const char* section;
        const char* key;
        const char* written;
    } rows[] = {
        {"setup:setVGamma(60)", "video", "gamma", "0.10"},
        {"setup:setVolume(1, 50)", "sound", "effect", "0.50"},
        {"setup:setVolume(0, 25)", "sound", "master", "0.25"},
    };
    // The changes add up over the rows, so all three can be checked in the systems after the loop.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        EXPECT_EQ(eval(row.change), "true");
        EXPECT_EQ(eval("setup:apply()"), "true");
        EXPECT_EQ(world.setup.committed.changeFlags, 0u);
        EXPECT_EQ(fileValue(world.setupIni(), row.section, row.key), row.written);
    }
    EXPECT_TRUE(world.deviceRamp() == rampOf(0.1f));
    // Script channel 1 is channels[0], since script channel 0 stands for the master volume checked
    // below.
    EXPECT_FLOAT_EQ(world.sound.volumes().channels[0].option, 0.5f);
    EXPECT_FLOAT_EQ(world.sound.volumes().masterOption, 0.25f);
}

TEST_F(GameSetupScriptTest, CancelRestoresTheCommittedValuesAndRewritesTheFile)
{
    EXPECT_EQ(eval("setup:setMouse(20)"), "true");
    EXPECT_EQ(eval("setup:setVGamma(80)"), "true");
    EXPECT_EQ(eval("setup:setVolume(0, 10)"), "true");
    EXPECT_EQ(eval("setup:setVAA(4)"), "true");
    // Volume and gamma are heard and seen while the player is still choosing, so cancel has to
    // take them back from the systems and not just from the edited record. The file does not exist
    // yet at this point.
    EXPECT_FLOAT_EQ(world.sound.volumes().masterOption, 0.1f);
    EXPECT_TRUE(world.deviceRamp() == rampOf(0.3f));
    ASSERT_FALSE(platform::system::isFile(world.setupIni().c_str()));

    EXPECT_EQ(run("setup:cancel()"), "");
    EXPECT_TRUE(world.setup.edited == world.setup.committed);
    EXPECT_EQ(eval("setup:mouse()"), "50");
    // The script index is one above the stored value: stored 0, written to the file as "none",
    // reads as 1.
    EXPECT_EQ(eval("setup:VAA()"), "1");
    EXPECT_FLOAT_EQ(world.sound.volumes().masterOption, 0.8f);
    EXPECT_TRUE(world.deviceRamp() == rampOf(0.0f));
    // Back to the speed for the committed sensitivity: 50 * 0.014 + 0.1 = 0.8.
    EXPECT_FLOAT_EQ(world.input.virtualDevices.setup.cursorSpeedX, 50.0f * 0.014f + 0.1f);
    EXPECT_EQ(fileValue(world.setupIni(), "mouse", "sense"), "50.00");
    EXPECT_EQ(fileValue(world.setupIni(), "video", "aa"), "none");
}

TEST_F(GameSetupScriptTest, InitTakesTheSystemsValuesIntoBothRecords)
{
    InputSetup& input = world.input.virtualDevices.setup;
    // Builds the speeds from known sensitivities, 0.1 + 0.014 * 70 = 1.08 and 0.05 + 0.004 * 10 =
    // 0.09. init() has to reverse the formula: (1.08 - 0.1) / 0.014 = 70.
    input.cursorSpeedX = 0.1f + 0.014f * 70.0f;
    input.lookSpeedX = 0.05f + 0.004f * 10.0f;
    input.invertY = true;
    world.sound.volumes().channels[2].option = 0.5f;
    world.video.video.settings(1).aa = 2;
    world.setup.committed.crosshair = 6;

    EXPECT_EQ(run("setup:init()"), "");
    // The way to a speed and back rounds in float, so a small tolerance is needed.
    EXPECT_NEAR(world.setup.committed.mouseSense, 70.0f, 1e-3f);
    EXPECT_NEAR(world.setup.committed.cameraSense, 10.0f, 1e-3f);
    EXPECT_TRUE(world.setup.committed.invertCamera);
    // channels[2] is script channel 3, and aa 2 is script index 3. Both getters are asked without
    // an apply(), so init() has filled the record that scripts read.
    EXPECT_EQ(eval("setup:volume(3)"), "50");
    EXPECT_EQ(eval("setup:VAA()"), "3");
    // The game fields the systems do not hold stay.
    EXPECT_EQ(eval("setup:crosshair()"), "6");
    EXPECT_TRUE(world.setup.edited == world.setup.committed);
}

TEST_F(GameSetupScriptTest, DefaultsResetTheirGroupInTheEditedRecord)
{
    IniCategory& defaults = world.config.category("setup-defaults");
    defaults.variable("def_volume_ambient", false).setText("0.3");
    defaults.variable("camera_sense", false).setText("35");
    // The new texts take effect when the sound core and the options read the configuration again,
    // so both reads come before the default_ calls.
    world.sound.readSettings(world.config);
    world.setup.readSetupDefaultsConfig(world.config);
    world.setup.edited.sound.channels[AmbientLoop].volume = 0.2f;
    world.setup.edited.sound.channels[AmbientLoop].option = 0.9f;
    world.setup.edited.cameraSense = 80.0f;
    // Bindings are changed in the live buttons, since neither record holds them. default_sound()
    // must leave them alone, and default_keys() restores them there.
    world.input.virtualDevices.button.records()[Forward].action0 = KeyA;

    EXPECT_EQ(run("setup:default_sound()"), "");
    EXPECT_EQ(world.setup.edited.sound.channels[AmbientLoop].volume, 1.0f);
    EXPECT_EQ(world.setup.edited.sound.channels[AmbientLoop].option, 0.3f);
    // The camera sensitivity belongs to the game group, so it keeps 80 until default_game() sets
    // it to the configured 35.
    EXPECT_EQ(world.setup.edited.cameraSense, 80.0f);
    EXPECT_EQ(world.input.virtualDevices.button.records()[Forward].action0, KeyA);

    EXPECT_EQ(run("setup:default_game()"), "");
    EXPECT_EQ(world.setup.edited.cameraSense, 35.0f);

    EXPECT_EQ(run("setup:default_keys()"), "");
    EXPECT_EQ(world.input.virtualDevices.button.records()[Forward].action0, defaultRecords()[Forward].action0);
}

TEST_F(GameSetupScriptTest, ResolutionsComeFromTheDeviceList)
{
    const auto list = world.video.video.device().resolutions();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(eval("setup:VResCount()"), std::to_string(list.size()));
    LogWatch log;
    // Index 1 is the first entry of the list. One below and one above the range, 0 and size + 1,
    // give the text INVALID_INDEX.
    EXPECT_EQ(eval("setup:VResName(1)"), list[0].text);
    EXPECT_TRUE(log.saw(std::string("resolution 1 = ") + list[0].text));
    EXPECT_EQ(eval("setup:VResName(0)"), "INVALID_INDEX");
    EXPECT_EQ(eval("setup:VResName(" + std::to_string(list.size() + 1) + ")"), "INVALID_INDEX");
    EXPECT_EQ(eval("setup:setVResIndex(0)"), "false");
    EXPECT_TRUE(log.saw("Invalid resolution index: Can't set this device resolution"));
    // A size the list lacks gives its nearest entry.
    world.setup.edited.video.width = 1000;
    world.setup.edited.video.height = 760;
    // 1000 x 760 is not in the list, so the getter answers with the entry for 1024 x 768, again
    // counted from 1.
    EXPECT_EQ(eval("setup:VResIndex()"), std::to_string(world.video.video.device().findResolution(1024, 768) + 1));
}

TEST(GameSetup, MaxDetailsFollowTheShaderModel)
{
    // The highest detail level is 2 with shader support and 0 without it. Each pass needs its own
    // world, because the adapter's abilities are fixed when the world is built.
    for (const bool shaders : {true, false}) {
        SCOPED_TRACE(shaders);
        SetupWorld world(shaders);
        EXPECT_EQ(world.video.video.device().flags.noShaderModel2, !shaders);
        EXPECT_EQ(world.setup.maxGDetails(), shaders ? 2 : 0);
    }
}

} // namespace
