// The options' records: defaults, setup.ini, the systems they reach, previews,
// apply and cancel.

#include "story/GameSetup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "input/InputActions.h"
#include "input/InputCore.h"
#include "render/VideoSetupRecords.h"
#include "render/VideoSystem.h"

namespace {

// What stringToFloat gives for a text it refuses.
constexpr float SetupRefusedNumber = -12345.0f;

// The input's sensitivities from the options' percentages and back.
constexpr float MouseSenseScale = 0.014f;
// The mouse speed runs from 0.1 at 0 percent to 1.5 at 100: 50 gives 50 * 0.014 + 0.1 = 0.8. The
// base keeps the speed above zero at the lowest setting.
constexpr float MouseSenseBase = 0.1f;
constexpr float CameraSenseScale = 0.004f;
// The camera speed runs from 0.05 to 0.45: 50 gives 50 * 0.004 + 0.05 = 0.25.
constexpr float CameraSenseBase = 0.05f;

// Limit for keys that have no range of their own: readSetupFloat then refuses only what is not a
// finite number.
constexpr float AnyFloat = std::numeric_limits<float>::max();

// Null covers three cases alike: no such section, no such key, or a key without a value. The
// readers below take each as a reason to keep what they have.
const IniVariable* findSetupValue(const IniFile& config, const char* section, const char* key)
{
    const IniCategory* category = config.find(section);
    const IniVariable* variable = category ? category->find(key) : nullptr;
    return variable && variable->hasValue() ? variable : nullptr;
}

// A float key into `field` when it reads as a finite number in [low, high];
// any other value keeps the field and is logged.
void readSetupFloat(const IniFile& config, const char* section, const char* key, float& field, float low,
                    float high)
{
    const IniVariable* variable = findSetupValue(config, section, key);
    if (!variable)
        return;
    const float value = stringToFloat(variable->value().c_str());
    // The refusal number is compared exactly, so a key that really holds -12345 is refused too,
    // even under the widest range. NaN has to be caught by isfinite, since both range comparisons
    // are false for it.
    if (value == SetupRefusedNumber || !std::isfinite(value) || value < low || value > high) {
        engineLog().error("Invalid value [%s] of [%s] %s: the value in use is kept", variable->value().c_str(),
                          section, key);
        return;
    }
    field = value;
}

void readSetupBool(const IniFile& config, const char* section, const char* key, bool& field)
{
    if (const IniVariable* variable = findSetupValue(config, section, key))
        variable->getBool(field, field);
}

// Keeps two decimals, so a volume of 0.333 is stored as 0.33 and comes back as that. The longest
// float needs a sign, 39 digits, a point, two decimals and the terminator, 44 characters, so it
// fits the buffer.
void writeSetupFloat(IniFile& config, const char* section, const char* key, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.02f", static_cast<double>(value));
    config.category(section).variable(key, false).setText(text);
}

void writeSetupInt(IniFile& config, const char* section, const char* key, int32_t value)
{
    config.category(section).variable(key, false).setText(std::to_string(value).c_str());
}

void writeSetupBool(IniFile& config, const char* section, const char* key, bool value)
{
    config.category(section).variable(key, false).setBool(value);
}

// The option of a channel as scripts number them: 0 master, 1..5 the channels.
template <class Volumes>
auto& soundOption(Volumes& sound, int channel)
{
    // Channel 1 is element 0 of the array. Nothing is checked here, so callers must have held the
    // channel to 0..SoundChannelCount first.
    return channel == 0 ? sound.masterOption : sound.channels[static_cast<std::size_t>(channel - 1)].option;
}

// A script number cut toward zero into 32 bits, held to the 32-bit range.
int32_t scriptInt(double value)
{
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    // Holding the value to the range first keeps the cast defined: 3e9 gives 2147483647, and -2.7
    // gives -2. NaN would pass both comparisons and reach the cast, so callers test isfinite
    // beforehand.
    return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}

// Hands back the logger's false, so a setter can refuse in one statement before it changes the
// record.
bool refuseNonFinite(const char* what)
{
    return engineLog().error("Can't set %s: value is not a finite number", what);
}

// Both ends belong to the range; NaN and the infinities are refused like a value outside it.
bool percentRange(double value, double low, double high)
{
    if (std::isfinite(value) && value >= low && value <= high)
        return true;
    return engineLog().error("Invalid percent range");
}

} // namespace

