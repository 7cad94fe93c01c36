/*
 * Turns the elements of an "sf" script description into still-frame items, or applies one element
 * to an existing item. createAll() and replaceByName() pick the element and call build(), which
 * finds or creates the item and passes it to SfItemBuild. Its steps run in a fixed order, since
 * later ones use the scale, order, colours and text item that earlier ones set. The first failing
 * step ends the build, and what was already applied stays, including a newly created item in the
 * list.
 */
#include "stillframe/StillFrameItemBuilder.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/Logger.h"
#include "script/ScriptEvent.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFramePhysics.h"
#include "stillframe/StillFrameScriptDataItem.h"

namespace {

using Item = StillFrameScriptDataItem;

// An order drawn `above` the item's own: past the highest order it stays there.
int32_t orderAbove(int32_t order, int32_t above)
{
    // The limit is tested before adding because signed overflow is undefined: INT32_MAX - 1 with 2
    // above gives INT32_MAX.
    return order > INT32_MAX - above ? INT32_MAX : order + above;
}

// The fields of one element of an "sf" description, read through the
// variable conversions. A field whose value is empty counts as not given.
class SfElementFields {
public:
    // Elements are counted from 1 outside and from 0 inside, so element 1 has index 0; numbers
    // below 1 become -1.
    SfElementFields(ScriptVariable& sf, int n) : sf_(&sf), index_(n >= 1 ? n - 1 : -1) {}

    // Finds the field even when its value is empty, which is enough for the checks of required
    // fields.
    ScriptVariable* present(const char* name) const { return ScriptVariable::getIndexed(index_, sf_, name, false); }
    ScriptVariable* given(const char* name) const
    {
        ScriptVariable* field = present(name);
        return field && field->type() != ScriptVariable::Empty ? field : nullptr;
    }
    // Like the other typed readers, leaves out untouched when the field is not given. Callers rely
    // on this: they preset a default, or pass the item's own member to keep its current value.
    bool number(const char* name, float& out) const
    {
        const ScriptVariable* field = given(name);
        if (field)
            out = field->asFloat();
        return field != nullptr;
    }
    bool integer(const char* name, int32_t& out) const
    {
        const ScriptVariable* field = given(name);
        if (field)
            out = ScriptVariable::toIndex(field->asFloat());
        return field != nullptr;
    }
    bool boolean(const char* name, bool& out) const
    {
        const ScriptVariable* field = given(name);
        if (field)
            out = field->asBool();
        return field != nullptr;
    }
    bool text(const char* name, std::string& out) const
    {
        const ScriptVariable* field = given(name);
        if (field)
            out = field->asString();
        return field != nullptr;
    }

private:
    ScriptVariable* sf_;
    int index_;
};

// The steps return the logger's result directly as their own failure, as they do with
// reportError().
bool sfCallFailed(const char* call, const std::string& label)
{
    return engineLog().error("Fail execute string func [%s] for %s [%s]", call, "stillframe", label.c_str());
}

bool sfBoolCallFailed(const char* call, const std::string& label)
{
    return engineLog().error("Fail execute bool func [%s] for %s [%s]", call, "stillframe", label.c_str());
}

void setBit(uint32_t& flags, uint32_t bit, bool on)
{
    flags = on ? flags | bit : flags & ~bit;
}

// A new texture for a slot: a plain texture until it loads as something else.
bool setSlotTexture(StillFrameItemImage& slot, Item& item, const std::string& name)
{
    slot.flags &= ~(StillFrameItemImage::Video | StillFrameItemImage::Animated);
    return slot.set(0, item, name.c_str());
}

// The four coordinates of a slot's rectangle and velocities, each when its
// field and its divisor are given.
void applySfRect(const SfElementFields& fields, StillFrameItemImage& slot, const char* const names[8],
                 const char* divisorU, const char* divisorV)
{
    float du = 0.0f;
    float dv = 0.0f;
    // Coordinates are given in the divisor's units, so u 128 with image_dx 512 becomes 0.25.
    // Without a divisor the values along that axis are skipped and the slot keeps what it had.
    const bool hasU = fields.number(divisorU, du);
    const bool hasV = fields.number(divisorV, dv);
    float value = 0.0f;
    if (hasU && fields.number(names[0], value))
        slot.u = value / du;
    if (hasU && fields.number(names[1], value))
        slot.du = value / du;
    if (hasV && fields.number(names[2], value))
        slot.v = value / dv;
    if (hasV && fields.number(names[3], value))
        slot.dv = value / dv;
    // The names run u, du, v, dv, but uvVelocity holds both offsets first and both sizes after
    // them, so su, sdu, sv and sdv go to places 0, 2, 1 and 3.
    if (hasU && fields.number(names[4], value))
        slot.uvVelocity[0] = value / du;
    if (hasU && fields.number(names[5], value))
        slot.uvVelocity[2] = value / du;
    if (hasV && fields.number(names[6], value))
        slot.uvVelocity[1] = value / dv;
    if (hasV && fields.number(names[7], value))
        slot.uvVelocity[3] = value / dv;
}

// Pairs a description field with the event whose handler it names.
struct SfHandlerField {
    const char* field;
    S_EVENT event;
};

// look() walks this table, so a further handler field needs only a new row.
constexpr SfHandlerField SfHandlerFields[] = {
    {"onOver", S_EVENT::onMouseOver},
    {"onOut", S_EVENT::onMouseOut},
    {"onDown", S_EVENT::onMouseDown},
    {"onUp", S_EVENT::onMouseUp},
    {"onDown1", S_EVENT::onMouse1Down},
    {"onUp1", S_EVENT::onMouse1Up},
    {"onAction", S_EVENT::onAction},
    {"onScrollYShow", S_EVENT::onScrollYShow},
    {"onScrollYHide", S_EVENT::onScrollYHide},
    {"onScrollXShow", S_EVENT::onScrollXShow},
    {"onScrollXHide", S_EVENT::onScrollXHide},
    {"onScrollXLimitEnter", S_EVENT::onScrollXLimitEnter},
    {"onScrollXLimitLeave", S_EVENT::onScrollXLimitLeave},
    {"onScrollYLimitEnter", S_EVENT::onScrollYLimitEnter},
    {"onScrollYLimitLeave", S_EVENT::onScrollYLimitLeave},
};

// One build: the steps after the item exists, each false when it failed.
class SfItemBuild {
public:
    // Only the label is owned; the data, nodes, fields and item are held by reference and must
    // outlive the build.
    SfItemBuild(StillFrameData& data, ScriptVariable& node, ScriptVariable& sf, const SfElementFields& fields,
                Item& item, Item* companion, std::string label, bool created)
        : data_(data), node_(node), sf_(sf), f_(fields), item_(item), companion_(companion), label_(std::move(label)),
          created_(created)
    {
    }

