// A scene camera's update from its source, its hover signals and action items,
// the mirror reflection and the render outside the frame.

#include <cmath>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "physics/PhysicsQueries.h"
#include "render/QuadBatch.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/SystemTextures.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcRenderTarget.h"
#include "scene/Scene.h"
#include "scene/camera/CameraAuto.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/CameraStackBlender.h"
#include "script/ScriptCore.h"

namespace {

// Feeds one camera and draws its passes. An update takes the source the camera mode asks for,
// settles what is hovered, fetches a view from that source and sets it, and from the new matrix
// derives focus, view volume and visible sets. Items offered through testActionItem only collect
// in a pending slot; the next update turns that slot into the out and over events. For a
// reflection, setupReflection saves the matrix and sets a mirrored one, which endReflection must
// undo before the camera is used normally again.
constexpr uint32_t HandleMask = 0x00FFFFFFu;
// An item id packs the handle into the low 24 bits and the item number into the top 8: item 3 on
// handle 0x001234 becomes 0x03001234. Zero is reserved for "no item", and item numbers above 255
// would lose their high bits.
constexpr int ItemShift = 24;
// Half sides of the virtual screen: its centre.
constexpr float ScreenCentreX = 512.0f;
constexpr float ScreenCentreY = 384.0f;
// An action item's point is a small sphere for the frustum test.
constexpr float ActionItemRadius = 0.05f;
// An item is hidden when the point lies this much behind the first hit.
constexpr float OcclusionSlack = 0.5f;

void raiseWorldEvent(S_EVENT event)
{
    ScriptCore& scripts = GameCore::instance().scripts();
    scripts.worldHandlers().fire(static_cast<int>(event), &scripts.world(), "world", scripts.engine());
}

// The 4 x 4 inverse by elimination with partial pivoting; false when singular.
bool invert44(const std::array<float, 16>& m, std::array<float, 16>& out)
{
    // The left half starts as the input and the right half as the identity. Each row operation
    // acts on both, so once the left half has become the identity the right half holds the
    // inverse.
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            a[r][c] = m[static_cast<std::size_t>(r * 4 + c)];
        a[r][4 + r] = 1.0;
    }
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int r = column + 1; r < 4; ++r) {
            if (std::fabs(a[r][column]) > std::fabs(a[pivot][column]))
                pivot = r;
        }
        // The limit is absolute, not relative to the size of the matrix. On this exit `out` has
        // not been touched.
        if (std::fabs(a[pivot][column]) < 1e-12)
            return false;
        for (int c = 0; c < 8; ++c)
            std::swap(a[column][c], a[pivot][c]);
        const double scale = 1.0 / a[column][column];
        for (int c = 0; c < 8; ++c)
            a[column][c] *= scale;
        // Clears the column above the diagonal as well as below it, which is why no back
        // substitution follows.
        for (int r = 0; r < 4; ++r) {
            if (r == column)
                continue;
            const double factor = a[r][column];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[column][c];
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            out[static_cast<std::size_t>(r * 4 + c)] = static_cast<float>(a[r][4 + c]);
    }
    return true;
}

// The scene's mirror target while it takes reflection requests (its texture
// is made at the first one), or null.
ProcMirror* activeMirror(RenderCore& core)
{
    // The cast also yields null when the slot's handler is empty or of another type, so callers
    // need just one null check.
    auto* mirror = dynamic_cast<ProcMirror*>(core.systemTextures()[SystemTextures::ProcMirror].handler);
    return mirror && mirror->available() ? mirror : nullptr;
}

// The settings draw water reflections.
bool mirrorsEnabled(const VideoSettings& settings)
{
    return settings.details >= 1 && settings.waterReflection == 1 && settings.water >= 1;
}

// The main character of the camera's scene, or null.
GameObject* mainCharacterOf(const Scene* scene)
{
    return scene ? scene->mainCharacterHandle.get() : nullptr;
}

} // namespace

// A request made while no mirror is available is dropped, not queued; the caller has to ask again.
void setMirrorPlane(const Vector& point, const Vector& normal)
{
    if (ProcMirror* mirror = activeMirror(GameCore::instance().render()))
        mirror->requestReflection(point, normal);
}

