/*
 * Holds script calls as text and ties event numbers to script functions. A ScriptEvent has a label
 * and a list of fixed-size fields, the function name first and its arguments after it.
 * ScriptEventHandlerTable keeps one function name per event number: assign or read fills it, write
 * saves it, and prepareFire decides whether a handler is to be called. The position in EventNames
 * is the event number for the table, the stream and the Lua globals alike.
 */
#include "script/ScriptEvent.h"

#include <algorithm>
#include <cstring>

#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/bind/Globals.h"

namespace {

// The order is part of the stored data: write saves handlers by position, without an index, so
// moving a name would attach saved handlers to other events. onMouseOver is 0 and onPlay is 13.
constexpr const char* EventNames[ScriptEventCount] = {
    "onMouseOver",         "onMouseOut",          "onMouseDown",        "onMouseUp",
    "onMouse1Down",        "onMouse1Up",          "onAction",           "onActionOver",
    "onActionOut",         "onActionLayerOver",   "onActionLayerOut",   "onPickerOver",
    "onPickerOut",         "onPlay",              "onStop",             "onRelease",
    "onScrollXShow",       "onScrollXHide",       "onScrollYShow",      "onScrollYHide",
    "onScrollXLimitEnter", "onScrollXLimitLeave", "onScrollYLimitEnter", "onScrollYLimitLeave",
};

bool validIndex(int index)
{
    if (index >= 0 && index < ScriptEventCount)
        return true;
    engineLog().error("Invalid script event index [%i]", index);
    return false;
}

} // namespace

ScriptEvent::ScriptEvent() = default;

ScriptEvent::ScriptEvent(std::string_view function, std::initializer_list<std::string_view> arguments)
{
    arguments_.reserve(1 + arguments.size());
    addArgument(function.substr(0, std::min(function.size(), MaxFunctionName)));
    for (std::string_view text : arguments)
        addArgument(text);
}

void ScriptEvent::setName(std::string_view name, std::size_t maxLength)
{
    copyToField(name_.data(), std::min(maxLength, FieldSize - 1) + 1, name);
    // Zeros the rest of the field, so a short name leaves no bytes of a longer earlier one.
    std::fill(name_.begin() + static_cast<std::ptrdiff_t>(std::strlen(name_.data())), name_.end(), '\0');
}

void ScriptEvent::addArgument(std::string_view text)
{
    // Adding a field can move the others in memory, so pointers into them are to be taken after
    // the last one is added.
    Field& field = arguments_.emplace_back();
    copyToField(field.data(), field.size(), text);
}

// The function "open" with "a" and "b" gives open('a', 'b'); and quotes inside an argument are not
// escaped.
std::string ScriptEvent::callText() const
{
    if (arguments_.empty())
        return "NULL";
    std::string text = arguments_[0].data();
    text += '(';
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        if (i > 1)
            text += ", ";
        text += '\'';
        text += arguments_[i].data();
        text += '\'';
    }
    text += ");";
    return text;
}

const char* scriptEventName(int index)
{
    return index >= 0 && index < ScriptEventCount ? EventNames[index] : nullptr;
}

// Runs with the world bindings, before the scripts load, so their top-level code can already use
// these names as numbers.
void registerScriptEventNumbers(lua_State* state)
{
    for (int i = 0; i < ScriptEventCount; ++i)
        bind::setGlobal(state, EventNames[i], i);
}

// The pointer leads into the table, so it must not be kept across an assign or read that changes
// the entry.
const char* ScriptEventHandlerTable::get(int index) const
{
    return validIndex(index) ? names_[static_cast<std::size_t>(index)].c_str() : "";
}

bool ScriptEventHandlerTable::assign(int index, const char* functionName, const char* typeName,
                                     std::string_view ownerName)
{
    if (!validIndex(index))
        return false;
    std::string& entry = names_[static_cast<std::size_t>(index)];
    const int ownerLength = static_cast<int>(ownerName.size());
    const char* newName = functionName ? functionName : "";
    // The first handler stays: assign does not replace a name, while read overwrites the whole
    // table.
    if (!entry.empty()) {
        engineLog().gameError("Can't set event %s::[%.*s].%s = [%s]: Already assigned to [%s]", typeName, ownerLength,
                              ownerName.data(), EventNames[index], newName, entry.c_str());
        return false;
    }
    const std::size_t length = std::strlen(newName);
    // An overlong name is refused rather than cut. The limit is the one read uses, so the two must
    // change together.
    if (length == 0 || length > MaxHandlerName) {
        engineLog().gameError("Can't set event %s::[%.*s].%s to [%s]", typeName, ownerLength, ownerName.data(),
                              EventNames[index], newName);
        return false;
    }
    entry.assign(newName, length);
    return true;
}

int ScriptEventHandlerTable::write(DataStream& stream) const
{
    int total = 0;
    // Empty entries are written too, because read matches names to events by position alone.
    for (const std::string& name : names_) {
        if (!streamio::accumulate(total, streamio::writeString16(stream, name)))
            break;
    }
    return total;
}

int ScriptEventHandlerTable::read(DataStream& stream)
{
    // Filled aside first: if the stream fails halfway, the table keeps its old names.
    std::array<std::string, ScriptEventCount> names;
    int total = 0;
    for (std::string& name : names) {
        if (!streamio::accumulate(total, streamio::readString16(stream, name, MaxHandlerName)))
            return total;
        // A stored zero ends the name, as it ends the text the entry holds.
        name.resize(std::strlen(name.c_str()));
    }
    names_ = std::move(names);
    return total;
}

ScriptEventHandlerTable::FireStep ScriptEventHandlerTable::prepareFire(int index, bool hasOwner, const char* typeName,
                                                                       ScriptEngine& engine, std::string& handler,
                                                                       lua_State*& state) const
{
    if (!validIndex(index))
        return FireStep::Failed;
    handler = names_[static_cast<std::size_t>(index)];
    // Tested before the owner, so a missing owner is an error only when there is a handler to
    // call.
    if (handler.empty())
        return FireStep::Done;
    if (!hasOwner) {
        engineLog().error("Try to call NULL ptr event %s(%s NULL)", handler.c_str(), typeName);
        return FireStep::Failed;
    }
    // A blocked event counts as done, not failed, and an undefined handler goes unreported
    // meanwhile.
    if (engine.core().eventsBlocked())
        return FireStep::Done;
    if (!engine.hasFunction(handler.c_str()))
        return FireStep::Failed;
    // Set only together with FireStep::Call; the other answers leave `state` as the caller passed
    // it.
    state = engine.state();
    return FireStep::Call;
}

void ScriptEventHandlerTable::logFireException(const char* handler, const char* typeName, std::string_view ownerName)
{
    engineLog().gameError("Exception %s(%s* [%.*s]): Unknown", handler, typeName, static_cast<int>(ownerName.size()),
                          ownerName.data());
}
