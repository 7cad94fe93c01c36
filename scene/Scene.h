#pragma once
// A scene: the game object (kind 3) that holds the world the player is in, with
// its objects, characters, cameras and timers. So far what the layers around it
// ask of a scene: its main character, its cameras and the view of the current
// one, its navigation grid with the path objects made on it and the cells that
// physics obstacles block, its teleport points, its models and sprites by name,
// the state of its screen actions (made with the scene, loaded by its
// initialisation, saved with it), its triggers, its own timers, and the saved
// record of what it holds. No scene loads yet, so SaveGame::currentScene answers the scene made
// current.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "character/Q7ModelGrid.h"
#include "character/TeleportPointList.h"
#include "character/Trigger.h"
#include "character/TriggersCore.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "input/MainCharacter.h"
#include "model/ModelScene.h"
#include "scene/PVSSystem.h"

class CameraCore;
class Grid;
class IniFile;
class Intersection;
class Model;
class Q7Pose;
class Sound;
class Sprite;
class TimerCore;
class WaypointDataInstance;
struct Vector;

// A scene's state of its screen actions. The story layer keeps it; the scene
// makes it, loads its data and saves it.
class ScreenActionsRecord {
public:
    virtual ~ScreenActionsRecord() = default;
    // Loads the screens' data of the scene; false when there is none.
    virtual bool load() = 0;
    // Bytes moved, or the first negative result.
    virtual int write(DataStream& stream) const = 0;
    virtual int read(DataStream& stream) = 0;
};

// The [grid] settings of the obstacle update, read once at start-up.
struct SceneGridConfig {
    float updatePeriod = 1.0f;      // seconds between obstacle updates
    float obstacleHeight = 1.8f;    // height of the cell columns obstacles are tested in
};

SceneGridConfig& sceneGridConfig();
void readSceneGridConfig(IniFile& config);

class Scene : public GameObject, public ModelScene, public TriggerScene {
public:
    // Bits of the flags word.
    static constexpr uint32_t PushedBit = 1u << 23;
    static constexpr uint32_t ReloadGridBit = 1u << 24;   // free the grid data at its next request
    static constexpr uint32_t UpdateAllBit = 1u << 30;

    // Makes the screen-actions state of a new scene; an empty one makes none.
    using ScreenActionsFactory = std::function<std::unique_ptr<ScreenActionsRecord>(Scene&)>;

    explicit Scene(const char* name, const ScreenActionsFactory& makeScreenActions = {});
    ~Scene() override;