void CameraCore::trackModeSource()
{
    const uint32_t wanted = modeSource(GameCore::instance().effectiveCameraMode());
    // Acts only when the mode's wish changes, so a source set elsewhere in the meantime survives
    // until the next mode change.
    if (wanted == lastModeSource)
        return;
    // A mode that keeps the camera's own matrix keeps whatever fed the camera
    // until then, except the stack blender.
    source = wanted == camerasource::OwnStill && lastModeSource != camerasource::StackBlender ? lastModeSource
                                                                                               : camerasource::FollowMode;
    // Stored last because the choice above reads the old value. Going from FirstPerson to OwnStill
    // leaves `source` at FirstPerson; going from StackBlender to OwnStill gives FollowMode.
    lastModeSource = wanted;
}

void CameraCore::updateScreenActionHover()
{
    GameCore& core = GameCore::instance();
    if (!isCursorMode(core.cameraMode()))
        return;
    const int32_t index = core.hitTestScreenAction();
    if (index == screenAction)
        return;
    // The out event fires while the old index is still stored and the over event after the new one
    // is, so a handler reading screenAction sees the action it is told about. Moving from 2 to 5
    // raises out with 2, then over with 5.
    if (screenAction >= 0) {
        raiseWorldEvent(S_EVENT::onActionLayerOut);
        screenAction = -1;
    }
    if (index >= 0) {
        screenAction = index;
        raiseWorldEvent(S_EVENT::onActionLayerOver);
    }
}

void CameraCore::updateActionItemHover()
{
    // A pending id of zero means nothing was accepted since the last update, so the current item
    // gets its out event and is cleared. The same id in both slots raises nothing.
    if (currentActionItem != pendingActionItem) {
        if (currentActionItem != 0) {
            raiseWorldEvent(S_EVENT::onActionOut);
            currentActionItem = 0;
        }
        if (pendingActionItem != 0) {
            currentActionItem = pendingActionItem;
            currentScore_ = pendingScore_;
            raiseWorldEvent(S_EVENT::onActionOver);
        }
    }
    // Emptied on every update: an item has to be offered again before the next one to stay
    // hovered.
    pendingActionItem = 0;
}

// A source that is not listed, or whose character or sprite is missing, leaves `out` as the caller
// filled it. Only the stack blender is handed the zoom.
void CameraCore::viewFromSource(uint32_t from, const CurrentTime& time, Matrix43& out, float& outZoom)
{
    GameCore& core = GameCore::instance();
    switch (from) {
    case camerasource::Observer:
        core.input().observerView.getViewMatrix(time, out);
        break;
    case camerasource::FirstPerson:
        if (mainCharacterOf(scene_))
            core.input().fpsView.getViewMatrix(time, out, scene_->mainCharacter());
        break;
    case camerasource::StackBlender:
        stackBlender_->update(time, out, outZoom);
        break;
    case camerasource::Fixed:
        core.input().fixedView.getViewMatrix(time, out);
        break;
    case camerasource::Sprite2d:
        if (scene_) {
            if (GameObject* sprite = core.findSprite(scene_->name(), false).get())
                sprite->worldMatrix(out);
        }
        break;
    // When the automatic camera reports no view, the observer's view takes its place.
    case camerasource::Auto:
        if (!autoCamera_->update(out, time))
            core.input().observerView.getViewMatrix(time, out);
        break;
    default:
        break;
    }
}

void CameraCore::update(const CurrentTime& time)
{
    trackModeSource();
    updateScreenActionHover();
    updateActionItemHover();
    // Starts from the present matrix, so a source that writes nothing holds the camera still.
    Matrix43 next = matrix;
    zoom = 0.0f;
    viewFromSource(effectiveSource(), time, next, zoom);
    // A jump restarts the focus from the next measured distance.
    if ((next.translation() - matrix.translation()).length() > FocusJump)
        focusSmoother.resize(0, 0.0f, 0.0f);
    // The steps below read `matrix`, so the new view must be set first; the jump test above needs
    // the old one and must stay before it.
    setMatrix(next, time);
    if (depthOfFieldInUse(GameCore::instance().video().settingsInForce()))
        updateFocus(time);
    updateViewVolume();
    updatePvs();
}

