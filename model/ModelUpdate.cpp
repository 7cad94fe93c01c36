// A model's update phases: the frame start, the animation and motion phases of
// every sub-step, the render-state phase, and the visibility of each frame with
// the level-of-detail choice; and the moves they make: root motion, physics,
// the parent link, the follow of the main character and the teleport.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/MatrixRoutines.h"
#include "core/Prefetch.h"
#include "core/Quaternion.h"
#include "core/Time.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "model/MorphPlayer.h"
#include "model/Q7ModelDefault.h"
#include "physics/PhysicsModel.h"
#include "render/Material.h"
#include "script/VariablesCore.h"

namespace {

// The pose kind of a camera waypoint.
constexpr uint32_t CameraWaypointKind = 3;

// Updated only when visible and not potentially visible, unless its controller
// moves it: a walker out of sight still walks. The controller is asked only
// when the flag line says there is one, so a sleeping model without one reads
// nothing beyond that line.
bool modelSleeps(const Model& model)
{
    // PotentiallyVisible is set by updateVisibility, so the sub-step phases judge sleep by the
    // result of the latest visibility pass.
    if (!model.hasFlag2(modelflag2::UpdateWhenVisible) || model.hasFlag(modelflag::PotentiallyVisible))
        return false;
    if (!model.hasFlag(modelflag::Controlled))
        return true;
    ModelController* controller = model.controller();
    return !(controller && controller->isMoving());
}

// The model the link names, when it names an existing model.
Model* linkedParent(const Model& model)
{
    // The cast gives null both for a missing object and for one that is not a Model, so callers
    // need a single test.
    return dynamic_cast<Model*>(model.link.target.get());
}

// A [character] setting of the companions, `fallback` when absent.
float companionSetting(const char* key, float fallback)
{
    float value = fallback;
    if (const IniCategory* character = engineConfig().find("character")) {
        if (const IniVariable* variable = character->find(key))
            variable->getFloat(value, fallback);
    }
    return value;
}

// Whether the element's level holds a material (it is pushed and has subsets).
bool levelExists(const ModelElement& element, int level)
{
    // The level is not range-checked here; the caller must pass a valid index.
    return !element.lods[static_cast<std::size_t>(level)].materials.empty();
}

// The two visibility results of an element, kept as one mask because they are mostly set and
// cleared together.
constexpr uint32_t ElementAreaAndView = elementstate::AreaVisible | elementstate::InView;
// Scene flag bits that show whole shadow receivers and grid debug models.
constexpr uint32_t SceneShowsShadowReceivers = 1u << 9;
constexpr uint32_t SceneShowsGridDebug = 1u << 11;
// The game's state bit under which the save-game screenshot takes the Game
// camera mode: the main character is then drawn whatever the areas say.
constexpr uint32_t ScreenshotGameCamera = 1u << 5;

} // namespace

// ForceVisible lasts until the next frame start, so whoever wants a model forced must raise it
// again in each frame, after this call and before updateVisibility reads it.
bool Model::updateFrame(const CurrentTime& time, int32_t)
{
    // Flag words are written only when they change: a line every frame walks
    // stays clean and need not be written back.
    if (hasFlag2(modelflag2::ForceVisible))
        flags2 &= ~modelflag2::ForceVisible;
    // The look target follows only a model that may be seen or the main
    // character: a sleeping model's frame reads nothing of its animation.
    if (hasFlag(modelflag::PotentiallyVisible) || hasFlag(modelflag::MainCharacter)) {
        // The lines of the model the later phases read, asked for now so that
        // their misses overlap this phase's and the next ones' work.
        prefetch::line(this);
        prefetch::line<true>(&world);
        prefetch::line<true>(&fadeEnd);
        prefetch::line(&properties.lightRules);
        prefetch::line(&lights);
        prefetch::line(&actions);
        prefetch::line(&animation.skeleton.trackers);
        prefetch::line(lightSet);
        prefetch::lines<false>(&appliedColors_);
        prefetch::line(&colorsApplied_);
        if (!elements.empty())
            prefetch::line(elements.data());
        animation.updateLookTarget(time, hasFlag(modelflag::MainCharacter));
    }
    return true;
}