    bool run(const std::string& image, const std::string& mask, bool rebuildText)
    {
        // The order matters: text() copies tag, state, mask coordinates, visibility and blur from
        // the item and uses the scale from place(), and finish() needs the text item that text()
        // may create. The && chain skips whatever follows a failure.
        return look(image) && place() && effects() && particle() && physics() && attach() && text(rebuildText) &&
               finish(mask);
    }

private:
    // Tag, state, flags, colour, image, its coordinates, link and handlers.
    bool look(const std::string& image)
    {
        f_.integer("tag", item_.tag);
        f_.integer("state", item_.state);
        bool on = false;
        // Visibility is read only for a new item, so replacing an element does not show or hide an
        // existing one.
        if (created_ && f_.boolean("visible", on))
            item_.setVisible(on);
        on = false;
        // A missing field counts as false and clears the flag, unlike the wrap fields below, which
        // leave their flags alone when missing.
        f_.boolean("alpha_test", on);
        setBit(item_.flags, Item::AlphaTest, on);

        // The colour starts over from opaque half grey on a replacement too, so components that
        // are not given do not keep their old values. The hex text comes after r, g and b and so
        // overrides them, and a given alpha is applied last.
        item_.colour = ARGBColor{0.5f, 0.5f, 0.5f, 1.0f};
        f_.number("r", item_.colour.r);
        f_.number("g", item_.colour.g);
        f_.number("b", item_.colour.b);
        std::string hex;
        if (f_.text("rgb", hex) && !item_.colour.setHex(hex))
            return sfCallFailed("imageSF->color.setRGBText", label_);
        f_.number("a", item_.colour.a);

        // Replacing an element that names no image keeps the present texture.
        if ((created_ || !image.empty()) && !setSlotTexture(item_.image, item_, image))
            return node_.reportError("Can't set image [%s] for stillframe [%s]", image.c_str(), label_.c_str());

        // The fields must exist but may be empty; applySfRect() then treats an empty one as not
        // given. The check comes after the colour and texture were applied, so a failure here
        // leaves those changed.
        for (const char* required : {"u", "du", "v", "dv", "image_dx", "image_dy"}) {
            if (!f_.present(required))
                return sf_.reportError("Expected field [%s] in %s [%s]", required, "stillframe", label_.c_str());
        }
        if (f_.boolean("wrapU", on))
            setBit(item_.image.flags, StillFrameItemImage::WrapU, on);
        if (f_.boolean("wrapV", on))
            setBit(item_.image.flags, StillFrameItemImage::WrapV, on);
        static constexpr const char* imageNames[8] = {"u", "du", "v", "dv", "su", "sdu", "sv", "sdv"};
        applySfRect(f_, item_.image, imageNames, "image_dx", "image_dy");
        static constexpr const char* maskNames[8] = {"mask_u",  "mask_du",  "mask_v",  "mask_dv",
                                                     "mask_su", "mask_sdu", "mask_sv", "mask_sdv"};
        applySfRect(f_, item_.mask, maskNames, "mask_image_dx", "mask_image_dy");
        if (f_.boolean("mask_wrapU", on))
            setBit(item_.mask.flags, StillFrameItemImage::WrapU, on);
        if (f_.boolean("mask_wrapV", on))
            setBit(item_.mask.flags, StillFrameItemImage::WrapV, on);

        // True ties the item to the pointer and false clears its link. A parent named in the
        // description is linked later, in attach().
        if (f_.boolean("attached", on)) {
            if (!item_.link.attachToMouse(on, data_.services().pointer))
                return sfBoolCallFailed("imageSF->link.attach2Mouse", label_);
            if (!on)
                item_.link.clear();
        }
        f_.number("ax", item_.link.ax);
        f_.number("ay", item_.link.ay);

        std::string handler;
        for (const SfHandlerField& entry : SfHandlerFields) {
            // Handlers are set only on creation; a replaced item keeps its own.
            if (created_ && f_.text(entry.field, handler))
                item_.setHandler(entry.event, handler.c_str());
        }
        return true;
    }