// The change flags count too, so records with the same options still differ when their flags do.
// Floats are compared exactly, with no tolerance.
bool GameSetupRecord::operator==(const GameSetupRecord& other) const
{
    auto sameSound = [](const SoundVolumes& a, const SoundVolumes& b) {
        for (std::size_t i = 0; i < a.channels.size(); ++i) {
            if (a.channels[i].volume != b.channels[i].volume || a.channels[i].option != b.channels[i].option)
                return false;
        }
        return a.loaded == b.loaded && a.master == b.master && a.masterOption == b.masterOption;
    };
    return changeFlags == other.changeFlags && video == other.video && monitorMode == other.monitorMode &&
           sameSound(sound, other.sound) && mouseSense == other.mouseSense && cameraSense == other.cameraSense &&
           invertCamera == other.invertCamera && subtitles == other.subtitles && crosshair == other.crosshair &&
           crosshairTransparency == other.crosshairTransparency && crosshairSize == other.crosshairSize &&
           autorun == other.autorun;
}

// The two records as the video device compares and previews them.
class GameSetup::PreviewRecords : public VideoSetupRecords {
public:
    // Keeps a reference, so the device works on the live records; an instance is made on the stack
    // for a single preview or apply call.
    explicit PreviewRecords(GameSetup& setup) : setup_(setup) {}
    const VideoSettings& videoSettings(int copy) const override { return record(copy).video; }
    // The flags go into the edited record alone; the committed one receives them when apply()
    // copies the record over.
    void setEditedChangeFlags(uint32_t flags) override { setup_.edited.changeFlags = flags; }
    void pushSoundOptions(int copy) override { setup_.pushSound(record(copy)); }

private:
    // Any number other than Committed selects the edited record.
    const GameSetupRecord& record(int copy) const { return copy == Committed ? setup_.committed : setup_.edited; }
    GameSetup& setup_;
};

GameSetup::GameSetup() = default;

// Replaces the defaults key by key; an absent or refused key leaves the default as it was. Has to
// run before loadAndApply or setDefaults, which copy these values into a record.
void GameSetup::readSetupDefaultsConfig(IniFile& config)
{
    const char* section = "setup-defaults";
    SetupDefaults& d = defaults;
    readSetupFloat(config, section, "mouse_sense", d.mouseSense, 0.0f, 100.0f);
    readSetupFloat(config, section, "camera_sense", d.cameraSense, 0.0f, 100.0f);
    readSetupBool(config, section, "invert_camera", d.invertCamera);
    readSetupBool(config, section, "show_subtitles", d.subtitles);
    // A text that is not a number becomes 0 here, where the float keys would keep their default.
    if (const IniVariable* variable = findSetupValue(config, section, "crosshair_index"))
        d.crosshair = std::atoi(variable->value().c_str());
    readSetupFloat(config, section, "crosshair_alpha", d.crosshairAlpha, -AnyFloat, AnyFloat);
    readSetupFloat(config, section, "crosshair_size", d.crosshairSize, -AnyFloat, AnyFloat);
    readSetupBool(config, section, "autorun", d.autorun);
}

