// The camera stack blender: executing a parsed stack, the items' envelopes and
// dissolves, the blend of at most two items, and the blender's stored form.

#include "scene/camera/CameraStackBlender.h"

#include <algorithm>
#include <cstring>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "render/RenderCore.h"
#include "render/StillFrameRenderer.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/CameraItemView.h"

namespace {

constexpr const char* ScreenshotTexture = "procScreenShot";

// A coefficient of 0 means the default curve.
float curveOf(float coefficient)
{
    // The parser stores 1 when no coefficient is written, so a 0 comes from an explicit ":0" or
    // from a record filled in some other way.
    return coefficient == 0.0f ? 1.0f : coefficient;
}

StillFrameRenderer* stillFrames()
{
    return GameCore::instance().render().stillFrameRenderer();
}

// Weight v of the dissolve: a grey veil fading with the screenshot.
void showDissolve(const char* item, float v)
{
    // Without a renderer nothing is drawn, but the dissolve's envelope keeps running and ends as
    // usual.
    if (StillFrameRenderer* renderer = stillFrames()) {
        StillFrameItemLook look;
        // Colour and opacity fall together: v = 1 gives 0.5 in each channel at opacity 1, v = 0.5
        // gives 0.25 at opacity 0.5.
        look.colour[0] = look.colour[1] = look.colour[2] = 0.5f * v;
        look.colour[3] = v;
        renderer->showImage(item, ScreenshotTexture, look);
    }
}

} // namespace

// Built from rotation and position alone; finalMatrix and the field of view play no part.
Matrix43 CameraItem::view() const
{
    Matrix43 out;
    quaternionToMatrix(rotation, out);
    out.translation() = position;
    return out;
}

CameraStackBlender::CameraStackBlender(CameraCore& owner) : camera(owner)
{
    items.reserve(ReservedItems);
}

// Destroying the items would not remove their still-frame items from the renderer, so the
// dissolves are dropped explicitly.
CameraStackBlender::~CameraStackBlender()
{
    freeItems();
}

// Fixes the base view first, then reduces a running sequence to one still item, and only then
// pushes the records, because push reads both the base and the items left over.
bool CameraStack::execute(CameraStackBlender& blender, const CurrentTime& time)
{
    GameCore& core = GameCore::instance();
    const bool running = !blender.items.empty();
    if (running) {
        blender.baseMatrix = blender.camera.matrix;
    } else {
        Matrix43 base = blender.camera.matrix;
        float ignored = 0.0f;
        // FollowMode is first translated into the source that belongs to the game's current camera
        // mode, so that the base is the view of that mode.
        const uint32_t from = blender.camera.source == camerasource::FollowMode ? modeSource(core.cameraMode())
                                                                                  : blender.camera.source;
        blender.camera.viewFromSource(from, time, base, ignored);
        blender.baseMatrix = base;
    }
    blender.result = blender.baseMatrix;
    if (running) {
        // The running view becomes a still shot under the new sequence. Its
        // turns, twist, pan and zoom are in that view already, so it keeps none
        // of them, only its field of view: a cross-fade over it starts from
        // exactly this view.
        CameraItem& still = blender.items.front();
        CameraCommand& shot = still.command;
        // Clearing Recompute is what holds the shot still: updateItem would otherwise compute its
        // view again and replace the pose stored below.
        shot.flags &= CameraCommand::Anchor | CameraCommand::HasFov;
        shot.effectFlags = 0;
        shot.rotation[0] = shot.rotation[1] = shot.twist = shot.zoom = shot.pan[0] = shot.pan[1] = 0.0f;
        still.lookAt = still.hasCentre = false;
        quaternionFromMatrix(blender.result, still.rotation);
        still.position = blender.result.translation();
        still.positionMatrix = still.centreMatrix = still.finalMatrix = blender.result;
        still.blender.low = 0.0f;
        still.blender.high = 1.0f;
        still.blender.setStart(0.0, 0.0);
        // Steps the envelope once by a delta of 1.0, straight after a start of zero length,
        // instead of leaving that to the next camera update.
        still.blender.update(CurrentTime::withDelta(time, 1.0));
        // Dissolves must go before the resize, since destroying an item leaves its still-frame
        // item in the renderer.
        for (std::size_t i = 1; i < blender.items.size(); ++i)
            blender.dropDissolve(blender.items[i]);
        blender.items.resize(1);
    }
    bool pushed = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CameraCommand* next = i + 1 < records.size() ? &records[i + 1] : nullptr;
        // The call stands before "&& pushed", so a failed record does not keep the later ones from
        // being pushed. Only the first record replaces what was playing.
        pushed = blender.push(records[i], next, i == 0) && pushed;
    }
    // The flag goes up before the mode is applied, so that applyCameraMode already sees the stack
    // as active. finish() takes the flag down in the same order.
    core.stateFlags() |= stateflags::CameraStackActive;
    core.applyCameraMode(false, CurrentTime(-1.0));
    return pushed;
}