// First sub-step phase: picks the levels, advances the animation, then turns its root motion into
// movement. The mirror planes and the move both depend on what was worked out before them, so the
// order matters.
bool Model::updateSubStep(const CurrentTime& time, int32_t mode)
{
    // Cleared before the sleep test, so that a model that has gone to sleep does not go on
    // reporting a move.
    if (hasFlag(modelflag::Moved))
        flags &= ~modelflag::Moved;
    if (modelSleeps(*this) || !isShownAndActive())
        return true;
    // This only raises the request; updateRender collects the lights later.
    if (hasFlag(modelflag::InView) && (hasFlag(modelflag::PhysicsController) || (mode & RecollectLightsMode)))
        flags |= modelflag::ElementLightsDirty;
    chooseLevels();
    if ((mode & MirrorMode) && hasFlag(modelflag::InView) && scene_) {
        Vector eye;
        const Q7ModelDefault* data = modelData();
        for (std::size_t i = 0; data && scene_->cameraPosition(eye) && i < elements.size(); ++i) {
            const ModelElement& element = *elements[i];
            if (!element.has(elementstate::InView) || !element.has(elementstate::Reflective) || element.lod < 0 ||
                element.lod >= ModelElement::LevelCount || i >= data->elements.size())
                continue;
            // The plane is given by a point and a direction: the origin of the element's current
            // level in the world, and its axis 1.
            Matrix43 placed;
            getElementWorldMatrix(*this, data->elements[i]->lods[static_cast<std::size_t>(element.lod)], placed);
            scene_->setMirrorPlane(placed.translation(), placed.axis(1));
        }
    }
    if (voice_)
        voice_->update(time, animation.skeleton.morphWeights);
    animation.update(time, !hasFlag(modelflag::PotentiallyVisible) && !hasFlag(modelflag::ForceAnimationUpdate));
    const bool rootMotion = animation.rootMotion != 0;
    constexpr uint32_t Moving =
        modelflag::Animated | modelflag::SkeletonRoot | modelflag::PhysicsPending | modelflag::Controlled;
    // Nothing can move the model in this phase without one of these flags or root motion, so its
    // world matrix is left alone.
    if (!(flags & Moving) && !rootMotion)
        return true;
    const BoneTransform& delta = animation.rootTransform;
    const bool linked = !link.target.empty();
    PhysicsModel* physics = attachedPhysics();
    // Root motion takes one of three ways. With initialised physics it goes to the controller, and
    // the world matrix is taken from the physics pose. With physics not yet initialised it goes to
    // the controller alone. Without a controller or without physics it is applied straight to the
    // world matrix. A linked model uses none of these, as its link places it in updateSubStepLate.
    if (physics && physics->initialised()) {
        if (rootMotion && !linked && controller_)
            controller_->addLocalMove(delta.translation, delta.rotation);
        Matrix43 pose;
        if (physics->getWorldPose(pose)) {
            // A character controller reports no rotation: the figure keeps
            // facing along its controller's heading.
            if (controller_ && physics->hasController()) {
                Matrix43 heading;
                controller_->getOrientation(heading);
                for (int axis = 0; axis < 3; ++axis)
                    pose.axis(axis) = heading.axis(axis);
            }
            setWorldMatrix(pose);
        }
    } else if (rootMotion && !linked) {
        if (controller_ && physics) {
            controller_->addLocalMove(delta.translation, delta.rotation);
        } else {
            Matrix43 moved;
            quaternionToMatrix(delta.rotation, moved);
            // The step is given in the model's own axes, so it is scaled and turned into the world
            // before it is added. An unrotated model at (5, 0, 3) with scale 2 and a step of (0,
            // 0, 0.1) ends at (5, 0, 3.2).
            moved.translation() = world.translation() + rotated(delta.translation, scaleRows(world, scale));
            // Only the old orientation is combined with the turn of this step; the old position is
            // already part of the new translation.
            Matrix43 rotation = world;
            rotation.translation() = {};
            moved.rotate(rotation);
            setWorldMatrix(moved);
        }
    }
    // The motion is used up here whichever way was taken, and also when a link made it irrelevant;
    // left standing, it could be applied a second time.
    animation.rootMotion = 0;
    animation.rootTransform = BoneTransform::zero();
    return true;
}