    // Order, position and size in the description's coordinate base.
    bool place()
    {
        f_.integer("order", item_.order);
        // By default the layers stack as item, text, particles: an item of order 10 has its text
        // at 11 and its particles at 12. A given particle_order is taken as it is, not relative to
        // the item's order.
        item_.particles.order = orderAbove(item_.order, 2);
        f_.integer("particle_order", item_.particles.order);

        StillFrameRect& rect = item_.rect;
        // What was given is remembered so that only new values are scaled below. Without that, a
        // replacement would scale a kept position or size a second time.
        hasX_ = f_.number("x", rect.x);
        hasY_ = f_.number("y", rect.y);
        hasWidth_ = f_.number("dx", rect.width);
        hasHeight_ = f_.number("dy", rect.height);
        f_.number("angle", rect.angle);
        float xBase = 1024.0f;
        float yBase = 768.0f;
        f_.number("x_base", xBase);
        f_.number("y_base", yBase);
        // Written as a negated test so that a NaN base is refused too; it also keeps the divisions
        // below away from zero.
        if (!(xBase >= 1.0f && yBase >= 1.0f))
            return node_.reportError("Invalid base values [%f, %f]", static_cast<double>(xBase),
                                     static_cast<double>(yBase));
        // Positions are converted to a 1024 by 768 screen: with x_base 2048 the factor is 0.5 and
        // x 512 becomes 256. The factors stay in members because text() scales its own fields with
        // them.
        fx_ = 1024.0f / xBase;
        fy_ = 768.0f / yBase;
        if (hasX_)
            rect.x *= fx_;
        if (hasWidth_)
            rect.width *= fx_;
        if (hasY_)
            rect.y *= fy_;
        if (hasHeight_)
            rect.height *= fy_;
        return true;
    }