void CameraCore::updatePvs()
{
    buildSphereAt(nearSphere.sphere, matrix.translation(), sphereRadius);
    if (scene_)
        pvs.update(scene_->pvs);
}

void CameraCore::restartAuto(const CurrentTime& time, bool reposition)
{
    if (scene_)
        scene_->applyScaleVariables();
    autoCamera_->restart();
    if (reposition)
        reseedFirstPerson(time);
    setFov(time, -1.0f);
    // Picks up a changed mode at once instead of at the next update.
    trackModeSource();
}

void CameraCore::reseedFirstPerson(const CurrentTime& time)
{
    // Preset with the camera's own matrix, which remains the orientation when there is no main
    // character or its world matrix can't be had.
    Matrix43 facing = matrix;
    if (GameObject* character = mainCharacterOf(scene_))
        facingMatrix(*character, facing);
    InputCore& input = GameCore::instance().input();
    input.fpsView.setOrientation(time, facing, scene_ ? scene_->mainCharacter() : MainCharacter{});
}

bool CameraCore::clearStack()
{
    stackBlender_->clear(CurrentTime(-1.0));
    pvs.clearLists();
    return true;
}

// Offers one item as the hover candidate. It raises no event itself; the winner waits in the
// pending slot for the next update.
void CameraCore::testActionItem(const GameObject& model, uint32_t item, const Vector& point)
{
    GameCore& core = GameCore::instance();
    const bool cursor = isCursorMode(core.cameraMode());
    if (!cursor) {
        IntersectionSphere sphere;
        buildSphereAt(sphere.sphere, point, ActionItemRadius);
        if (!frustum.test(sphere))
            return;
    }
    float x = 0.0f, y = 0.0f;
    projectToScreen(point, x, y);
    float aimX = ScreenCentreX, aimY = ScreenCentreY;
    if (cursor) {
        aimX = core.input().virtualDevices.cursor.x;
        aimY = core.input().virtualDevices.cursor.y;
    }
    // The squared screen distance to the aim point, so smaller is better. Without a cursor, a
    // point drawn at (522, 384) is 10 from the centre and scores 100.
    const float score = (x - aimX) * (x - aimX) + (y - aimY) * (y - aimY);
    const Vector toPoint = point - matrix.translation();
    const float distance = toPoint.length();
    // A point exactly at the camera has no direction to trace and would divide by zero, so it
    // counts as visible. Otherwise, at distance 10, a hit at 9.6 leaves 0.4 and passes, while a
    // hit at 9.4 leaves 0.6 and hides the item.
    if (distance > 0.0f) {
        Vector hit;
        const float blocked = core.physicsQueries().traceRay(hit, matrix.translation(), toPoint / distance, distance,
                                                             ActionOcclusionMask);
        if (distance - blocked > OcclusionSlack)
            return;
    }
    // The rival is the best offer so far or, before the first accepted offer, the item hovered
    // now, so a newcomer must also match the current item's score.
    const uint32_t best = pendingActionItem ? pendingActionItem : currentActionItem;
    const float bestScore = pendingActionItem ? pendingScore_ : currentScore_;
    const uint32_t offered = (model.handle().value() & HandleMask) | (item << ItemShift);
    // An item never competes with itself; offering it again just refreshes its score. A rival
    // blocks the offer only while its slot still holds a model, and on equal scores the later
    // offer wins.
    if (best != 0 && best != offered) {
        const GameObject* holder = ObjectHandle(best & HandleMask).slot();
        if (holder && holder->kind() == GameObjectKind::Model && bestScore < score)
            return;
    }
    pendingActionItem = offered;
    pendingScore_ = score;
}

void CameraCore::updateMirror()
{
    RenderCore& core = GameCore::instance().render();
    if (!mirrorsEnabled(core.video().settingsInForce()))
        return;
    if (ProcMirror* mirror = activeMirror(core))
        mirror->renderReflection();
}