// Queues the item behind the last one: it waits until that one is due to end, rises, holds, and
// falls with the timing of the next command. With a wait of 3, a time of 2, a hold of 4 and a next
// command of time 1, the calls are setStart(3, 2) and setFinish(9, 1).
bool CameraStackBlender::push(const CameraCommand& command, const CameraCommand* next, bool replace)
{
    // A cut brings the view in at once; its time is spent on fading the screenshot in
    // startDissolve instead.
    double blendIn = command.cut ? 0.0 : command.time;
    if (replace) {
        // Searched from the back to find the newest active item, the only one kept for the
        // cross-fade.
        const auto last = std::find_if(items.rbegin(), items.rend(), [](const CameraItem& item) { return item.active; });
        if (blendIn > 0.0 && last != items.rend()) {
            // The old slot is overwritten after the move because a moved-from item still carries
            // its dissolve's name, and freeItems would then delete the still-frame item that the
            // kept one goes on using.
            CameraItem kept = std::move(*last);
            *last = CameraItem{};
            // Freed items take their dissolves with them.
            freeItems();
            items.push_back(std::move(kept));
            // A still shot never ends by itself: it falls while the new item rises.
            if (items.front().blender.end < 0.0)
                items.front().blender.setFinish(0.0, blendIn);
        } else {
            // Items exist but there is no cross-fade to make, so the new view starts at full
            // weight. With an empty list the blend-in stays, and the item fades in from the base
            // view.
            if (!items.empty())
                blendIn = 0.0;
            freeItems();
        }
    }
    double wait = 0.0;
    if (!items.empty()) {
        // Read before emplace_back, which may move the items and leave this reference dangling.
        // The maximum keeps an end already passed from giving a negative wait.
        const BlenderHeader& previous = items.back().blender;
        wait = std::max(0.0, previous.end - previous.elapsed);
    }
    items.emplace_back();
    CameraItem& item = items.back();
    item.command = command;
    // Until its first computation succeeds the item shows the base view.
    item.targetMatrix = item.positionMatrix = item.centreMatrix = item.finalMatrix = baseMatrix;
    quaternionFromMatrix(baseMatrix, item.rotation);
    item.position = baseMatrix.translation();
    BlenderHeader& envelope = item.blender;
    envelope.value = 0.0f;
    envelope.running = false;
    envelope.low = 0.0f;
    envelope.high = 1.0f;
    // The coefficient is switched between the two calls: the rise is set up with this command's
    // curve and the fall with that of the next command, whose rise it accompanies. The order of
    // these lines therefore matters.
    envelope.coefficient = curveOf(command.coefficient);
    bool ok = envelope.setStart(wait, blendIn);
    envelope.coefficient = curveOf(next ? next->coefficient : command.coefficient);
    // Before a cut, and after the last command, there is no fall: the item keeps its weight until
    // it ends.
    const double blendOut = next && !next->cut ? next->time : 0.0;
    ok = envelope.setFinish(wait + command.hold + blendIn, blendOut) && ok;
    if (envelope.value == 0.0f || !envelope.running)
        envelope.run();
    return ok;
}

bool CameraStackBlender::update(const CurrentTime& time, Matrix43& out, float& outZoom)
{
    if (items.empty()) {
        engineLog().error("INVALID CAMERA BLENDER STATE: STACK IS EMPTY AT UPDATE START");
        return false;
    }
    // The first-person view follows along, ready for the end of the sequence.
    camera.reseedFirstPerson(time);
    Matrix43 firstPerson;
    float unused = 0.0f;
    camera.viewFromSource(camerasource::FirstPerson, time, firstPerson, unused);
    bool ok = true;
    for (CameraItem& item : items)
        ok = updateItem(item, time) && ok;
    const auto firstActive = std::find_if(items.begin(), items.end(), [](const CameraItem& item) { return item.active; });
    // Items still waiting are freed here too, so a sequence goes on only if the next item becomes
    // active in the same update in which the previous one stops.
    if (firstActive == items.end()) {
        freeItems();
    } else {
        for (auto it = items.begin(); it != firstActive; ++it)
            dropDissolve(*it);
        items.erase(items.begin(), firstActive);
    }
    if (!items.empty()) {
        // The second item blends in once its envelope gives it a weight.
        if (items.size() >= 2 && items[1].blender.isEnabled()) {
            // The mix depends on the second item's weight alone. Items further back are not shown
            // until those in front have been erased.
            ok = blendPair(items[0], items[1], items[1].weight(), result, zoom) && ok;
        } else {
            const CameraItem& only = items.front();
            // A single item is mixed with the base view, not shown directly. With fovFactor 0.8
            // and weight 0.5 the zoom is 1 + 0.5 * (0.8 - 1) = 0.9.
            const float w = only.weight();
            Quaternion base;
            quaternionFromMatrix(baseMatrix, base);
            Quaternion rotation;
            quaternionSlerp(base, rotation, only.rotation, w);
            quaternionToMatrix(rotation, result);
            result.translation() = Vector::lerp(baseMatrix.translation(), only.position, w);
            // The field of view narrows from the game's own (zoom 1) to the
            // item's as its weight rises; an item without one gives no zoom.
            zoom = only.fovFactor > 0.0f ? 1.0f + w * (only.fovFactor - 1.0f) : 0.0f;
        }
    }
    // If the last item has just gone, these members still hold the previous update's blend, and
    // the caller gets that view once more.
    out = result;
    outZoom = zoom;
    if (items.empty())
        finish();
    return ok;
}