// Builds the committed record in layers, defaults first and setup.ini on top, so a missing key
// ends up with its default. With pushOnly the values just go to the systems; otherwise apply()
// runs in full and also marks the config for writing.
void GameSetup::loadAndApply(bool pushOnly)
{
    setDefaults(committed, SETUP_DEFAULT_ALL);
    if (systems_.config) {
        // Asks for a read and calls off any write, so the sync takes the file in instead of
        // putting older values over it. It has to precede read(), which only looks at the config
        // in memory.
        systems_.config->readPending = true;
        systems_.config->writePending = false;
        systems_.config->syncSetupFile();
    }
    read(committed);
    edited = committed;
    if (pushOnly)
        pushToSystems(committed);
    else
        apply();
}

// Fills the config in memory and marks it for writing; the file itself is left to syncSetupFile,
// which apply() calls afterwards.
void GameSetup::write(const GameSetupRecord& record)
{
    if (!systems_.config)
        return;
    IniFile& config = *systems_.config;
    record.video.write(config, "video");

    writeSetupFloat(config, "camera", "sense", record.cameraSense);
    writeSetupBool(config, "camera", "invert_camera", record.invertCamera);
    writeSetupInt(config, "camera", "crosshair", record.crosshair);
    writeSetupFloat(config, "camera", "crosshair_transparency", record.crosshairTransparency);
    writeSetupFloat(config, "camera", "crosshair_size", record.crosshairSize);

    config.category("sound").setComment("Set sound channels volumes in range 0..1");
    writeSetupFloat(config, "sound", "master", record.sound.masterOption);
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        writeSetupFloat(config, "sound", soundChannelInfo(channel).name,
                        record.sound.channels[static_cast<std::size_t>(channel)].option);

    writeSetupFloat(config, "mouse", "sense", record.mouseSense);
    writeSetupBool(config, "game", "subtitles", record.subtitles);
    writeSetupBool(config, "controls", "autorun", record.autorun);
    // Key bindings are not part of GameSetupRecord. They come from the input's own button records,
    // whichever record is being written.
    if (systems_.input) {
        const auto records = systems_.input->button.records();
        for (int index = 0; index < VirtualButtonCount; ++index)
            writeButtonBinding(records[static_cast<std::size_t>(index)], config, "keys", index);
    }
    config.writePending = true;
    config.readPending = false;
}

// Lays the config over a record that must already hold usable values, because a missing or refused
// key leaves its field alone. Without a config the record stays untouched, sound.loaded included.
void GameSetup::read(GameSetupRecord& record)
{
    if (!systems_.config)
        return;
    IniFile& config = *systems_.config;
    const AdapterFlags flags = systems_.video ? systems_.video->device().flags : AdapterFlags{};
    // Read into a copy, so the old gamma is still at hand when the new one is refused; the other
    // video values read with it are taken over all the same.
    VideoSettings video = record.video;
    video.read(config, "video", flags);
    // The gamma a script could set lies in -1..1: anything else keeps the value in use.
    if (!std::isfinite(video.gamma) || video.gamma < -1.0f || video.gamma > 1.0f) {
        const IniVariable* variable = findSetupValue(config, "video", "gamma");
        engineLog().error("Invalid value [%s] of [video] gamma: the value in use is kept",
                          variable ? variable->value().c_str() : "");
        video.gamma = record.video.gamma;
    }
    record.video = video;

    readSetupFloat(config, "camera", "sense", record.cameraSense, 0.0f, 100.0f);
    readSetupBool(config, "camera", "invert_camera", record.invertCamera);
    if (const IniVariable* variable = findSetupValue(config, "camera", "crosshair"))
        readIniInteger(*variable, record.crosshair);
    readSetupFloat(config, "camera", "crosshair_transparency", record.crosshairTransparency, -AnyFloat, AnyFloat);
    readSetupFloat(config, "camera", "crosshair_size", record.crosshairSize, -AnyFloat, AnyFloat);

    readSetupFloat(config, "sound", "master", record.sound.masterOption, 0.0f, 1.0f);
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        readSetupFloat(config, "sound", soundChannelInfo(channel).name,
                       record.sound.channels[static_cast<std::size_t>(channel)].option, 0.0f, 1.0f);
    // Set even when no sound key was found, since the options then hold the values the record came
    // in with.
    record.sound.loaded = 1;

    readSetupFloat(config, "mouse", "sense", record.mouseSense, 0.0f, 100.0f);
    readSetupBool(config, "game", "subtitles", record.subtitles);
    readSetupBool(config, "controls", "autorun", record.autorun);
    if (systems_.input) {
        // The bindings go straight into the input's button records, so they don't wait for
        // pushToSystems.
        const auto records = systems_.input->button.records();
        for (int index = 0; index < VirtualButtonCount; ++index)
            readButtonBinding(records[static_cast<std::size_t>(index)], config, "keys", index);
    }
}

