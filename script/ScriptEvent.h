#pragma once
// Requests for a global Lua function to be called: ScriptEvent names the function
// and its string arguments; the engine queues a copy or calls it at once. Objects
// that scripts attach handlers to keep one function name per S_EVENT in a
// ScriptEventHandlers table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "script/bind/Call.h"

class DataStream;
class ScriptEngine;

class ScriptEvent {
public:
    // Name and arguments live in fixed fields of this size (at most 127 characters).
    static constexpr std::size_t FieldSize = 128;
    // A function name given to a constructor keeps at most 126 characters.
    static constexpr std::size_t MaxFunctionName = 126;
    using Field = std::array<char, FieldSize>;

    // No name and no arguments.
    ScriptEvent();
    // No name; the function to call, then its arguments (each cut to 127 characters).
    explicit ScriptEvent(std::string_view function, std::initializer_list<std::string_view> arguments = {});

    const char* name() const { return name_.data(); }
    // Cut to `maxLength` characters (at most 127).
    void setName(std::string_view name, std::size_t maxLength = FieldSize - 1);

    // Appends an argument, cut to 127 characters.
    void addArgument(std::string_view text);
    std::size_t argumentCount() const { return arguments_.size(); }
    const char* argument(std::size_t index) const { return arguments_[index].data(); }
    // The function to call: the first argument, or null when there is none.
    const char* function() const { return arguments_.empty() ? nullptr : arguments_[0].data(); }

    // The event as messages show it: f('a', 'b'); or f(); or NULL.
    std::string callText() const;

private:
    Field name_{};
    std::vector<Field> arguments_;
};

// The index of an object's script event; scripts see each name as a global number.
enum class S_EVENT : int {
    onMouseOver = 0,
    onMouseOut = 1,
    onMouseDown = 2,
    onMouseUp = 3,
    onMouse1Down = 4,
    onMouse1Up = 5,
    onAction = 6,
    onActionOver = 7,
    onActionOut = 8,
    onActionLayerOver = 9,
    onActionLayerOut = 10,
    onPickerOver = 11,
    onPickerOut = 12,
    onPlay = 13,
    onStop = 14,
    onRelease = 15,
    onScrollXShow = 16,
    onScrollXHide = 17,
    onScrollYShow = 18,
    onScrollYHide = 19,
    onScrollXLimitEnter = 20,
    onScrollXLimitLeave = 21,
    onScrollYLimitEnter = 22,
    onScrollYLimitLeave = 23,
};
constexpr int ScriptEventCount = 24;

// The event's Lua name ("onAction"), or null outside 0..23.
const char* scriptEventName(int index);
// Sets the 24 event names as global numbers of the state.
void registerScriptEventNumbers(lua_State* state);

// The handler names of one object, one per S_EVENT; empty means no handler.
// Stored form: 24 entries of a u16 length and the name's bytes.
class ScriptEventHandlerTable {
public:
    // Longest name the stored form can hold.
    static constexpr std::size_t MaxHandlerName = 65535;

    // The handler of the entry, or "" when it has none (or the index is invalid).
    const char* get(int index) const;

    int write(DataStream& stream) const;
    // Replaces every entry; a damaged table is refused and changes nothing.
    int read(DataStream& stream);

protected:
    // A set entry is never replaced; the messages name the owner by type and name.
    bool assign(int index, const char* functionName, const char* typeName, std::string_view ownerName);

    enum class FireStep { Done, Failed, Call };
    // The checks before calling a handler; with Call, `handler` names the function.
    FireStep prepareFire(int index, bool hasOwner, const char* typeName, ScriptEngine& engine,
                         std::string& handler, lua_State*& state) const;
    static void logFireException(const char* handler, const char* typeName, std::string_view ownerName);

private:
    std::array<std::string, ScriptEventCount> names_;
};

// The table of an owner class T, which names itself in messages through
// T::ScriptTypeName ("struct ScriptWorld") and is a class bound to Lua.
template <class T>
class ScriptEventHandlers : public ScriptEventHandlerTable {
public:
    bool set(int index, const char* functionName, std::string_view ownerName)
    {
        return assign(index, functionName, T::ScriptTypeName, ownerName);
    }

    // Calls the entry's handler with the owner as its only argument. True when
    // there is nothing to call, events are blocked, or the call was made (a
    // script error is reported by the binding layer); false when the owner is
    // missing, the function is undefined or engine code failed.
    bool fire(int index, T* owner, std::string_view ownerName, ScriptEngine& engine)
    {
        std::string handler;
        lua_State* state = nullptr;
        switch (prepareFire(index, owner != nullptr, T::ScriptTypeName, engine, handler, state)) {
        case FireStep::Done:
            return true;
        case FireStep::Failed:
            return false;
        case FireStep::Call:
            break;
        }
        try {
            bind::call(state, handler.c_str(), owner);
        } catch (...) {
            logFireException(handler.c_str(), T::ScriptTypeName, ownerName);
            return false;
        }
        return true;
    }
};
