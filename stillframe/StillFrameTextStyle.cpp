// Text styles: named sets of text, colour, shadow and particle settings kept
// in the global script variables "style.text.<group>" and applied to an item.

#include <cstdio>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"

namespace {

// One less than the name size, so the copy into styleName has room for its terminating zero.
constexpr std::size_t StyleNameLength = StillFrameScriptDataItem::NameSize - 1;

// One sub-style's row of a style group: element k + 1 of each named list.
class StyleRow {
public:
    // The group is held by reference, so a row must not outlive the script variable it reads.
    StyleRow(const ScriptVariable& group, std::size_t row) : group_(group), row_(row) {}

    // The field's element when the list has it and it is not empty.
    const ScriptVariable* field(const char* name) const
    {
        // A list may be absent or shorter than the group's list of names. For row 2 a list of two
        // elements gives null, which callers take as "not set".
        const ScriptVariable* list = group_.find(name);
        if (!list || list->childCount() <= row_)
            return nullptr;
        const ScriptVariable& element = list->child(row_);
        if (element.type() == ScriptVariable::Empty)
            return nullptr;
        // An empty string counts as not set, so a list can skip a sub-style and still keep the
        // later elements in line with their rows.
        if ((element.type() == ScriptVariable::String || element.type() == ScriptVariable::WideString) &&
            element.asString().empty())
            return nullptr;
        return &element;
    }
    bool number(const char* name, float& out) const
    {
        // When the field is missing, out keeps its value, so a caller can load it beforehand with
        // the current setting as the default.
        const ScriptVariable* element = field(name);
        if (element)
            out = element->asFloat();
        return element != nullptr;
    }
    bool text(const char* name, std::string& out) const
    {
        const ScriptVariable* element = field(name);
        if (element)
            out = element->asString();
        return element != nullptr;
    }

private:
    const ScriptVariable& group_;
    std::size_t row_;
};

// The position of the sub-style among the values of the group's first child.
bool findSubStyle(const ScriptVariable& group, const std::string& sub, std::size_t& row)
{
    // A group without children has no list of names to search, and child(0) must not be asked for.
    if (group.childCount() == 0)
        return false;
    const ScriptVariable& names = group.child(0);
    for (std::size_t i = 0; i < names.childCount(); ++i) {
        // The first match wins when a name is listed twice, and row is left alone when there is
        // none.
        if (names.child(i).asString() == sub) {
            row = i;
            return true;
        }
    }
    return false;
}

bool refuseStyleFunction(const char* function, const char* itemName)
{
    return engineLog().error("Fail execute string func [%s] for %s [%s]", function, "stillframe", itemName);
}

bool refuseStyleSwitch(const char* function, const char* itemName)
{
    return engineLog().error("Fail execute bool func [%s] for %s [%s]", function, "stillframe", itemName);
}

} // namespace