void GameSetup::pushSound(const GameSetupRecord& record)
{
    if (!systems_.sound)
        return;
    // Held until the function returns, so the whole set of volumes is replaced under one lock.
    SoundLock hold(*systems_.sound);
    systems_.sound->volumes() = record.sound;
}

// Hands a record to the systems without comparing, previewing or saving it.
void GameSetup::pushToSystems(const GameSetupRecord& record)
{
    if (systems_.video)
        systems_.video->settings(1) = record.video;
    pushSound(record);
    if (systems_.input) {
        InputSetup& input = systems_.input->setup;
        // Both axes get the same speed, which is why grabFromSystems can read the X value alone.
        input.cursorSpeedX = input.cursorSpeedY = record.mouseSense * MouseSenseScale + MouseSenseBase;
        input.lookSpeedX = input.lookSpeedY = record.cameraSense * CameraSenseScale + CameraSenseBase;
        input.invertY = record.invertCamera;
    }
}

// The way back from pushToSystems. Parts whose system is absent keep their values, and subtitles,
// crosshair and autorun stay as they are because no system is asked for them.
void GameSetup::grabFromSystems(GameSetupRecord& record)
{
    if (systems_.video)
        record.video = systems_.video->settings(1);
    if (systems_.sound) {
        SoundLock hold(*systems_.sound);
        record.sound = systems_.sound->volumes();
    }
    if (systems_.input) {
        const InputSetup& input = systems_.input->setup;
        // 71.428574 is 1 / 0.014 and 250 is 1 / 0.004, the scales turned round: a cursor speed of
        // 0.8 gives (0.8 - 0.1) * 71.428574 = 50. A changed scale needs its reciprocal changed
        // here too, or the percentages shift on the way back.
        record.mouseSense = (input.cursorSpeedX - MouseSenseBase) * 71.428574f;
        record.cameraSense = (input.lookSpeedX - CameraSenseBase) * 250.0f;
        record.invertCamera = input.invertY;
    }
}

