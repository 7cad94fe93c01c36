#pragma once
// A scene: the game object (kind 3) that holds the world the player is in, with
// its objects, characters, cameras and timers. So far what the layers around it
// ask of a scene: its main character, its cameras and the view of the current
// one, its navigation grid with the path objects made on it and the cells that
// physics obstacles block, its teleport points, its models and sprites by name,
// the state of its screen actions (made with the scene, loaded by its
// initialisation, saved with it), its triggers, its own timers, and the saved
// record of what it holds. SaveGame loads scenes of scene data through their
// SceneContext; a scene of no data pushes and pops only itself and its lists.
// Push and pop walk the parts in a fixed order (render targets, context,
// waypoints, sounds, physics scene, triggers, then the lights, models, sprites,
// particles and dialogs, and the sky), reporting load progress. Its object
// lists hold handles; the objects in them are the scene's, updated through the
// four phases under each list's update schedule and deleted with the list's
// deletion, the scene's release or, unreleased, its destruction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
#include "scene/ModelNameIndex.h"
#include "scene/NamedBlenderList.h"
#include "scene/PVSSystem.h"
#include "scene/SceneLightSets.h"
#include "script/Timer.h"

class CameraCore;
class Grid;
class IniFile;
class Intersection;
class Light;
class Model;
class ModelInstanceProperties;
class PhysicsScene;
struct ModelPlacement;
struct SpritePlacement;
class Q7SceneDataInstance;
class SceneDataSlot;
class SceneRain;
class SceneShadows;
class SceneSky;
class Q7Pose;
class Q7Pose_Point;
class ScriptVariable;
class Sound;
class Sprite;
class WaypointDataInstance;
class WaypointDataReference;
struct AmbientSoundEntry;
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
    // The name of the selected screen; empty when none is selected.
    virtual std::string_view selectedScreen() const { return {}; }
};

// The [grid] settings of the obstacle update, read once at start-up.
struct SceneGridConfig {
    float updatePeriod = 1.0f;      // seconds between obstacle updates
    float obstacleHeight = 1.8f;    // height of the cell columns obstacles are tested in
};

SceneGridConfig& sceneGridConfig();
void readSceneGridConfig(IniFile& config);

// The [npc] npc_randomizer_update_period: seconds of game time between two
// re-creations of a scene's randomised characters.
struct SceneNpcConfig {
    double randomizerPeriod = 2.0;
};

SceneNpcConfig& sceneNpcConfig();
void readSceneNpcConfig(IniFile& config);

// Which of the four update bits the objects of one list get in a sub-step: bit k
// when pair k has a period above 0 and the object's index modulo the period is
// the pair's offset (or, with `all`, whatever the index).
struct UpdateSchedule {
    struct Pair {
        int32_t offset = 0;
        int32_t period = -1;
    };

    int32_t bits(int32_t index, bool all) const;
    // Moves every offset on by one, back to 0 once it reaches the period.
    void advance();

    std::array<Pair, 4> pairs{};
};

// The objects of a list resolved from its handles, reused by the update phases
// while the repository registers and frees no object and the list holds the
// same handles.
struct ResolvedObjects {
    bool valid = false;
    uint64_t generation = 0;
    std::vector<int32_t> handles;
    std::vector<GameObject*> objects;
    // Of those, the ones of the list's own class that the deletion pass reads
    // (made again with every resolution).
    bool filteredValid = false;
    std::vector<GameObject*> filtered;
};