    bool effects()
    {
        std::string name;
        if (f_.text("effect", name) && !item_.effect.setPostEffect(name))
            return sfCallFailed("imageSF->effect.setPostProces", label_);
        // The filter is drawn only while this amount is above 0, so naming an effect without any
        // power shows no change.
        f_.number("effect_power", item_.effect.amount);
        // Each ring adds three fainter copies of the item: blur 2 draws six, three at a third of
        // its alpha and three at a fifth.
        f_.integer("blur", item_.effect.blurRings);
        f_.number("blur_power", item_.effect.blurPower);
        f_.number("blur_speed", item_.effect.blurSpeed);
        return true;
    }

    bool particle()
    {
        StillFrameParticles& particles = item_.particles;
        std::string name;
        // Without a particle field the name is set to empty, the result is ignored and the other
        // particle fields are not read.
        if (!f_.text("particle", name)) {
            particles.setParticle(item_, "");
            return true;
        }
        if (!particles.setParticle(item_, name.c_str()))
            return sfCallFailed("imageSF->particle.setParticle", label_);
        bool paused = false;
        if (f_.boolean("particle_pause", paused) && !particles.pause(paused))
            return sfBoolCallFailed("imageSF->particle.pauseParticle", label_);
        f_.number("particle_x", particles.x);
        f_.number("particle_y", particles.y);
        f_.number("particle_power", particles.maskPower);
        // The name buffer is shared by the three fields below; each use follows a successful read
        // in the same condition, so no earlier name is passed on.
        if (f_.text("particle_mask", name) && !setSlotTexture(particles.mask, item_, name))
            return sfCallFailed("imageSF->particle.mask.setImage", label_);
        if (f_.text("particle_play_effect", name) && !particles.setEffect(item_, name.c_str(), true))
            return sfCallFailed("imageSF->particle.setEffect", label_);
        if (f_.text("particle_pause_effect", name) && !particles.setEffect(item_, name.c_str(), false))
            return sfCallFailed("imageSF->particle.setEffect", label_);
        return true;
    }

    bool physics()
    {
        std::string type;
        // An element without this field leaves the item's physics as it is, and mass, surface and
        // the switches are not read.
        if (!f_.text("physics", type))
            return true;
        float mass = 0.0f;
        f_.number("mass", mass);
        std::string picture;
        f_.text("physics_image", picture);
        std::string surface = "default";
        f_.text("surface", surface);
        if (!StillFramePhysics::createActorRecord(item_, type.c_str(), mass, surface.c_str(), picture.c_str()))
            return node_.reportError("Can't create physics [%s] for sf [%s]", type.c_str(), item_.name());
        // Unless the description says otherwise, a body has no gravity, is no trigger and is
        // simulated.
        bool gravity = false;
        bool trigger = false;
        bool simulate = true;
        f_.boolean("gravity", gravity);
        f_.boolean("trigger", trigger);
        f_.boolean("simulate", simulate);
        // The record may be absent even after a successful call, so it is tested before use.
        if (item_.physics) {
            item_.physics->setGravity(gravity);
            item_.physics->setTrigger(trigger);
            StillFramePhysics::enableActor(item_, simulate);
        }
        return true;
    }

    bool attach()
    {
        std::string parent;
        if (f_.text("parent", parent) && !item_.link.attachToItemByName(parent.c_str()))
            return node_.reportError("Can't attach stillframe [%s] to parent [%s]", item_.name(), parent.c_str());
        std::string names[3];
        bool scrolls = f_.text("scrollX", names[0]);
        // The read stands before || so that it always runs; the other way round, a given scrollX
        // would keep scrollY and scrollXY from being read. Names not given reach setup() as empty
        // strings.
        scrolls = f_.text("scrollY", names[1]) || scrolls;
        scrolls = f_.text("scrollXY", names[2]) || scrolls;
        return !scrolls || item_.scroll.setup(names[0].c_str(), names[1].c_str(), names[2].c_str());
    }

