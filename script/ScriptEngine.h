#pragma once
// The game's one Lua state: it loads every ".lua" file of the packages into the
// global environment in name order, runs the entry functions, and from then on
// calls global script functions by name, at once or through the event queue.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DataStream.h"
#include "script/ScriptEvent.h"
#include "script/bind/State.h"

class FilePackageSystem;
class Logger;
class ScriptCore;
class VariablesCore;

// One script of the packages, loaded into the state once.
struct ScriptFile {
    static constexpr std::size_t MaxName = 126;

    bool handedOver = false;  // the chunk reader gave the bytes to Lua
    MemoryStream data;        // the file's bytes, only while it is being loaded
    char name[128] = {};
};

// The scripts of the packages, sorted by name in byte order, each name once.
struct ScriptFileList {
    lua_State* connected = nullptr;  // the state the scripts were loaded into
    std::vector<std::unique_ptr<ScriptFile>> items;
};

// A script position for messages; nothing fills it yet.
struct ScriptPosition {
    uint8_t flag = 0;
    uint8_t reserved = 0;
    char source[1024] = {};
    char function[1024] = {};
    char sourceText[1024] = {};
    int32_t line = 0;
};

class ScriptEngine {
public:
    // Queued events run per pass of processEvents.
    static constexpr int EventsPerPass = 50;
    // Arguments an event may pass after its function name.
    static constexpr std::size_t MaxEventArguments = 5;
    // Error texts of calls keep at most this many characters.
    static constexpr std::size_t MaxErrorText = 510;

    explicit ScriptEngine(ScriptCore& core);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Builds the state, registers the bindings, loads every script of the packages
    // and runs "system_script_precompilation" and "system_reset".
    bool initialize(FilePackageSystem& packages, VariablesCore& variables);
    // Clears the queue, drops the file list and closes the state.
    void release();

    // Calls the global function with no argument or one string argument. False
    // only when it is not defined; true (running nothing) while events are blocked.
    bool run(const char* name, const char* argument = nullptr);
    // Calls the global function and answers its result as a boolean; true while
    // events are blocked and after a script error, false when it is not defined.
    bool test(const char* name);
    // True when the global is a function written in Lua (not one the engine provides).
    bool hasFunction(const char* name);
    void logCallSite() const;

    // Places of the registrations in the order registerBindings runs them; the
    // subsystems above the script layer add theirs at their own places.
    enum BindingOrder : int {
        WorldBindings = 1,
        DialogDataManagerBindings = 3,
        DialogBindings = 4,
        ParticleBindings = 5,
        TimerBindings = 9,
        InputBindings = 10,
        GameSetupBindings = 15,
        VariableBindings = 17,
        ObjectBindings = 18,
        SpriteBindings = 19,
        ColorBindings = 22,
        BlenderBindings = 24,
        TriggerBindings = 25,
        AnimationsBindings = 26,
        MorphBindings = 27,
        IntersectionBindings = 28,
        ControllerBindings = 29,
        QuestBindings = 30,
        ScreenActionsBindings = 31,
        StillFrameBindings = 32,
        SoundBindings = 33,
        LightBindings = 34,
    };
    // The binding layer's callbacks, then every registration (the script layer's
    // own and the added ones) by place; added ones at one place in the order added.
    bool registerBindings(lua_State* state, VariablesCore& variables);
    // A subsystem's registration of its Lua classes, run by every initialize.
    using Bindings = std::function<void(lua_State*)>;
    void addBindings(int place, Bindings bindings) { bindings_.emplace_back(place, std::move(bindings)); }
    bool listScriptFiles(FilePackageSystem& packages, ScriptFileList& list);
    bool loadScriptFile(lua_State* state, ScriptFile& file, FilePackageSystem& packages);

    // Appends a copy of the event to the queue; refused (logged) while events are blocked.
    bool queueEvent(const ScriptEvent& event);
    // Names the event (at most 127 characters) and queues it; always true.
    bool postEvent(ScriptEvent& event, std::string_view name);
    // Queues a call of the function without arguments; a null or empty name is ignored. Always true.
    bool fireEvent(const char* functionName);
    // Names the event (at most 126 characters) and calls it at once.
    bool callEventNow(ScriptEvent& event, std::string_view name);
    // Calls the event now; false when the function is undefined, the arguments
    // are too many or the call failed.
    bool callEvent(const ScriptEvent& event);
    // Runs up to 50 queued events, oldest first, including events they post.
    void processEvents();
    void clearEvents();
    std::size_t queuedEvents() const { return events_.size(); }
    // The flag word and bit that are set while a queued event runs: the game
    // session allows loading scenes and saved games only from queued events.
    void setQueuedCallFlag(uint32_t* flags, uint32_t bit);

    // The state, or null before initialize and after release.
    lua_State* state() const { return state_ ? state_->get() : nullptr; }
    const ScriptFileList& files() const { return files_; }
    ScriptPosition& position() { return *position_; }
    ScriptCore& core() const { return core_; }

private:
    std::vector<std::pair<int, Bindings>> bindings_;

    // What run and test answer without calling: true while events are blocked,
    // false for an undefined function; false when the call is to be made.
    bool skipCall(const char* name, bool& answer);
    enum class Handler { Installed, Plain };
    // Pushes the global function and its string arguments and calls it with
    // protectedCall; false (error set) also when the stack has no room.
    bool callFunction(lua_State* L, const char* function, std::span<const char* const> arguments, Handler handler,
                      std::string& error);
    // Calls the function below its `nargs` arguments on top of the stack, asking one
    // result. The installed handler gives "source:line function> message"; the plain
    // call keeps Lua's bare message. On failure `error` holds the text (cut to 510
    // characters), the traceback is kept for logTraceback, and nothing of the call
    // stays on the stack.
    bool protectedCall(lua_State* L, int nargs, Handler handler, std::string& error);
    // Keeps the traceback of the failing call for logTraceback.
    void keepTraceback(lua_State* L) noexcept;
    // Logs the traceback of the last failed call, when there is one.
    void logTraceback();
    // The installed error handler: the failing position and the message.
    std::string describeError(lua_State* L, std::string_view message);
    static int plainHandler(lua_State* L);

    // "msg", "dbg", "log", "sendEvent" and "call".
    void registerGlobals(lua_State* L);
    // Converts every argument of the running function with the script's "tostring"
    // and hands each text to `take`; false (logged for `who`) when one gives no text.
    template <class Take>
    bool convertArguments(lua_State* L, const char* who, Take take);
    // `prefix` and the converted arguments; false when a conversion failed.
    bool joinArguments(lua_State* L, const char* who, std::string_view prefix, std::string& text);
    // "msg" and "log": the joined text, written verbatim when the debug switch is on.
    void writeMessage(lua_State* L, const char* who, std::string_view prefix, uint32_t debugFlag,
                      bool (Logger::*write)(const char*, ...));
    // The Lua function "call": the results it leaves on the stack.
    int callFromScript(lua_State* L);

    ScriptCore& core_;
    std::unique_ptr<bind::State> state_;
    ScriptFileList files_;
    std::deque<ScriptEvent> events_;
    std::unique_ptr<ScriptPosition> position_ = std::make_unique<ScriptPosition>();
    uint32_t* queuedCallFlags_ = nullptr;
    uint32_t queuedCallBit_ = 0;
    std::string lastTraceback_;
};