class Scene : public GameObject, public ModelScene, public TriggerScene {
public:
    // Bits of the flags word.
    static constexpr uint32_t PushedBit = 1u << 23;
    static constexpr uint32_t ReloadGridBit = 1u << 24;   // free the grid data at its next request
    // Saved with the record: the rain was visible; named blender lists follow.
    static constexpr uint32_t RainVisibleBit = 1u << 25;
    static constexpr uint32_t NamedBlendersBit = 1u << 26;
    static constexpr uint32_t LightingMarkBit = 1u << 20;
    static constexpr uint32_t RelightBit = 1u << 21;         // relight the models and particles
    static constexpr uint32_t ResolveLightSetsBit = 1u << 22;
    static constexpr uint32_t LightingDirtyBits = LightingMarkBit | RelightBit | ResolveLightSetsBit;
    static constexpr uint32_t PreRollBit = 1u << 29;         // particles pre-roll at the next render phase
    static constexpr uint32_t UpdateAllBit = 1u << 30;
    // A model that is done sets this bit of its flags; the second phase deletes it.
    static constexpr uint32_t ModelDeleteBit = 1u << 31;
    // Set on the models the scene made from its scene data's placements.
    static constexpr uint32_t ModelFromDataBit = 1u << 30;
    // The load-progress phase of the scene's objects: a quarter each for the
    // models made, the models pushed and the particles pushed.
    static constexpr int32_t ObjectsProgressPhase = 1;

    // True when `scene` names no scene or a pushed one: an object of it that is
    // shown goes into the render context at once; one of a popped scene waits
    // for the scene's push.
    static bool pushedOrNone(ObjectHandle scene);

    // The object lists the update phases walk, in their order.
    enum class List { Models, Lights, Particles, Sprites, Dialogs };

    // Makes the screen-actions state of a new scene; an empty one makes none.
    using ScreenActionsFactory = std::function<std::unique_ptr<ScreenActionsRecord>(Scene&)>;

    // A scene of no scene data, for the parts of the engine that need a scene but
    // none of its content: it pushes and pops only itself.
    explicit Scene(const char* name, const ScreenActionsFactory& makeScreenActions = {});
    // The scene of a scene data entry with its sky; SceneContext::createScene makes it.
    Scene(SceneDataSlot& data, std::unique_ptr<SceneSky> sky);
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
    // The saved record: the scene's fields, its parts' records, the handle words
    // of its lists and the named blender lists. Bytes moved or the first
    // negative result, nothing undone. Read expects a new scene; it refuses
    // counts past the bytes left, a transform or waypoint that is not finite,
    // a current camera outside the list and waypoint names out of order, and
    // leaves the scene popped with its grid data to reload.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    // After a restore made its objects: the scene takes over the physics
    // scene its record names. False when that handle names no physics scene,
    // or one that is not its own (logged): linked to another object, or named
    // by a handle that only shares its index. That one it leaves alone.
    bool takeRestoredPhysics();
    bool validate() override { return true; }
    // Every fixed sub-step: the schedules move on and the objects get their first
    // phase (attached objects after the others); the update-all bit is spent.
    bool updateSubStep(const CurrentTime& time, int32_t updateFlags) override;
    // Every fixed sub-step: the dialogs, the cameras and the objects' second phase,
    // then the models and sounds that are done are deleted.
    bool updateSubStepLate(const CurrentTime& time, int32_t updateFlags) override;
    // Once a frame: the teleport points' upkeep, unless the camera mode stops the
    // scene or a dialog plays, the objects' third phase and the physics scene's.
    // False only when the physics scene's phase failed.
    bool updateFrame(const CurrentTime& time, int32_t updateFlags) override;
    // At render: the lighting refresh when due, the objects' fourth phase and the
    // grid obstacle update.
    bool updateRender(const CurrentTime& time, int32_t updateFlags) override;
    // Relights the models when the lighting changed.
    bool setupLighting() override;