    bool text(bool rebuildText)
    {
        std::string path;
        // An existing text item is left alone unless a rebuild is asked for, but finish() still
        // gives it the mask, style and fades.
        if (!f_.text("text", path) || (companion_ && !rebuildText))
            return true;
        VariablesCore* variables = data_.services().variables;
        ScriptVariable* locales = variables ? variables->locales().root() : nullptr;
        if (!locales)
            return engineLog().error("\n\nCan't find script variable [%s.%s]", "locales", path.c_str());
        ScriptVariable* source = locales->find(path);
        if (!source)
            return node_.reportError("Can't find localization path [%s] for stillframe [%s]", path.c_str(),
                                     label_.c_str());
        if (!companion_) {
            const std::string name = (std::string(item_.name()) + "_text").substr(0, StillFrameData::MaxName);
            // Creating an item may grow the list, but item_ stays valid because the list holds
            // pointers to the items. The name is cut to the longest one the list accepts.
            companion_ = data_.create(name.c_str());
            if (!companion_)
                return engineLog().error("Fail to create text stillframe with name [%s]", name.c_str());
        }
        Item& text = *companion_;
        // As in place(), only given values are scaled, so a rebuilt text keeps its converted
        // position. text_h sets the text height, not the height of the rectangle.
        const bool hasX = f_.number("text_x", text.rect.x);
        const bool hasY = f_.number("text_y", text.rect.y);
        const bool hasWidth = f_.number("text_dx", text.rect.width);
        const bool hasHeight = f_.number("text_h", text.textHeight);
        if (hasX)
            text.rect.x *= fx_;
        if (hasWidth)
            text.rect.width *= fx_;
        if (hasY)
            text.rect.y *= fy_;
        if (hasHeight)
            text.textHeight *= fy_;
        text.link.attachToItem(&item_);

        // These defaults are used on every rebuild; the text's former font and size are not kept.
        std::string font = "console";
        f_.text("font", font);
        float size = 1.0f;
        f_.number("font_size", size);
        if (!text.text.setFromVariable(source, size, font.c_str()))
            return node_.reportError("Can't set text from [%s] for stillframe [%s]", path.c_str(), label_.c_str());

        // Text starts from opaque black on every rebuild, and trgb is read last so that it
        // overrides the single components.
        text.colour = ARGBColor{0.0f, 0.0f, 0.0f, 1.0f};
        f_.number("tr", text.colour.r);
        f_.number("tg", text.colour.g);
        f_.number("tb", text.colour.b);
        f_.number("ta", text.colour.a);
        std::string hex;
        if (f_.text("trgb", hex) && !text.colour.setHex(hex))
            return sfCallFailed("textSF->color.setRGBText", label_);

        // From here the text takes over the item's look so that both appear as one. Only the
        // mask's coordinates are copied; finish() loads its texture.
        text.setVisible(item_.visible());
        text.rect.angle = item_.rect.angle;
        text.effect.blurRings = item_.effect.blurRings;
        text.effect.blurPower = item_.effect.blurPower;
        text.effect.blurSpeed = item_.effect.blurSpeed;
        text.mask.u = item_.mask.u;
        text.mask.v = item_.mask.v;
        text.mask.du = item_.mask.du;
        text.mask.dv = item_.mask.dv;
        text.order = orderAbove(item_.order, 1);
        text.tag = item_.tag;
        text.state = item_.state;
        return true;
    }

    // Mask, style, animation and the show and hide effects.
    bool finish(const std::string& mask)
    {
        if (!mask.empty()) {
            // The text gets the same mask as the item, but only after the item's own mask was set;
            // either failure ends the build.
            const bool set = setSlotTexture(item_.mask, item_, mask) &&
                             (!companion_ || setSlotTexture(companion_->mask, *companion_, mask));
            if (!set)
                return node_.reportError("Can't set mask image [%s] for stillframe [%s]", mask.c_str(), label_.c_str());
        }
        std::string style;
        if (f_.text("style", style)) {
            if (companion_ && !companion_->setStyle(style.c_str()))
                return sfCallFailed("textSF->setStyle", label_);
            if (!item_.setStyle(style.c_str()))
                return sfCallFailed("imageSF->setStyle", label_);
        }

        // Speed and count go back to 0 when not given, so a replacement does not inherit the old
        // sprite animation.
        item_.image.spriteSpeed = 0;
        f_.integer("anim_speed", item_.image.spriteSpeed);
        float frames = 0.0f;
        if (f_.number("anim_frames", frames)) {
            item_.image.spriteCount = ScriptVariable::toIndex(frames);
            // The duration of 1e10 seconds, over 300 years, keeps the animation running in
            // practice. With 0 frames the duration is 0, and the effect ends at the next update.
            item_.effect.start(SFE_Animate, frames > 0.0f ? 1e10f : 0.0f);
        } else {
            item_.image.spriteCount = 0;
        }

        float duration = 0.0f;
        // The fade goes on from the alpha the item has now. At alpha 1, a show of 2 seconds counts
        // as started 2 seconds ago and ends at the next update; a full fade needs an alpha of 0.
        if (f_.number("show", duration))
            item_.effect.start(SFE_Show, duration);
        // Starting Hide stops Show, so when both are given only the hide runs.
        if (f_.number("hide", duration))
            item_.effect.start(SFE_Hide, duration);
        if (companion_ && f_.number("txt_show", duration))
            companion_->effect.start(SFE_Show, duration);
        if (companion_ && f_.number("txt_hide", duration))
            companion_->effect.start(SFE_Hide, duration);
        return true;
    }