// Second sub-step phase: places the model by link, follow and physics first, then evaluates the
// pose, and only then lets physics and the actions react to it.
bool Model::updateSubStepLate(const CurrentTime& time, int32_t mode)
{
    if (modelSleeps(*this) || !isShownAndActive())
        return true;
    const bool potentiallyVisible = hasFlag(modelflag::PotentiallyVisible);
    // A positive fadeEnd is a pending end time and -1 marks it as over: an end of 12.0 at world
    // time 12.5 becomes -1, and the test no longer matches afterwards.
    if (fadeEnd > 0.0 && fadeEnd < time.world.time)
        fadeEnd = -1.0;
    // The link comes before the physics part below, which starts from the world matrix that the
    // link may just have changed.
    if (!link.target.empty())
        updateLink(time);
    // A negative walkDistance means that following is off. Zero still passes, because updateFollow
    // uses it as a single order to stop.
    if (controller_ && !GameCore::instance().isDialogPlaying() && walkDistance >= 0.0f)
        updateFollow(time);
    PhysicsModel* physics = attachedPhysics();
    if (hasFlag(modelflag::SkeletonRoot) && physics) {
        Matrix43 placed = world;
        physics->getControllerMatrix(placed);
        if (controller_) {
            SmoothVector& smoother = controller_->smoother;
            // Without stages there is nothing to smooth through, so the position is written
            // directly as the smoother's value.
            if (smoother.stages.empty()) {
                smoother.value = placed.translation();
            } else {
                // The input stage carries its time too: left at an earlier
                // time, the stages behind it would take no step toward it.
                smoother.stages.front().vector = placed.translation();
                smoother.stages.front().time = time.game.time;
            }
            smoother.update(time.game.time);
            placed.translation() = smoother.value;
        }
        setWorldMatrix(placed);
    }
    constexpr uint32_t Moving =
        modelflag::Animated | modelflag::SkeletonRoot | modelflag::PhysicsPending | modelflag::Controlled;
    if ((flags & Moving) || animation.rootMotion != 0)
        updateController(time);
    // Copied before evaluate, so that the child's pose in this sub-step is built from the parent's
    // playback and not from its own.
    Model* parent = linkedParent(*this);
    if (potentiallyVisible && parent)
        animation.copyPlaybackState(parent->animation);
    const bool partial = (mode & BlendPoseMode) &&
                         (hasFlag(modelflag::ForceAnimationUpdate) || hasFlag(modelflag::SkeletonRoot)) &&
                         !hasFlag2(modelflag2::UpdateWhenVisible);
    animation.evaluate(time, partial, hasFlag(modelflag::MainCharacter));
    // PhysicsSync is cleared only once it has been passed on. While the model cannot be seen the
    // flag stays raised, and the request is served in the first sub-step after it is potentially
    // visible again.
    if (potentiallyVisible && physics) {
        physics->followOwner(hasFlag(modelflag::PhysicsSync));
        flags &= ~modelflag::PhysicsSync;
    }
    if (hasFlag(modelflag::InView) && isShownAndActive())
        actions.update();
    return true;
}

// Render-state phase: serves the requests that the earlier phases left in the flags, namely
// pending material parameters, lighting and element lights. A request whose visibility condition
// fails keeps its flag and waits.
bool Model::updateRender(const CurrentTime&, int32_t)
{
    if (modelSleeps(*this) || !isShownAndActive())
        return true;
    // What the phase reads beyond the flag line is spread over the model, its
    // elements and their levels: asked for together, the misses overlap.
    for (const auto& element : elements) {
        prefetch::line<true>(element.get());
        prefetch::line<true>(&element->lods.front().flags);
    }
    prefetch::line(&properties.lightRules);
    prefetch::line(&animation.skeleton);
    prefetch::line(lightSet);
    prefetch::line(&appliedColors_);
    prefetch::line(&colorsApplied_);
    if (hasFlag(modelflag::InView) && hasFlag2(modelflag2::MaterialParametersPending)) {
        flags2 &= ~modelflag2::MaterialParametersPending;
        applyWaveOverrides();
    }
    updateElementBones();
    // An animated model in view is lit anew in each pass even when nothing marked it dirty; others
    // only on request.
    if (hasFlag(modelflag::LightingDirty) || (hasFlag(modelflag::InView) && hasFlag(modelflag::Animated)))
        setupLighting();
    if (hasFlag(modelflag::PotentiallyVisible) && hasFlag(modelflag::ElementLightsDirty)) {
        flags &= ~modelflag::ElementLightsDirty;
        collectElementLights();
    }
    return true;
}