    // Early in every frame: the scene's timers advance, by no time while the camera
    // mode stops the scene.
    bool updateTimers(const CurrentTime& time);
    // Before the third phase: the randomised characters are made again once every
    // npc_randomizer_update_period; while the scene stands still the period restarts.
    void updateNpcPeriod(const CurrentTime& time);
    // Re-creates the randomised characters of the scene's "$" poses: those
    // out of view and drawn once since made, every one with `all`.
    void updateNpcRandomizer(bool evenInView, bool all);
    // At the start of every second update phase: the automatic ambient sounds
    // the variables give for the sound area and the shown 2D sprite elements
    // are made (faded in after their delays) and those no longer wanted fade
    // out; a wanted sound that cannot be made empties its variable.
    void updateAmbientSounds();
    // The sound area: cleared in 2D mode, else the floor volume pose "sound:"
    // + name that the camera stands lowest above, or "default".
    void updateSoundArea();
    // Appends the entries of the area's variable (the current sky's weather
    // and daytime variant first); one-shot entries after the first are held
    // back unless `allowOneShot`, which every parsed entry clears.
    static void collectAmbientSounds(std::vector<AmbientSoundEntry>& entries, const char* prefix,
                                     const char* areaName, const char* sub, bool& allowOneShot);
    // An entry from "[#][channel:]name"; a delay text "a[;b]" makes it one-shot
    // with a random delay from a to b seconds.
    static void parseAmbientSound(AmbientSoundEntry& entry, std::string_view text, ScriptVariable* variable,
                                  std::string_view delayText);
    // The game-level light-mode and weather commands: the sky takes the value
    // (refused outside 0..3, false) and the lightmaps follow; a new light mode
    // also relights the scene and re-creates its randomised characters.
    bool applyLightMode(int32_t mode);
    bool applyWeather(int32_t weather);
    // Pops a pushed scene, deletes its path objects and frees its cameras.
    bool release() override;

    // Brings the scene's content up at its placement: makes its physics scene,
    // copies the scene data's visibility areas, makes the "default" camera
    // current, the lights, models and sprites of the data's records (with load
    // progress) and its poses, then the static physics model named like the
    // scene (when there is one), and loads its screen actions. False (logged)
    // when the physics scene, the camera or an object of the data cannot be had.
    bool initialize(const Matrix43& placement);

    // As the scene of its models: their visibility entries live in `pvs`; the
    // light mode is the sky's (the morning's for a scene without a sky).
    GameObject& sceneObject() override { return *this; }
    int32_t skyLightMode() const override;
    ObjectHandle modelNamed(std::string_view modelName) const override { return findModel(modelName); }
    void modelRenamed() override { modelNames_.invalidate(); }
    bool registerVisibility(GameObject& object) override { return pvs.registerObject(object); }
    void unregisterVisibility(GameObject& object) override { pvs.unregisterObject(object); }
    void updateVisibility(int32_t pvsIndex, bool refresh) override { pvs.updateObject(pvsIndex, refresh); }
    int32_t visibilityArea(int32_t pvsIndex, int32_t element) const override;
    // What a model's own lights and emitters and its animation events ask: the
    // physics scene, lights and particles of the lists by name or handle. A
    // particle name over 127 characters is refused (logged).
    PhysicsScene* modelPhysicsScene() const override { return triggerPhysicsScene(); }
    GameObject* addModelLight(const char* lightName, const char* lightDataName, const Matrix43& matrix) override;
    void deleteModelLight(ObjectHandle light) override;
    void setModelLightPushed(ObjectHandle light, bool pushed) override;
    ObjectHandle findParticleNamed(std::string_view particleName) const override;
    GameObject* createModelParticle(const char* particleName, const char* effect, const Vector& size,
                                    const Matrix43& matrix) override;
    void deleteModelParticle(ObjectHandle particle) override;
    bool setParticleStopped(ObjectHandle particle, bool stopped) override;
    void restartParticle(ObjectHandle particle, const CurrentTime& time) override;
    const char* particleEffectName(ObjectHandle particle) const override;
    // The shadows' pass over a receiving model, and their registers.
    void renderModelShadowCasters(Model& model) override;
    bool registerShadowCaster(Model& model, bool add) override;
    bool registerShadowReceiver(Model& model, bool add) override;
    // What a model's update and render passes ask: the current camera's
    // position and view of a shape, the PVS byte of an element, the flag
    // word, the light-pass limits, waypoints, the mirror, and the lights of
    // the light list by handle.
    bool cameraPosition(Vector& out) const override;
    // The current camera, or null.
    ActionCamera* actionCamera() override;
    bool elementAreaVisible(int32_t pvsIndex, int32_t element) const override;
    bool entryHidden(int32_t pvsIndex, int32_t elements) const override;
    bool seesShape(const Intersection& shape) const override;
    bool cameraAreaSees(const Intersection& shape) const override;
    // The nearest usable teleport spot the camera does not see.
    bool pickCatchUpSpot(Matrix43& out) const override;
    bool hasSceneFlag(uint32_t bit) const override { return (flags & bit) != 0; }
    int32_t maxLightPasses(int32_t lod) const override;
    bool findWaypoint(std::string_view waypointName, Matrix43& out) const override;
    bool pickNpcSequences(std::string_view group, const char* modelData, int32_t textureSet, std::string& body,
                          std::string& face) override;
    void setMirrorPlane(const Vector& point, const Vector& normal) override;
    uint32_t lightFlags(ObjectHandle light) const override;
    void addFillLight(RenderCore& render, ObjectHandle light, int32_t environment,
                      std::array<float, 3>& fill) override;
    bool setLightShaderPass(RenderCore& render, ObjectHandle light, int32_t environment, const Matrix43& inverseWorld,
                            Shader* vertexShader, Shader* pixelShader, int32_t slot) override;
    bool setFixedLight(RenderCore& render, ObjectHandle light, int32_t environment, uint32_t index) override;

