/*
 * Finds the class description for a C++ type and builds the Lua userdata that stand for engine
 * objects, their members and values owned by Lua. Pushing starts from a ClassInfo, makes a
 * userdata holding a Handle and gives it one of the class's metatables; reading back goes from
 * Handle to ClassInfo and up the base links until the wanted type or property is found. The
 * Context shares the class maps and a one-entry lookup cache between these calls. attach must run
 * on a state before anything uses the registry references it stores there.
 */
#include "script/bind/Context.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "script/bind/Boundary.h"
#include "script/bind/Convert.h"
#include "script/bind/Overload.h"

namespace bind::detail {

namespace {

// Only the address matters: as a light userdata key it cannot collide with anything a script can
// create.
const char classKeyTag = 0;

int equal(lua_State* L)
{
    const Handle* a = toHandle(L, 1);
    const Handle* b = toHandle(L, 2);
    // Two userdata may stand for one object, so the object addresses decide. A destroyed object
    // equals no other userdata, even one that held the same address.
    lua_pushboolean(L, a && b && a->alive() && b->alive() && a->object == b->object);
    return 1;
}

Handle& newHandle(lua_State* L, const ClassInfo& cls, std::size_t size, int metatable)
{
    // The Handle is constructed before the metatable is set, so no metamethod meets raw memory.
    // The userdata stays on the stack top for the caller.
    auto* handle = ::new (lua_newuserdata(L, size)) Handle;
    handle->cls = &cls;
    handle->type = cls.type;
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
    lua_setmetatable(L, -2);
    return *handle;
}

} // namespace

const void* classKey() noexcept
{
    return &classKeyTag;
}

Context::Context() : runtimeError(logRuntimeError), castFailed(logCastFailed), errorHandler(logPCallFailed) {}

// Defined here, where OverloadSet is a complete type, since the maps of unique_ptr must delete it.
Context::~Context() = default;

void* allocate(void*, void* block, std::size_t, std::size_t size) noexcept
{
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void attach(lua_State* L, Context& ctx)
{
    lua_pushcfunction(L, equal);
    ctx.equality = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    ctx.ownMethodTables = luaL_ref(L, LUA_REGISTRYINDEX);
}

void pushFields(lua_State* L, int index)
{
    // Made absolute first, because the pushes below would shift what a negative index refers to.
    index = absoluteIndex(L, index);
    auto* handle = static_cast<Handle*>(lua_touserdata(L, index));
    if (handle->hasFields) {
        lua_getfenv(L, index);
        return;
    }
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfenv(L, index);
    // Set only once the table is in place: a memory error before this leaves the handle marked as
    // having no fields.
    handle->hasFields = true;
}

const ClassInfo* findClass(lua_State* L, const std::type_info& type)
{
    const Context& ctx = context(L);
    if (ctx.lastType == &type)
        return ctx.lastClass;
    const ClassInfo* cls = nullptr;
    if (const auto known = ctx.classesByAddress.find(&type); known != ctx.classesByAddress.end()) {
        cls = known->second;
    } else {
        // One type may have more than one type_info object (across shared objects).
        const auto found = ctx.classes.find(type);
        // A miss is not cached, so a class registered later is still found.
        if (found == ctx.classes.end())
            return nullptr;
        cls = found->second.get();
    }
    ctx.lastType = &type;
    ctx.lastClass = cls;
    return cls;
}

const ClassInfo& requireClass(lua_State* L, const std::type_info& type)
{
    const ClassInfo* cls = findClass(L, type);
    if (!cls)
        throw std::logic_error(std::string("no Lua class is registered for the C++ type ") + type.name());
    return *cls;
}

void* ClassInfo::cast(void* object, const std::type_info& target, int& depth) const
{
    if (*type == target) {
        depth = 0;
        return object;
    }
    for (const BaseLink& link : bases) {
        int steps = 0;
        // Depth-first in declaration order: the first base that leads to the target wins, even if
        // another path is shorter. Each level adds one, so a grandparent gives 0 + 1 + 1 = 2.
        // link.up adjusts the pointer, which can change under multiple inheritance. On failure
        // depth is left untouched.
        if (void* found = link.base->cast(link.up(object), target, steps)) {
            depth = steps + 1;
            return found;
        }
    }
    return nullptr;
}

namespace {

template <class Entries>
auto placeOf(Entries& entries, const char* key)
{
    // Compares addresses, not text; this works because propertyNames keeps each name's string
    // alive at its address.
    return std::lower_bound(entries.begin(), entries.end(), key,
                            [](const auto& entry, const char* wanted) { return entry.first < wanted; });
}

} // namespace

void ClassInfo::nameProperty(const char* key, const Property* property)
{
    const auto place = placeOf(propertiesByName, key);
    if (place != propertiesByName.end() && place->first == key)
        place->second = property;
    else
        propertiesByName.emplace(place, key, property);
}

const Property* ClassInfo::bisectProperty(const char* key) const
{
    const auto found = placeOf(propertiesByName, key);
    // lower_bound gives the first entry not below the key, which may be a different property or
    // the end.
    return found != propertiesByName.end() && found->first == key ? found->second : nullptr;
}

ClassInfo::FoundProperty ClassInfo::findInBases(const char* key) const
{
    for (const BaseLink& link : bases)
        if (const FoundProperty found = link.base->findProperty(key); found.property)
            return found;
    return {};
}

namespace {

const DestroyedUse* destroyedUseOf(const ClassInfo& cls)
{
    // The class's own handler hides those of its bases.
    if (cls.destroyedUse)
        return &cls.destroyedUse;
    for (const BaseLink& link : cls.bases)
        if (const DestroyedUse* use = destroyedUseOf(*link.base))
            return use;
    return nullptr;
}

} // namespace

int useDestroyed(lua_State* L, int objectIndex, std::string_view member, int first, int count)
{
    const Handle* handle = toHandle(L, objectIndex);
    // Live objects and values that are not handles give -1 too, leaving the error to the caller.
    if (!handle || handle->alive() || !handle->cls)
        return -1;
    const DestroyedUse* use = destroyedUseOf(*handle->cls);
    return use ? (*use)(L, member, first, count) : -1;
}

std::string describeValue(lua_State* L, int index)
{
    if (const Handle* handle = toHandle(L, index))
        return handle->alive() ? handle->cls->name : "destroyed " + handle->cls->name;
    return luaL_typename(L, index);
}

void* castObject(const Handle& handle, const std::type_info& type, int& depth)
{
    if (handle.exactly(type)) {
        depth = 0;
        return handle.object;
    }
    return handle.cls->cast(handle.object, type, depth);
}

void appendClassName(lua_State* L, const std::type_info& type, std::string& out)
{
    const ClassInfo* cls = findClass(L, type);
    out += cls ? cls->name : std::string("unregistered ") + type.name();
}

void pushTracked(lua_State* L, const ClassInfo& cls, void* object, Lifetime& lifetime)
{
    Handle& handle = newHandle(L, cls, sizeof(Handle), cls.metatable);
    handle.watch.attach(lifetime);
    handle.object = object;
    handle.tracked = true;
}

bool pushKeptMember(lua_State* L, const Handle& parent, int parentIndex, const void* key, const void* member,
                    const std::type_info& type)
{
    // Without own fields the environment is some other table, which must not be searched.
    if (!parent.hasFields)
        return false;
    lua_getfenv(L, absoluteIndex(L, parentIndex));
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, -2);
    const Handle* kept = toHandle(L, -1);
    // An address alone proves little: an object and its first member can share one, hence the type
    // check, and a dead handle must not be reused.
    if (kept && kept->object == member && kept->exactly(type) && kept->alive()) {
        lua_remove(L, -2);
        return true;
    }
    lua_pop(L, 2);
    return false;
}

void pushMember(lua_State* L, const ClassInfo& cls, void* member, Lifetime* memberLifetime, const Handle& parent,
                int parentIndex, const void* key)
{
    parentIndex = absoluteIndex(L, parentIndex);
    Handle& handle = newHandle(L, cls, sizeof(Handle), cls.metatable);
    if (memberLifetime)
        handle.watch.attach(*memberLifetime);
    else if (parent.tracked)
        handle.watch = parent.watch;
    handle.object = member;
    // With neither lifetime to watch, the member counts as alive as long as its handle exists,
    // which is why the parent is anchored below.
    handle.tracked = memberLifetime || parent.tracked;
    // Kept on the parent under a key that scripts cannot make, so that reading
    // the member again makes no new userdata.
    pushFields(L, parentIndex);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    // The stack is now member, fields, key, so -3 is the new member userdata.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (parent.tracked)
        return;
    // The parent is a value owned by Lua: the member's userdata keeps it alive.
    pushFields(L, -1);
    lua_pushlightuserdata(L, const_cast<void*>(classKey()));
    // Parent and member now refer to each other; Lua's collector still frees such a cycle once
    // nothing else reaches it.
    lua_pushvalue(L, parentIndex);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

Handle& pushOwnedBlock(lua_State* L, const ClassInfo& cls, std::size_t size, std::size_t alignment, void*& storage)
{
    // Rounds the Handle's size up to the alignment: if it were 88 bytes, alignment 16 would give
    // (88 + 15) / 16 * 16 = 96.
    const std::size_t offset = (sizeof(Handle) + alignment - 1) / alignment * alignment;
    Handle& handle = newHandle(L, cls, offset + size, cls.ownedMetatable);
    storage = reinterpret_cast<char*>(&handle) + offset;
    return handle;
}

} // namespace bind::detail