// Picks each shown element's level from the distance between the model's origin and the camera, so
// all elements share one distance but may differ in the levels they have. A negative distance
// leaves the levels as they are.
void Model::chooseLevels()
{
    if (!data_ || !data_->lodRanges.hasRanges || !scene_)
        return;
    const float d = scene_->distanceToCamera(world.translation());
    if (d < 0.0f)
        return;
    const auto& range = data_->lodRanges.values;
    const float lod1 = range[LodRanges::Lod1];
    const float lod2 = range[LodRanges::Lod2];
    const float hide = range[LodRanges::Hide];
    const float textureLod = range[LodRanges::TextureLod];
    for (auto& owned : elements) {
        ModelElement& element = *owned;
        if (!element.has(elementstate::Shown))
            continue;
        const bool l1 = levelExists(element, 1);
        const bool l2 = levelExists(element, 2);
        // A threshold of zero or less switches its step off, and a level the element lacks falls
        // through to the next finer one. With lod1 at 10 and lod2 at 30, an element at distance 40
        // without a level 2 gets level 1.
        int32_t level = 0;
        if (hide > 0.0f && d >= hide)
            level = l2 ? -3 : (l1 ? -2 : -1);
        else if (lod2 > 0.0f && d >= lod2 && l2)
            level = 2;
        else if (lod1 > 0.0f && d >= lod1 && l1)
            level = 1;
        // Beyond the hide distance the coarsest existing level is coded as a negative number, so
        // that hiding and level travel in one value. An element with level 1 but no level 2 gets
        // -2, which sets BeyondHide and decodes to -1 - (-2) = 1.
        if (level < 0) {
            element.flags |= elementstate::BeyondHide;
            level = -1 - level;
        } else {
            element.flags &= ~elementstate::BeyondHide;
        }
        // A new level has other boxes and other materials. LevelChanged makes updateVisibility
        // refresh the bounds, clearing elementsQuiet_ keeps it from taking its shortcut, and
        // MaterialParametersPending has the wave values copied to the new level's materials.
        if (level != element.lod) {
            element.lod = level;
            element.flags |= elementstate::LevelChanged;
            elementsQuiet_ = false;
            flags |= modelflag::VisibilityDirty | modelflag::PhysicsSync | modelflag::BoundsDirty;
            flags2 |= modelflag2::MaterialParametersPending;
        }
        // Unlike the other thresholds, zero is a working value here and only a negative one
        // switches the texture level off. Static instances never take it.
        const bool textureLevel = textureLod >= 0.0f && d > textureLod && !element.has(elementstate::StaticInstance);
        element.flags =
            textureLevel ? element.flags | elementstate::TextureLevel : element.flags & ~elementstate::TextureLevel;
    }
}