    // The list takes the object over: it is the scene's until its deletion or the
    // scene's release.
    GameObject& adopt(List list, std::unique_ptr<GameObject> object);
    Model& addModel(std::unique_ptr<Model> model);
    Sprite& addSprite(std::unique_ptr<Sprite> sprite);
    // A new model of the model data at the transform, in the model list; null
    // (logged) when the name is taken, the transform holds a NaN, or the model
    // cannot be made or placed. On a pushed scene a shown, active model is pushed.
    Model* createModel(const char* dataName, const char* modelName, const Matrix43& transform,
                       const ModelInstanceProperties* properties, uint32_t initFlags);
    // True when any of the twelve numbers is a NaN.
    static bool matrixHasNan(const Matrix43& matrix);
    // The model of a placement of the scene data, marked as made from it; false
    // (logged as a critical scene error) when it could not be made.
    bool createModelFromRecord(const ModelPlacement& record);
    // A new particle, sprite or dialog through the scene's object makers, in its
    // list; null (logged) when the name is taken or the object cannot be made or
    // placed. On a pushed scene it is pushed (a particle only when shown). A
    // particle's name may be null; a main dialog becomes the scene's main dialog.
    GameObject* createParticle(const char* particleName, const char* dataName, const std::array<float, 3>& scale,
                               const Matrix43& transform);
    GameObject* createSprite(const char* dataName, const char* spriteName, const Matrix43& transform);
    bool createSpriteFromRecord(const SpritePlacement& record);
    GameObject* createDialog(const char* label, bool main);
    // Take the object out of its list, pop it when needed, release and delete
    // it; false (logged) when the list does not hold it.
    bool deleteParticle(GameObject* particle);
    bool deleteSprite(GameObject* sprite);
    bool delDialog(const char* dialogName);
    // The dialog of that name, or 0.
    ObjectHandle findDialog(const char* dialogName) const;
    // Makes the model the scene's main character once the game let go of the one
    // before; false when it did not.
    bool setMainCharacter(GameObject* model, ObjectHandle handle);
    // Frees and drops the named blender lists whose finished bit is set, the
    // order of the others kept.
    void purgeNamedBlenders();
    // Asks every particle of the scene to run one emitter period ahead the
    // next time it is drawn, so that effects first seen do not start empty.
    void requestParticlePreRoll();
    // Takes the model out of the list, pops it unless hidden, releases and deletes
    // it; false (logged) when the list does not hold it.
    bool deleteModel(Model* model);
    IntArray& list(List which) { return lists_[static_cast<std::size_t>(which)]; }
    const IntArray& list(List which) const { return lists_[static_cast<std::size_t>(which)]; }
    // Whether the list the scene keeps objects of this one's kind in (models,
    // lights, particles, sprites, dialogs, grids, triggers) holds its handle:
    // the scene deletes only what it lists, before it goes itself. False for
    // other kinds.
    bool lists(const GameObject& object) const;
    // Whether each object list (models, lights, particles, sprites, dialogs,
    // grids, triggers, the sound channels) names only objects of its own kind,
    // each once, or handles whose object is gone; logged when not. A list
    // naming the scene, its physics scene or any other kind is damaged: the
    // scene would delete it; one naming an object twice would push or delete
    // it twice.
    bool listsHoldTheirKinds() const;
    // Whether every handle of the lists a push walks (models, sprites,
    // particles, dialogs, triggers, sounds) names a live object: the push
    // fails on one that does not. Logged when not.
    bool listedObjectsLive() const;
    // Drops each handle of the object lists (models, lights, particles,
    // sprites, dialogs, grids, triggers, the sound channels) whose object is
    // gone, logged. A restored body may list one (handles carry no
    // generation), and an object made later at its index would be pushed and
    // deleted as this scene's.
    void dropDeadHandles();
    UpdateSchedule& schedule(List which) { return schedules_[static_cast<std::size_t>(which)]; }
    // The model of that name from the list index `position` on (0 when none is
    // given), or 0; `position` then holds the index after the one found, so that
    // a second call finds the next model of the same name.
    ObjectHandle findModel(std::string_view modelName, std::size_t* position = nullptr) const;
    // The sprite of that name, or 0.
    ObjectHandle findSprite(std::string_view spriteName) const;
    // The first object of that name in the list, or 0.
    ObjectHandle findNamed(List which, std::string_view objectName) const;
    // The first light of that name, or 0.
    ObjectHandle findLight(std::string_view lightName) const;
    // A new light of the light data in the light list, placed by the transform
    // when one is given (its row lengths become the light's scale) and pushed on
    // a pushed scene unless `noPush`; null (logged) when the name is taken or
    // the light cannot be made.
    Light* addLight(const char* lightName, const char* lightDataName, const Matrix43* transform, bool noPush);
    // A light for every light record of the scene data, each tried; false
    // (logged) without the scene data in memory or when one failed.
    bool initializeLights();
    // Takes the light out of the list, pops it when registered and deletes it;
    // false (logged) when the list does not hold it.
    bool deleteLight(Light* light);
    // The light sets of the scene: each false (logged) for a mode outside 0..3
    // (5 being the sky's) or a set the library lacks.
    bool setDefaultLightSet(const char* setName, int32_t mode);
    bool setAreaLightSet(int32_t mode, const Q7Pose& triggerPose, const char* setName);
    bool setCameraLightSet(int32_t mode, const char* setName, const char* cameraName);
    // The light set a model whose test sphere is `place` is lit with, or null.
    LightSet* selectModelLightSet(int32_t mode, const BoundingSphere& place) const
    {
        return lightSets.select(mode, place);
    }
    // The name of that set for the sky's current light mode, or null.
    const char* selectModelLightSet(const BoundingSphere& place) const override;
    // The library's set of that name as a model's materials take it, and the
    // link key of a model's own light.
    bool lightSetColors(const char* setName, std::array<LightSetColors, 2>& out) const override;
    void setModelLightSet(ObjectHandle light, const char* setName) override;
    // Into `out`, the handles of the pushed and registered lights whose light
    // set is `key` and whose volume, when they have one, meets `shape`; none
    // for a null key. True, and stopped, once `out` holds more than twice
    // lodLightsLimits[0]; false when the list ran out first.
    bool collectLinkedLights(IntArray& out, const Intersection* shape, const LightSet* key) const;
    // The same for a model's light set by name.
    void collectLinkedLights(const char* lightSet, const Intersection& shape,
                             std::vector<ObjectHandle>& out) const override;
    // The pose of that name in the scene's waypoint data (the given list, else
    // the list named like the scene), of any kind (`type` words the report, 7
    // meaning any); null without waypoint data.
    Q7Pose* findWaypointOfType(std::string_view poseName, uint32_t type, bool report) const;
    // The scene's waypoint data (the given list, else the list named like the
    // scene, loaded on demand), or null.
    WaypointDataInstance* staticWaypoints() const;
    // The dynamic waypoint of that name, else the static pose of that name.
    Q7Pose* findWaypoint(std::string_view waypointName, bool report) const;
    // The dynamic waypoint of that name, else the static Point or Model pose
    // nearest to `position` whose name begins with `name`.
    Q7Pose* findNearestWaypoint(std::string_view waypointName, const Vector& position) const;
    // The dynamic waypoint of that name, made at the identity when missing.
    Q7Pose_Point* getOrCreateDynamicWaypoint(std::string_view waypointName);
    // Script "catchAim": the dynamic waypoint goes to the point under the
    // pointer (onto the free grid cell there), facing away from the main
    // character. False when nothing is hit or the name is a static pose's.
    bool updateAimPoint(const char* waypointName);
    // Script "alignAim": the dynamic waypoint stands at `from` (the main
    // character when null) facing the target ("+"/"-" each move it half a
    // unit toward the target, "~" turns it away). False when a place is
    // missing, the target is straight above or below, or the name is static.
    bool moveAimPoint(const char* waypointName, const char* target, const char* from);
    // The point the pointer's ray through the current camera hits within 50
    // units, and the surface normal there; false without a camera or a hit.
    bool pickPointUnderCursor(Vector& hit, Vector& normal) const;
    ScreenActionsRecord* screenActions() { return screenActions_.get(); }
    // The scene data entry the scene was made of, or null; its sky, or null.
    SceneDataSlot* sceneData() const { return data_; }
    SceneSky* sky() const { return sky_.get(); }

