#pragma once
// The one text-entry field of the still-frame screens (script class
// "UnicodeEdit", global "unicode_edit"): a line of wide characters bound to an
// item, found by name on every use, that shows it and a script variable that
// receives it. While an edit runs the variable holds the text with the cursor
// bar "|" and the box takes every key but mouse buttons 0 to 3; apply writes
// the clean text, cancel the text from before the edit, and both queue the
// onFinish function. An edit whose item or variable went away still ends on
// apply or cancel, so the keyboard is never kept for good.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/bind/Lifetime.h"

struct lua_State;
class ScriptVariable;
class StillFrameData;
class StillFrameScriptDataItem;

class UnicodeInputBox : public bind::Lifetime {
public:
    static constexpr std::size_t MaxText = 1023;
    static constexpr std::size_t MaxItemName = 127;

    explicit UnicodeInputBox(StillFrameData& data);
    UnicodeInputBox(const UnicodeInputBox&) = delete;
    UnicodeInputBox& operator=(const UnicodeInputBox&) = delete;

    // Starts an edit of the variable shown by the item; true without change
    // while one runs, false (logged) for a missing item or variable.
    bool edit(StillFrameScriptDataItem* item, ScriptVariable* variable, bool startEmpty);
    // Ends the edit keeping the text, unless the validation function fails.
    void apply();
    // Ends the edit with the text from before it.
    void cancel();
    // An input action; true when the box used it.
    bool onKey(int32_t action, bool pressed);
    // A typed character; true when the box used it.
    bool onChar(char16_t character);
    // Every change of the text goes through here: the buffer takes the text
    // cut to max_length, the variable and the item show it.
    void setText(std::u16string_view text);

    bool enabled() const { return enabled_; }
    const std::u16string& text() const { return text_; }
    int32_t cursor() const { return cursor_; }
    const std::string& itemName() const { return itemName_; }

    int32_t maxLength = -1;
    std::string onFinish;
    std::string onValidateText;
    // Kept for scripts; the item's own text settings apply.
    std::string font = "console";

private:
    // max_length as the text updates use it: below 0 or above 1023 is 1023.
    int32_t effectiveMaxLength() const;
    ScriptVariable* destination() const;
    // Writes the text into the variable and shows it on the item.
    void show(StillFrameScriptDataItem& item, std::u16string_view text);
    // Clears `enabled`, queues onFinish and logs how the edit ended.
    void finish(const char* how);

    StillFrameData& data_;
    std::string itemName_;
    std::u16string text_;
    std::u16string saved_;
    // Cut when the variable is destroyed.
    bind::detail::Watch destination_;
    int32_t cursor_ = 0;
    bool enabled_ = false;
};

// Registers "UnicodeEdit" and the global "unicode_edit".
void registerUnicodeEditScript(lua_State* state, UnicodeInputBox& box);