// Works out afresh whether the model is potentially visible and in view, from its elements and the
// scene. The result is true also for a model out of view that is forced to animate, so callers who
// need real visibility must read the flags.
bool Model::updateVisibility()
{
    ++visibilityUpdates_;
    const bool wasInView = hasFlag(modelflag::InView);
    // Both flags fall before any early return, so a path that leaves without setting them leaves
    // the model unseen.
    if (flags & (modelflag::PotentiallyVisible | modelflag::InView))
        flags &= ~(modelflag::PotentiallyVisible | modelflag::InView);
    if (!isShownAndActive())
        return false;
    // Forced models skip the scene's tests: every element, shown or not, and the materials of its
    // current level count as seen. The elements now hold state, so the quiet mark must go, or a
    // later unforced pass could skip the walk that clears it.
    if (hasFlag2(modelflag2::ForceVisible)) {
        flags |= modelflag::PotentiallyVisible | modelflag::InView;
        elementsQuiet_ = false;
        for (auto& element : elements) {
            element->flags |= ElementAreaAndView;
            if (element->lod >= 0 && element->lod < ModelElement::LevelCount)
                for (auto& material : element->lods[static_cast<std::size_t>(element->lod)].materials)
                    material->inView = true;
        }
        return true;
    }
    GameCore& core = GameCore::instance();
    const bool spriteView = (core.stateFlags() & stateflags::View2d) != 0;
    // A partial receiver has ordinary elements as well, so it goes through the normal area test.
    const bool wholeReceiver = hasFlag(modelflag::ShadowReceiver) && !hasFlag(modelflag::PartialReceiver);
    // Outside every visible area, its elements holding no state to clear: the
    // walk below would leave them as they are and the model unseen, so only
    // the flag line and the scene's entry are read (the link too when forced
    // to animate, as a parent that cannot be seen holds the child back).
    if (elementsQuiet_ && !spriteView && !hasFlag(modelflag::MainCharacter) && !wholeReceiver &&
        !hasFlag(modelflag::GridDebug) && !hasFlag(modelflag::VisibilityDirty) && pvsIndex >= 0 && scene_ &&
        scene_->entryHidden(pvsIndex, static_cast<int32_t>(elements.size()))) {
        if (!hasFlag(modelflag::ForceAnimationUpdate))
            return false;
        const Model* parent = linkedParent(*this);
        return !parent || parent->hasFlag(modelflag::PotentiallyVisible);
    }
    // The parent's flag is taken as it stands now. A parent whose own pass comes later in the
    // frame is judged by its previous result.
    if (const Model* parent = linkedParent(*this); parent && !parent->hasFlag(modelflag::PotentiallyVisible))
        return false;
    if (spriteView) {
        if (!core.isOutsideSceneSprite(*this))
            return false;
    } else if (hasFlag(modelflag::MainCharacter) && (core.stateFlags() & ScreenshotGameCamera) &&
               !(core.stateFlags() & stateflags::CameraStackActive)) {
        // The screenshot's Game camera shows the main character wherever it is.
        flags |= modelflag::LightingDirty;
        if (controller_ && controller_->getType() == ModelController::CharacterType) {
            refreshElementBounds();
            return true;
        }
    }

    // The marks are gathered first so that the bounds are refreshed once for the whole model, and
    // before the boxes are read below for the draw keys and the scene's tests.
    bool levelChanged = false;
    for (auto& element : elements) {
        if (element->has(elementstate::LevelChanged)) {
            element->flags &= ~elementstate::LevelChanged;
            levelChanged = true;
        }
    }
    if (levelChanged)
        refreshElementBounds();
    Vector eye;
    const bool camera = scene_ && scene_->cameraPosition(eye);
    for (auto& element : elements) {
        // One moved element is enough to mark the whole model; the elements after it find
        // VisibilityDirty already set.
        if (element->has(elementstate::BoundsMoved) && !hasFlag(modelflag::VisibilityDirty))
            flags |= modelflag::VisibilityDirty | modelflag::LightingDirty | modelflag::PhysicsSync |
                     modelflag::ElementLightsDirty;
        if (element->has(elementstate::BoundsMoved))
            element->flags &= ~elementstate::BoundsMoved;
        if (element->keyOffset != 0)
            element->keyOffset = 0;
        // In sprite view the nearer elements draw later within their queue.
        if (spriteView && camera && element->lod >= 0 && element->lod < ModelElement::LevelCount) {
            const Vector centre = element->lods[static_cast<std::size_t>(element->lod)].box.box.frame.translation();
            const double distance = (centre - eye).length();
            // The key shrinks with distance: 5 units away gives 99950000 and 20 units away gives
            // 99800000, so the nearer element has the larger key. Distances that differ by less
            // than 0.0001 may share a key.
            element->keyOffset = static_cast<int32_t>(100000000.0 - 10000.0 * distance);
        }
    }
    // The scene's entry is brought up to date before the loop below asks it about each element's
    // area.
    if (hasFlag(modelflag::VisibilityDirty)) {
        flags &= ~modelflag::VisibilityDirty;
        if (scene_ && pvsIndex >= 0)
            scene_->updateVisibility(pvsIndex, true);
    }

    bool quiet = true;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        ModelElement& element = *elements[i];
        if (!element.has(elementstate::Shown)) {
            element.flags &= ~ElementAreaAndView;
            continue;
        }
        if (!camera)
            continue;
        // Both bits are set as a starting point. A grid debug model keeps or loses them together
        // by the scene flag; for the others they are cleared again below and must be earned.
        element.flags |= ElementAreaAndView;
        bool areaVisible = true;
        // The first matching case decides, so a whole receiver ignores the areas altogether. A
        // model that fits no case, having no entry in the scene, keeps areaVisible at true and is
        // judged by the view test alone.
        if (wholeReceiver) {
            areaVisible = scene_->hasSceneFlag(SceneShowsShadowReceivers);
        } else if (hasFlag(modelflag::GridDebug)) {
            if (!scene_->hasSceneFlag(SceneShowsGridDebug))
                element.flags &= ~ElementAreaAndView;
        } else if (spriteView) {
            areaVisible = element.lod >= 0 && element.lod < ModelElement::LevelCount &&
                          scene_->cameraAreaSees(element.lods[static_cast<std::size_t>(element.lod)].box);
        } else if (pvsIndex >= 0) {
            areaVisible = scene_->elementAreaVisible(pvsIndex, static_cast<int32_t>(i));
        }
        if (!hasFlag(modelflag::GridDebug)) {
            element.flags &= ~ElementAreaAndView;
            if (areaVisible)
                element.flags |= elementstate::AreaVisible;
            // When this test fails the materials are not visited and keep their earlier inView, so
            // that value counts only together with the element's InView bit.
            if (areaVisible && !element.has(elementstate::BeyondHide) && element.lod >= 0 &&
                element.lod < ModelElement::LevelCount) {
                ModelElementLod& level = element.lods[static_cast<std::size_t>(element.lod)];
                for (std::size_t subset = 0; subset < level.materials.size(); ++subset) {
                    // A subset without a box of its own counts as not seen. One seen subset puts
                    // the whole element in view.
                    const bool seen = subset < level.boxes.size() && scene_->seesShape(level.boxes[subset]);
                    if (level.materials[subset]->inView != seen)
                        level.materials[subset]->inView = seen;
                    if (seen)
                        element.flags |= elementstate::InView;
                }
            }
        }
        if (element.has(elementstate::InView)) {
            flags |= modelflag::InView;
            flags2 &= ~modelflag2::Unseen;
        }
        if (element.has(elementstate::AreaVisible))
            flags |= modelflag::PotentiallyVisible;
        quiet = quiet && !(element.flags & ElementAreaAndView) && element.keyOffset == 0;
    }
    elementsQuiet_ = quiet;
    // A model that slept had no pose evaluated in the meantime, so on coming into view it gets one
    // at once, with a time step of zero.
    if (!wasInView && hasFlag(modelflag::InView))
        animation.evaluate(CurrentTime::withDelta(CurrentTime(0.0), 0.0), false, false);
    return hasFlag(modelflag::InView) || hasFlag(modelflag::ForceAnimationUpdate);
}