// Resets just the groups named in the flags. The key group leaves the record alone and changes the
// input's button map directly, so it takes effect without apply().
void GameSetup::setDefaults(GameSetupRecord& record, uint32_t flags)
{
    if (flags & SETUP_DEFAULT_VIDEO) {
        // Takes the place of an absent config, because the video defaults need one to be passed by
        // reference.
        IniFile scratch;
        IniFile& config = systems_.config ? *systems_.config : scratch;
        if (systems_.video)
            record.video.setDefaults(config, systems_.video->device().flags, systems_.video->desktop());
        else
            record.video.setDefaults(config, AdapterFlags{}, DesktopInfo{});
    }
    if (flags & SETUP_DEFAULT_SOUND) {
        const SoundSettings settings = systems_.sound ? systems_.sound->settings() : SoundSettings{};
        auto& channels = record.sound.channels;
        channels[static_cast<std::size_t>(SOUND_CHANNEL::Effect)].option = settings.defaultEffect;
        channels[static_cast<std::size_t>(SOUND_CHANNEL::Voice)].option = settings.defaultVoice;
        channels[static_cast<std::size_t>(SOUND_CHANNEL::Ambient)].option = settings.defaultAmbient;
        // The looping ambience has no default of its own and shares the ambient one.
        channels[static_cast<std::size_t>(SOUND_CHANNEL::AmbientLoop)].option = settings.defaultAmbient;
        channels[static_cast<std::size_t>(SOUND_CHANNEL::Music)].option = settings.defaultMusic;
        record.sound.masterOption = settings.defaultMaster;
        // Every volume, the looping ambience's included, back to full.
        record.sound.master = 1.0f;
        for (SoundChannelVolume& channel : channels)
            channel.volume = 1.0f;
        if (systems_.sound)
            systems_.sound->updateVolumes();
    }
    if (flags & SETUP_DEFAULT_GAME) {
        record.mouseSense = defaults.mouseSense;
        record.cameraSense = defaults.cameraSense;
        record.invertCamera = defaults.invertCamera;
        record.subtitles = defaults.subtitles;
        record.crosshair = defaults.crosshair;
        record.crosshairTransparency = defaults.crosshairAlpha;
        record.crosshairSize = defaults.crosshairSize;
        record.autorun = defaults.autorun;
    }
    if ((flags & SETUP_DEFAULT_KEYS) && systems_.input)
        applyDefaultButtonMap(systems_.input->button.records());
}

// With a video system the device does the work and reaches both records, sound options included,
// through PreviewRecords. Without one the volumes are pushed here; each push overwrites the one
// before, so the edited set has to come second to stay in force.
void GameSetup::preview()
{
    if (systems_.video) {
        PreviewRecords records(*this);
        systems_.video->device().previewSettings(records);
        return;
    }
    pushSound(committed);
    pushSound(edited);
}

bool GameSetup::applyInput()
{
    preview();
    // The pushes in preview() don't reach the input speeds, so they are set here from the edited
    // record. Nothing is committed; that is left to apply().
    if (systems_.input) {
        InputSetup& input = systems_.input->setup;
        input.cursorSpeedX = input.cursorSpeedY = edited.mouseSense * MouseSenseScale + MouseSenseBase;
        input.lookSpeedX = input.lookSpeedY = edited.cameraSense * CameraSenseScale + CameraSenseBase;
        input.invertY = edited.invertCamera;
    }
    return true;
}

bool GameSetup::applySound()
{
    preview();
    // Has to follow preview(), which is the step that puts the volumes in place.
    if (systems_.sound)
        systems_.sound->updateVolumes();
    return true;
}

bool GameSetup::applyVideo()
{
    preview();
    if (systems_.video) {
        VideoDevice& device = systems_.video->device();
        device.setupTextureFiltering();
        // The filtering rebuilds the ramp from the settings in force, which may
        // be the safe ones: the preview shows the edited gamma.
        device.buildGammaRamp(edited.video.gamma);
    }
    return true;
}

// Carries the edited record to the systems, the committed record and the config. The result tells
// whether the video settings were unchanged, not whether applying worked: without a video system
// it is true when no change flag was raised.
bool GameSetup::apply()
{
    bool unchanged = false;
    if (systems_.video) {
        PreviewRecords records(*this);
        unchanged = systems_.video->device().applySettings(records);
    } else {
        edited.changeFlags = videoChangeFlags(committed.video, edited.video);
        preview();
        unchanged = edited.changeFlags == 0;
    }
    applySound();
    applyInput();
    applyVideo();
    // Must come after the comparison and the previews above, which need the old committed values;
    // once copied, the two records no longer differ.
    committed = edited;
    write(committed);
    if (systems_.config) {
        systems_.config->writePending = true;
        systems_.config->readPending = false;
        systems_.config->syncSetupFile();
    }
    return unchanged;
}

// Drops the edits and then applies in full, because setters such as setVGamma and setVolume may
// already have put edited values into the systems.
void GameSetup::cancel()
{
    edited = committed;
    preview();
    apply();
}

