/*
 * Runs one text edit at a time between a script variable and the item that shows it. An edit
 * records the item's name, watches the variable and saves the starting text; keys and characters
 * then change a copy of the buffer and hand it to setText, which cuts it, limits the cursor and
 * shows the result with the cursor bar. Applying or cancelling writes text without the bar and,
 * while an edit runs, ends it through finish. Item and variable are looked up anew each time, as
 * scripts may remove either during an edit.
 */
#include "stillframe/UnicodeInputBox.h"

#include <algorithm>
#include <cstring>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "input/InputActions.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "script/ScriptVariable.h"
#include "script/bind/Bind.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"

namespace {

// The actions the box acts on while editing.
enum UnicodeBoxKey : int32_t {
    UnicodeBoxMouseLast = inputaction::MBTN0 + 3,
    UnicodeBoxEscape = 102,
    UnicodeBoxLeft = 120,
    UnicodeBoxRight = 121,
    UnicodeBoxDelete = 124,
    UnicodeBoxHome = 125,
    UnicodeBoxEnd = 126,
    UnicodeBoxReturn = 133,
    UnicodeBoxBackspace = 134,
};

constexpr const char* UnicodeBoxEventLabel = "UnicodeInputBox";

} // namespace

UnicodeInputBox::UnicodeInputBox(StillFrameData& data) : data_(data)
{
}

int32_t UnicodeInputBox::effectiveMaxLength() const
{
    constexpr auto limit = static_cast<int32_t>(MaxText);
    return maxLength < 0 || maxLength > limit ? limit : maxLength;
}

// Gives null once the watched variable is gone, so each caller has to test the result.
ScriptVariable* UnicodeInputBox::destination() const
{
    return static_cast<ScriptVariable*>(destination_.lifetime());
}

bool UnicodeInputBox::edit(StillFrameScriptDataItem* item, ScriptVariable* variable, bool startEmpty)
{
    if (enabled_)
        return true;
    // Dropped before the checks, so a refused edit does not keep the variable of an earlier one.
    destination_.detach();
    if (!variable)
        return engineLog().error("Unicode Input box receive a NULL ptr to destination variable.");
    if (!item)
        return engineLog().error("Unicode Input box receive a NULL ptr to stillframe.");
    destination_.attach(*variable);
    // The name is copied instead of keeping the pointer, so an item deleted during the edit turns
    // up as a failed lookup.
    const char* name = item->name();
    itemName_.assign(name, strnlen(name, MaxItemName));
    text_.clear();
    if (!startEmpty) {
        text_ = variable->asWideString();
        text_.resize(std::min(text_.size(), MaxText));
    }
    saved_ = text_;
    cursor_ = static_cast<int32_t>(text_.size());
    // Set before the first setText, which adds the cursor bar just while an edit is running.
    enabled_ = true;
    // setText still reads its argument after it has cut text_, so it gets a copy, not a view of
    // text_ itself. The key handlers copy for the same reason.
    const std::u16string shown = text_;
    setText(shown);
    return true;
}

void UnicodeInputBox::setText(std::u16string_view text)
{
    text_.assign(text.substr(0, std::min(text.size(), MaxText)));
    // The effective limit is written back, so a script that left max_length at -1 reads 1023 after
    // the first update.
    maxLength = effectiveMaxLength();
    text_.resize(std::min(text_.size(), static_cast<std::size_t>(maxLength)));
    // The cursor stays within the buffer: an edit may start on a longer text,
    // and a script may lower max_length while one runs.
    cursor_ = std::min(cursor_, static_cast<int32_t>(text_.size()));
    StillFrameScriptDataItem* item = data_.get(itemName_.c_str());
    // The edit stays enabled here, with the new text already in the buffer; apply or cancel still
    // has to end it.
    if (!item) {
        engineLog().error("Unicode Input Box pointed to deleted sf [%s]. Exit from input box before releasing",
                          itemName_.c_str());
        itemName_.clear();
        return;
    }
    if (!enabled_) {
        show(*item, text);
        return;
    }
    // The uncut text with the cursor bar.
    std::u16string shown(text);
    if (cursor_ > static_cast<int32_t>(shown.size()))
        cursor_ = static_cast<int32_t>(shown.size()) - 1;
    // With the text "abc" and cursor_ 1 the bar goes in at index 1 and gives "a|bc". A negative
    // cursor returns to 0 and this showing has no bar.
    if (cursor_ < 0)
        cursor_ = 0;
    else
        shown.insert(static_cast<std::size_t>(cursor_), 1, u'|');
    show(*item, shown);
}

