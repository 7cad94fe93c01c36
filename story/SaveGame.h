#pragma once
// The game session: the scenes of the current game and the current one, scene
// loading behind a weighted load progress that scripts draw as a loading
// screen, the device data released and restored around loads, the game reset
// and game over, the session's record in a saved game, and the save files
// (save, restore, delete, the save folder's listing). It also holds the
// engine's resource lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/GameObject.h"
#include "core/ImageBuffer.h"
#include "core/LoadProgress.h"
#include "story/SaveFile.h"
#include "story/SaveSlotList.h"

class CurrentTime;
class DataStream;
enum class InputFlushWait : uint8_t;
class PhysicsCore;
class RenderCore;
class Scene;

// Renders the current view into the save-game picture (the still frames over it
// when asked). True without touching `image` when the picture target cannot be
// had; false when rendering or decoding failed.
bool captureScreenShot(RenderCore& render, ImageBuffer& image, bool withOverlay);

class SaveGame : public LoadProgress {
public:
    // Bits of the session's flags: the last scene load or restore succeeded; a
    // queued script event runs (loads are allowed only then); a progress run is open.
    static constexpr uint32_t LoadedBit = 1u << 0;
    static constexpr uint32_t QueuedCallBit = 1u << 1;
    static constexpr uint32_t ProgressBit = 1u << 2;
    // The last weighted phase and the redraw-only tick.
    static constexpr int32_t LastPhase = 14;
    // Each phase's share of the whole bar; they add up to 1.
    static constexpr float PhaseWeights[LastPhase + 1] = {0.0f, 0.4f,   0.04f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                          0.005f, 0.005f, 0.05f, 0.0f, 0.0f, 0.0f, 0.5f};

    SaveGame();
    // Reports " Can't release game save core: Not all scene released" when scenes
    // are still listed; they are deleted all the same.
    ~SaveGame() override;
    SaveGame(const SaveGame&) = delete;
    SaveGame& operator=(const SaveGame&) = delete;

    uint32_t flags = 0;

    // --- Scenes ---
    // The listed scene at the current index, or the scene `setCurrentScene` gave.
    Scene* currentScene();
    // The index of the first listed scene of that name, or -1.
    int32_t findScene(const char* name);
    const std::vector<ObjectHandle>& scenes() const { return scenes_; }
    int32_t currentIndex() const { return current_; }
    // Loads the scene (null: "test") behind a progress run: a listed scene becomes
    // current again, another is made, initialised and pushed; the scene before is
    // popped and stays listed. Success sets flags bit 0 and answers the scene; on
    // any failure (logged) the scene before is current and pushed again.
    Scene* loadScene(const char* name);
    // Releases and deletes every listed scene; none is current afterwards.
    void releaseScenes();
    // Makes a scene that is not listed current (not owned; null goes back to the
    // listed one): for tools and tests that build scenes themselves.
    void setCurrentScene(Scene* scene) { external_ = scene; }
    // The session string "scene": the scene loading or loaded last, "mainmenu" at
    // first; the name of a scene `setCurrentScene` gave while it is current.
    std::string sceneName() const;

    // --- Load progress ---
    // The weighted value of a report: phases below `p` in full plus the fraction
    // of `p`; 0 for phase 15 and above 16; -1 for the tick (16), which keeps it.
    static float phaseValue(int32_t phase, float fraction);
    // A report: nothing outside a progress run; the value only grows, onProgress
    // runs when it changed and a redraw is due, redraws at most
    // [render] progress_max_fps times a second.
    void progress(int32_t phase, float fraction) override;
    std::recursive_mutex& progressLock() override { return resourceLock_; }
    void startProgress();
    void finishProgress();
    float progressValue() const { return progress_; }
    bool loading() const { return loading_; }
    void setLoading(bool on) { loading_ = on; }

    // --- Device data around loads ---
    bool releaseDeviceData();
    bool releaseUnusedData();
    bool reallocateDeviceData();
    bool restoreDeviceData();
    // The last step of a restore: input reset, device data restored.
    bool resumeAfterLoad();
    // Script events around a device reset.
    void startReload();
    void finishReload();