// Looks for wave variables of the whole model first, and asks for each element by name only when
// there are none. NoWaveOverrides remembers a fruitless search: it is raised before the lookup and
// dropped on a find, so a model without such variables is searched once, while one that has them
// is read again on each call.
bool Model::applyWaveOverrides()
{
    if (!hasFlag2(modelflag2::NoWaveOverrides) && scene_) {
        flags2 |= modelflag2::NoWaveOverrides;
        ScriptVariable* globals = GameCore::instance().variables().globals().root();
        const std::string_view group = scene_->sceneObject().name();
        // Only the current level's materials receive the values, which is why chooseLevels raises
        // MaterialParametersPending when the level changes.
        const auto copyInto = [](ModelElement& element, const MaterialWaves& waves) {
            if (element.lod < 0 || element.lod >= ModelElement::LevelCount)
                return;
            for (auto& material : element.lods[static_cast<std::size_t>(element.lod)].materials)
                material->waves = waves;
        };
        MaterialWaves waves;
        if (Material::readWaveVariables(waves, globals, name_, nullptr, group)) {
            for (auto& element : elements)
                copyInto(*element, waves);
            flags2 &= ~modelflag2::NoWaveOverrides;
        } else {
            for (auto& element : elements) {
                if (Material::readWaveVariables(waves, globals, name_, element->getName(), group)) {
                    copyInto(*element, waves);
                    flags2 &= ~modelflag2::NoWaveOverrides;
                }
            }
        }
    }
    return true;
}

// Rebuilds the light list of each lit element from the box of its current level. The list is
// emptied first, so a lit element without a scene or a valid level ends with no lights, while an
// unlit one keeps its list untouched.
void Model::collectElementLights()
{
    std::vector<ObjectHandle> found;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        ModelElement& element = *elements[i];
        if (!element.has(elementstate::Lit))
            continue;
        element.lights.clear();
        if (scene_ && element.lod >= 0 && element.lod < ModelElement::LevelCount) {
            scene_->collectLinkedLights(lightSet, element.lods[static_cast<std::size_t>(element.lod)].box, found);
            element.lights.assign(found.begin(), found.end());
        }
    }
}