    // The scene's main character as the input system sees it.
    MainCharacter mainCharacter() const;
    // The source (view kind) and the world matrix of the scene's current camera;
    // false without one.
    bool cameraKind(int32_t& out) const;
    bool cameraView(Matrix43& out) const;
    // The current camera, or null.
    CameraCore* camera() const;
    // A change of camera mode takes the sprites out of the render context
    // (false) or puts them back (true).
    bool setSpritesPushed(bool pushed) { return pushed ? pushSprites() : popSprites(); }
    // The far end of the fog the cameras see up to: the sky's last published
    // fog end, the far clip distance for a scene without a sky.
    float fogEnd() const;
    // The model scales of the variable "scale." + the scene's name: the listed
    // models take the table's number in camera mode 3d and 1.0 otherwise.
    void applyScaleVariables();
    // The shown and active model whose head is best in front of the first
    // camera (within [camera] dof_maximum_focus_aim_distance, preferring those
    // within dof_maximum_focus_angle); its head matrix goes to `out`.
    // With `withDialog` while the scene has a main dialog, that dialog alone
    // answers, for `model`.
    bool findFocusTarget(Matrix43& out, bool withDialog, ObjectHandle model = {}) const;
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
    // The scene's own named timers; scripts reach them as timersAPI:get().
    TimerCore* timers() { return timers_.get(); }

