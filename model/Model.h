#pragma once
// A model of a scene: a game object (kind 1) that places one instance of model
// data in the world, with its own name, world matrix and scale, visibility, the
// per-instance properties, one element per element of its data and its action
// items. The game object's name is the model data's; name() is the model's own.
// Initialised, it registers with its scene's potentially visible sets until it
// is released. Pushed, it registers with the render context and pushes its
// shown elements' levels. It may own a controller that moves it, and a voice
// whose lip-sync line moves its face. Its saved record holds the placement,
// flag words, properties, elements, handles, the controller, action items,
// animation block and voice. Each frame its update phases
// move and animate it and its visibility update decides what is drawn; its
// render passes draw its elements' subsets through the material passes.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "core/RecycledBlocks.h"
#include "model/ModelActionItems.h"
#include "model/ModelDataManager.h"
#include "model/ModelElement.h"
#include "model/ModelInstanceProperties.h"
#include "model/Q7Mesh.h"
#include "physics/PhysicsOwners.h"
#include "model/animation/ModelAnimation.h"
#include "script/Intersection.h"
#include "script/bind/Lifetime.h"

class AnimationInstance;
class CurrentTime;
class ModelController;
class ModelScene;
class MorphPlayer;
class PhysicsModel;
class Q7ModelDefault;
struct ParticleLink;
class RenderContext;
class RenderCore;
struct ShadowRecord;

// Bits of the first flag word; saved with the model.
namespace modelflag {
constexpr uint32_t PartialReceiver = 1u << 0;
constexpr uint32_t Shown = 1u << 1;
constexpr uint32_t PotentiallyVisible = 1u << 2;
constexpr uint32_t InView = 1u << 3;
constexpr uint32_t Animated = 1u << 4;
constexpr uint32_t PhysicsController = 1u << 5;
constexpr uint32_t ForceAnimationUpdate = 1u << 6;
constexpr uint32_t LightingDirty = 1u << 8;
constexpr uint32_t VisibilityDirty = 1u << 9;
constexpr uint32_t ElementLightsDirty = 1u << 10;
constexpr uint32_t PhysicsSync = 1u << 11;
constexpr uint32_t TextureSetPending = 1u << 12;
constexpr uint32_t Registered = 1u << 13;
constexpr uint32_t SkeletonRoot = 1u << 14;
constexpr uint32_t PhysicsPending = 1u << 15;
constexpr uint32_t Controlled = 1u << 16;
constexpr uint32_t MainCharacter = 1u << 17;
constexpr uint32_t BoundsDirty = 1u << 18;
constexpr uint32_t Pushed = 1u << 20;
constexpr uint32_t ShadowCaster = 1u << 21;
constexpr uint32_t ShadowReceiver = 1u << 22;
constexpr uint32_t GridDebug = 1u << 23;
constexpr uint32_t Moved = 1u << 24;
constexpr uint32_t NonNpcCharacter = 1u << 25;
constexpr uint32_t BonesEvaluated = 1u << 28;
constexpr uint32_t RulesPending = 1u << 29;
} // namespace modelflag

// Bits of the second flag word; saved with the model.
namespace modelflag2 {
constexpr uint32_t Unseen = 1u << 2;
constexpr uint32_t UpdateWhenVisible = 1u << 3;
constexpr uint32_t Active = 1u << 4;
constexpr uint32_t ForceVisible = 1u << 8;
constexpr uint32_t MaterialParametersPending = 1u << 13;
constexpr uint32_t NoWaveOverrides = 1u << 14;
constexpr uint32_t SoftPhysicsBounds = 1u << 18;
} // namespace modelflag2

// What every frame's early-outs read of a model, seen or asleep: the flag
// words, the visible-set entry, whether the elements hold any visibility
// state, the scene, the elements and the model data. As the model's first
// base it holds the vtable pointer, and the game object's part follows with
// its own, so that a sleeping model's phases and the render context's walks
// each read one cache line of it, and the drawing of a subset finds its
// model data there too.
class alignas(64) ModelFrameHead {
public:
    virtual ~ModelFrameHead() = default;

