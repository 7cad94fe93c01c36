/*
 * Binds still frame items, their picture slots and the container that holds them to a Lua state,
 * so that scripts work on the live engine objects. registerStillFrameScript is the one entry
 * point: it registers the classes first and then publishes the container and its window as
 * globals. Float properties are checked for finite values before they reach the item's fields,
 * while the physics properties go to the item's actor record and do nothing without one. Methods
 * mostly forward to the item's parts, such as its slots, link, effect and scroll. A few calls on
 * an item that is already deleted are answered by useDeletedImage through the container, so the
 * container has to outlive the scripts.
 */
#include "stillframe/StillFrameScript.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "scene/Particle.h"
#include "script/ScriptVariable.h"
#include "script/bind/Bind.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameItemBuilder.h"
#include "stillframe/StillFramePhysics.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"

namespace {

using ImageItem = StillFrameScriptDataItem;

// A number from a script that is not finite is refused (logged) and the member keeps its value.
bool finiteFromScript(const char* owner, const char* member, float value)
{
    // Infinity and NaN both fail this test. Setters call the check before they assign, so a
    // refused number never reaches the layout or physics fields, where it would spread through
    // later arithmetic.
    if (std::isfinite(value))
        return true;
    // The result of error() doubles as the refusal, which lets a caller guard its write with a
    // plain if.
    return engineLog().error("Stillframe [%s]: %s can't be set to a value that is not a finite number", owner, member);
}

// A read-write number of an item reached through `access` (returning a reference).
template <class Access>
void itemNumber(bind::Class<ImageItem>& cls, const char* name, Access access)
{
    // Both lambdas keep a copy of `access`, and the setter also keeps the bare `name` pointer for
    // its message. The name must therefore live as long as the binding; the callers pass string
    // literals.
    cls.property(
        name, [access](ImageItem& item) -> float { return access(item); },
        [access, name](ImageItem& item, float value) {
            // The item's name is asked for at the time of the write, so the log names the item
            // that was written to and not the one known at registration.
            if (finiteFromScript(item.name(), name, value))
                access(item) = value;
        });
}

// The counterpart of itemNumber for picture slots. The setter receives just the slot and not the
// item it belongs to, so a refused number is logged under the fixed owner "Frame".
template <class Access>
void frameNumber(bind::Class<StillFrameItemImage>& cls, const char* name, Access access)
{
    cls.property(
        name, [access](StillFrameItemImage& slot) -> float { return access(slot); },
        [access, name](StillFrameItemImage& slot, float value) {
            if (finiteFromScript("Frame", name, value))
                access(slot) = value;
        });
}

// A flag bit of a 32-bit field as a boolean property.
template <class Access>
void itemBit(bind::Class<ImageItem>& cls, const char* name, uint32_t bit, Access access)
{
    // The setter rewrites the whole word but changes one bit, so the flags next to it survive.
    // With a field of 0x5 and bit 0x4, writing false gives 0x1 and writing true again gives 0x5.
    cls.property(
        name, [access, bit](ImageItem& item) { return (access(item) & bit) != 0; },
        [access, bit](ImageItem& item, bool on) { access(item) = on ? access(item) | bit : access(item) & ~bit; });
}

// Scripts see scroll positions from 0 to 1, the item keeps them from 0 to -1.
float scriptScroll(float stored)
{
    // Zero is handled apart because negating it would give -0.0, which a script could show as
    // "-0". A stored -0.25 reads as 0.25.
    return stored == 0.0f ? 0.0f : -stored;
}

// The inverse of scriptScroll. Callers check for a finite value first, because NaN fails the
// comparisons of the clamp and would come out unchanged.
float storedScroll(float value)
{
    // Values outside the range are pulled to its ends and not refused: 1.5 becomes 1 and is stored
    // as -1, while -0.3 becomes 0.
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    // Keeps -0.0 out of the stored position as well, so an item at the start holds a plain zero.
    return clamped == 0.0f ? 0.0f : -clamped;
}

// Guards the casts to S_EVENT in setEvent and call_event. Valid numbers run from 0 to
// ScriptEventCount - 1; others are logged with the item's name and refused.
bool validEvent(const ImageItem& item, int32_t event)
{
    if (event >= 0 && event < ScriptEventCount)
        return true;
    return engineLog().error("Stillframe [%s]: no event %i", item.name(), event);
}

// Sets a picture slot of the item: a kind flag (animated or video) is added to
// those the slot has, so a video set over an animated texture stays a video;
// without one both kind flags are cleared.
bool setSlot(ImageItem& item, StillFrameItemImage& slot, uint32_t kindFlag, int32_t index, const char* name)
{
    // The flags change before slot.set runs, so the slot already has its new kind when it takes
    // the picture. Example: setAnim followed by setVideo leaves both kind bits set, and a later
    // set clears both while wrap bits in the same word stay as they were.
    if (kindFlag)
        slot.flags |= kindFlag;
    else
        slot.flags &= ~(StillFrameItemImage::Video | StillFrameItemImage::Animated);
    // The slot's own result goes back to the script. The kind flags are not rolled back here when
    // it is false.
    return slot.set(index, item, name);
}

// Counts direct children only: an item attached to a child of `parent` is not included. There is
// no stored counter, so each call walks the container's whole list.
int32_t imageChildCount(const ImageItem& parent)
{
    const auto& items = parent.data().items();
    return static_cast<int32_t>(std::count_if(items.begin(), items.end(), [&parent](const auto& item) {
        // Items marked deleted can still be in the list and still point at their parent, so they
        // have to be skipped.
        return !item->deleted() && item->link.target == &parent;
    }));
}

bool attachImageToMouse(ImageItem& item, bool follow)
{
    // The pointer comes from the services of the item's own container, and the script supplies
    // just the follow switch.
    return item.link.attachToMouse(follow, item.data().services().pointer);
}

// Restarts the particle's layers at the current time of the screens' clock.
bool resetImageParticle(ImageItem& item)
{
    // An item need not have a particle; the script then gets false and nothing is reset.
    Particle* particle = item.particles.particle();
    if (!particle)
        return false;
    CurrentTime now(-1.0);
    // The game time is overwritten with the world time, so resetLayers is given the same clock in
    // both fields.
    now.game = now.world;
    particle->resetLayers(now);
    return true;
}

// Records a request for one of 32 effects in a pair of masks. Setting the bit in one mask clears
// it in the other, so an effect is never asked to play and pause at once. Effect 3 with play true
// sets 0x8 in playEffects and removes 0x8 from pauseEffects.
void imageSetParticleEffect(ImageItem& item, int32_t effect, bool play)
{
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such numbers
    // are dropped without a message.
    if (effect < 0 || effect > 31)
        return;
    // The unsigned literal matters for effect 31, whose bit 0x80000000 does not fit a signed int.
    const uint32_t bit = 1u << effect;
    StillFrameParticles& particles = item.particles;
    (play ? particles.playEffects : particles.pauseEffects) |= bit;
    (play ? particles.pauseEffects : particles.playEffects) &= ~bit;
}

// Both questions can be answered false for the same effect: that is the state after
// resetParticleEffect, when neither play nor pause is asked for. A number outside 0 to 31 also
// gives false.
bool imageTestParticleEffect(const ImageItem& item, int32_t effect, bool playing)
{
    if (effect < 0 || effect > 31)
        return false;
    return ((playing ? item.particles.playEffects : item.particles.pauseEffects) >> effect) & 1u;
}

// A flag of the item's physics actor: false without an actor, and writing
// without one does nothing; the actor applies a change at its next sync.
void physicsFlag(bind::Class<ImageItem>& cls, const char* name, uint32_t bit)
{
    // The getter tests the record before its flags, because `physics` is null on an item without
    // one. The record is enough: these flags can be read and written while the item has no actor
    // in the world.
    cls.property(
        name, [bit](ImageItem& i) { return i.physics && (i.physics->flags & bit) != 0; },
        [bit](ImageItem& i, bool on) {
            if (!i.physics)
                return;
            // Gravity and trigger have setters on the actor, called while the flag word still
            // holds its old value. The dynamic flag has none and is carried by the flag word
            // alone.
            StillFramePhysicsActor& actor = *i.physics;
            if (bit == StillFramePhysicsActor::Gravity)
                actor.setGravity(on);
            else if (bit == StillFramePhysicsActor::Trigger)
                actor.setTrigger(on);
            // Switching a trigger on with flags 0x3 (dynamic and gravity) gives 0xB here, then 0x8
            // once the two are removed, and 0x40000008 with SettingsChanged. Switching it off
            // clears just the trigger bit at this point, so a script that wants the item to move
            // again sets physics_dynamic and physics_gravity itself.
            actor.flags = on ? actor.flags | bit : actor.flags & ~bit;
            // A trigger neither moves nor falls.
            if (bit == StillFramePhysicsActor::Trigger && on)
                actor.flags &= ~(StillFramePhysicsActor::Dynamic | StillFramePhysicsActor::Gravity);
            // Set even when the written value equals the old one. Without this bit the next sync
            // would not know that the flags differ from what the actor was given.
            actor.flags |= StillFramePhysicsActor::SettingsChanged;
        });
}

void registerFrame(lua_State* L)
{
    bind::Class<StillFrameItemImage> frame(L, "Frame");
    frame.method("classof", [](const StillFrameItemImage&) { return "Frame"; });
    // The explicit `-> float&` is needed in these lambdas: without it they would return a copy,
    // and the setter in frameNumber could not assign through it.
    frameNumber(frame, "x", [](StillFrameItemImage& s) -> float& { return s.u; });
    frameNumber(frame, "y", [](StillFrameItemImage& s) -> float& { return s.v; });
    frameNumber(frame, "dx", [](StillFrameItemImage& s) -> float& { return s.du; });
    frameNumber(frame, "dy", [](StillFrameItemImage& s) -> float& { return s.dv; });
    // The four rates use the order of the four values above: elements 0 to 3 of uvVelocity belong
    // to x, y, dx and dy.
    frameNumber(frame, "sx", [](StillFrameItemImage& s) -> float& { return s.uvVelocity[0]; });
    frameNumber(frame, "sy", [](StillFrameItemImage& s) -> float& { return s.uvVelocity[1]; });
    frameNumber(frame, "sdx", [](StillFrameItemImage& s) -> float& { return s.uvVelocity[2]; });
    frameNumber(frame, "sdy", [](StillFrameItemImage& s) -> float& { return s.uvVelocity[3]; });
}

void registerImageProperties(bind::Class<ImageItem>& image)
{
    // Integers are bound without the finite check that the float properties below need, since an
    // integer cannot be NaN or infinite.
    image.property("tag", &ImageItem::tag)
        .property("state", &ImageItem::state)
        .property("order", &ImageItem::order)
        .property(
            "particle_order", [](ImageItem& i) { return i.particles.order; },
            [](ImageItem& i, int32_t order) { i.particles.order = order; });
    itemNumber(image, "number", [](ImageItem& i) -> float& { return i.number; });
    itemNumber(image, "angle", [](ImageItem& i) -> float& { return i.rect.angle; });
    itemNumber(image, "x", [](ImageItem& i) -> float& { return i.rect.x; });
    itemNumber(image, "y", [](ImageItem& i) -> float& { return i.rect.y; });
    itemNumber(image, "rx", [](ImageItem& i) -> float& { return i.rect.rx; });
    itemNumber(image, "ry", [](ImageItem& i) -> float& { return i.rect.ry; });
    itemNumber(image, "width", [](ImageItem& i) -> float& { return i.rect.width; });
    itemNumber(image, "height", [](ImageItem& i) -> float& { return i.rect.height; });
    // The picture and its mask are separate slots, each with its own flag word, so the same WrapU
    // and WrapV bits serve both without affecting one another.
    itemBit(image, "wrap_imageU", StillFrameItemImage::WrapU, [](ImageItem& i) -> uint32_t& { return i.image.flags; });
    itemBit(image, "wrap_imageV", StillFrameItemImage::WrapV, [](ImageItem& i) -> uint32_t& { return i.image.flags; });
    itemBit(image, "wrap_maskU", StillFrameItemImage::WrapU, [](ImageItem& i) -> uint32_t& { return i.mask.flags; });
    itemBit(image, "wrap_maskV", StillFrameItemImage::WrapV, [](ImageItem& i) -> uint32_t& { return i.mask.flags; });
    itemNumber(image, "particle_x", [](ImageItem& i) -> float& { return i.particles.x; });
    itemNumber(image, "particle_y", [](ImageItem& i) -> float& { return i.particles.y; });
    itemNumber(image, "particle_mask_power", [](ImageItem& i) -> float& { return i.particles.maskPower; });
    itemNumber(image, "shadow_dx", [](ImageItem& i) -> float& { return i.shadowOffset[0]; });
    itemNumber(image, "shadow_dy", [](ImageItem& i) -> float& { return i.shadowOffset[1]; });
    itemNumber(image, "shadow_dw", [](ImageItem& i) -> float& { return i.shadowOffset[2]; });
    itemNumber(image, "shadow_dh", [](ImageItem& i) -> float& { return i.shadowOffset[3]; });
    itemBit(image, "visible", ImageItem::Visible, [](ImageItem& i) -> uint32_t& { return i.flags; });
    itemBit(image, "alpha_test", ImageItem::AlphaTest, [](ImageItem& i) -> uint32_t& { return i.flags; });
    // This bit lives in the text's flag word and not in the item's, unlike "visible" and
    // "alpha_test" above.
    itemBit(image, "auto", StillFrameItemText::AutoWidth, [](ImageItem& i) -> uint32_t& { return i.text.flags; });
    itemNumber(image, "ax", [](ImageItem& i) -> float& { return i.link.ax; });
    itemNumber(image, "ay", [](ImageItem& i) -> float& { return i.link.ay; });
    // The properties from here to "mScrollY" are targets of the item's effect. Writing them leaves
    // the rectangle and the scroll position alone; x, y, width, height and angle are the direct
    // values. Note that "sx" and "sy" are target sizes here but texture rates on a Frame.
    itemNumber(image, "mx", [](ImageItem& i) -> float& { return i.effect.moveTargetX; });
    itemNumber(image, "my", [](ImageItem& i) -> float& { return i.effect.moveTargetY; });
    itemNumber(image, "sx", [](ImageItem& i) -> float& { return i.effect.sizeTargetW; });
    itemNumber(image, "sy", [](ImageItem& i) -> float& { return i.effect.sizeTargetH; });
    itemNumber(image, "av", [](ImageItem& i) -> float& { return i.effect.rotateTarget; });
    itemNumber(image, "mScrollX", [](ImageItem& i) -> float& { return i.effect.scrollTargetX; });
    itemNumber(image, "mScrollY", [](ImageItem& i) -> float& { return i.effect.scrollTargetY; });
    // The texture frame and anim properties act on the item's picture slot alone; the mask has no
    // such properties on Image.
    itemNumber(image, "texture_frame_fps", [](ImageItem& i) -> float& { return i.image.textureFrameSpeed; });
    itemNumber(image, "texture_frame_pos", [](ImageItem& i) -> float& { return i.image.textureFramePosition; });
    image.property(
        "texture_frame_loop", [](ImageItem& i) { return i.image.textureFrameLoop; },
        [](ImageItem& i, bool loop) { i.image.textureFrameLoop = loop; });
    image.property(
        "anim_frames", [](ImageItem& i) { return i.image.spriteCount; },
        [](ImageItem& i, int32_t frames) { i.image.spriteCount = frames; });
    image.property(
        "anim_speed", [](ImageItem& i) { return i.image.spriteSpeed; },
        [](ImageItem& i, int32_t speed) { i.image.spriteSpeed = speed; });
    // The setter takes a float although the field is an integer, so reading back can differ from
    // what was written: 2.7 reads as 2, -2.7 as -2 and 5e9 as 1000000. The finite check must come
    // first, because the clamp does not stop NaN and casting NaN to an integer is undefined.
    image.property(
        "blur", [](ImageItem& i) { return i.effect.blurRings; },
        [](ImageItem& i, float rings) {
            // A whole count of rings, cut toward zero; held in range for the cast.
            if (finiteFromScript(i.name(), "blur", rings))
                i.effect.blurRings = static_cast<int32_t>(std::clamp(rings, -1.0e6f, 1.0e6f));
        });
    itemNumber(image, "blur_power", [](ImageItem& i) -> float& { return i.effect.blurPower; });
    itemNumber(image, "blur_speed", [](ImageItem& i) -> float& { return i.effect.blurSpeed; });
    itemNumber(image, "power", [](ImageItem& i) -> float& { return i.effect.amount; });
    // Reading undoes the stored sign, so 0.25 is kept as -0.25 and reads as 0.25 again. A write of
    // 1.5 reads back as 1, and a refused number leaves the position where it was.
    image.property(
        "scrollX", [](ImageItem& i) { return scriptScroll(i.scroll.x); },
        [](ImageItem& i, float value) {
            if (finiteFromScript(i.name(), "scrollX", value))
                i.scroll.x = storedScroll(value);
        });
    image.property(
        "scrollY", [](ImageItem& i) { return scriptScroll(i.scroll.y); },
        [](ImageItem& i, float value) {
            if (finiteFromScript(i.name(), "scrollY", value))
                i.scroll.y = storedScroll(value);
        });
    // "frame" and "mask_frame" give scripts the picture slot and the mask slot as Frame objects,
    // whose properties registerFrame defines. "attached" covers the mouse only; an attachment to
    // another item is asked for with getAttachedImage.
    image.readOnly("attached", [](ImageItem& i) { return i.link.attachedToMouse(); })
        .readOnly("name", [](const ImageItem& i) { return i.name(); })
        .reference("color", &ImageItem::colour)
        .reference("shadow_color", &ImageItem::shadowColour)
        .reference("frame", &ImageItem::image)
        .reference("mask_frame", &ImageItem::mask);
    physicsFlag(image, "physics_dynamic", StillFramePhysicsActor::Dynamic);
    physicsFlag(image, "physics_gravity", StillFramePhysicsActor::Gravity);
    physicsFlag(image, "physics_trigger", StillFramePhysicsActor::Trigger);
    // Reads true only while the record has an actor in the world, so an item can have physics
    // settings and still be disabled. The result of create is not passed on; a script that needs
    // to know whether it worked reads the property back.
    image.property(
        "physics_enable", [](ImageItem& i) { return i.physics && i.physics->actor != nullptr; },
        [](ImageItem& i, bool on) {
            if (!i.physics)
                return;
            // Acts on a change only. Writing true twice must not call create a second time over an
            // actor that exists, and writing false without an actor has nothing to remove.
            if (on && !i.physics->actor)
                i.physics->create();
            else if (!on && i.physics->actor)
                i.physics->remove();
        });
}

void registerImageMethods(bind::Class<ImageItem>& image)
{
    // A method name registered more than once is an overload chosen by its arguments. setText goes
    // to setFromVariable for a ScriptVariable and to set for plain text, and the short forms pass
    // -1.0f and an empty font name in place of the size and font. The picture setters share
    // setSlot and differ in slot, kind flag and index; setIndex is the one that passes an index
    // other than 0.
    image.method("classof", [](const ImageItem&) { return "Image"; })
        .method("setEvent",
                [](ImageItem& i, int32_t event, const char* name) {
                    // The order of the two operands matters: the number is cast to S_EVENT only
                    // after validEvent has accepted it.
                    return validEvent(i, event) && i.setHandler(static_cast<S_EVENT>(event), name);
                })
        .method("getEvent", [](const ImageItem& i, int32_t event) { return i.handlers.get(event); })
        .method("call_event",
                [](ImageItem& i, int32_t event) {
                    // sendEvent takes the item as a pointer and also accepts null, which
                    // useDeletedImage relies on. A script gets false both for a number out of
                    // range and when sendEvent itself answers false.
                    return validEvent(i, event) && ImageItem::sendEvent(&i, static_cast<S_EVENT>(event));
                })
        .method("getName", [](const ImageItem& i) { return i.name(); })
        .method("set", [](ImageItem& i, const char* name) { return setSlot(i, i.image, 0, 0, name); })
        .method("setIndex",
                [](ImageItem& i, const char* name, int32_t index) { return setSlot(i, i.image, 0, index, name); })
        .method("setAnim", [](ImageItem& i,
                              const char* name) { return setSlot(i, i.image, StillFrameItemImage::Animated, 0, name); })
        .method("setVideo",
                [](ImageItem& i, const char* name) { return setSlot(i, i.image, StillFrameItemImage::Video, 0, name); })
        .method("setMask", [](ImageItem& i, const char* name) { return setSlot(i, i.mask, 0, 0, name); })
        .method("setParticleMask",
                [](ImageItem& i, const char* name) { return setSlot(i, i.particles.mask, 0, 0, name); })
        .method("setParticle", [](ImageItem& i, const char* name) { return i.particles.setParticle(i, name); })
        .method("resetParticle", &resetImageParticle)
        .method("pauseParticle", [](ImageItem& i, bool paused) { return i.particles.pause(paused); })
        .method("setParticleEffect", &imageSetParticleEffect)
        .method("testParticleEffect", &imageTestParticleEffect)
        .method("resetParticleEffect", [](ImageItem& i) { i.particles.playEffects = i.particles.pauseEffects = 0; })
        .method("setStyle", [](ImageItem& i, const char* name) { return i.setStyle(name); })
        .method("setText", [](ImageItem& i, const ScriptVariable& variable, float size,
                              const char* font) { return i.text.setFromVariable(&variable, size, font); })
        .method("setText", [](ImageItem& i, const char* text, float size,
                              const char* font) { return i.text.set(font, nullptr, text, size); })
        .method("setText", [](ImageItem& i,
                              const ScriptVariable& variable) { return i.text.setFromVariable(&variable, -1.0f, ""); })
        .method("setText", [](ImageItem& i, const char* text) { return i.text.set("", nullptr, text, -1.0f); })
        .method("attachModel", [](ImageItem& i, const char* model) { return i.link.attachToModel(model, nullptr); })
        .method("attachModel",
                [](ImageItem& i, const char* model, const char* action) { return i.link.attachToModel(model, action); })
        .method("attachSF", [](ImageItem& i, const char* name) { return i.link.attachToItemByName(name); })
        .method("attachImage", [](ImageItem& i, ImageItem* parent) { return i.link.attachToItem(parent); })
        .method("attach", &attachImageToMouse)
        .method("deattach", [](ImageItem& i) { i.link.clear(); })
        .method("getAttachedImage", [](ImageItem& i) { return i.link.target; })
        .method("childsCount", &imageChildCount)
        .method("childsObject", [](ImageItem& i, int32_t n) { return i.data().getChildObject(&i, n); })
        .method("setEffect",
                [](ImageItem& i, int32_t state, float value) {
                    // A value that is not finite leaves the running effect untouched, since start
                    // is not called. The overload that takes a name sets a post effect instead and
                    // turns a null name into an empty one.
                    if (finiteFromScript(i.name(), "setEffect", value))
                        i.effect.start(state, value);
                })
        .method("setEffect", [](ImageItem& i, const char* name) { return i.effect.setPostEffect(name ? name : ""); })
        .method("testEffect", [](const ImageItem& i, int32_t state) { return i.effect.testEffect(state); })
        .method("setupScroll",
                [](ImageItem& i, const char* x, const char* y, const char* xy) { return i.scroll.setup(x, y, xy); })
        .method("getScrollX", [](ImageItem& i) { return i.scroll.horizontal; })
        .method("getScrollY", [](ImageItem& i) { return i.scroll.vertical; })
        .method("getScrollXY", [](ImageItem& i) { return i.scroll.handle; })
        .method("wrapScrollX", [](const ImageItem& i, float value) { return i.scroll.wrapX(value); })
        .method("wrapScrollY", [](const ImageItem& i, float value) { return i.scroll.wrapY(value); });
    // The position in this table is the value scripts get, so it must follow the numbering that
    // effect.start and testEffect expect. Too many names do not compile, but too few would leave
    // null pointers at the end for the loop below to register.
    constexpr const char* EffectNames[StillFrameEffectCount] = {"None",
                                                                "Show",
                                                                "Hide",
                                                                "Move",
                                                                "Trace",
                                                                "Size",
                                                                "Rotate",
                                                                "Animate",
                                                                "TextureAnimate",
                                                                "ShowPostProcess",
                                                                "HidePostProcess",
                                                                "ScrollMove"};
    // Publishes each name with its index, for example Move as 3 and ScrollMove as 11, for use as
    // the state argument of setEffect and testEffect.
    for (int32_t n = 0; n < StillFrameEffectCount; ++n)
        image.constant(EffectNames[n], n);
}

// An item deleted while a script still holds it: sending it an event and asking
// its children log as for a null item and answer false and nil; its other
// members raise the error.
int useDeletedImage(const StillFrameData& data, lua_State* L, std::string_view member, int first, int count)
{
    // A result of -1 means that the call is not handled here; 1 is the number of Lua values
    // pushed. Both handled methods take a single number, and lua_type is used because lua_isnumber
    // would also accept a string that looks like one.
    if (count != 1 || lua_type(L, first) != LUA_TNUMBER)
        return -1;
    const lua_Number number = lua_tonumber(L, first);
    // The range is tested on the Lua number before the cast, which also keeps NaN out; a fraction
    // is then cut, so 2.9 means event 2. The member text joins the class and method names given at
    // registration, so renaming either there needs the same change here.
    if (member == "Image:call_event" && number >= 0 && number < ScriptEventCount) {
        lua_pushboolean(L, ImageItem::sendEvent(nullptr, static_cast<S_EVENT>(static_cast<int>(number))));
        return 1;
    }
    // The call is made for its log message alone and its result is dropped; nil is what the script
    // receives.
    if (member == "Image:childsObject") {
        // Without a parent the index is not looked at.
        data.getChildObject(nullptr, 0);
        lua_pushnil(L);
        return 1;
    }
    return -1;
}

// Scripts get this class as the single container object and do not create one themselves. "delete"
// has two forms, one for an item the script holds and one for a name.
void registerContainer(lua_State* L)
{
    bind::Class<StillFrameData>(L, "StillFrame")
        .method("classof", [](const StillFrameData&) { return "StillFrame"; })
        .method("selected", [](const StillFrameData& d) { return d.pick(); })
        .method("create", [](StillFrameData& d, const char* name) { return d.create(name); })
        .method("get", [](const StillFrameData& d, const char* name) { return d.get(name); })
        .method("test", [](const StillFrameData& d, const char* name) { return d.test(name); })
        .method("delete", [](StillFrameData& d, ImageItem* item) { d.deleteObject(item); })
        .method("delete", [](StillFrameData& d, const std::string& name) { d.deleteByName(name.c_str()); })
        .method("count", [](const StillFrameData& d) { return d.count(); })
        .method("setGravity",
                [](StillFrameData& d, float x, float y) {
                    // Both components are checked before either is used, so gravity is never
                    // changed by half. When x is refused the check stops there, and y is not
                    // looked at or logged.
                    if (finiteFromScript("stillframe", "gravity", x) && finiteFromScript("stillframe", "gravity", y))
                        d.setGravity(x, y);
                })
        .property("event_debug", &StillFrameData::eventDebug)
        .property("onTriggerEnter", &StillFrameData::onTriggerEnter)
        .property("onTriggerLeave", &StillFrameData::onTriggerLeave);
}

} // namespace

// Call it once the system's data and window exist, since their addresses are handed to the Lua
// state here. Frame is registered ahead of Image because Image hands out Frame objects.
void registerStillFrameScript(lua_State* L, StillFrameSystem& system)
{
    registerFrame(L);
    bind::Class<ImageItem> image(L, "Image");
    registerImageProperties(image);
    registerImageMethods(image);
    // The handler holds a reference to the container, which a deleted item can no longer supply.
    // The data must stay alive for as long as scripts can run in this state.
    image.whenDestroyed([&data = system.data()](lua_State* state, std::string_view member, int first, int count) {
        return useDeletedImage(data, state, member, first, count);
    });
    registerContainer(L);
    bind::setGlobal(L, "stillframe", &system.data());
    bind::setGlobal(L, "window", &system.data().window());
    registerStillFrameItemBuilder(L, system.data());
}