    // What the scene's triggers ask of it. A model crossing an action trigger
    // walks when its controller does; every model takes part in action triggers
    // from its creation, and no randomised character rule takes one yet.
    GameObject& triggerSceneObject() override { return *this; }
    PhysicsScene* triggerPhysicsScene() const override;
    bool triggerScenePushed() const override { return (flags & PushedBit) != 0; }
    TriggersCore& triggerSet() override { return triggers; }
    bool findActionPose(const char* poseName, ActionPose& out) override;
    bool applyNpcRandomization(GameObject& model, const ActionPose& pose, bool apply) override;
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
    // The waypoints and grid as the walkers' move targets ask for them.
    bool findTargetWaypoint(std::string_view waypointName, bool report, TargetWaypoint& out) const override;
    bool findNearestTargetWaypoint(std::string_view prefix, const Vector& position, Matrix43& out) const override;
    bool projectOnNavigationGrid(Vector& position) override { return projectOnGrid(position); }
    // The walkers' path objects and teleport spots, and the model linked to a model.
    GameObject* createPathObject(const char* objectName, bool report) override;
    void deletePathObject(GameObject& pathObject) override;
    void addTeleportPoint(const Vector& position, double time) override;
    Model* findModelLinkedTo(const Model& model) const override;
    // At most once every [grid] grid_update_period seconds of the game clock:
    // blocks the grid cells physics obstacles now cover and frees those they left.
    void updateGridObstacles(const CurrentTime& time);

