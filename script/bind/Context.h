#pragma once
// Per-state data of the binding layer: the registered classes, the userdata
// handle that stands for an engine object in Lua, and the callbacks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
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
// lives inside the userdata itself (values owned by Lua, the only userdata
// with a finaliser), or it refers to a member of such a value and keeps the
// value alive through its fields. The userdata's environment holds the fields
// that scripts store on it, once it has any (hasFields): until then it is
// whatever table Lua gave the new userdata, and nothing reads it.
struct Handle {
    Handle() noexcept : check_(reinterpret_cast<std::uintptr_t>(this) ^ Signature) {}

    void* object = nullptr;
    const ClassInfo* cls = nullptr;
    const std::type_info* type = nullptr;  // the class's C++ type, at hand for argument checks
    Watch watch;
    bool tracked = false;
    bool hasFields = false;     // the environment is the userdata's own field table
    bool scriptFields = false;  // scripts stored fields in it (else it holds only kept members)
    bool ownMethods = false;    // its own metatable is in place, whose __index table keeps the members it read
    bool keptOwnMethods = false;  // that metatable waits in the field table while the class's is in place
    std::uint8_t memberReads = 0;  // balance of member over other reads through the class's index function
    std::uint8_t otherReads = 0;   // reads of other than members behind its own member table
    void (*destroy)(void*) = nullptr;

    bool alive() const noexcept { return object && (!tracked || watch.alive()); }
    // True when the object's class is `target` itself.
    bool exactly(const std::type_info& target) const noexcept { return type == &target || *type == target; }
    // True for a block made as a Handle. Scripts cannot write the bytes of a
    // userdata, and other userdata hold no such value at this place.
    bool genuine() const noexcept { return check_ == (reinterpret_cast<std::uintptr_t>(this) ^ Signature); }

private:
    static constexpr std::uintptr_t Signature = 0x6b61c0de5eed1e55u;
    std::uintptr_t check_;
};

// A named property of a class, read through __index and written through __newindex.
class Property {
public:
    // Pushes the value of the property of `object`, the live object of
    // `handle` (its userdata at `objectIndex`) whose own class has the
    // property, with nothing that can throw; what needs more is handed to
    // readPropertyGuarded. Returns 1, the number of values pushed.
    using QuickRead = int (*)(const Property& property, lua_State* L, void* object, const Handle& handle,
                              int objectIndex);

    explicit Property(std::string name) : name_(std::move(name)) {}
    virtual ~Property() = default;

    // Pushes the value of the property of `object`, exactly one value; `self` is
    // the handle at `selfIndex`.
    virtual void push(lua_State* L, void* object, const Handle& self, int selfIndex) const = 0;
    virtual bool writable() const = 0;
    // Converts the Lua value at `valueIndex` and stores it; throws CastError.
    virtual void assign(lua_State* L, void* object, int valueIndex) const = 0;
    // "Class.name", for messages.
    const std::string& name() const { return name_; }
    // Set by the properties whose common read needs no guard against
    // exceptions: the index functions call it in place of push.
    QuickRead quickRead() const { return quickRead_; }

protected:
    void setQuickRead(QuickRead read) { quickRead_ = read; }

private:
    std::string name_;
    QuickRead quickRead_ = nullptr;
};

// Pushes the property of the object of `handle` (its userdata at
// `objectIndex`), whose own class has it, through push under the guard
// against exceptions, and returns 1; raises the error as a Lua error.
int readPropertyGuarded(lua_State* L, const Handle& handle, const Property& property, int objectIndex);

struct BaseLink {
    const ClassInfo* base;
    void* (*up)(void*);
};

struct Context;

// What a member does when used on a destroyed object: given the member's name
// ("Class:method" or "Class.property") and its arguments (`count` values from
// stack index `first`: a method's arguments after the object, a property
// write's new value, nothing for a property read), it pushes its results and
// returns their number, or returns -1 to raise the error as for any value that
// does not fit.
using DestroyedUse = std::function<int(lua_State* L, std::string_view member, int first, int count)>;

struct ClassInfo {
    std::string name;
    const Context* context = nullptr;  // of the state the class is registered in
    const std::type_info* type = nullptr;  // the C++ class
    std::vector<BaseLink> bases;
    int metatable = LUA_NOREF;  // registry reference: the metatable of the instances
    // Registry reference: the same for values owned by Lua, with the finaliser
    // that destroys them.
    int ownedMetatable = LUA_NOREF;
    int members = LUA_NOREF;    // registry reference: the class table (methods and constants)
    // Registry reference: a table whose keys are the property names, keeping
    // those Lua strings alive. Lua keeps one string per text, so a key equal to a
    // property name is that very string, and its address finds the property.
    int propertyNames = LUA_NOREF;
    // The properties by the address of their name's Lua string, sorted by address.
    std::vector<std::pair<const char*, const Property*>> propertiesByName;
    std::map<std::string, std::unique_ptr<Property>, std::less<>> properties;
    std::map<std::string, std::unique_ptr<OverloadSet>, std::less<>> methods;
    std::unique_ptr<OverloadSet> constructors;
    // Unset: members of destroyed objects raise an error.
    DestroyedUse destroyedUse;