    StillFrameData& data_;
    ScriptVariable& node_;
    ScriptVariable& sf_;
    const SfElementFields& f_;
    Item& item_;
    Item* companion_;
    std::string label_;
    bool created_;
    bool hasX_ = false;
    bool hasY_ = false;
    bool hasWidth_ = false;
    bool hasHeight_ = false;
    float fx_ = 1.0f;
    float fy_ = 1.0f;
};

} // namespace

bool StillFrameItemBuilder::createAll()
{
    ScriptVariable* sf = node_.find("sf");
    if (!sf)
        return engineLog().error("Can't find variable child [%s]", "sf");
    // The number of elements is taken from the first child of sf; an sf without children has none
    // and the result is true.
    const std::size_t count = sf->childCount() == 0 ? 0 : sf->child(0).childCount();
    bool result = true;
    // build() stands before && so that one failed element does not keep the rest from being built;
    // the result is still false.
    for (std::size_t n = 1; n <= count; ++n)
        result = build(nullptr, static_cast<int>(n), true) && result;
    return result;
}

bool StillFrameItemBuilder::replaceByName(const char* target, const char* element, bool rebuildText)
{
    ScriptVariable* sf = node_.find("sf");
    if (!sf)
        return engineLog().error("Can't find variable child [%s]", "sf");
    if (element && sf->childCount() > 0) {
        const ScriptVariable& first = sf->child(0);
        for (std::size_t i = 0; i < first.childCount(); ++i) {
            // The first exact match wins, and its place is raised by one because build() counts
            // from 1.
            if (first.child(i).name() == element)
                return build(target, static_cast<int>(i + 1), rebuildText);
        }
    }
    return node_.reportError("Can't replace SF image [%s] : element [%s] not found", target ? target : "NULL",
                             element ? element : "NULL");
}

bool StillFrameItemBuilder::build(const char* target, int n, bool rebuildText)
{
    // A target that is not found leaves item null, and the element is then built as a new item.
    Item* item = target ? data_.get(target) : nullptr;
    ScriptVariable* sf = node_.find("sf");
    if (!sf)
        return node_.reportError("Can't find stillframe root node [%s]", "sf");
    const SfElementFields fields(*sf, n);
    const ScriptVariable* nameNode = fields.present("name");
    if (!nameNode)
        return sf->reportError("Expected field [image] for sf root");
    // The label is the name of the node itself, not its value; it identifies the element in
    // messages and may become the item's name.
    const std::string label = nameNode->name();

    std::string image;
    std::string mask;
    fields.text("image", image);
    fields.text("mask_image", mask);
    // Only a replaced item can already have a text; for a new one text() creates it when needed.
    Item* companion = item ? data_.findTextItem(item) : nullptr;
    int32_t tag = 0;
    const bool hasTag = fields.integer("tag", tag);

    const bool created = item == nullptr;
    if (created) {
        bool ignore = false;
        // An element without an image, or one marked to be ignored, is skipped and counts as a
        // success. Replacements do not read the mark.
        if (image.empty() || (fields.boolean("ignore", ignore) && ignore))
            return true;
        const std::string text = nameNode->asString();
        // The tag keeps items that share a name apart: value "button" with tag 3 gives "button3".
        // If the value is empty or no tag is given, the label is used.
        const std::string name = !text.empty() && hasTag ? text + std::to_string(tag) : label;
        item = data_.create(name.c_str());
        if (!item)
            return sf->reportError("Fail to create stillframe with name [%s]", label.c_str());
    }
    SfItemBuild build(data_, node_, *sf, fields, *item, companion, label, created);
    return build.run(image, mask, rebuildText);
}