bool CameraStackBlender::updateItem(CameraItem& item, const CurrentTime& time)
{
    if (item.blender.running) {
        // Advanced before the envelope, so that a dissolve started further down is first stepped
        // in the next update.
        advanceDissolve(item, time);
        const float before = item.blender.value;
        if (!item.blender.update(time))
            return engineLog().error("Camera [%s] blender not updated correctly", item.command.word);
        if (!item.blender.running) {
            stopItem(item);
        } else if (item.blender.value != 0.0f) {
            item.active = true;
            // The step from zero to a nonzero weight marks the item's first visible frame. The
            // view is computed here whatever the flags say, so an item with "." is placed once and
            // then stays put.
            if (before == 0.0f) {
                startDissolve(item, time);
                if (!computeItem(item))
                    return false;
                // Reached only when the view was computed. Later commands and the single-item
                // blend start from this new base, and the input views take over the same pose.
                if (item.command.flags & CameraCommand::Anchor) {
                    baseMatrix = item.view();
                    InputCore& input = GameCore::instance().input();
                    input.observerView.setPose(baseMatrix);
                    input.fixedView.setFromMatrix(baseMatrix, time);
                    camera.reseedFirstPerson(time);
                }
            } else if (item.command.flags & CameraCommand::Recompute) {
                return computeItem(item);
            }
        }
        return true;
    }
    if (item.active)
        return engineLog().error("Camera [%s] must be stopped when stack blender disabled", item.command.word);
    return true;
}

void CameraStackBlender::stopItem(CameraItem& item)
{
    if (!item.active) {
        engineLog().error("Camera item [%s] already stopped. Can't stop twice", item.command.word);
        return;
    }
    item.blender.stop();
    dropDissolve(item);
    item.active = false;
}

void CameraStackBlender::startDissolve(CameraItem& item, const CurrentTime&)
{
    if (!item.command.cut)
        return;
    std::strncpy(item.effectItemName, CameraItem::BlendItemName, sizeof(item.effectItemName) - 1);
    // Shown at full strength at once, so the screenshot already covers the first frame of the new
    // view.
    showDissolve(item.effectItemName, 1.0f);
    BlenderHeader& effect = item.effectBlender;
    effect.low = 0.0f;
    effect.high = 1.0f;
    effect.coefficient = curveOf(item.command.coefficient);
    // No rise, then a fall over the command's time: "b2[...]" changes the view immediately and
    // fades the screenshot out over 2 seconds.
    effect.setStart(0.0, 0.0);
    effect.setFinish(0.0, item.command.time);
    if (!(effect.running && effect.value != 0.0f))
        effect.run();
}

void CameraStackBlender::advanceDissolve(CameraItem& item, const CurrentTime& time)
{
    BlenderHeader& effect = item.effectBlender;
    if (!effect.running)
        return;
    // A failure here is only logged; the item and its view carry on.
    if (!effect.update(time)) {
        engineLog().error("Camera effect [%s] blender not updated correctly", item.command.word);
        return;
    }
    if (!effect.running)
        dropDissolve(item);
    else if (item.effectItemName[0])
        showDissolve(item.effectItemName, effect.value);
}

void CameraStackBlender::dropDissolve(CameraItem& item)
{
    item.effectBlender.stop();
    // The name doubles as the sign that a still-frame item exists. Clearing it below makes
    // repeated calls harmless: all dissolves share one name, so a second deletion could remove the
    // one that a later cut has just put up.
    if (!item.effectItemName[0])
        return;
    if (StillFrameRenderer* renderer = stillFrames())
        renderer->deleteItem(item.effectItemName);
    std::memset(item.effectItemName, 0, sizeof(item.effectItemName));
}

void CameraStackBlender::freeItems()
{
    for (CameraItem& item : items)
        dropDissolve(item);
    items.clear();
}

void CameraStackBlender::finish()
{
    GameCore& core = GameCore::instance();
    core.stateFlags() &= ~stateflags::CameraStackActive;
    core.applyCameraMode(false, CurrentTime(-1.0));
}

void CameraStackBlender::clear(const CurrentTime&)
{
    freeItems();
    finish();
}

bool CameraStackBlender::computeItem(CameraItem& item)
{
    // In a restored sequence "head" keeps reading restoredBase, even after an anchor item has
    // moved baseMatrix. Otherwise both arguments are the same matrix.
    return cameraitem::compute(item, baseMatrix, restored ? restoredBase : baseMatrix);
}

bool CameraStackBlender::blendPair(const CameraItem& first, const CameraItem& second, float w, Matrix43& out,
                                   float& outZoom)
{
    return cameraitem::blendPair(first, second, w, out, outZoom);
}