    GameObjectKind kind() const override { return GameObjectKind::Scene; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    // The scene's placement: its own physics models stand at it.
    bool worldMatrix(Matrix43& out) override
    {
        out = placement;
        return true;
    }
    bool push() override;
    bool pop(int32_t reason) override;
    // The flags, the main character, the triggers, the teleport points, the grid list and the
    // screen-actions state, in the places the scene's saved record gives them. Bytes moved or the first
    // negative result; read leaves the scene popped with its grid data to reload.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    // Every fixed sub-step: the first update phase of the scene's sounds.
    bool updateSubStep(const CurrentTime& time, int32_t updateFlags) override;
    // Every fixed sub-step: the sounds' second phase, then the finished ones go.
    bool updateSubStepLate(const CurrentTime& time, int32_t updateFlags) override;
    // Once a frame: the teleport points' upkeep, unless the camera mode stops the
    // scene or a dialog plays.
    bool updateFrame(const CurrentTime& time, int32_t updateFlags) override;
    // At render: the grid obstacle update.
    bool updateRender(const CurrentTime& time, int32_t updateFlags) override;
    bool setupLighting() override { return true; }
    // Pops a pushed scene, deletes its path objects and frees its cameras.
    bool release() override;

    // Brings the scene's content up at its placement: loads its screen actions.
    bool initialize(const Matrix43& placement);

    // As the scene of its models: their visibility entries live in `pvs`. The
    // scene has no sky yet, so its light mode is the morning's.
    GameObject& sceneObject() override { return *this; }
    int32_t skyLightMode() const override { return 0; }
    ObjectHandle modelNamed(std::string_view modelName) const override { return findModel(modelName); }
    bool registerVisibility(GameObject& object) override { return pvs.registerObject(object); }
    void unregisterVisibility(GameObject& object) override { pvs.unregisterObject(object); }
    void updateVisibility(int32_t pvsIndex, bool refresh) override { pvs.updateObject(pvsIndex, refresh); }
    int32_t visibilityArea(int32_t pvsIndex, int32_t element) const override;

    // The scene's models and sprites, by handle; the objects are not owned.
    void addModel(const Model& model);
    void addSprite(const Sprite& sprite);
    // The model of that name from the list index `position` on (0 when none is
    // given), or 0; `position` then holds the index after the one found, so that
    // a second call finds the next model of the same name.
    ObjectHandle findModel(std::string_view modelName, std::size_t* position = nullptr) const;
    // The sprite of that name, or 0.
    ObjectHandle findSprite(std::string_view spriteName) const;
    // The pose of that name in the scene's waypoint data, of any kind (`type`
    // words the report, 7 meaning any); null without waypoint data.
    Q7Pose* findWaypointOfType(std::string_view poseName, uint32_t type, bool report) const;
    ScreenActionsRecord* screenActions() { return screenActions_.get(); }

    // The scene's main character as the input system sees it.
    MainCharacter mainCharacter() const;
    // The source (view kind) and the world matrix of the scene's current camera;
    // false without one.
    bool cameraKind(int32_t& out) const;
    bool cameraView(Matrix43& out) const;
    // The current camera, or null.
    CameraCore* camera() const;
    // The far end of the fog the cameras see up to; the far clip distance until
    // the scene has a sky.
    float fogEnd() const;
    // The model scales of the camera mode; the scene applies none yet.
    void applyScaleVariables() {}
    // The shown and active model whose head is best in front of the first
    // camera (within [camera] dof_maximum_focus_aim_distance, preferring those
    // within dof_maximum_focus_angle); its head matrix goes to `out`.
    bool findFocusTarget(Matrix43& out, bool withDialog) const;
    // The view volume of the current camera; null without one.
    const Intersection* currentViewVolume() const;
    // Makes the first camera of that name current; false (logged) when there is none.
    bool setCamera(const char* cameraName);
    // Re-applies the volumes of the scene's own sounds (none with `skip`); false
    // if one failed.
    bool updateSounds(bool skip);
    // After a game is read: plays again every sound that was playing.
    bool restoreSounds(const CurrentTime& time);
    // The index of the channel's sound of that name, or -1; "INVALID SOUND INDEX"
    // for a channel outside 0..4.
    int32_t findSound(int32_t channel, const char* soundName) const;
    // The sound at the index, or null.
    Sound* getSound(int32_t channel, int32_t index) const;
    // A new sound of the resource in the channel's list (the sound core pushes
    // it); null when the name is taken or the sound is not made. A null name
    // becomes "auto-sound-id".
    Sound* addSound(int32_t soundFlags, int32_t channel, const char* soundName, const char* resource);
    bool deleteSound(const char* soundName, int32_t channel);
    bool deleteSoundAt(int32_t channel, int32_t index, const char* soundName);
    // The scene's own timers, saved with it; null until the scene holds them.
    TimerCore* timers() { return nullptr; }

    // What the scene's triggers ask of it. A model crossing an action trigger
    // walks when its controller does; every model takes part in action triggers
    // from its creation, and no randomised character rule takes one yet.
    GameObject& triggerSceneObject() override { return *this; }
    PhysicsScene* triggerPhysicsScene() const override;
    bool triggerScenePushed() const override { return (flags & PushedBit) != 0; }
    TriggersCore& triggerSet() override { return triggers; }
    bool findActionPose(const char* poseName, ActionPose& out) override;
    bool applyNpcRandomization(GameObject&, const ActionPose&, bool) override { return false; }
    bool describeActionModel(GameObject& object, ActionModel& out) override;
    bool walkToAction(GameObject& model, const char* poseName) override;

    // A new path object of that name on the scene's grid, in the grid list; null
    // (logged) when the name is taken or the grid data is unusable.
    Grid* createGrid(const char* gridName);
    // Takes the path object out of the grid list and deletes it; false (logged)
    // when the list does not hold it.
    bool deleteGrid(Grid* grid);
    // The path object of that name from *position on (0 when null); *position
    // becomes its index, or -1 when there is none.
    Grid* findGrid(const char* gridName, int32_t* position);
    // The grid resource "grid_" + the scene's name; after a read its data is freed
    // once so that it loads afresh.
    PathGridSlot& getGridData();
    // Moves the position onto the centre of the free grid cell under it when that
    // cell lies in a free block of seven by seven cells; false (unchanged) otherwise.
    bool projectOnGrid(Vector& position);
    // At most once every [grid] grid_update_period seconds of the game clock:
    // blocks the grid cells physics obstacles now cover and frees those they left.
    void updateGridObstacles(const CurrentTime& time);

    uint32_t flags = 0;
    Matrix43 placement = Matrix43::identity();
    ObjectHandle mainCharacterHandle;
    // The scene's physics scene; the main loop steps it and the game's physics
    // queries ask it.
    ObjectHandle physicsScene;
    // The scene's triggers, in its physics scene.
    TriggersCore triggers{*this};
    // Owned; currentCamera indexes them, -1 for none.
    std::vector<std::unique_ptr<CameraCore>> cameras;
    int32_t currentCamera = -1;
    TeleportPointList teleports;
    // Handles of the scene's path objects.
    IntArray grids;
    // Handles of the scene's sounds, by channel 0 to 4.
    std::array<IntArray, 5> sounds;
    // The cells blocked by obstacles at the last update, those found now, and the
    // covered cells physics reports besides.
    IntArray obstacleCells;
    IntArray currentObstacleCells;
    IntArray auxObstacleCells;
    double lastObstacleUpdate = -1.0;
    // The scene's copy of the scene data's visibility areas, with the objects
    // registered in them.
    PVSSystem pvs;
    // The scene's authored poses; none until waypoint data is given.
    std::unique_ptr<WaypointDataInstance> waypointData;

private:
    std::vector<ObjectHandle> models_;
    std::vector<ObjectHandle> sprites_;
    std::unique_ptr<ScreenActionsRecord> screenActions_;

    // The path object a grid-list handle names, or null.
    Grid* gridAt(int32_t index) const;
    // Deletes every path object of the list and empties it.
    void deleteGrids();
    // Calls `visit` with every sound of the five lists and its channel; a dead
    // handle is reported and makes the result false.
    bool forEachSound(const std::function<void(Sound&, int32_t)>& visit);
    // The sound passes of push and pop; false when a handle was dead.
    bool pushSounds();
    bool popSounds();
    // The five handle lists of the saved record; false once a step failed, with
    // `total` holding the failure.
    bool writeSoundLists(DataStream& stream, int& total) const;
    bool readSoundLists(DataStream& stream, int& total);
    // Releases and deletes every sound of the five lists and empties them.
    void deleteSounds();
};
