/*
 * Sets up the game's Lua state and makes the protected calls into it. initialize opens a state,
 * registers the bindings, lists and runs the scripts, then calls the entry functions; release
 * undoes this so that initialize can run again. Later calls go from run or test through skipCall
 * to callFunction, which pushes the function and its arguments, and on to protectedCall, which
 * turns a Lua error into a string. The error handlers store the failing call's traceback in
 * lastTraceback_, and logTraceback writes it once the call has returned.
 */
#include "script/ScriptEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "script/ScriptCore.h"
#include "script/ScriptQuitHook.h"
#include "script/TimerBind.h"
#include "script/ValueBindings.h"
#include "script/VariablesCore.h"
#include "script/bind/Bind.h"

namespace {

constexpr const char* ScriptExtension = ".lua";
constexpr const char* NoMask = "";
// The text of the installed error handler is formatted into a buffer of this size.
constexpr std::size_t HandlerTextSize = 2048;

// Hands the file's whole buffer to Lua on the first call and nothing afterwards.
const char* readChunk(lua_State*, void* data, std::size_t* size)
{
    auto* file = static_cast<ScriptFile*>(data);
    // lua_load keeps asking for pieces until it gets null or a zero size, so this flag is what
    // ends the chunk.
    if (file->handedOver) {
        *size = 0;
        return nullptr;
    }
    file->handedOver = true;
    *size = static_cast<std::size_t>(file->data.size());
    return reinterpret_cast<const char*>(file->data.data());
}

bool isC(const lua_Debug& ar)
{
    return std::strcmp(ar.what, "C") == 0;
}

} // namespace

ScriptEngine::ScriptEngine(ScriptCore& core) : core_(core) {}

ScriptEngine::~ScriptEngine() = default;

bool ScriptEngine::initialize(FilePackageSystem& packages, VariablesCore& variables)
{
    auto state = std::make_unique<bind::State>();
    if (!state->valid()) {
        engineLog().error("Cannot open LUA context. Script engine can't initialized.");
        return false;
    }
    // state() reads this member, so it has to be set before run or hasFunction can work on the new
    // state.
    state_ = std::move(state);
    lua_State* L = state_->get();
    state_->openStandardLibraries();
    installQuitHook(L);
    registerGlobals(L);
    registerBindings(L, variables);
    listScriptFiles(packages, files_);

    bool loaded = false;
    // The pointer stays set until release, so a second initialize without a release in between
    // loads no scripts and fails.
    if (files_.connected) {
        engineLog().error("Lua sources already connected. Use refresh to re-load Lua source run-time");
    } else {
        files_.connected = L;
        loaded = true;
        for (const auto& file : files_.items) {
            // A failing script does not end the loop: the log names each bad file in one go, and
            // initialize still returns false before an entry function runs.
            if (!loadScriptFile(L, *file, packages)) {
                engineLog().error("Can't load script resource [%s]", file->name);
                loaded = false;
            }
        }
    }
    if (!loaded) {
        engineLog().error("Cannot find script sources");
        return false;
    }

    // The scripts were loaded under the handler from registerBindings. From here on, errors under
    // the installed handler carry the failing position and leave a traceback for logTraceback.
    bind::setErrorHandler(L, [this](lua_State* S, std::string_view message) { return describeError(S, message); });
    if (engineDebugFlags() & debugflags::ScriptCallLog)
        engineLog().gameInfo("Script initialized. Run 'system_reset'");
    // The answer is not checked: if the scripts do not define this function, that is logged and
    // the start goes on.
    run("system_script_precompilation");
    // run is false only for an undefined function, so an error raised inside system_reset is
    // logged and initialize still succeeds.
    if (!run("system_reset"))
        return engineLog().error("Can't execute script system reset: system_reset() is invalid");
    return true;
}

// The added bindings are kept, so a later initialize registers them again in its new state.
// Resetting files_.connected is what lets it load the scripts.
void ScriptEngine::release()
{
    clearEvents();
    files_.items.clear();
    files_.connected = nullptr;
    position_->flag = 0;
    state_.reset();
}

// Inserts each name at its sorted place, whatever order the database gives: "b", "a", "b" ends as
// "a", "b". The order matters because the scripts share one global table: a global assigned by two
// of them keeps the value from the later name.
bool ScriptEngine::listScriptFiles(FilePackageSystem& packages, ScriptFileList& list)
{
    const FilePackageDBData& database = packages.database();
    const int count = database.count(ScriptExtension, NoMask);
    for (int i = 0; i < count; ++i) {
        const uint32_t handle = database.nth(ScriptExtension, i, NoMask);
        const char* name = handle ? packages.fileName(handle) : nullptr;
        if (!name)
            continue;
        auto file = std::make_unique<ScriptFile>();
        copyToField(file->name, ScriptFile::MaxName + 1, name);
        const auto place = std::lower_bound(list.items.begin(), list.items.end(), file->name,
                                            [](const auto& item, const char* key) { return std::strcmp(item->name, key) < 0; });
        // Names are compared after the cut to 126 characters; among equal ones the first found
        // stays.
        if (place != list.items.end() && std::strcmp((*place)->name, file->name) == 0)
            continue;
        list.items.insert(place, std::move(file));
    }
    return true;
}