// Works in three stages: settle and store the full name, find the group variable and the row of
// the sub-style, then apply the fields that row has. Fields are applied one by one, so a refusal
// part way leaves the earlier ones in place.
bool StillFrameScriptDataItem::setStyle(const char* styleText)
{
    // Null forgets the style name but leaves the colours, text and particles it had set.
    if (!styleText) {
        styleName[0] = '\0';
        return true;
    }
    // At most StyleNameLength characters are read, so a longer name is cut.
    std::string name(styleText, strnlen(styleText, StyleNameLength));
    bool messages = true;
    // A leading '#' names a variant of the current style. With styleName "menu.title#hot", "#cold"
    // gives "menu.title#cold" and "#" alone gives back "menu.title". Without a current style there
    // is nothing to build on.
    if (!name.empty() && name[0] == '#') {
        if (styleName[0] == '\0')
            return false;
        std::string base = styleName;
        // Without a '#' find gives npos, and the min then keeps the whole name.
        base.resize(std::min(base.find('#'), base.size()));
        if (name.size() > 1) {
            base += name;
            base.resize(std::min(base.size(), StyleNameLength));
            // A variant is optional: when its group or sub-style does not exist the call returns
            // false without logging that.
            messages = false;
        }
        name = std::move(base);
    }
    // Both paths above keep the name within StyleNameLength, so the extra byte for the terminator
    // fits. The name is stored before the lookup and stays even when the style is not found.
    std::memcpy(styleName, name.c_str(), name.size() + 1);

    // The first dot divides the name: "menu.title.big" is group "menu", sub-style "title.big". A
    // name without a dot, or starting with one, has no group and is refused.
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0)
        return engineLog().error("Stillframe: invalid style name [%s] for stillframe [%s]", name.c_str(), name_);
    const std::string group = name.substr(0, dot);
    const std::string sub = name.substr(dot + 1);
    const std::string path = "style.text." + group;

    VariablesCore* variables = data_->services().variables;
    ScriptVariable* globals = variables ? variables->globals().root() : nullptr;
    ScriptVariable* found = nullptr;
    if (!globals) {
        engineLog().error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
    } else {
        // A variant tests the path before get is called, so a missing group ends here quietly.
        if (!messages && !globals->test(path.c_str()))
            return false;
        found = globals->get(path.c_str());
    }
    if (!found) {
        if (messages)
            engineLog().error("Stillframe: Can't find style [%s] for stillframe [%s]", name.c_str(), name_);
        return false;
    }
    std::size_t row = 0;
    if (!findSubStyle(*found, sub, row)) {
        if (messages)
            engineLog().error("Stillframe: Can't find sub-style [%s] for stillframe [%s]", name.c_str(), name_);
        return false;
    }
    const StyleRow style(*found, row);

    bool result = true;
    if (text.hasText()) {
        // Size and font start from the item's present values, so a field the style lacks compares
        // equal below and causes no new layout.
        float size = text.size;
        std::string font = text.fontName();
        const bool sizeGiven = style.number("size", size);
        const bool fontGiven = style.text("font", font);
        std::string hex;
        // The hex colour goes first, so the separate channels below can override parts of it.
        if (style.text("hex", hex) && !colour.setHex(hex))
            return refuseStyleFunction("color.setRGBText", name_);
        float channel = 0.0f;
        // Red, green and blue are stored at half the listed value, so 1.0 becomes 0.5; alpha is
        // stored as given.
        if (style.number("r", channel))
            colour.r = channel * 0.5f;
        if (style.number("g", channel))
            colour.g = channel * 0.5f;
        if (style.number("b", channel))
            colour.b = channel * 0.5f;
        if (style.number("a", channel))
            colour.a = channel;
        // The text is laid out again just when the size or font really changes. A failure here is
        // returned at the end, after the remaining fields have been applied.
        if ((sizeGiven || fontGiven) && (size != text.size || font != text.fontName()))
            result = text.relayout(font.c_str(), size);
        if (style.number("shadow", channel))
            shadowColour.a = channel;
        if (style.text("shex", hex) && !shadowColour.setHex(hex))
            return refuseStyleFunction("this->shadow.color.setRGBText", name_);
        // The names stand in the order of shadowOffset's elements; an offset the style lacks keeps
        // its value.
        const char* offsets[4] = {"sx", "sy", "sw", "sh"};
        for (int i = 0; i < 4; ++i)
            style.number(offsets[i], shadowOffset[i]);
    } else {
        std::string particleName;
        // The style can choose a particle just for an item without text.
        if (style.text("particle", particleName) && !particles.setParticle(*this, particleName.c_str()))
            return refuseStyleFunction("this->particle.setParticle", name_);
    }
    // Tested after the branch above, so a particle set a moment ago gets these settings too, and
    // so does one already on a text item.
    if (particles.particle()) {
        if (const ScriptVariable* paused = style.field("particle_pause"); paused && !particles.pause(paused->asBool()))
            return refuseStyleSwitch("particle.pauseParticle", name_);
        style.number("particle_power", particles.maskPower);
        // A true value makes the item's own picture the particle mask, with the mask's video and
        // animation flags cleared first. A false value leaves the present mask alone.
        if (const ScriptVariable* own = style.field("particle_mask"); own && own->asBool()) {
            particles.mask.flags &= ~(StillFrameItemImage::Video | StillFrameItemImage::Animated);
            const std::string picture = image.texture.name();
            particles.mask.set(0, *this, picture.c_str());
        }
        std::string effectWord;
        if (style.text("particle_play_effect", effectWord) && !particles.setEffect(*this, effectWord.c_str(), true))
            return refuseStyleFunction("particle.setEffect", name_);
        if (style.text("particle_pause_effect", effectWord) && !particles.setEffect(*this, effectWord.c_str(), false))
            return refuseStyleFunction("particle.setEffect", name_);
    }
    return result;
}