    uint32_t flags = 0;
    Matrix43 placement = Matrix43::identity();
    ObjectHandle mainCharacterHandle;
    // The scene's physics scene; the main loop steps it and the game's physics
    // queries ask it.
    ObjectHandle physicsScene;
    // The scene's own static physics model in it, 0 when there is none.
    ObjectHandle physicsModel;
    // The scene's triggers, in its physics scene.
    TriggersCore triggers{*this};
    // Owned; currentCamera indexes them, -1 for none.
    std::vector<std::unique_ptr<CameraCore>> cameras;
    int32_t currentCamera = -1;
    TeleportPointList teleports;
    // Handles of the scene's path objects.
    IntArray grids;
    // Handles of the scene's sounds, by channel 0 to 4, with their schedules.
    std::array<IntArray, 5> sounds;
    std::array<UpdateSchedule, 5> soundSchedules;
    UpdateSchedule gridSchedule;
    // Game time of the last re-creation of the randomised characters, -1 for never.
    double lastNpcRandomize = -1.0;
    // The cells blocked by obstacles at the last update, those found now, and the
    // covered cells physics reports besides.
    IntArray obstacleCells;
    IntArray currentObstacleCells;
    IntArray auxObstacleCells;
    double lastObstacleUpdate = -1.0;
    // The scene's copy of the scene data's visibility areas, with the objects
    // registered in them.
    PVSSystem pvs;
    // The default, trigger and camera light sets.
    SceneLightSets lightSets{*this};
    // [render] lodLightsLimits[0..2], read again at every push.
    std::array<int32_t, 3> lodLightsLimits{3, 3, 3};
    // The scene's rain, null until rain is shown or generated; its shadows.
    std::unique_ptr<SceneRain> rain;
    // Showing makes the rain object when missing and marks it visible; hiding
    // releases it. False (logged) when it cannot be made.
    bool showRain(bool show);
    // The rain object on the rain map named after the scene; false (logged)
    // when there is one already or no rain map repository.
    bool createRain();
    // Pops the rain object when registered and deletes it; true.
    bool releaseRain();
    // Traces the rain map named after the scene from its models (making the
    // rain object when missing); false (logged) without the map's settings
    // and, since the game cannot write the data file, after every generation.
    bool generateRainMap();
    // The world bounds of the models of the model list; from (10000, 10000,
    // 10000) and (-10000, -10000, -10000) when there are none.
    void modelBounds(Vector& min, Vector& max) const;
    std::unique_ptr<SceneShadows> shadows;
    // The current ambient sound area, at most 127 characters.
    std::string soundArea;
    // The blender lists scripts started by name.
    std::vector<NamedBlenderList> namedBlenders;
    // The one main dialog among the dialogs, 0 for none.
    ObjectHandle mainDialog;
    // Point poses scripts make and move, sorted by name in byte order.
    std::vector<std::unique_ptr<Q7Pose_Point>> dynamicWaypoints;
    // The scene's authored poses; none until waypoint data is given.
    std::unique_ptr<WaypointDataInstance> waypointData;
    // The scene's hold on the waypoint list named like it, made with a scene of
    // scene data: loaded at initialisation, pushed and popped with the scene.
    std::unique_ptr<WaypointDataReference> waypoints;

private:
    using Phase = bool (GameObject::*)(const CurrentTime&, int32_t);

