// The engine's own global Lua functions: "msg", "dbg", "log", "sendEvent" and "call".

#include <vector>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "script/ScriptEngine.h"
#include "script/bind/Bind.h"

// Reads slots 1 to count of the running function's stack and restores the top after each one. It
// stops at the first failure; the texts before that have already gone to `take`.
template <class Take>
bool ScriptEngine::convertArguments(lua_State* L, const char* who, Take take)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        std::string error;
        const int top = lua_gettop(L);
        bool converted = false;
        if (lua_checkstack(L, 4)) {
            // Looked up again for each argument, so a script's own replacement of tostring takes
            // effect.
            lua_pushstring(L, "tostring");
            lua_rawget(L, LUA_GLOBALSINDEX);
            lua_pushvalue(L, i);
            if (protectedCall(L, 1, Handler::Plain, error)) {
                std::size_t length = 0;
                if (const char* text = lua_tolstring(L, -1, &length)) {
                    // The view points into a Lua string that the settop below lets go, so `take`
                    // has to copy it.
                    take(std::string_view(text, length));
                    converted = true;
                }
            } else {
                engineLog().gameError("Lua [tostring] Exception: %s", error.c_str());
                logTraceback();
            }
        }
        lua_settop(L, top);
        if (!converted) {
            engineLog().gameError(" `tostring' must return a string to `%s'", who);
            return false;
        }
    }
    return true;
}

bool ScriptEngine::joinArguments(lua_State* L, const char* who, std::string_view prefix, std::string& text)
{
    text = prefix;
    return convertArguments(L, who, [&text](std::string_view part) { text += part; });
}

void ScriptEngine::writeMessage(lua_State* L, const char* who, std::string_view prefix, uint32_t debugFlag,
                                bool (Logger::*write)(const char*, ...))
{
    std::string text;
    // The conversion comes first, so tostring runs and its errors are logged even with the switch
    // off. Nothing separates the parts: msg("a", 1) writes "msg(): a1".
    if (joinArguments(L, who, prefix, text) && (engineDebugFlags() & debugFlag))
        (engineLog().*write)("%s", text.c_str());
}

// The first argument names the function and the rest are passed on as text, so call("f", 5) hands
// "5" to f. hasFunction is not asked: the engine's own C functions can be called too, and an
// undefined name shows up as a failed call.
int ScriptEngine::callFromScript(lua_State* L)
{
    ScriptEvent event;
    event.setName("script call");
    convertArguments(L, "getEventArgs", [&event](std::string_view text) { event.addArgument(text); });
    if (!event.function()) {
        engineLog().error("Can't call NULL Lua function");
        return 0;
    }
    const int top = lua_gettop(L);
    try {
        std::vector<const char*> arguments;
        for (std::size_t i = 1; i < event.argumentCount(); ++i)
            arguments.push_back(event.argument(i));
        std::string error;
        if (!callFunction(L, event.function(), arguments, Handler::Plain, error)) {
            engineLog().gameError("Exception %s(%s): %s", event.name(), event.callText().c_str(), error.c_str());
            logTraceback();
            lua_settop(L, top);
            return 0;
        }
    } catch (...) {
        engineLog().gameError("Exception %s(%s)", event.name(), event.callText().c_str());
        lua_settop(L, top);
        return 0;
    }
    // A function that returns nothing or nil gives the script true, and false stays false. A
    // failed call has already returned no value at all, so the script can tell it apart.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    }
    return 1;
}

// The functions capture the engine, so the state must not run scripts after the engine is gone.
void ScriptEngine::registerGlobals(lua_State* L)
{
    bind::function(L, "msg", [this](lua_State* S) {
        writeMessage(S, "msg", "msg(): ", debugflags::EnableScriptMsg, &Logger::gameInfo);
        return bind::Results{0};
    });
    bind::function(L, "dbg", [this](lua_State* S) {
        std::string text;
        joinArguments(S, "dbg", "dbg(): ", text);
        return bind::Results{0};
    });
    bind::function(L, "log", [this](lua_State* S) {
        writeMessage(S, "log", "log():", debugflags::EnableScriptLogMsg, &Logger::scriptEngineInfo);
        return bind::Results{0};
    });
    bind::function(L, "sendEvent", [this](lua_State* S) {
        ScriptEvent event;
        event.setName("script event");
        convertArguments(S, "getEventArgs", [&event](std::string_view text) { event.addArgument(text); });
        // The function runs later, from processEvents, so the script gets no result back.
        queueEvent(event);
        return bind::Results{0};
    });
    bind::function(L, "call", [this](lua_State* S) { return bind::Results{callFromScript(S)}; });
}