void CameraCore::setupReflection(const Vector& point, const Vector& normal)
{
    setupReflection(point, normal, CurrentTime(-1.0));
}

void CameraCore::setupReflection(const Vector& point, const Vector& normal, const CurrentTime& time)
{
    // There is a single saved matrix, so reflections can't nest: a second setup before
    // endReflection would overwrite the real view with a mirrored one.
    savedMatrix = matrix;
    Matrix43 reflected = matrix;
    // The view axis is flipped in world Y and the other two rows are rebuilt by cross products,
    // which keeps the handedness a plain mirror would reverse. The height is mirrored about the
    // point: plane at 1 and camera at 4 give -2. The normal plays no part here, only in the clip
    // plane.
    Vector z = matrix.axis(2);
    z.y = -z.y;
    const Vector y = cross(z, matrix.axis(0)).normalized();
    reflected.axis(0) = cross(y, z).normalized();
    reflected.axis(1) = y;
    reflected.axis(2) = z;
    reflected.translation().y = 2.0f * point.y - matrix.translation().y;
    setMatrix(reflected, time);

    RenderCore& core = GameCore::instance().render();
    gfx::Device* device = core.video().device().device();
    // The mirrored matrix is already set on this exit and on the one for a singular matrix, so
    // endReflection is still needed after either.
    if (!device)
        return;
    // The device takes the plane in world space under the fixed pipeline; under
    // shaders in clip space: the world plane times the inverse of the transposed
    // view-projection.
    gfx::Plane clip{normal.x, normal.y, normal.z, -dot(point, normal)};
    if (!core.video().device().isFixedPipeline()) {
        std::array<float, 16> transposed{};
        for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t c = 0; c < 4; ++c)
                transposed[r * 4 + c] = viewProjection[c * 4 + r];
        }
        std::array<float, 16> inverse{};
        if (!invert44(transposed, inverse))
            return;
        // A copy, because `clip` is overwritten one component at a time while all four world
        // components are still being read.
        const gfx::Plane world = clip;
        for (std::size_t c = 0; c < 4; ++c) {
            clip[c] = 0.0f;
            for (std::size_t k = 0; k < 4; ++k)
                clip[c] += world[k] * inverse[k * 4 + c];
        }
    }
    device->setClipPlane(0, clip);
    core.stateCache().setRenderState(RenderStateCache::ClipPlaneEnable, 1);
}

// Restores what the last setupReflection saved, so it is meant to follow one; called alone it
// would replace the view with an older saved matrix.
void CameraCore::updateMatrices()
{
    endReflection(CurrentTime(-1.0));
}

void CameraCore::endReflection(const CurrentTime& time)
{
    setMatrix(savedMatrix, time);
    RenderCore& core = GameCore::instance().render();
    if (core.video().hasDevice())
        core.stateCache().setRenderState(RenderStateCache::ClipPlaneEnable, 0);
}

void CameraCore::prepareSceneRender()
{
    if (GameCore::instance().effectiveCameraMode() == cameramode::Stillframe)
        return;
    RenderCore& core = GameCore::instance().render();
    core.shaders().resetBindings();
    core.context().renderDepth();
}

void CameraCore::render(int32_t viewSource)
{
    render(CurrentTime(-1.0), static_cast<uint32_t>(viewSource), false);
}

void CameraCore::render(const CurrentTime&, uint32_t viewSource, bool)
{
    // A still frame suppresses only the FollowMode pass; a pass asking for a specific source is
    // still drawn.
    if (GameCore::instance().effectiveCameraMode() == cameramode::Stillframe && viewSource == camerasource::FollowMode)
        return;
    RenderCore& core = GameCore::instance().render();
    core.shaders().resetBindings();
    if (scene_)
        scene_->updateRender(CurrentTime(-1.0), 0);
    core.renderContexts(static_cast<int32_t>(viewSource), false);
    core.quadBatch().finishPass();
}

void CameraCore::setFov(float newFov)
{
    setFov(CurrentTime(-1.0), newFov);
}

void CameraCore::update()
{
    update(CurrentTime(-1.0));
}
