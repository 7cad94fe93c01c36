#pragma once
// The game-level singleton that owns the engine's cores and the process-wide
// state: the exit code, the game state, the camera mode and the flag words. It
// brings the cores up in a fixed order, runs the game and releases them again.
//
// This header is the service locator: it forward-declares the cores and hands
// out references. Only the game (app/) creates them and includes them all; a
// caller includes this header plus the headers of the cores it calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CoreServices.h"

class AnimationCore;
class CameraStack;
class ClockSet;
class CurrentTime;
class DataStream;
class DialogDataManager;
class FilePackageSystem;
class GameObject;
class GameSetup;
class GameSoundCommands;
class IniFile;
class InputCore;
class InputServices;
class IntArray;
class ModelController;
class LightSetLibrary;
class Logger;
class ObjectRepository;
class PathGridDataManager;
class PathTable;
class PhysicsQueries;
class Grid;
class Intersection;
class LoadProgress;
class ObjectHandle;
class Q7Pose;
struct Matrix43;
struct Vector;
class PhysicsCore;
class QuestDataManager;
class QuestLogic;
class RenderCore;
class RenderFrameServices;
class SaveGame;
class SceneActionDataManager;
class ScreenActionScript;
class ScriptCore;
class ScriptEvent;
class SkyDataManager;
class Sound;
class SoundCore;
class SoundScript;
class SoundServices;
class StillFrameRenderer;
class StillFrameSystem;
class Scene;
class ModelScene;
class ScreenActionsRecord;
class ScreenActionsState;
struct ActionScreen;
struct Q7SceneActionData;
class ThisMainLoop;
class ThisMainWindow;
class TimerCore;
class TimerCoreAPI;
class WaypointDataManager;
class VariablesCore;
class VideoSystem;
namespace platform::system {
class SingleInstance;
}
namespace platform::gfx {
class Api;
}

// The states of the game-state machine that the game processes; 0 to 13 are
// loading and tool states it does not implement.
enum GameState : int32_t {
    GAME_LOOP = 2,
    GAME_EXIT = 14,
    GAME_EXIT_ERROR = 15,
};

class GameCore {
public:
    static GameCore& instance();
    ~GameCore();
    GameCore(const GameCore&) = delete;
    GameCore& operator=(const GameCore&) = delete;

    // The whole game: single instance, start-up, play and stop. The process exit
    // status: 1 when another instance runs, system initialisation fails or the
    // renderer ends the game; 2 when engine initialisation fails; 0 otherwise.
    int run();
    bool initializeSystem();
    // The same start-up on run-time paths set already, `applicationMode` being
    // what setting them returned: the game started inside another program.
    bool initializeSystem(int32_t applicationMode);
    bool initializeEngine();
    // The graphics layer system initialisation loads: OpenGL, unless the
    // program the game started inside gives another; an empty one is OpenGL.
    using GraphicsApiFactory = std::function<std::unique_ptr<platform::gfx::Api>()>;
    void setGraphicsApi(GraphicsApiFactory factory) { graphicsApi_ = std::move(factory); }
    // The game-state machine; true while the game state is below GAME_EXIT.
    bool processState(int32_t state);
    // Releases every core in turn; a second release finds nothing to release.
    void release();
    // Stops the main loop's worker thread, as the exit paths ask.
    void stopThread();
    // A scene load and a restore as scripts ask for them: the main loop's
    // guarded calls (an exception clears the session's flags bit 0).
    void loadSceneGuarded(const char* name);
    void loadGameGuarded(const char* name);

    // The configuration: game.ini, user.ini over it, then each core's reader.
    void readSettings();
    // Names the game (and its per-user folder) after "system.SF_ui_title".
    void readGameTitle();
    void readLanguage();
    void readDebugFlags();
    // A localised text of the scripts' variables, or `fallback`.
    std::u16string localText(const char* name, std::u16string_view fallback);

    // The camera mode in force: Player while a camera stack runs.
    int32_t effectiveCameraMode() const { return ::effectiveCameraMode(cameraMode_, stateFlags_); }
    // The automatic camera's mask: "auto", or tokens separated by ";" (each
    // admitting the areas "2d+<token>:..."). At most 127 characters are kept;
    // true.
    bool setCameraMask(const char* mask);
    const std::string& cameraMask() const { return cameraMask_; }

