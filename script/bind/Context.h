#pragma once
// Per-state data of the binding layer: the registered classes, the userdata
// handle that stands for an engine object in Lua, and the callbacks.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "script/bind/Errors.h"
#include "script/bind/Lifetime.h"

namespace bind::detail {

struct ClassInfo;
class OverloadSet;

// The block of every userdata of a bound class. A handle either watches the
// lifetime token of the object (objects owned by the engine), or the object
// lives inside the userdata itself (values owned by Lua), or it refers to a
// member of such a value and keeps the value alive through its fields.
// The userdata's environment holds the fields that scripts store on it.
struct Handle {
    void* object = nullptr;
    const ClassInfo* cls = nullptr;
    Watch watch;
    bool tracked = false;
    void (*destroy)(void*) = nullptr;

    bool alive() const noexcept { return object && (!tracked || watch.lifetime()); }
};

// A named property of a class, read through __index and written through __newindex.
class Property {
public:
    explicit Property(std::string name) : name_(std::move(name)) {}
    virtual ~Property() = default;

    // Pushes the value of the property of `object` (one value; more are dropped, none reads as nil);
    // `self` is the handle at `selfIndex`.
    virtual void push(lua_State* L, void* object, const Handle& self, int selfIndex) const = 0;
    virtual bool writable() const = 0;
    // Converts the Lua value at `valueIndex` and stores it; throws CastError.
    virtual void assign(lua_State* L, void* object, int valueIndex) const = 0;
    // "Class.name", for messages.
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

struct BaseLink {
    const ClassInfo* base;
    void* (*up)(void*);
};

struct ClassInfo {
    std::string name;
    std::vector<BaseLink> bases;
    int metatable = LUA_NOREF;  // registry reference: the metatable of the instances
    int members = LUA_NOREF;    // registry reference: the class table (methods and constants)
    std::map<std::string, std::unique_ptr<Property>, std::less<>> properties;
    std::map<std::string, std::unique_ptr<OverloadSet>, std::less<>> methods;
    std::unique_ptr<OverloadSet> constructors;

    // `object` (of this class) seen as `target`, this class or one of its bases;
    // null when `target` is neither. `depth` gets the number of steps.
    void* cast(void* object, const ClassInfo& target, int& depth) const;
    // The property `key` of this class or its bases; `owner` gets the class that has it.
    const Property* findProperty(std::string_view key, const ClassInfo*& owner) const;
};

struct Context {
    Context();
    ~Context();

    ErrorCallback runtimeError;
    ErrorCallback castFailed;
    ErrorHandler errorHandler;
    std::unordered_map<std::type_index, std::unique_ptr<ClassInfo>> classes;
    std::map<std::string, std::unique_ptr<OverloadSet>, std::less<>> functions;
    int equality = LUA_NOREF;  // the one __eq function of every instance metatable
    int noFields = LUA_NOREF;  // the shared empty environment of userdata without fields
};

// The key under which an instance metatable holds its ClassInfo.
const void* classKey() noexcept;

// Attaches the context to a new state (the state's metamethods are created).
void attach(lua_State* L, Context& context);
// The context of a state made by bind::State; throws std::logic_error otherwise.
Context& context(lua_State* L);

const ClassInfo* findClass(lua_State* L, std::type_index type);
// As findClass, but an unregistered type throws std::logic_error.
const ClassInfo& requireClass(lua_State* L, std::type_index type);

// The handle of a bound-class userdata at `index`, or null for any other value.
Handle* toHandle(lua_State* L, int index) noexcept;
// Lua type name of a value, or the class name of a bound object ("destroyed X" once it is gone).
std::string describeValue(lua_State* L, int index);

// Pushes the table of fields that scripts stored on the userdata at `index`
// (created when `create` is set); returns false, pushing nothing, when there is none.
bool pushFields(lua_State* L, int index, bool create);

// Pushes a userdata for an engine object watched through its lifetime token.
void pushTracked(lua_State* L, const ClassInfo& cls, void* object, Lifetime& lifetime);
// Pushes a userdata for a member of the object of the handle at `parentIndex`.
void pushMember(lua_State* L, const ClassInfo& cls, void* member, Lifetime* memberLifetime, const Handle& parent,
                int parentIndex);
// Pushes a userdata with room for a value of `size` bytes owned by Lua; the
// caller constructs the value at the returned place and completes the handle.
Handle& pushOwnedBlock(lua_State* L, const ClassInfo& cls, std::size_t size, std::size_t alignment, void*& storage);

// Puts the stack back to the height it had when made.
class StackRestore {
public:
    explicit StackRestore(lua_State* L) : state_(L), top_(lua_gettop(L)) {}
    ~StackRestore() { lua_settop(state_, top_); }
    StackRestore(const StackRestore&) = delete;
    StackRestore& operator=(const StackRestore&) = delete;
    int top() const { return top_; }

private:
    lua_State* state_;
    int top_;
};

inline int absoluteIndex(lua_State* L, int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

} // namespace bind::detail