void UnicodeInputBox::show(StillFrameScriptDataItem& item, std::u16string_view text)
{
    ScriptVariable* variable = destination();
    if (!variable) {
        engineLog().error("Unicode Input Box pointed to NULL variable");
        return;
    }
    // The variable is written first because the item then takes its text from it.
    variable->setWideString(text);
    item.text.setFromVariable(variable, -1.0f, "");
}

bool UnicodeInputBox::onKey(int32_t action, bool pressed)
{
    if (!enabled_)
        return false;
    // Mouse buttons are left to the other key users even while an edit runs.
    if (action >= inputaction::MBTN0 && action <= UnicodeBoxMouseLast)
        return false;
    // Releases are taken without effect, so nobody else sees the release of a key whose press the
    // box used.
    if (!pressed)
        return true;
    const auto length = static_cast<int32_t>(text_.size());
    switch (action) {
    case UnicodeBoxReturn:
        apply();
        break;
    case UnicodeBoxEscape:
        cancel();
        break;
    case UnicodeBoxLeft:
        if (cursor_ > 0)
            --cursor_;
        setText(std::u16string(text_));
        break;
    case UnicodeBoxRight:
        if (cursor_ < length)
            ++cursor_;
        setText(std::u16string(text_));
        break;
    case UnicodeBoxHome:
        cursor_ = 0;
        setText(std::u16string(text_));
        break;
    case UnicodeBoxEnd:
        cursor_ = length;
        setText(std::u16string(text_));
        break;
    case UnicodeBoxDelete:
        // Delete removes the character at the cursor, which stays put: "abc" with cursor 1 becomes
        // "ac" with cursor 1. At the end of the text there is nothing to remove.
        if (length > 0 && cursor_ < length) {
            std::u16string edited = text_;
            edited.erase(static_cast<std::size_t>(cursor_), 1);
            setText(edited);
        }
        break;
    case UnicodeBoxBackspace:
        if (length > 0 && cursor_ > 0) {
            // The cursor steps back first, so it is the index of the character to erase and is
            // right when setText draws the bar: "abc" with cursor 2 becomes "ac" with cursor 1.
            --cursor_;
            std::u16string edited = text_;
            edited.erase(static_cast<std::size_t>(cursor_), 1);
            setText(edited);
        }
        break;
    // Other keys do nothing but still count as used, which keeps them from the screens during an
    // edit.
    default:
        break;
    }
    return true;
}

bool UnicodeInputBox::onChar(char16_t character)
{
    // Codes below 32 are control characters; editing keys such as Return and Backspace come
    // through onKey instead.
    if (!enabled_ || character < 32)
        return false;
    const int32_t position = cursor_;
    std::u16string edited = text_;
    ++cursor_;
    // The character goes in at the old cursor if the advanced cursor stays below the limit. With
    // max_length 5, typing after "abc" moves the cursor to 4 and gives "abcd"; the next character
    // would need 5, so it is dropped and the cursor returns to 4. A dropped character still counts
    // as used.
    if (cursor_ < effectiveMaxLength())
        edited.insert(std::min(static_cast<std::size_t>(std::max(position, 0)), edited.size()), 1, character);
    else
        cursor_ = effectiveMaxLength() - 1;
    setText(edited);
    return true;
}