    Logger& logger() { return *logger_; }
    PathTable& paths() { return *paths_; }
    IniFile& config() { return *config_; }
    ClockSet& clocks() { return *clocks_; }
    SoundCore& sound() { return *sound_; }
    ObjectRepository& objects() { return *objects_; }
    ScriptCore& scripts() { return *scripts_; }
    FilePackageSystem& packages() { return *packages_; }
    VariablesCore& variables() { return *variables_; }
    ThisMainLoop& mainLoop() { return *mainLoop_; }
    ThisMainWindow& mainWindow() { return *mainWindow_; }
    InputCore& input() { return *input_; }
    VideoSystem& video() { return *video_; }
    RenderCore& render() { return *render_; }
    PhysicsCore& physics() { return *physics_; }
    // The repository of the scenes' navigation grids.
    PathGridDataManager& pathGrids() { return *pathGrids_; }
    // The repositories of the scenes' waypoint lists and sky settings.
    WaypointDataManager& waypoints() { return *waypoints_; }
    SkyDataManager& skyData() { return *sky_; }
    // The library of light sets.
    LightSetLibrary& lightSets() { return *lightSets_; }
    // The physics questions about the current scene; `setPhysicsQueries` installs
    // others (not owned), null restores the engine's own.
    PhysicsQueries& physicsQueries() { return physicsQueries_ ? *physicsQueries_ : *scenePhysics_; }
    void setPhysicsQueries(PhysicsQueries* queries) { physicsQueries_ = queries; }
    // The current scene's main character in `out` (0 for none); without a scene
    // logs "Can't get main character: load scene first".
    bool getMainCharacter(ObjectHandle& out);
    // True while the current scene's main dialog plays.
    bool isDialogPlaying() const;
    // The name of the current scene's dialog at the index (0-based); "NULL SCENE
    // PTR", "INVALID DIALOG INDEX" or "NULL DIALOG PTR" when there is none.
    std::string dialogName(int32_t index);
    // While the main dialog plays, the object of that alias in its table; else 0.
    ObjectHandle dialogAliasObject(const char* alias);
    // The repository of the dialogs.
    DialogDataManager& dialogs() { return *dialogs_; }
    // Commands on single objects of the current scene, as dialogs and scripts
    // give them. A camera stack on the current camera (false without one or
    // while loading); a teleport to a waypoint or pose; showing or hiding an
    // object or one element of a model; playing or stopping and resetting a
    // particle; linking a slave to a master (unlinking without one).
    bool cameraCommand(CameraStack& stack, const CurrentTime& time);
    bool teleportObject(const char* target, ObjectHandle object);
    bool customizeObject(const char* element, ObjectHandle object, bool show);
    bool playObject(ObjectHandle object, bool play);
    bool resetObject(ObjectHandle object);
    bool linkObjects(const Matrix43* offset, ObjectHandle slave, ObjectHandle master);
    // The current scene's particle of that name, or 0 (a miss logged with `report`).
    ObjectHandle findParticle(const char* name, bool report);
    // The voice of a model: started (true when it has a length), playing, stopped.
    bool object_voice(ObjectHandle object, const char* voice);
    bool test_voice(ObjectHandle object);
    bool stop_voice(ObjectHandle object);
    // The two halves of a change of main character: letting go of the one before
    // (its flag cleared, its controls reset) and taking the new one (its flag,
    // the input views turned to its facing, its controls reset).
    bool releaseMainCharacter();
    bool takeMainCharacter(const CurrentTime& time);
    // The current scene's model of that name becomes the main character; false
    // (logged) without it or without a scene.
    bool setMainCharacter(const char* name);
    bool setMainCharacterObject(ObjectHandle object);
    // The main character's controller, or null (logged when its handle is dead).
    ModelController* getMainController();
    // The camera mode (0..11; others refused, logged) with the sprites of a 2d
    // screen leaving or entering the render context; the same mode does nothing.
    bool setCameraMode(int32_t mode, const CurrentTime& time);
    // Sets or clears the paused bit and the game clock's paused flag (logged).
    void pause(bool on);
    // The fixed view at the camera waypoint of that name, `distance` away.
    bool setCameraPose(const char* waypointName, float distance);
    // The current scene's light of that name, or 0 (a miss logged with `report`).
    ObjectHandle findLight(const char* name, bool report);
    // The current scene's handle list of particles (kind 0), models (1) or
    // sprites (11); null for other kinds or without a scene.
    IntArray* objectList(int32_t kind);
    // The index in that list of the object named like `name` lower-cased (kind
    // 14: 0 when such a waypoint exists), or -1.
    int32_t findObjectIndex(const char* name, int32_t kind);
    // The name of the object at the index of that list; "INVALID" (logged) or "NULL".
    std::string objectName(int32_t index, int32_t kind);
    // Shows or hides (an element of) every object of the kind whose name holds
    // the pattern; an empty pattern matches nothing. False without a list.
    bool setGroupVisibility(const char* pattern, int32_t kind, const char* element, bool visible);
    // The light set of the trigger area or camera of that name, else (no name)
    // the scene's default light set.
    bool setLightSet(const char* triggerName, const char* setName, int32_t mode);
    // Shows or hides the named elements of the scene's static physics model.
    bool setPhysicsVisible(bool visible, const char* element);
    // The distance from `origin` along the unit `direction` to the current
    // scene's nearest physics shape of the groups in `groupMask`, its normal in
    // `hit`; maxDistance (hit untouched) without a scene, a physics scene or a hit.
    float traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                   uint32_t groupMask);
    // The current scene's own timers; without a scene logs "Can't get timers
    // interface: Create scene first" and answers null.
    TimerCore* timersInterface();
    // Logs "<label>: Add script event <call text>" and queues a copy of the
    // event, which keeps its own name; true, also when blocked events refuse it.
    bool postScriptEvent(const ScriptEvent& event, const char* label);
    // The load-progress display the scenes report to: the session's, unless
    // `setLoadProgress` installed another (not owned; null restores the session's).
    LoadProgress& loadProgress();
    void setLoadProgress(LoadProgress* progress) { loadProgress_ = progress; }
    // A path object for a saved grid of the scene `parentScene` on the grid resource
    // of that name, named by its record; null (logged) when the handle names no
    // scene or the object cannot be made.
    Grid* createGridForLoading(ObjectHandle parentScene, const char* gridDataName);
    // The current scene's model of that name, or 0 (also without a scene); with
    // `report` a miss logs "Can't find game object with name [%s]".
    ObjectHandle findObject(const char* name, bool report);
    // The current scene's trigger of that trigger name, or 0 (also without a scene).
    ObjectHandle findTrigger(const char* name);
    // The name of the model's action trigger: "^" and the model's name; empty
    // without a current scene.
    std::string modelTriggerName(std::string_view modelName);
    // Applies the camera mode again: the input's pointer modes, the current
    // camera's automatic camera and view restarted (the first-person view turned
    // to the main character when `retarget`), the 2D-view flag, the 2d screen.
    bool applyCameraMode(bool retarget, const CurrentTime& time);
    // The world matrix of a place scripts name: "%camera%" (the current camera),
    // an object of the current scene or one of its bones ("object:bone", or
    // `bone`), else a waypoint. Flags: 2 marks the object, 4 tolerates a missing
    // bone, 8 prefers the bone of the name, 16 with 4 fails on a missing bone.
    bool get_pose(Matrix43& out, const char* name, const char* bone, uint32_t flags);
    // A model of the current scene to focus on in front of the camera matrix;
    // its head point goes into the matrix's position row.
    bool findFocusTarget(Matrix43& cameraMatrix, bool withDialog);
    // The same for that model: while the scene has a main dialog, the dialog says
    // where the model looks.
    bool findFocusTarget(Matrix43& cameraMatrix, bool withDialog, ObjectHandle model);
    // The matrix of the current scene's camera; false without one.
    bool currentCameraMatrix(Matrix43& out);
    // The script's "camera_effect": the effect on the current scene's camera;
    // without one logs "Can't set effect [%s] to camera [(null)]: Effect NOT found".
    bool setCameraEffect(const char* name);
    // The current scene's rain map generation ("Fail to generate rain map"
    // when it fails) and rain visibility; without a scene logged, false.
    bool buildRainMap();
    void visible_rain(bool show);
    // Depth of field: near, focus and far limits, the sky's value passed to the
    // renderer, the near coefficients a0, a1 and the far ones b0, b1.
    std::array<float, 8>& depthOfField() { return depthOfField_; }
    // The current scene's waypoint of that name (of that pose type: 0 point, 3
    // camera, 7 any), or null; without a scene logs "Can't search waypoints:
    // Create scene first".
    Q7Pose* findWaypointOfType(uint32_t type, const char* name, bool report);
    // The current scene's dynamic waypoint of that name, else its static pose
    // of that name; without a scene the same message.
    Q7Pose* findWaypoint(const char* name, bool report);
    // The current scene's dynamic waypoint of that name, else its Point or
    // Model pose nearest to `position` whose name begins with `name`; without a
    // scene logs "Can't search nearest waypoints: Create scene first".
    Q7Pose* findNearestWaypoint(const char* name, const Vector& position);
    // The quest logic applies its current quest's records of that object again
    // (an object made anew).
    void refreshModelLinks(std::string_view objectName);
    // Appends the names of the current scene's models (group 3), particles
    // (group 4) or NPC groups ("$" + group, group 0); nothing without a scene.
    void appendSceneNames(int32_t group, std::vector<std::string>& out);
    // The current scene's sprite of that name, the scene's own name when `name`
    // is null; 0 for an empty name or none.
    ObjectHandle findSprite(const char* name, bool report);

    // The current scene's sounds, under the sound lock. Without a scene each
    // logs its "Create scene first" message and answers null, false or 0.
    // A new sound of the scene's channel list (Scene::addSound), or null.
    Sound* createSound(int32_t channel, const char* name, const char* resource, int32_t flags);
    // The same, handing the new sound's script object to a script.
    SoundScript* createSceneSound(int32_t channel, const char* name, const char* resource, int32_t flags);
    // Creates the sound and plays it; a sound not created is reported only
    // while the sound core has output.
    bool playSound(int32_t channel, const char* name, const char* resource, int32_t flags);
    Sound* findSound(const char* name, int32_t channel);
    bool deleteSound(const char* name, int32_t channel);
    // -1 for a channel outside 0..4.
    int32_t sceneSoundCount(int32_t channel);
    Sound* getSceneSoundByIndex(int32_t channel, int32_t index);
    // Sounds played once, outside the scene's lists: an effect by name, faded in
    // over `fadeInTime` seconds and dropped when the same effect started less than
    // 100 ms before; an event sound at a world position on a channel, not started
    // when the soft 3D attenuation takes it to exactly 0 (then true).
    bool playEffectSound(const char* name, float fadeInTime);
    bool playEventSound(const char* name, const Vector& position, int32_t channel);
    // Stops every playing sound of the group (the sound core's groups); false as
    // soon as one fails to stop, and for no name ("Can't stop sound effects:
    // required unique group name").
    bool stopSoundGroup(const char* group);

    // An unnamed one-shot particle of the effect `particleName` at `owner` in the
    // current scene, deleted by the scene once its points are gone; without a
    // scene logs "Can't play 3d particle [%s]: scene not loaded".
    bool play3dParticle(const char* particleName, const Matrix43& owner);
    // False only for a model or particle that the current scene's own sprite (the
    // one named like the scene) keeps out of its view.
    bool isOutsideSceneSprite(const GameObject& object);

    // The current scene's screen actions: its state (null without a scene), its
    // screens' data, the selection of a screen and the selected screen.
    ScreenActionsState* screenActions();
    Q7SceneActionData* sceneActionData();
    bool selectActionsScreen(const char* name);
    const ActionScreen* currentScreenActions();
    // Runs after a screen is selected; false without a current scene.
    bool screenSwitchSignal();
    // Sets (true) or stops (false) the drawing flags of the current scene's state.
    bool beginActionDraw(bool begin);
    // Clears both drawing flags; shows or hides the screens' overlay; stores the
    // screen cursor. True; without a current scene logged, false.
    bool finishActionDraw();
    bool showActionsScreen(bool show);
    bool setScreenCursor(int32_t cursor);
    // The index of the action under the pointer on the selected screen, or -1.
    int hitTestScreenAction();
    // The screen-actions state of a new scene, over the game's screen-actions
    // data and quest logic.
    std::unique_ptr<ScreenActionsRecord> createScreenActions(Scene& scene);

    // The current scene, or null; true while a saved game is being read.
    Scene* currentScene();
    // The same scene as models and their controllers see it, or null.
    ModelScene* currentModelScene();
    bool restoringSavedGame();

    // The saved game's body: every core's state in one fixed order. Each
    // answers the bytes written or read, or the first negative step result.
    // load_all throws the running game away first and is not undone by a
    // later failure; checkSavedGame reads a body into scratch state only
    // (nothing registered, pushed or allocated) and answers whether load_all
    // could read all of it: every block, the physics snapshot, handles in
    // range, parents before children, every named data file present, scene
    // lists naming their own kinds once each, and a current scene whose
    // pushed lists name only live objects.
    int save_all(DataStream& out);
    int load_all(DataStream& in);
    bool checkSavedGame(const uint8_t* data, std::size_t size);

    AnimationCore& animation() { return *animation_; }
    SaveGame& saveGame() { return *saveGame_; }
    QuestLogic& questLogic() { return *questLogic_; }
    SceneActionDataManager& sceneActionDataManager() { return *sceneActions_; }
    TimerCore& globalTimers() { return *globalTimers_; }
    // What scripts reach as "timersAPI".
    TimerCoreAPI& timersApi() { return *timersApi_; }
    uint32_t& logFlags() { return logFlags_; }
    uint32_t& stateFlags() { return stateFlags_; }
    int32_t& exitCode() { return exitCode_; }
    int32_t& gameState() { return gameState_; }
    int32_t& cameraMode() { return cameraMode_; }
    int32_t applicationMode() const { return applicationMode_; }