bool ScriptEngine::loadScriptFile(lua_State* L, ScriptFile& file, FilePackageSystem& packages)
{
    const uint32_t handle = packages.database().find(ScriptExtension, file.name, NoMask);
    if (handle == 0)
        return engineLog().error("PANIC: not found Lua resource [%s]", file.name);
    std::string displayPath;
    packages.displayName(handle, displayPath);

    file.data.clear();
    if (!packages.load(ScriptExtension, file.name, NoMask, file.data))
        return engineLog().error("Can't load Lua resource code [%s]", file.name);
    // Left true from an earlier load, the flag would make readChunk end at once, and Lua would
    // accept the empty chunk without an error.
    file.handedOver = false;
    // The "@" tells Lua that the chunk name is a file name, so messages show the path instead of a
    // quoted piece of source.
    const std::string chunkName = "@" + displayPath;
    const int status = lua_load(L, readChunk, &file, chunkName.c_str());
    // Lua has built its own function from the bytes, so they need not stay in memory.
    file.data.clear();
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        engineLog().error("Fail to load Lua file :[%s]", displayPath.c_str());
        engineLog().error("%s", message ? message : "");
        lua_pop(L, 1);
        return false;
    }
    // The handler in force (the one logging "Lua PCall failed") reports the message and traceback.
    if (bind::pcall(L, 0, 0) != 0) {
        // The chunk did compile; what failed is running its top-level code, which defines the
        // script's globals. The error value is still on the stack.
        lua_pop(L, 1);
        return engineLog().error("Fail to compile Lua file :[%s]", displayPath.c_str());
    }
    return true;
}

bool ScriptEngine::run(const char* name, const char* argument)
{
    bool answer = false;
    if (skipCall(name, answer))
        return answer;
    lua_State* L = state();
    const int top = lua_gettop(L);
    try {
        std::string error;
        const char* arguments[] = {argument};
        const std::span<const char* const> passed(arguments, argument ? 1 : 0);
        // With an argument the plain handler is used, so the logged message lacks the "source:line
        // function>" prefix that a call without one gets.
        if (!callFunction(L, name, passed, argument ? Handler::Plain : Handler::Installed, error)) {
            engineLog().gameError("Lua [run %s()] Exception: %s", name, error.c_str());
            logTraceback();
        }
    } catch (...) {
        engineLog().gameError("Lua [run %s()] Exception", name);
    }
    // Drops the result, or whatever an exception left half pushed, so repeated calls do not fill
    // the stack.
    lua_settop(L, top);
    return true;
}

bool ScriptEngine::test(const char* name)
{
    bool result = false;
    if (skipCall(name, result))
        return result;
    lua_State* L = state();
    const int top = lua_gettop(L);
    try {
        std::string error;
        if (callFunction(L, name, {}, Handler::Plain, error)) {
            // Lua's truth rules apply: a function that returns nothing gives nil and so false,
            // while 0 and an empty string count as true.
            result = lua_toboolean(L, -1) != 0;
        } else {
            engineLog().gameError("Lua [test %s()]Exception: %s", name, error.c_str());
            logTraceback();
            // The error text stands where the result would be: a true value.
            result = true;
        }
    } catch (...) {
        engineLog().gameError("Exception: Lua [test %s()]", name);
        result = false;
    }
    lua_settop(L, top);
    return result;
}

bool ScriptEngine::skipCall(const char* name, bool& answer)
{
    // Checked before the name, so while events are blocked even an undefined function answers true
    // and nothing is logged.
    if (core_.eventsBlocked()) {
        answer = true;
        return true;
    }
    if (!hasFunction(name)) {
        answer = false;
        return true;
    }
    return false;
}

bool ScriptEngine::hasFunction(const char* name)
{
    if (!name)
        return engineLog().error("Can't call NULL Lua function");
    lua_State* L = state();
    bool defined = false;
    if (L && lua_checkstack(L, 2)) {
        lua_pushstring(L, name);
        // A raw read skips metamethods of the global table, so the check itself runs no script
        // code.
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_isfunction(L, -1)) {
            lua_Debug ar;
            // The ">" makes lua_getinfo take the function off the stack, so only the other branch
            // pops. linedefined is -1 for a C function, which is why "msg" counts as undefined
            // here.
            lua_getinfo(L, ">S", &ar);
            defined = ar.linedefined >= 0;
        } else {
            lua_pop(L, 1);
        }
    }
    if (!defined)
        engineLog().error("Can't call undefined script function [%s]", name);
    return defined;
}

void ScriptEngine::logCallSite() const
{
    engineLog().gameInfo("------------------%s---------------------------------------------------------------------------------\n"
                         "%s %s() at %i: %s",
                         "", position_->source, position_->function, position_->line, position_->sourceText);
}

