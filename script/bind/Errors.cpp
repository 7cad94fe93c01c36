/*
 * Runs protected Lua calls and turns their errors into text. pcall places handlerEntry beneath the
 * function; when the call fails, handlerEntry runs while the failed stack still exists, and
 * runHandler passes the message to the error handler kept in the state's Context. The setters fill
 * that same Context and store the logging defaults when given an empty function.
 */
#include "script/bind/Errors.h"

#include <string>

#include "core/Logger.h"
#include "script/bind/Boundary.h"
#include "script/bind/Context.h"

namespace bind {

namespace {

using HandlerText = detail::FixedText<8192>;

void runHandler(lua_State* L, HandlerText& out) noexcept
{
    try {
        std::string message;
        // True for numbers as well as strings; lua_tolstring then turns a number into a string in
        // its stack slot.
        if (lua_isstring(L, 1)) {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, 1, &length);
            message.assign(text, length);
        } else {
            message = std::string("(error object is a ") + luaL_typename(L, 1) + " value)";
        }
        // Stored before the handler runs, so that a handler that throws still leaves the original
        // message in out.
        out.assign(message);
        const detail::Context& ctx = detail::context(L);
        if (ctx.errorHandler)
            out.assign(ctx.errorHandler(L, message));
    } catch (...) {
        // The message as it came is the best text left.
    }
}

// The message handler of bind::pcall; C++ work stays in runHandler.
int handlerEntry(lua_State* L)
{
    HandlerText out;
    // Gives out a defined content even if runHandler fails before its first assign.
    out.assign({});
    runHandler(L, out);
    lua_pushlstring(L, out.text, out.length);
    return 1;
}

} // namespace

void setRuntimeErrorCallback(lua_State* L, ErrorCallback callback)
{
    detail::context(L).runtimeError = callback ? std::move(callback) : ErrorCallback(logRuntimeError);
}

void setCastFailedCallback(lua_State* L, ErrorCallback callback)
{
    detail::context(L).castFailed = callback ? std::move(callback) : ErrorCallback(logCastFailed);
}

void setErrorHandler(lua_State* L, ErrorHandler handler)
{
    detail::context(L).errorHandler = handler ? std::move(handler) : ErrorHandler(logPCallFailed);
}

void logRuntimeError(lua_State*, std::string_view)
{
    engineLog().gameError("Lua runtime error");
}

void logCastFailed(lua_State*, std::string_view text)
{
    engineLog().gameError("Lua Cast failed");
    if (!text.empty())
        engineLog().gameError("%.*s", static_cast<int>(text.size()), text.data());
}

std::string logPCallFailed(lua_State* L, std::string_view message)
{
    std::string text(message);
    text += '\n';
    // Level 0 is the running message handler, so the trace starts one above it.
    text += traceback(L, 1);
    engineLog().gameError("Lua PCall failed");
    engineLog().gameError("%s", text.c_str());
    return text;
}

std::string traceback(lua_State* L, int level)
{
    // As Lua's debug.traceback: the first levels, "...", and the last levels.
    constexpr int firstLevels = 12;
    constexpr int lastLevels = 10;
    std::string out = "stack traceback:";
    lua_Debug ar;
    bool firstPart = true;
    while (lua_getstack(L, level++, &ar)) {
        if (level > firstLevels && firstPart) {
            // Starting at level 1, levels 1 to 11 are printed before this test, with level now 13.
            // If level 23 does not exist, stepping back to 12 prints the rest in full. With 30
            // levels, the loop below stops at 21, so 21 to 30 follow the dots.
            if (!lua_getstack(L, level + lastLevels, &ar)) {
                --level;
            } else {
                out += "\n\t...";
                while (lua_getstack(L, level + lastLevels, &ar))
                    ++level;
            }
            firstPart = false;
            continue;
        }
        lua_getinfo(L, "Snl", &ar);
        out += "\n\t";
        out += ar.short_src;
        out += ':';
        if (ar.currentline > 0)
            out += std::to_string(ar.currentline) + ':';
        if (*ar.namewhat != '\0')
            out += std::string(" in function '") + ar.name + '\'';
        else if (*ar.what == 'm')
            out += " in main chunk";
        else if (*ar.what == 'C' || *ar.what == 't')
            out += " ?";
        else
            out += std::string(" in function <") + ar.short_src + ':' + std::to_string(ar.linedefined) + '>';
    }
    return out;
}

int pcall(lua_State* L, int nargs, int nresults)
{
    // The function's own index: with 5 values and 2 arguments it is 3, where the handler goes,
    // pushing the function to 4. Results or the error message end up above the handler, so
    // removing it leaves them in place.
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, handlerEntry);
    lua_insert(L, base);
    const int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    return status;
}

} // namespace bind
