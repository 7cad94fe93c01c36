#pragma once
// The player's options: video settings, sound volumes, mouse and camera
// sensitivity, camera inversion, subtitles, crosshair, autorun and the key
// bindings. They are loaded from setup.ini at start-up and pushed into the
// video system, the sound core and the input; the options screens edit a copy
// through the script global "setup", preview it, and apply (writing setup.ini
// at once) or cancel it.

#include <cstdint>
#include <string>

#include "render/VideoSettings.h"
#include "script/bind/Lifetime.h"
#include "sound/SoundCore.h"

struct lua_State;
class IniFile;
struct InputVirtualDevices;
class VideoSystem;

// Groups of GameSetup::setDefaults, combinable.
constexpr uint32_t SETUP_DEFAULT_VIDEO = 0x200000;
constexpr uint32_t SETUP_DEFAULT_SOUND = 0x400000;
constexpr uint32_t SETUP_DEFAULT_GAME = 0x800000;
constexpr uint32_t SETUP_DEFAULT_KEYS = 0x1000000;
constexpr uint32_t SETUP_DEFAULT_ALL = SETUP_DEFAULT_VIDEO | SETUP_DEFAULT_SOUND | SETUP_DEFAULT_GAME | SETUP_DEFAULT_KEYS;

// The video shadows value as scripts see it.
enum SETUP_SHADOWS : int32_t { ShadowDisable = 0, ShadowEnable = 1, ShadowSoft = 2 };

struct GameSetupRecord {
    // Bit 0: the last comparison found a change needing a new device; bit 1: a
    // change of video resources.
    uint32_t changeFlags = 0;
    VideoSettings video;
    // Stored for the scripts only.
    int32_t monitorMode = 0;
    SoundVolumes sound;
    float mouseSense = 50.0f;
    float cameraSense = 50.0f;
    bool invertCamera = false;
    bool subtitles = true;
    int32_t crosshair = 0;
    float crosshairTransparency = 1.0f;
    float crosshairSize = 0.5f;
    bool autorun = true;

    bool operator==(const GameSetupRecord& other) const;
};

// The game group's defaults, from [setup-defaults].
struct SetupDefaults {
    float mouseSense = 50.0f;
    float cameraSense = 50.0f;
    bool invertCamera = false;
    bool subtitles = true;
    int32_t crosshair = 0;
    float crosshairAlpha = 1.0f;
    float crosshairSize = 0.5f;
    bool autorun = true;
};

// What the options reach; each may be missing (then that part is left alone).
struct GameSetupSystems {
    IniFile* config = nullptr;
    InputVirtualDevices* input = nullptr;
    SoundCore* sound = nullptr;
    VideoSystem* video = nullptr;
};

class GameSetup : public bind::Lifetime {
public:
    GameSetup();
    GameSetup(const GameSetup&) = delete;
    GameSetup& operator=(const GameSetup&) = delete;

    void connect(const GameSetupSystems& systems) { systems_ = systems; }
    const GameSetupSystems& systems() const { return systems_; }

    // [setup-defaults]: the game group's defaults. A value its setter would
    // refuse keeps the built-in default, logged.
    void readSetupDefaultsConfig(IniFile& config);

    // Start-up: defaults, setup.ini read over the configuration, then the
    // committed record pushed into the systems (pushOnly) or applied.
    void loadAndApply(bool pushOnly);
    // The record and the live key bindings into the configuration; asks for
    // setup.ini to be written.
    void write(const GameSetupRecord& record);
    // The configuration into the record (missing keys keep its values; a value
    // a setter would refuse keeps it too, logged) and the live key bindings.
    void read(GameSetupRecord& record);
    void pushToSystems(const GameSetupRecord& record);
    void grabFromSystems(GameSetupRecord& record);
    void setDefaults(GameSetupRecord& record, uint32_t flags);

    // Previews of the edited record; each returns true.
    bool applyInput();
    bool applySound();
    bool applyVideo();
    // Commits the edited record and writes setup.ini; false when the change
    // needs a new device or new resources.
    bool apply();
    // The edited record back to the committed one, previewed, then applied.
    void cancel();
    // The committed record from the systems; the edited record from it.
    void init();

    // Script setters of the edited record. Numbers come as scripts pass them:
    // NaN and infinity are refused (logged) and the value kept.
    bool setVResIndex(double index);
    int resolutionIndex() const;
    std::string resolutionName(int index) const;
    int resolutionCount() const;
    bool setVAA(double index);
    bool setVAniso(double index);
    bool setVGamma(double percent);
    bool setVFreq(double index);
    bool setGDetails(double index);
    int maxGDetails() const;
    bool setGTexture(double index);
    bool setGNMap(double index);
    bool setGWater(double index);
    bool setGShadows(double value);
    bool setMonitorMode(double value);
    bool setCrosshair(double value);
    bool setCrosshairTransparency(double value);
    // The crosshair transparency cut toward zero, as scripts read it.
    int32_t crosshairTransparencyIndex() const;
    float volume(int channel) const;
    bool setVolume(double channel, double percent);
    bool setMouse(double value);
    bool setCamera(double value);

    GameSetupRecord committed;
    GameSetupRecord edited;
    SetupDefaults defaults;

private:
    class PreviewRecords;
    // The preview's shared first block: gamma, filtering and post-processing
    // from the committed and then the edited record, and their sound options.
    void preview();
    void pushSound(const GameSetupRecord& record);
    bool setIndex(uint32_t VideoSettings::*field, double index, int count, const char* message);

    GameSetupSystems systems_;
};

// The script class "GameSetup" and its one instance, the global "setup".
void registerGameSetupScript(lua_State* state, GameSetup& setup);