private:
    GameCore();

    uint32_t logFlags_ = 0;
    uint32_t stateFlags_ = 0;
    int32_t exitCode_ = -1;
    int32_t gameState_ = 0;
    int32_t cameraMode_ = 0;
    std::string cameraMask_ = "auto";
    int32_t applicationMode_ = 0;
    GraphicsApiFactory graphicsApi_;
    std::array<float, 8> depthOfField_{};
    // Created in this order and destroyed in the reverse one.
    std::unique_ptr<platform::system::SingleInstance> singleInstance_;
    std::unique_ptr<PathTable> paths_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<ThisMainLoop> mainLoop_;
    std::unique_ptr<ThisMainWindow> mainWindow_;
    std::unique_ptr<FilePackageSystem> packages_;
    std::unique_ptr<IniFile> config_;
    std::unique_ptr<ClockSet> clocks_;
    std::unique_ptr<SoundServices> soundServices_;
    std::unique_ptr<SoundCore> sound_;
    std::unique_ptr<GameSoundCommands> soundCommands_;
    // After the log and the sound core, which it uses until it is destroyed.
    std::unique_ptr<ObjectRepository> objects_;
    std::unique_ptr<GameSetup> setup_;
    std::unique_ptr<SaveGame> saveGame_;
    std::unique_ptr<SkyDataManager> sky_;
    std::unique_ptr<WaypointDataManager> waypoints_;
    std::unique_ptr<LightSetLibrary> lightSets_;
    // Before the script core, whose Lua state points into them.
    std::unique_ptr<VariablesCore> variables_;
    std::unique_ptr<ScriptCore> scripts_;
    // The global timers call into the script engine: after it.
    std::unique_ptr<TimerCore> globalTimers_;
    std::unique_ptr<TimerCoreAPI> timersApi_;
    std::unique_ptr<QuestDataManager> quests_;
    std::unique_ptr<QuestLogic> questLogic_;
    std::unique_ptr<ScreenActionScript> screenActionScript_;
    std::unique_ptr<SceneActionDataManager> sceneActions_;
    std::unique_ptr<DialogDataManager> dialogs_;
    std::unique_ptr<InputServices> inputServices_;
    std::unique_ptr<InputCore> input_;
    std::unique_ptr<VideoSystem> video_;
    std::unique_ptr<StillFrameSystem> stillFrames_;
    std::unique_ptr<RenderFrameServices> renderServices_;
    std::unique_ptr<RenderCore> render_;
    std::unique_ptr<StillFrameRenderer> stillFrameRenderer_;
    std::unique_ptr<AnimationCore> animation_;
    std::unique_ptr<PhysicsCore> physics_;
    std::unique_ptr<PhysicsQueries> scenePhysics_;
    PhysicsQueries* physicsQueries_ = nullptr;
    LoadProgress* loadProgress_ = nullptr;
    std::unique_ptr<PathGridDataManager> pathGrids_;
    bool released_ = false;
    // Set while run() runs: an exit() then ends the process at once.
    bool running_ = false;

    static void endOnExitWhileRunning(int status);
    // run() after the single-instance check: start-up, play and stop.
    int play();
};