void UnicodeInputBox::finish(const char* how)
{
    // Cleared before the event is posted, so the edit is already over when onFinish runs.
    enabled_ = false;
    ScriptEngine* scripts = data_.services().scripts;
    if (scripts) {
        engineLog().info("%s: Add script event %s", UnicodeBoxEventLabel, onFinish.c_str());
        ScriptEvent event(onFinish);
        scripts->postEvent(event, UnicodeBoxEventLabel);
    }
    engineLog().info("%s", how);
}

void UnicodeInputBox::apply()
{
    // Validation runs at once, while the variable still holds the text with the cursor bar. If it
    // fails, or there is no script engine to run it, the edit goes on and keeps the keyboard.
    if (!onValidateText.empty()) {
        ScriptEngine* scripts = data_.services().scripts;
        ScriptEvent event(onValidateText);
        if (!scripts || !scripts->callEventNow(event, UnicodeBoxEventLabel)) {
            engineLog().info("Script validation failed for current Unicode Edit text value");
            return;
        }
    }
    // Looked up after the validation call, as that script may itself have removed the item or the
    // variable.
    StillFrameScriptDataItem* item = data_.get(itemName_.c_str());
    ScriptVariable* variable = destination();
    if (!item) {
        engineLog().error("Unicode Input Box pointed to deleted sf [%s]. Exit from UnicodeInputBox before releasing",
                          itemName_.c_str());
        itemName_.clear();
    } else if (!variable) {
        engineLog().error("Unicode Input Box pointed to NULL variable");
        itemName_.clear();
    }
    // An edit whose item or variable went away still ends: the variable gets
    // its text when it is there, and the keyboard is free again.
    if (!item || !variable) {
        if (enabled_) {
            if (variable)
                variable->setWideString(text_);
            finish("Unicode Edit finished");
        }
        return;
    }
    // Replaces the text with the cursor bar by the clean buffer, before onFinish is queued.
    show(*item, text_);
    itemName_.clear();
    if (enabled_)
        finish("Unicode Edit finished");
}

void UnicodeInputBox::cancel()
{
    StillFrameScriptDataItem* item = data_.get(itemName_.c_str());
    // Without the item the saved text goes straight into the variable, if that still exists, and
    // the edit ends as usual.
    if (!item) {
        engineLog().error("Input Box pointed to deleted sf [%s]. Exit from input box before releasing",
                          itemName_.c_str());
        itemName_.clear();
        if (enabled_) {
            if (ScriptVariable* variable = destination())
                variable->setWideString(saved_);
            finish("Unicode Edit canceled");
        }
        return;
    }
    show(*item, saved_);
    if (enabled_)
        finish("Unicode Edit canceled");
    enabled_ = false;
    itemName_.clear();
}

void registerUnicodeEditScript(lua_State* L, UnicodeInputBox& box)
{
    // Scripts write max_length directly, without a range check; a new value takes effect at the
    // next text change. The enabled state is read-only, so scripts change it through edit, apply
    // and cancel.
    bind::Class<UnicodeInputBox>(L, "UnicodeEdit")
        .method("classof", [](const UnicodeInputBox&) { return "UnicodeEdit"; })
        .property("onFinish", &UnicodeInputBox::onFinish)
        .property("onValidateText", &UnicodeInputBox::onValidateText)
        .property("font", &UnicodeInputBox::font)
        .readOnly("enabled", [](const UnicodeInputBox& b) { return b.enabled(); })
        .property("max_length", &UnicodeInputBox::maxLength)
        .method("edit", [](UnicodeInputBox& b, StillFrameScriptDataItem* item, ScriptVariable* variable,
                           bool startEmpty) { return b.edit(item, variable, startEmpty); })
        .method("apply", [](UnicodeInputBox& b) { b.apply(); })
        .method("cancel", [](UnicodeInputBox& b) { b.cancel(); });
    bind::setGlobal(L, "unicode_edit", &box);
}