    std::array<IntArray, 5> lists_;
    // Finds models by name for look-ups from the list's start.
    mutable ModelNameIndex modelNames_;
    std::array<UpdateSchedule, 5> schedules_;
    // The phases' resolved objects of the five lists, then of the five sound channels.
    std::array<ResolvedObjects, 10> resolved_;
    std::unique_ptr<ScreenActionsRecord> screenActions_;
    std::unique_ptr<TimerCore> timers_;
    SceneDataSlot* data_ = nullptr;
    std::unique_ptr<SceneSky> sky_;
    // The physics scene initialisation made; physicsScene is its handle.
    std::unique_ptr<PhysicsScene> physics_;

    // The objects of the model, light, particle and sprite lists (when the camera
    // mode lets the scene move) and of the five sound lists get the phase with
    // their update bits: the unattached ones first, then the attached ones.
    template <Phase phase>
    void forwardPhase(const CurrentTime& time);
    // The first phase's fixed model periods, then every schedule moves on.
    void advanceSchedules();
    // Deletes the models and sounds that flagged themselves done.
    void deleteFinished();
    // Releases and deletes every object of the object lists and empties them.
    void deleteObjects();
    // The scene data with its header in memory (loaded now when it is not), or
    // null for a scene of no data or data that cannot be had.
    Q7SceneDataInstance* sceneDataHeader();
    // Makes the objects of the scene data's placements; false when one failed.
    bool createDataObjects(Q7SceneDataInstance& data);
    // The render targets scenes draw with, as the video settings enable them.
    static void allocateRenderTargets();
    // The per-list passes of push and pop, in their order; false when an object
    // failed or a handle was dead.
    bool pushModels();
    bool pushSprites();
    bool pushParticles();
    bool pushDialogs();
    bool popModels(int32_t reason);
    bool popSprites();
    bool popParticles(int32_t reason);
    bool popDialogs();
    // Takes the object at the list index out of the list, pops it when `popIt`,
    // releases and deletes it.
    void deleteListed(List which, int32_t index, bool popIt);

    // The path object a grid-list handle names, or null.
    Grid* gridAt(int32_t index) const;
    // Deletes every path object of the list and empties it.
    void deleteGrids();
    // Calls `visit` with every sound of the five lists and its channel; a dead
    // handle is reported and makes the result false.
    bool forEachSound(const std::function<void(Sound&, int32_t)>& visit);
    // Resolves every handle of the light list once, which reports the dead
    // ones; false when there was one.
    bool checkLightHandles() const;
    // The light passes of push and pop: the lights not yet (still) registered
    // in their light data; false when one failed.
    bool pushLights();
    bool popLights();
    // The sound passes of push and pop; false when a handle was dead.
    bool pushSounds();
    bool popSounds();
    // The five handle lists of the saved record; false once a step failed, with
    // `total` holding the failure.
    bool writeSoundLists(DataStream& stream, int& total) const;
    bool readSoundLists(DataStream& stream, int& total);
    // Releases and deletes every sound of the five lists and empties them.
    void deleteSounds();
    // Deletes the static physics model from the physics scene, then releases and
    // deletes the physics scene the scene made.
    void releasePhysics();
    // Frees in the grid data the cells the obstacles blocked and empties the
    // obstacle lists.
    void releaseGridObstacles();
};