    // `object` (of this class) seen as the class of type `target`, this class or
    // one of its bases; null when `target` is neither. `depth` gets the number of steps.
    void* cast(void* object, const std::type_info& target, int& depth) const;
    // Makes `key`, the text of a Lua string kept in propertyNames, find `property`.
    void nameProperty(const char* key, const Property* property);
    // A property and the class that has it.
    struct FoundProperty {
        const Property* property = nullptr;
        const ClassInfo* owner = nullptr;
    };
    // The property of this class or its bases named by the Lua string whose text
    // is `key` (as lua_tostring gives it); none when there is no such property.
    // Inline, and answered in registers: every read of a member asks it, methods included.
    FoundProperty findProperty(const char* key) const
    {
        if (const Property* property = ownProperty(key))
            return {property, this};
        return bases.empty() ? FoundProperty{} : findInBases(key);
    }

private:
    const Property* ownProperty(const char* key) const
    {
        // Most classes have a few properties, where a scan beats a bisection.
        if (propertiesByName.size() > 8)
            return bisectProperty(key);
        for (const auto& [text, property] : propertiesByName)
            if (text == key)
                return property;
        return nullptr;
    }
    const Property* bisectProperty(const char* key) const;
    FoundProperty findInBases(const char* key) const;
};

struct Context {
    Context();
    ~Context();

    ErrorCallback runtimeError;
    ErrorCallback castFailed;
    ErrorHandler errorHandler;
    std::unordered_map<std::type_index, std::unique_ptr<ClassInfo>> classes;
    // The same classes by the address of their type_info: found without hashing the type's name.
    std::unordered_map<const std::type_info*, const ClassInfo*> classesByAddress;
    // The class found last, by the address of its type_info: an engine call
    // that pushes many objects asks for one class again and again.
    mutable const std::type_info* lastType = nullptr;
    mutable const ClassInfo* lastClass = nullptr;
    std::map<std::string, std::unique_ptr<OverloadSet>, std::less<>> functions;
    int equality = LUA_NOREF;  // the one __eq function of every instance metatable
    // Registry reference: the member tables of objects that have their own
    // metatable, as weak keys (a property added later is taken out of them).
    int ownMethodTables = LUA_NOREF;
};

// The key under which an instance metatable holds its ClassInfo.
const void* classKey() noexcept;

// The memory allocator of the states made by bind::State (the C library's, as
// Lua's own), whose data pointer is the state's context.
void* allocate(void* context, void* block, std::size_t oldSize, std::size_t size) noexcept;
// Attaches the context to a new state made with allocate (the state's
// metamethods are created).
void attach(lua_State* L, Context& context);
// The context of a state made by bind::State; throws std::logic_error otherwise.
inline Context& context(lua_State* L)
{
    void* data = nullptr;
    if (lua_getallocf(L, &data) != &allocate || !data)
        throw std::logic_error("the Lua state was not made by bind::State");
    return *static_cast<Context*>(data);
}

const ClassInfo* findClass(lua_State* L, const std::type_info& type);
// As findClass, but an unregistered type throws std::logic_error.
const ClassInfo& requireClass(lua_State* L, const std::type_info& type);

// The handle of a bound-class userdata at `index`, or null for any other value.
// The block is checked, not the metatable: a script with the debug library
// could give another userdata one of our metatables. A light userdata has no length.
inline Handle* toHandle(lua_State* L, int index) noexcept
{
    auto* handle = static_cast<Handle*>(lua_touserdata(L, index));
    if (!handle || lua_objlen(L, index) < sizeof(Handle) || !handle->genuine())
        return nullptr;
    return handle;
}
// Lua type name of a value, or the class name of a bound object ("destroyed X" once it is gone).
std::string describeValue(lua_State* L, int index);

// When the value at `objectIndex` is a destroyed object whose class (or a base
// of it) says what its members then do: does that for `member` with the
// arguments `first`, `count` (DestroyedUse). -1 otherwise.
int useDestroyed(lua_State* L, int objectIndex, std::string_view member, int first, int count);

// Pushes the table of fields that scripts stored on the handle's userdata at
// `index`, made when there is none yet.
void pushFields(lua_State* L, int index);

// Pushes a userdata for an engine object watched through its lifetime token.
void pushTracked(lua_State* L, const ClassInfo& cls, void* object, Lifetime& lifetime);
// Pushes the userdata kept on the parent's userdata (at `parentIndex`) under
// `key` when it still refers to `member`, of class `type`, alive; false, pushing
// nothing, otherwise.
bool pushKeptMember(lua_State* L, const Handle& parent, int parentIndex, const void* key, const void* member,
                    const std::type_info& type);
// Pushes a userdata for a member of the object of the handle at `parentIndex`,
// and keeps it on the parent's userdata under `key` (one per reference property).
void pushMember(lua_State* L, const ClassInfo& cls, void* member, Lifetime* memberLifetime, const Handle& parent,
                int parentIndex, const void* key);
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