bool ScriptEngine::registerBindings(lua_State* L, VariablesCore& variables)
{
    // Callbacks and handler are set before the registrations and the script loading, so that
    // errors in either already find them.
    bind::setRuntimeErrorCallback(L, [this](lua_State*, std::string_view text) {
        engineLog().gameError("Lua runtime error");
        engineLog().gameError("%.*s", static_cast<int>(text.size()), text.data());
        logTraceback();
    });
    bind::setCastFailedCallback(L, bind::logCastFailed);
    bind::setErrorHandler(L, bind::logPCallFailed);

    std::vector<std::pair<int, Bindings>> all = {
        {WorldBindings,
         [this](lua_State* S) {
             registerWorldScript(S, core_.world());
             registerScriptEventNumbers(S);
         }},
        {TimerBindings, [](lua_State* S) { registerTimerScript(S, GameCore::instance().timersApi()); }},
        {VariableBindings, [&variables](lua_State* S) { registerScriptVariables(S, variables); }},
        {ColorBindings, registerColorScript},
        {BlenderBindings, registerBlenderScript},
        {IntersectionBindings, [this](lua_State* S) { registerIntersectionScript(S, core_.intersection()); }},
    };
    all.insert(all.end(), bindings_.begin(), bindings_.end());
    // Only places are compared, as std::function has no order. The script layer's own entries
    // stand first and the sort is stable, so they precede added ones at the same place. An entry
    // added at 3 runs between WorldBindings (1) and TimerBindings (9).
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [place, bindings] : all)
        bindings(L);
    return true;
}

bool ScriptEngine::callFunction(lua_State* L, const char* function, std::span<const char* const> arguments,
                                Handler handler, std::string& error)
{
    const int nargs = static_cast<int>(arguments.size());
    // The function, its arguments, the message handler and the result.
    if (!lua_checkstack(L, nargs + 3)) {
        error = "Lua stack overflow";
        lastTraceback_.clear();
        return false;
    }
    lua_pushstring(L, function);
    // A name that is no function is not caught here: the call fails and `error` gets Lua's message
    // about it.
    lua_rawget(L, LUA_GLOBALSINDEX);
    for (const char* argument : arguments)
        lua_pushstring(L, argument);
    return protectedCall(L, nargs, handler, error);
}

bool ScriptEngine::protectedCall(lua_State* L, int nargs, Handler handler, std::string& error)
{
    // Cleared first, so that a traceback from an earlier call is not logged with this call's
    // error.
    lastTraceback_.clear();
    int status = 0;
    if (handler == Handler::Installed) {
        status = bind::pcall(L, nargs, 1);
    } else {
        // The handler has to lie below the function. With 2 arguments and a top of 5 the function
        // is at 3; the handler goes in at 3 and moves the function to 4. After the call the result
        // is at 4, and removing the handler brings it down to 3.
        const int base = lua_gettop(L) - nargs;
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &ScriptEngine::plainHandler, 1);
        lua_insert(L, base);
        status = lua_pcall(L, nargs, 1, base);
        lua_remove(L, base);
    }
    if (status == 0)
        return true;
    // Only a string or a number has a text; error({}) is reported as "(error object is a table
    // value)".
    std::size_t length = 0;
    if (const char* text = lua_tolstring(L, -1, &length))
        error.assign(text, std::min(length, MaxErrorText));
    else
        error = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    lua_pop(L, 1);
    return false;
}

// Called from the error handlers, while the failing frames still exist; after lua_pcall returns
// they are gone. A C++ exception must not cross Lua's C frames, so a failure here costs only the
// traceback.
void ScriptEngine::keepTraceback(lua_State* L) noexcept
{
    try {
        lastTraceback_ = bind::traceback(L, 1);
    } catch (...) {
        lastTraceback_.clear();
    }
}

int ScriptEngine::plainHandler(lua_State* L)
{
    // The engine comes in as the closure's upvalue, since a plain C function cannot capture it.
    static_cast<ScriptEngine*>(lua_touserdata(L, lua_upvalueindex(1)))->keepTraceback(L);
    // Leaves the original error value as the handler's result, so the message reaches
    // protectedCall unchanged.
    lua_settop(L, 1);
    return 1;
}

std::string ScriptEngine::describeError(lua_State* L, std::string_view message)
{
    keepTraceback(L);
    lua_Debug ar;
    if (!lua_getstack(L, 1, &ar))
        return std::string(message);
    lua_getinfo(L, "Sln", &ar);
    // An error raised by a C function (error() itself) is placed at its Lua caller.
    lua_Debug caller;
    // For error("boom") level 1 is the C function error itself and level 2 the script line that
    // called it, which is the useful position.
    if (isC(ar) && lua_getstack(L, 2, &caller)) {
        lua_getinfo(L, "Sln", &caller);
        ar = caller;
    }
    char text[HandlerTextSize];
    std::snprintf(text, sizeof text, "%s:%i %s> %.*s", ar.short_src, ar.currentline, ar.name ? ar.name : "",
                  static_cast<int>(message.size()), message.data());
    return text;
}

void ScriptEngine::logTraceback()
{
    if (!lastTraceback_.empty())
        engineLog().gameError("%s", lastTraceback_.c_str());
    lastTraceback_.clear();
}
