/*
 * Runs one item's frame, hit test, events and cleanup. A frame waits for the parent, works out the
 * new placement in local copies, stores it in rect and lets the particles and the actor follow.
 * The Updated flag stops a second run of the same frame. Events go through sendEvent, which marks
 * the item with InHandler while its Lua function runs, and the destructor reads that mark.
 */
#include "stillframe/StillFrameScriptDataItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFramePhysics.h"

namespace {

constexpr S_EVENT MouseEvents[] = {S_EVENT::onMouseOver, S_EVENT::onMouseOut,   S_EVENT::onMouseDown,
                                   S_EVENT::onMouseUp,   S_EVENT::onMouse1Down, S_EVENT::onMouse1Up};

} // namespace

StillFrameScriptDataItem::StillFrameScriptDataItem(StillFrameData& data, std::string_view name) : data_(&data)
{
    // One byte stays free for the terminator, so a name of 200 characters keeps its first 127.
    const std::size_t length = std::min(name.size(), NameSize - 1);
    std::memcpy(name_, name.data(), length);
    name_[length] = '\0';
    reset();
}

StillFrameScriptDataItem::~StillFrameScriptDataItem()
{
    // sendEvent writes the item's flags after the handler returns, so an item has to outlive its
    // own handler.
    if (flags & InHandler)
        engineLog().gameError(
            "Image [%s] cannot delete self inside event handler. Delete method must be in 'release' method.", name_);
    releaseResources();
}

void StillFrameScriptDataItem::releaseTextures()
{
    // Slots hold handlers only when the render core loaded them.
    RenderCore* render = data_->services().render;
    for (StillFrameItemImage* slot : {&image, &mask, &particles.mask}) {
        if (render && slot->texture.handler)
            slot->release(render->textures());
    }
}

// Shared by reset and releaseResources. Rectangle, images, colour, order, flags and handlers are
// not touched here.
void StillFrameScriptDataItem::clearParts()
{
    link.clear();
    text.clear();
    shadowColour = ARGBColor{};
    shadowOffset[0] = shadowOffset[1] = 1.0f;
    shadowOffset[2] = shadowOffset[3] = 0.0f;
    particles.reset();
    scroll.reset();
    effect.reset();
    tag = state = 0;
    number = 0.0f;
}

void StillFrameScriptDataItem::releaseResources()
{
    // The actor leaves the world before the item goes.
    physics.reset();
    releaseTextures();
    clearParts();
}

void StillFrameScriptDataItem::reset()
{
    clearParts();
    text.reset();
    rect = StillFrameRect{};
    image.reset();
    mask.reset();
    // Only this bit is set; InHandler and Updated keep their values, so a reset from inside a
    // handler does not disturb sendEvent.
    flags |= Visible;
    colour = ARGBColor{0.5f, 0.5f, 0.5f, 1.0f};
    order = 0;
}

bool StillFrameScriptDataItem::hitTest(int32_t x, int32_t y) const
{
    // Undo the placement: centre, pivot and rotation, then the scale to the unit quad.
    const float px = static_cast<float>(x) - (rect.x + rect.width * 0.5f) - rect.rx;
    const float py = static_cast<float>(y) - (rect.y + rect.height * 0.5f) - rect.ry;
    const float radians = rect.angle * DegreesToRadians;
    const float c = std::cos(radians), s = std::sin(radians);
    // The pivot is added back after the rotation, so qx and qy are measured from the centre in
    // units of the size. For a 200 x 100 item at (0, 0) turned by 90 degrees, the point (100, 140)
    // gives px 0, py 90, then qx 0.45 and qy 0: a hit, although it lies below the unrotated
    // rectangle.
    const float qx = (px * c + py * s + rect.rx) / rect.width;
    const float qy = (-px * s + py * c + rect.ry) / rect.height;
    // Written so that a point made not-a-number by a zero size is outside.
    if (!(std::fabs(qx) < 0.5f) || !(std::fabs(qy) < 0.5f))
        return false;
    if (!(flags & AlphaTest))
        return true;
    // The shift by 0.5 turns the centred range of -0.5 to 0.5 into 0 to 1.
    return image.alphaAt(qx + 0.5f, qy + 0.5f);
}

bool StillFrameScriptDataItem::update(const CurrentTime& time)
{
    if (flags & Updated)
        return true;
    if (!link.parentReady())
        return false;
    // A moving actor carries its item first.
    if (physics)
        physics->sync(true);
    // A video that ended tells the item once and stops showing.
    image.checkVideoEnd(*this);
    float x = rect.x, y = rect.y, width = rect.width, height = rect.height, angle = rect.angle;
    const InputVirtualPointer* pointer = data_->services().pointer;
    if (!link.place(x, y, pointer))
        return false;
    if (scroll.hasControls())
        scroll.update();
    image.uvTime += time.game.delta;
    mask.uvTime += time.game.delta;
    effect.update(time, x, y, width, height, angle, pointer);
    // Stored before notifyFinished, so that whatever it runs sees the final rectangle and its own
    // changes to rect are not overwritten.
    rect.x = x;
    rect.y = y;
    rect.width = width;
    rect.height = height;
    rect.angle = angle;
    effect.notifyFinished();
    particles.update(*this, time);
    if (physics)
        physics->sync(false);
    flags |= Updated;
    return true;
}

bool StillFrameScriptDataItem::sendEvent(StillFrameScriptDataItem* item, S_EVENT event)
{
    // Text items pass their events to the item they belong to; a chain of text
    // parents longer than the list is a loop and ends the climb.
    int32_t climbs = item ? static_cast<int32_t>(item->data_->items().size()) : 0;
    while (item && item->text.hasText() && item->link.target && climbs-- > 0)
        item = item->link.target;
    if (!item)
        return engineLog().error("Can't send event [%s] to null SF", scriptEventName(static_cast<int>(event)));
    StillFrameData::Walk walk(*item->data_);
    // A handler may send its own item another event. The inner call then finds the flag set and
    // leaves it, and the outermost call clears it.
    const bool wasRunning = item->flags & InHandler;
    item->flags |= InHandler;
    item->callHandler(event);
    if (!wasRunning)
        item->flags &= ~InHandler;
    return true;
}

bool StillFrameScriptDataItem::setHandler(S_EVENT event, const char* functionName)
{
    return handlers.set(static_cast<int>(event), functionName, name_);
}

bool StillFrameScriptDataItem::hasMouseHandler() const
{
    return std::any_of(std::begin(MouseEvents), std::end(MouseEvents), [this](S_EVENT e) { return hasHandler(e); });
}

bool StillFrameScriptDataItem::callHandler(S_EVENT event)
{
    ScriptEngine* scripts = data_->services().scripts;
    // Without a script engine the event counts as sent, just as for an item with no handler.
    if (!scripts)
        return true;
    return handlers.fire(static_cast<int>(event), this, name_, *scripts);
}