    // --- The game ---
    // Releases everything of the current game: quest states, the listed scenes,
    // every object left, the quest logic, the timers, physics, device data.
    bool reset();
    // The same at the game's exit: the input devices, released right after,
    // drop their pending input without the settle wait.
    bool resetForExit();
    // Finalises the current game (a reset and the script globals); true.
    bool gameOver();

    // --- The session record of a saved game ---
    int write(DataStream& stream);
    // Refuses (changing nothing) a record with a string over 2047 bytes.
    int read(DataStream& stream);

    // --- Save files ---
    // The parts of a save that other systems provide; each defaults to the
    // engine's own. Tests replace one to make that step fail.
    struct SaveSteps {
        std::function<bool(ImageBuffer&)> capture;
        std::function<int(DataStream&)> writeBody;
        SaveBodyCheck check;
        platform::system::FileCalls* calls = nullptr;
    };
    void setSaveSteps(SaveSteps steps) { steps_ = std::move(steps); }
    // Writes the save `name` (its title `title`, or the name when null); on any
    // failure (logged) the older save of that name stays as it was.
    bool save(const char* name, const std::u16string* title);
    // Restores the save `name`: the file is read and checked whole before the
    // running game is reset; success sets flags bit 0.
    void restoreGame(const char* name);
    bool deleteSave(const char* name);
    // Replaces the kept picture by a fresh capture with the still frames over it.
    bool buildScreenShot();
    // Lists the save folder afresh (script "dir_build"); true.
    bool buildSaveSlots();
    SaveSlotList& saveSlots() { return *saveSlots_; }
    std::string saveFolder() const;

    // --- Script-visible strings ---
    const std::string& name() const { return name_; }
    void setGameId(std::string id) { name_ = std::move(id); }
    const std::string& gameId() const { return name_; }
    const std::string& model() const { return model_; }
    const std::string& sf() const { return sf_; }
    const std::string& saveFile() const { return saveFile_; }
    // The handler names; a name over 2047 bytes is refused (logged, false).
    std::string onProgress, onStartProgress, onInitialize, onFinishProgress, onStartReload, onFinishReload;
    static bool setHandlerName(std::string& handler, const char* text);
    double storedValue = 0.0;
    // [game] start_quest, none when the key is absent.
    std::optional<std::string> startQuest;
    const ImageBuffer& screenshot() const { return screenshot_; }

    // The physics core a reset releases; none until the game hands it over.
    void setPhysics(PhysicsCore* physics) { physics_ = physics; }

private:
    bool resetGame(InputFlushWait inputWait);
    // Runs a session event; an empty name logs `missing`. The events-blocked flag
    // is cleared for it and set again unless `keepOpen`.
    void fireEvent(const std::string& handler, const char* missing, bool keepOpen = false);
    void redrawProgress();
    // The sound core's current scene, under the sound lock.
    void setSoundScene(Scene* scene);
    void setEventsBlocked(bool blocked);
    Scene* listedScene(int32_t index);
    // Makes the previous index current again and pushes its scene; none is
    // current when the scene list was released or replaced since `listAtStart`.
    void returnToScene(int32_t previous, uint64_t listAtStart);
    void endLoad();
    void resetInput();

    PhysicsCore* physics_ = nullptr;
    Scene* external_ = nullptr;
    std::vector<ObjectHandle> scenes_;
    // Counts the releases and replacements of the scene list.
    uint64_t sceneList_ = 0;
    int32_t current_ = -1;
    std::unique_ptr<SaveSlotList> saveSlots_;
    std::string name_ = "vdq";
    std::string scene_ = "mainmenu";
    std::string model_, sf_, saveFile_;
    double lastRedraw_ = 0.0;
    float progress_ = -1.0f;
    bool loading_ = false;
    bool redrawDue_ = false;
    std::recursive_mutex resourceLock_;
    ImageBuffer screenshot_;
    SaveSteps steps_;
};