// Takes what the systems use now as the committed state, so editing starts from there.
void GameSetup::init()
{
    grabFromSystems(committed);
    edited = committed;
}

// Scripts count from 1, the settings from 0. Anything below count + 1 passes because the cast
// drops the fraction: with a count of 3, 3.9 is stored as 2, while 0.9 and 4.0 are refused.
bool GameSetup::setIndex(uint32_t VideoSettings::*field, double index, int count, const char* message)
{
    if (!std::isfinite(index) || index < 1.0 || index >= count + 1.0)
        return engineLog().error("%s", message);
    edited.video.*field = static_cast<uint32_t>(index) - 1;
    return true;
}

bool GameSetup::setVResIndex(double index)
{
    if (!std::isfinite(index))
        return refuseNonFinite("resolution index");
    std::span<const ResolutionRecord> list;
    if (systems_.video)
        list = systems_.video->device().resolutions();
    // The fraction is dropped and the index made zero-based, so 2.6 becomes 2 and then 1. Without
    // a video system the list passed on is empty.
    return edited.video.setResolutionByIndex(list, scriptInt(index) - 1);
}

// Finds the listed resolution closest to the edited size by the sum of the width and height
// differences, and returns its place counted from 1. For 1000 x 700, 800 x 600 is 300 away and
// 1024 x 768 only 92, so the latter wins. On a tie the earlier entry stays. 0 means no video
// system or an empty list.
int GameSetup::resolutionIndex() const
{
    if (!systems_.video)
        return 0;
    const std::span<const ResolutionRecord> list = systems_.video->device().resolutions();
    int nearest = -1;
    int64_t nearestDistance = std::numeric_limits<int64_t>::max();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Widened before subtracting, so a listed size below the edited one comes out negative
        // instead of wrapping round.
        const int64_t distance = std::llabs(static_cast<int64_t>(list[i].width) - edited.video.width) +
                                 std::llabs(static_cast<int64_t>(list[i].height) - edited.video.height);
        if (distance < nearestDistance) {
            nearest = static_cast<int>(i);
            nearestDistance = distance;
        }
    }
    return nearest + 1;
}

int GameSetup::resolutionCount() const
{
    return systems_.video ? static_cast<int>(systems_.video->device().resolutions().size()) : 0;
}

std::string GameSetup::resolutionName(int index) const
{
    // The count is 0 without a video system, so each index is refused before the device is asked
    // for its list.
    if (index < 1 || index > resolutionCount())
        return "INVALID_INDEX";
    const ResolutionRecord& record = systems_.video->device().resolutions()[static_cast<std::size_t>(index - 1)];
    engineLog().info("resolution %i = %s", index, record.text);
    return record.text;
}

bool GameSetup::setVAA(double index)
{
    return setIndex(&VideoSettings::aa, index, 4, "Invalid aa index");
}

bool GameSetup::setVAniso(double index)
{
    return setIndex(&VideoSettings::texture, index, 3, "Invalid Aniso index");
}

bool GameSetup::setVGamma(double percent)
{
    // A gamma of -1..1, the range the ramp is built for.
    if (!percentRange(percent, -50.0, 150.0))
        return false;
    // The middle of the scale is neutral: -50 gives -1, 50 gives 0.5 - 0.5 = 0, and 150 gives 1.
    edited.video.gamma = static_cast<float>(percent * 0.01 - 0.5);
    // Shown at once, while the other video setters only change the edited record until apply().
    applyVideo();
    return true;
}

bool GameSetup::setVFreq(double index)
{
    return setIndex(&VideoSettings::frequency, index, 8, "Invalid vfreq index");
}

bool GameSetup::setGDetails(double index)
{
    return setIndex(&VideoSettings::details, index, 3, "Invalid details index");
}

// The highest detail level on the zero-based scale that setGDetails stores, so 2 stands for its
// index 3. Without a video system the default adapter flags decide.
int GameSetup::maxGDetails() const
{
    const AdapterFlags flags = systems_.video ? systems_.video->device().flags : AdapterFlags{};
    return flags.noShaderModel2 ? 0 : 2;
}