void Model::updateLink(const CurrentTime& time)
{
    if (link.target.empty()) {
        engineLog().error("Can't update model link [%s]: link not initialized", name_);
        return;
    }
    Matrix43 placed;
    // When the link cannot give a matrix the model stays where it is and its physics flags are not
    // touched.
    if (!link.worldMatrix(placed))
        return;
    if (PhysicsModel* physics = attachedPhysics())
        physics->flags |= PhysicsModel::HoldGravityBit;
    moveTo(placed, time);
}

// Keeps a companion near the main character, steered by walkDistance: positive follows, zero stops
// the walk once, negative is off. False is returned only when a main character is needed and there
// is none.
bool Model::updateFollow(const CurrentTime& time)
{
    GameObject* main = nullptr;
    if (walkDistance > 0.0f && !hasFlag(modelflag::MainCharacter)) {
        ObjectHandle handle;
        GameCore::instance().getMainCharacter(handle);
        main = handle.get();
        if (!main)
            return false;
        // The jump is considered only while the model is out of view or not shown, so a companion
        // on screen has to walk.
        if (!(hasFlag(modelflag::InView) && isShownAndActive()))
            catchUp(*main, time);
    }
    if (!controller_ || controller_->getType() != ModelController::CharacterType)
        return true;
    // Setting -1 after the stop keeps later sub-steps from repeating it.
    if (walkDistance == 0.0f) {
        controller_->stay();
        walkDistance = -1.0f;
        return true;
    }
    // A walk under way is left to finish before a new one is asked for. The main character itself
    // also leaves here, since no target was looked up for it.
    if (walkDistance < 0.0f || controller_->isMoving() || !main || main == this)
        return true;
    // With the fallback coefficient of 0.25, a walkDistance of 4 passes 1.0 as the last argument.
    // A refused request turns following off until walkDistance is set again.
    if (!controller_->follow2model(main->name(), 1.0f,
                                   companionSetting("distance_walk_companion_coeff", 0.25f) * walkDistance))
        walkDistance = -1.0f;
    return true;
}

// Compares the positions of bone 0 of both figures, and does nothing when either bone has no
// matrix.
void Model::catchUp(GameObject& main, const CurrentTime& time)
{
    Matrix43 mainBone, ownBone;
    if (!main.boneWorldMatrix(mainBone, 0) || !boneWorldMatrix(ownBone, 0))
        return;
    const Vector gap = mainBone.translation() - ownBone.translation();
    // Height is left out, so a companion one floor below is not taken as far away. A gap of (9, 4,
    // 12) gives 15, which does not exceed the fallback limit of 15; (12, 0, 16) gives 20 and does.
    // A spot is asked of the scene only then.
    const float horizontal = std::sqrt(gap.x * gap.x + gap.z * gap.z);
    Matrix43 spot;
    if (horizontal > companionSetting("pathfind_companion_distance", 15.0f) && scene_ && scene_->pickCatchUpSpot(spot))
        teleportTo(spot, time);
}

// Moves the model to a named waypoint, shifted by distance along the waypoint's axis 0. An empty
// name, an unknown waypoint and a camera waypoint are logged and leave the model in place.
bool Model::teleport(const char* waypoint, float distance)
{
    if (!waypoint || waypoint[0] == '\0')
        return engineLog().gameError("Fail teleport object to empty destination: [%s]->NULL", name_);
    Matrix43 placed;
    if (!scene_ || !scene_->findWaypoint(waypoint, placed))
        return engineLog().error("Required waypoint with name [%s] to execute TELEPORT for object [%s]", waypoint,
                                 name_);
    // A camera waypoint is where a camera looks from, no place for a model.
    ModelScene::TargetWaypoint target;
    // A failed lookup here is no error: the waypoint was already found above, and only one known
    // to be of the camera kind is refused.
    if (scene_->findTargetWaypoint(waypoint, false, target) && target.type == CameraWaypointKind)
        return engineLog().error("Required waypoint with name [%s] to execute TELEPORT for object [%s]", waypoint,
                                 name_);
    // A negative distance shifts the other way. With axis 0 at (1, 0, 0), a distance of 2 turns a
    // waypoint at (10, 0, 4) into (12, 0, 4).
    placed.translation() += placed.axis(0) * distance;
    return teleportTo(placed, CurrentTime(-1.0));
}