    uint32_t flags = 0;
    uint32_t flags2 = 0;
    int32_t pvsIndex = -1;

protected:
    ModelFrameHead() = default;
    ModelFrameHead(ModelScene* scene, ModelDataManager::Slot* data) : scene_(scene), data_(data) {}

    // Set by the visibility update when no element holds an area, view,
    // level-changed or bounds-moved bit nor a queue key offset; a model outside
    // every visible area then takes its visibility without touching them.
    bool elementsQuiet_ = false;
    ModelScene* scene_ = nullptr;

public:
    DenseVector<std::unique_ptr<ModelElement>> elements;

protected:
    ModelDataManager::Slot* data_ = nullptr;
};
static_assert(sizeof(ModelFrameHead) == 64, "the frame head is one cache line");

class Model : public ModelFrameHead,
              public InertGameObject,
              public MeshInstanceMember,
              public PhysicsModelOwner,
              public bind::Lifetime,
              public KeepsFreedBlocks<Model> {
public:
    // Options of initialize.
    static constexpr uint32_t FreeRulesOption = 0x1;
    static constexpr uint32_t HiddenOption = 0x2;
    // A world matrix counts as changed when a component moves by more than this.
    static constexpr float ChangeTolerance = 0.001f;

    // A model without model data, named `name`, of the scene `scene` (0 for none).
    explicit Model(const char* name, ObjectHandle scene = {});
    // A model of `data` in `scene`, named `instanceName` when given (at most 127
    // characters); shown and active, its model data untouched.
    Model(ModelScene* scene, ModelDataManager::Slot& data, const char* instanceName);
    ~Model() override;

    // A new model of `data`; none, logged, when the data's entry is unavailable.
    // With `unnamed` the instance name is not given.
    static std::unique_ptr<Model> create(ModelDataManager::Slot& data, ModelScene* scene, const char* instanceName,
                                         bool unnamed);

    // Completes a new model at `matrix` (with its scale): its elements, texture
    // set and action items; HiddenOption creates it hidden, FreeRulesOption
    // frees the properties' animation rules.
    bool initialize(const Matrix43& matrix, uint32_t options);

    GameObjectKind kind() const override { return GameObjectKind::Model; }
    const char* name() const override { return name_; }
    // The scene's handle; without a scene logged, 0.
    ObjectHandle ownerHandle() const override;
    // Registers the model in the render context and pushes the levels of its
    // shown elements, its animations and its controller; a model hidden by its
    // NPC name on this adapter is left inactive. A skeleton with a bone "bip01"
    // marks the model as a skeleton root and, unless its name is an NPC's, as a
    // story character. False (logged) when pushed already, hidden, or a step
    // failed; only a push without failure leaves the model marked pushed.
    bool push() override;
    // Undoes push; false (logged) when not pushed.
    bool pop(int32_t force) override;
    // Pops a model still pushed (logged) and releases its elements' state.
    bool release() override;
    // Asks ahead for the memory that releasing the model and making another in
    // its place (whose blocks it frees for that one) touch, one stage at a
    // time, so that a loop over many models can ask for the later stages of
    // nearer models once the earlier ones have arrived: stage 0 the model's
    // own block, stage 1 its elements and the arrays of its skeleton,
    // animation stacks, action items and element bounds, stage 2 its levels'
    // material, bone and box arrays and the first line of each element bound,
    // stage 3 the levels' materials and the rest of each box bound.
    void prefetchReplacement(int stage) const;
    static constexpr int ReplacementStages = 4;
    // Every element's level within 0..2, at least one element and a name.
    bool validate() override;
    // The saved record; bytes moved or the first negative result.
    int write(DataStream& stream) override;
    // Reads a saved record, all of it or nothing of the model (-1 for a damaged
    // one: a name or light set over 127 characters, an element count past the
    // bytes left, a part this model cannot hold yet). The model comes back
    // unregistered, its dirty bits set, ready to be pushed.
    int read(DataStream& stream) override;
    bool isHidden() const override { return !hasFlag(modelflag::Shown); }
    bool isShownAndActive() const override;
    bool worldMatrix(Matrix43& out) override;
    // The skeleton bone of that exact name, or -1 - its insertion point; -1 for
    // an empty or missing name.
    int32_t findBone(const char* bone) override;
    // The bone's model matrix placed by the scaled world matrix; false for a
    // negative index.
    bool boneWorldMatrix(Matrix43& out, int32_t bone) override;
    // The same for the bone's parent; false for a bone outside the skeleton or
    // without a parent.
    bool parentBoneWorldMatrix(Matrix43& out, int32_t bone);

    // Stores `matrix` (unit rows) and its inverse; true, with the dirty bits set,
    // when a component moved by more than ChangeTolerance.
    bool setWorldMatrix(const Matrix43& matrix);
    // Splits the row lengths off as the scale, then sets the world matrix.
    void setTransform(const Matrix43& matrix);
    void setScale(const Vector& value);
    // Turns the model to face the horizontal part of `direction`; a direction
    // without one keeps the world matrix. True.
    bool setDirection(const Vector& direction);
    // The world matrix with the x row taken from z and z from minus x.
    void getFacingMatrix(Matrix43& out) const;
    // Shows or hides the model, over `fadeTime` seconds when positive.
    void setVisible(bool show, float fadeTime);
    // False, logged, when another model of the scene has the name.
    bool rename(const char* newName);
    // With the model in its scene's visible sets, the bounds of every element's
    // current level box; otherwise the outputs are left as they are.
    void computeBounds(Vector& min, Vector& max) const;
    // The element of that name (lower-cased) in the model data, or -1.
    int32_t findElement(const char* elementName) const;
    // One element per element of the model data; false, logged, when
    // `expected` (>= 0) differs from their count.
    bool buildElements(int32_t expected);
    // Applies texture set `set` (0 for one outside 0..99, logged) to every
    // element; the same set again only while TextureSetPending.
    bool texture(int32_t set);
    // The texture set of the first element, 0 without elements.
    int32_t getTexture() const;
    void setInstanceProperties(const ModelInstanceProperties& value) { properties = value; }
    // Applies texture set `set` (0..99) to the element of that name: an
    // allocated, shown element is popped and pushed again with it; then the
    // lighting is refreshed. False, logged, for a name no element bears or a
    // set outside 0..99.
    bool setElementTexture(const char* elementName, int32_t set);
    // Shows or hides one element; false for an index outside the elements or
    // the state it has.
    bool setElementVisible(int32_t index, bool show);

    // Joins and leaves the context of its model data in the render context;
    // false (logged) while the render context is locked or out of turn.
    bool pushToRenderContext();
    bool popFromRenderContext();
    // The bone matrices of every shown element's current level, live when the
    // bounds were dirty (which this clears).
    void updateElementBones();
    // The frame's visibility: levels changed and bounds moved are taken in,
    // the PVS entry updated when dirty, and each shown element's area-visible
    // and in-view bits and its materials' in-view flags set from the scene's
    // areas and the current camera. True when the model is in view or forced
    // to animate.
    bool updateVisibility();
    // The visibility updates of every model so far: a walk over many models
    // tells from it whether another ran while it walked.
    static uint64_t visibilityUpdateCount() { return visibilityUpdates_; }
    // Whether the model takes part in its scene's potentially visible sets: a
    // partial shadow receiver, or neither a shadow receiver nor a grid debug model.
    bool inPvs() const;
    // Places the bounds of every shown element at its current level (the
    // level's and its subsets' boxes) and takes each level box as the
    // element's bounds. With `hiddenToo`, hidden elements' too: a restored
    // model has no bounds of its hidden elements from when they were shown.
    void refreshElementBounds(bool hiddenToo = false);
    // The drawing of one subset of an element at squared distance `distance`
    // (of instance group `group`, -1 for none): its lights are folded into the
    // material's fill colour or drawn in passes of their own. False, logged
    // once until its levels allocate again, for an element not allocated.
    bool renderElement(int32_t element, float distance, int32_t subset, int32_t group);
    // The whole element at its texture level: each stream of the level in one
    // draw with flat colours.
    void drawElementTextureLevel(int32_t element);
    // The depth pass of the element's current level (of group `group`, -1 for none).
    void drawElementDepth(int32_t element, int32_t group);
    // Lays the projection onto an element that receives shadows.
    bool drawElementShadowCaster(int32_t element, const ShadowRecord& shadow);
    // Draws the element of a casting model into the projection's atlas cell.
    bool drawElementShadowReceiver(int32_t element, const ShadowRecord& shadow);
    // The rain-map pass of every subset of the element's current level.
    void drawElementTopDown(int32_t element);
    // The level's local matrix followed by the model's scaled world matrix.
    static bool getElementWorldMatrix(const Model& model, const Q7Mesh& level, Matrix43& out);

    // The update phases: beginFrame (updateFrame), updateAnimation
    // (updateSubStep), updateMotion (updateSubStepLate) and updateRenderState
    // (updateRender). A sleeping model (updated when visible, not potentially
    // visible) skips them unless its controller moves it.
    bool updateFrame(const CurrentTime& time, int32_t mode) override;
    bool updateSubStep(const CurrentTime& time, int32_t mode) override;
    bool updateSubStepLate(const CurrentTime& time, int32_t mode) override;
    bool updateRender(const CurrentTime& time, int32_t mode) override;
    // Mode bits of the phases.
    static constexpr int32_t RecollectLightsMode = 0x1;
    static constexpr int32_t MirrorMode = 0x2;
    static constexpr int32_t BlendPoseMode = 0x8;
    // Each shown element's level of detail from the squared camera distance and
    // the model data's ranges, and its texture-level flag.
    void chooseLevels();
    // The wave settings of the model's materials from the global variables
    // (model, element, scene name); looked up once per change of parameters and
    // not again while none exists. True.
    bool applyWaveOverrides();
    // Each lit element's light list: the scene lights of the model's light set
    // meeting its current level box.
    void collectElementLights();
    // Follows the parent link; logged without a link.
    void updateLink(const CurrentTime& time);
    // An NPC's follow of the main character by walk_distance.
    bool updateFollow(const CurrentTime& time);
    // Moves the model to the waypoint, `distance` along its x axis; false,
    // logged, for an empty name, a missing waypoint or a camera's.
    bool teleport(const char* waypoint, float distance);

    // Instance grouping: the element's texture set, the first area its
    // visibility entry lists (-1 for none) and light set ("UNDEFINED" without one).
    MeshInstanceKey instanceKey(int elementIndex) const override;
    // The element's placement: the level's mesh placement in the scaled world.
    Matrix43 elementWorldMatrix(int elementIndex) const override;
    void setElementInstanced(int elementIndex, bool instanced) override;
    const char* memberName() const override { return name_; }
    const char* elementName(int elementIndex) const override;

    // As the owner of a physics model: its scale, its first flag word, the
    // cloth render data of its elements by name and its controller (below),
    // which a character-controller rigit asks to be a character.
    Vector physicsScale() const override { return scale; }
    uint32_t objectFlags() const override { return flags; }
    void changeObjectFlags(uint32_t set, uint32_t clear) override { flags = (flags | set) & ~clear; }
    std::unique_ptr<ClothRenderData>* clothRenderData(const char* element, bool create) override;
    void releaseCloth(const char* element) override;

    // The default model data with its header loaded (loading it when the entry
    // is not busy); none otherwise.
    Q7ModelDefault* modelData() const;
    ModelDataManager::Slot* dataSlot() const { return data_; }
    // The render core the model data belongs to; none without model data.
    RenderCore* renderCore() const;
    ModelScene* scene() const { return scene_; }
    bool hasFlag(uint32_t bit) const { return (flags & bit) != 0; }
    bool hasFlag2(uint32_t bit) const { return (flags2 & bit) != 0; }
    ModelActionItems& actionItems() { return actions; }

    // The controller (owned), null without one; its kind, -1 without one.
    ModelController* controller() const { return controller_.get(); }
    int32_t controllerKind() const override;
    // Stops and deletes the controller, then makes one of `kind` (none for a
    // kind that makes none); the controlled bit tells whether one exists.
    void setController(int32_t kind) override;
    // Stops and deletes the controller and takes `made` (may be null) in its
    // place. Asked during the controller's own update, `made` is dropped.
    void adoptController(std::unique_ptr<ModelController> made);
    // Stops and deletes the controller. Asked during the controller's own
    // update, the controller goes once that update has returned.
    void releaseController();
    // The controller's update, then the physics controller's move. True without a controller.
    bool updateController(const CurrentTime& time);
    // Sets or clears the main-character bit (logged), resets the controller's
    // controls, and on setting stops a follow and lets the controller stay.
    void setMainCharacter(bool on);
    // A character's (controller kind 1) eye height: the y of its bone "eyel"
    // (else "bip01 head") in the model, or with `pose` of its skin offset,
    // times the y scale, plus 0.15. Otherwise the height of the model data's box
    // (0 without data).
    float getEyeHeight(bool pose);
    // The world matrix of the bone "bip01 head"; the model's own without it.
    void getHeadMatrix(Matrix43& out);
    // The controller's eye with the head's height; false without a controller
    // that gives one.
    bool getEyePosition(Vector& out);
    // Places the model at `matrix`: through its controller (its position
    // smoother set there at `time`), through the physics actors, or directly.
    // True when placed through a controller or physics, else whether it moved.
    bool moveTo(const Matrix43& matrix, const CurrentTime& time);
    // Flags the physics model as teleported, moves there and cancels the
    // controller's current move. True.
    bool teleportTo(const Matrix43& matrix, const CurrentTime& time);
    // A character's walk to a waypoint: the direct-waypoint command; with
    // `direct` its end, the sequence "^" + the name of the current scene's
    // model waypoint (another kind of waypoint is logged). False without a
    // character controller.
    bool walkToWaypoint(const char* waypoint, bool direct);
    // An animation event: a kind alone or "kind=argument", at most 127
    // characters, raised by `instance` (null from the character animator) as its
    // frame is entered or, with `leaving`, left. A model particle starts or
    // stops, a sound plays at the model, a footstep plays its surface's sound
    // and dust, an action goes to the controller or the scripts, or the
    // instance's sounds stop. Without `force` only a potentially visible model
    // (in the 2d camera mode also one drawn this frame) takes it. False when
    // filtered out by visibility or level of detail, or not recognised (logged).
    bool onAnimationEvent(AnimationInstance* instance, const char* text, const CurrentTime& time, bool leaving,
                          bool force);
    // A stack's sequence ended: the controller follows the trajectory named
    // like the model. True.
    bool goTrajectoryAfterStack();

    // Sequences: a compiled text played on the body stack (level 0) or the face
    // stack (level 3), once or, as an idle, again whenever it ends. A body text
    // beginning with "$" plays the body and face texts of the model's entry in
    // that NPC randomisation group. False, logged, when the text does not
    // compile, cannot be played or finds no entry; the stacks are then left as
    // they were.
    bool sequence(const char* text);
    bool sequence_idle(const char* text);
    bool face_sequence(const char* text);
    bool face_sequence_idle(const char* text);
    // Whether either stack plays.
    bool isAnimating() const;
    // Plays each animation of the rule in slot `slot` (0..15) as a sequence
    // "[name ,speed]", the last one staying; true for an empty slot, false when
    // any play failed.
    bool playRuleSlot(int32_t slot);
    // Clears rules pending, resets the rule slots and plays slot 0.
    void playPendingRules();
    // Animates, moves and places the model now, at `time` with no time passing,
    // then takes its visibility, even when it sleeps.
    void updateImmediately(const CurrentTime& time);

    // The voice: a lip-sync line whose sound the model speaks while its lips
    // follow. createMorph makes the player of the line (pushed with a pushed
    // model); false, logged, for a model not shown and active, one that has a
    // voice or a line that is unavailable.
    bool createMorph(const char* morphName);
    // Releases the voice, then makes and plays the line; its length in seconds,
    // or 0 (logged, no voice left) when it cannot be played.
    double voice(const char* morphName);
    // Stops and deletes the voice and clears the face weights. True.
    bool releaseVoice();
    bool isVoicePlaying() const;
    MorphPlayer* voicePlayer() const { return voice_.get(); }

    // The light set the model is lit with, chosen again into `lightSet`: the
    // instance properties' rule for the scene's time of day, the set of the
    // parent model it is linked to, or, without a rule, the scene's set at its
    // pelvis (else at its position). Then applied. False, logged, when no set
    // is found; `lightSet` is then kept.
    bool refreshLighting();
    bool setupLighting() override { return refreshLighting(); }
    // Gives `lightSet` to the elements' materials (its colours of their kind
    // of surface) and to the model's own lights as their link key; false for
    // an empty name or a set the scene does not have.
    bool applyLightset();

    // The model's own lights: a scene light per light of the model data, named
    // "<model>.<light>" from the light data "<model data>.<light>" and linked to
    // its bone (or to the model). A name over 127 characters is refused, logged,
    // and leaves its slot 0. False, logged, without model data.
    bool createLights(const Matrix43& matrix);
    // Deletes them from the scene and empties `lights`. True.
    bool deleteLights();
    // Sets or clears the pushed bit of every model light.
    void setLightsPushed(bool pushed);
    // The model data's particle emitters as scene particles linked to the model;
    // false, logged, without model data.
    bool createParticles();
    // The emitter of one record, named "<model>.<record>" (refused, logged, over
    // 127 characters): the scene's of that name, else a new one sized by the
    // record times the scale, linked to its bone or the model and, unless its
    // name begins with "bg_", paused. `out` is its handle, 0 when none.
    void createModelParticle(ObjectHandle& out, const ParticleLink& record);
    // Deletes the emitter "<model>.<name>" from the scene and `particles`. True.
    bool deleteModelParticle(const char* particleName);
    // Deletes every emitter of `particles` from the scene. True.
    bool deleteParticles();

    // The physics model of that name (the model data's without one) made for
    // this model in the scene's physics scene; its actors let go while the
    // model is hidden. False, logged, when one is attached already; true,
    // logged, without a physics scene.
    bool attachPhysics(const char* physicsName);
    // Deletes the attached physics model (popped first when pushed) and clears
    // what it set on the model.
    void detachPhysics();
    // The attached physics model, null without one or once it is gone.
    PhysicsModel* attachedPhysics() const;

    // Links the model to the bone `boneName` of the current scene's model named
    // `parentName` (each name up to 127 characters); an empty or absent bone
    // name takes the name of the model's own root bone. A physics model with a
    // controller part is detached, the controller takes the rules
    // "<own data>&<parent data>" and the lighting is refreshed. False, logged,
    // without such a parent or when the link cannot be set.
    bool link_object(const char* parentName, const char* boneName);
    // Ends the link: the physics model attached again when there is none and the
    // controller back on the rules of the model's own data. True.
    bool unlink();

    // The shadow roles decided at push: a caster by its skeleton ("bip01" or
    // "body") or its data's elements (flag 0x10, "castshadow_" names), a
    // receiver by its name ("shadow_") or its data's elements (0x20 every
    // element, 0x40 that element alone, the model a partial receiver).
    void updateShadowCaster();
    void updateShadowReceiver();
    // Registers with (or leaves) the scene's shadows when the role changes.
    void registerShadowCaster(bool on);
    void registerShadowReceiver(bool on);
    // The box of the shown elements' current levels through `matrix`; false
    // when hidden or no element has one.
    bool computeShadowBounds(Vector& min, Vector& max, const Matrix43& matrix) const;
    // The pushed, visible shadow-casting lights of the shown elements' light
    // lists, each once in element and list order, while the model may be
    // seen; false for none.
    bool collectShadowLights(std::vector<uint32_t>& out) const;

    // Something set an element's level, bounds or view bits outside the
    // visibility update: the next one walks every element.
    void markElementsChanged() { elementsQuiet_ = false; }
    bool elementsQuiet() const { return elementsQuiet_; }

private:
    // The controller and the fade, which the motion phase reads of a model in
    // view, after the bases; then the scale and world matrix, which the drawing
    // of each subset reads, together on a line of their own.
    std::unique_ptr<ModelController> controller_;

public:
    float fadeTime = 0.0f;
    double fadeEnd = -1.0;
    alignas(64) Vector scale{1.0f, 1.0f, 1.0f};
    Matrix43 world = Matrix43::identity();
    Matrix43 worldInverse = Matrix43::identity();
    ObjectHandle physicsModel;

private:
    // What the lighting refresh of each frame reads of a model in view
    // follows the placement lines: the light-set colours applyLightset last gave
    // the materials (exterior, interior) and the material colour resets
    // counted then (while neither changes, the materials hold them still),
    // the distances and the voice the motion and animation phases test, the
    // model's own lights, the action items the motion phase updates and the
    // start of the set's name.
    std::array<std::array<std::array<float, 3>, 6>, 2> appliedColors_{};
    uint32_t appliedColorResets_ = 0;
    bool colorsApplied_ = false;

public:
    float lookDistance = 4.0f;
    float walkDistance = -1.0f;

private:
    std::unique_ptr<MorphPlayer> voice_;

public:
    IntArray lights;
    ModelActionItems actions{*this};
    char lightSet[128] = {};
    IntArray particles;
    ModelAnimation animation{*this};
    ModelInstanceProperties properties;
    // The bounding shape of each element at its current level of detail (null for
    // an element without one); the visibility areas test them.
    std::vector<std::unique_ptr<Intersection>> elementBounds;
    // No place in a list.
    static constexpr std::size_t NotListed = static_cast<std::size_t>(-1);
    // Where the model last stood in its scene's model list, as the scene set it:
    // the scene's deletion looks there first and searches the list when that
    // place holds another entry.
    std::size_t sceneListAt = NotListed;

private:
    void setName(std::string_view text);
    // Gives the light-set colours to every level's materials.
    void giveMaterialsColors(const std::array<std::array<std::array<float, 3>, 6>, 2>& colors);
    // A companion out of sight more than "pathfind_companion_distance" from
    // the main character (bone 0 to bone 0, horizontally) is teleported to the
    // scene's catch-up spot.
    void catchUp(GameObject& main, const CurrentTime& time);
    // A footstep event of that type ("left", "right", "turn"): the surface's
    // sound under the foot and, near the camera, its dust.
    bool playFootstep(std::string_view type);
    // Pushes or pops the model to match shown-and-active.
    void applyVisibility();
    // Releases every element's state (logging what is still held) and the elements.
    void releaseElements();
    // Pushes the element's levels again (they are popped) and reports a
    // reflection it connects; false when a level failed.
    bool repushElement(ModelElement& element);
    // The render context of the model data; none without one or while it is
    // locked (logged: "Can't <action> model ...").
    RenderContext* unlockedRenderContext(const char* action) const;
    // Takes the model out of `list`, looking first at its place `at`, which
    // then says NotListed: the last entry fills the place and is told it
    // through `moved`. False when the list does not hold the model.
    template <class Entry, class Moved>
    bool takeOutOf(std::vector<Entry*>& list, std::size_t& at, Moved moved);

    char name_[NameSize] = {};
    // While the controller updates; a release asked then waits for its end.
    bool updatingController_ = false;
    bool releaseControllerAfterUpdate_ = false;
    // The scene's handle for a model made without a scene object.
    ObjectHandle sceneHandle_;
    // Where the model stands in its data's referrers and in its render
    // context's models while pushed (only pushes and pops of models edit those
    // lists), so that a pop takes it out without searching lists that grow
    // with the models of the data. A place that no longer holds the model is
    // searched for.
    std::size_t referrerAt_ = NotListed;
    std::size_t contextAt_ = NotListed;
    static inline uint64_t visibilityUpdates_ = 0;
};