bool GameSetup::setGTexture(double index)
{
    return setIndex(&VideoSettings::quality, index, 3, "Invalid texture quality index");
}

bool GameSetup::setGNMap(double index)
{
    return setIndex(&VideoSettings::nmap, index, 3, "Invalid nmap quality index");
}

bool GameSetup::setGWater(double index)
{
    return setIndex(&VideoSettings::water, index, 3, "Invalid water quality index");
}

bool GameSetup::setGShadows(double value)
{
    if (!std::isfinite(value))
        return refuseNonFinite("shadows");
    // The fraction is dropped, so 1.9 is stored as 1.
    edited.video.shadows = static_cast<uint32_t>(scriptInt(value));
    return true;
}

bool GameSetup::setMonitorMode(double value)
{
    if (!std::isfinite(value))
        return refuseNonFinite("monitor mode");
    edited.monitorMode = scriptInt(value);
    return true;
}

bool GameSetup::setCrosshair(double value)
{
    if (!std::isfinite(value))
        return refuseNonFinite("crosshair");
    edited.crosshair = scriptInt(value);
    return true;
}

bool GameSetup::setCrosshairTransparency(double value)
{
    if (!std::isfinite(value))
        return refuseNonFinite("crosshair transparency");
    // Cut to a whole number although the field is a float: 2.8 becomes 2. A value read from
    // setup.ini keeps its fraction.
    edited.crosshairTransparency = static_cast<float>(scriptInt(value));
    return true;
}

// The field may hold a fraction or a very large number from setup.ini, so it is cut and held to
// the 32-bit range here; a non-finite one gives 0 and never reaches the cast.
int32_t GameSetup::crosshairTransparencyIndex() const
{
    const float value = edited.crosshairTransparency;
    return std::isfinite(value) ? scriptInt(value) : 0;
}

float GameSetup::volume(int channel) const
{
    // Channel 0 is the master, so SoundChannelCount itself is still a valid number.
    if (channel < 0 || channel > SoundChannelCount) {
        engineLog().error("Invalid sound channel index %i", channel);
        return 0.0f;
    }
    return soundOption(edited.sound, channel) * 100.0f;
}

bool GameSetup::setVolume(double channel, double percent)
{
    if (!std::isfinite(channel))
        return refuseNonFinite("volume channel");
    // Tested before the fraction is dropped: with five channels 5.9 means channel 5 and 6.0 is
    // refused, and -0.5 is refused although it would be cut to 0.
    if (channel < 0.0 || channel >= SoundChannelCount + 1.0)
        return engineLog().error("Invalid channel index [%i], but range is 0..%i", scriptInt(channel),
                                 SoundChannelCount);
    if (!percentRange(percent, 0.0, 100.0))
        return false;
    float& option = soundOption(edited.sound, static_cast<int>(channel));
    const float before = option;
    option = static_cast<float>(percent * 0.01);
    // Only a step of more than half a percent is applied at once: 50 to 51 moves the option by
    // 0.01 and is, 50 to 50.4 moves it by 0.004 and is not. The option is stored either way, so a
    // later apply() takes it over.
    if (std::fabs(option - before) > 0.005f)
        applySound();
    return true;
}

bool GameSetup::setMouse(double value)
{
    if (!percentRange(value, 0.0, 100.0))
        return false;
    // Changes the record alone; the input gets the new speed from applyInput(), which apply() also
    // runs.
    edited.mouseSense = static_cast<float>(value);
    return true;
}

bool GameSetup::setCamera(double value)
{
    if (!percentRange(value, 0.0, 100.0))
        return false;
    // Kept as a percentage like the mouse value; the conversion to a look speed waits until
    // applyInput().
    edited.cameraSense = static_cast<float>(value);
    return true;
}
