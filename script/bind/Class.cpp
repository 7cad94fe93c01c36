#include "script/bind/Class.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "script/bind/Boundary.h"

namespace bind::detail {

namespace {

// The key under which a plain instance metatable holds the class's metatable
// for objects that hold fields stored by scripts.
const char fieldsMetatableKey = 0;

void pushRef(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

bool pushClassMember(lua_State* L, const ClassInfo& cls, int keyIndex)
{
    pushRef(L, cls.members);
    lua_pushvalue(L, keyIndex);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isnil(L, -1))
        return true;
    lua_pop(L, 1);
    for (const BaseLink& link : cls.bases)
        if (pushClassMember(L, *link.base, keyIndex))
            return true;
    return false;
}

// The object of the handle seen as `owner`, a base of its class, or a cast
// error naming `what` when the object is gone. Kept out of line, so that the
// common case below stays small enough to inline.
[[gnu::noinline]] void* baseObject(const Handle& handle, const ClassInfo& owner, const std::string& what)
{
    if (!handle.alive())
        throw CastError(what + ": the " + handle.cls->name + " object was destroyed");
    int depth = 0;
    return handle.cls->cast(handle.object, *owner.type, depth);
}

// The object of the handle seen as `owner` (its class or a base), or a cast
// error naming `what` when the object is gone.
void* liveObject(const Handle& handle, const ClassInfo& owner, const std::string& what)
{
    if (handle.cls == &owner && handle.alive())
        return handle.object;
    return baseObject(handle, owner, what);
}

// The plain metatable of the handle's kind: values owned by Lua have the one
// with the finaliser.
int instanceMetatable(const Handle& handle)
{
    return handle.destroy ? handle.cls->ownedMetatable : handle.cls->metatable;
}

// Where an object finds its members. Through the class's metatable every read
// calls the index function, which reads a property first. An object that reads
// methods more than anything else gets its own metatable, whose __index is a
// table that keeps the members it read: a method read again is found by Lua
// alone, with no C call, while any other read takes a second lookup (the table,
// then its metatable's function). A member read through the index function
// counts two, any other read takes one off: at this balance the object first
// takes its own metatable. Objects pushed for one call never pay for the tables.
constexpr std::uint8_t ownMethodsAt = 4;
// Behind its own member table, after this many reads of other than members the
// object goes back to the class's metatable and keeps its own in its field
// table: an object read only for its properties then reads them at the class's
// cost whatever it did before. Its next member read puts its own back, so that
// an object that mixes both pays for the move once in this many reads.
constexpr std::uint8_t classMetatableAfter = 128;

// The key under which an object's field table keeps its own metatable while the
// class's is in place.
const char keptOwnMetatableKey = 0;

enum class ReadKind { Value, Member };

using FoundProperty = ClassInfo::FoundProperty;

// The property that the key at index 2 names on the object of `handle`; none
// when the key is no string or names no property.
[[gnu::always_inline]] inline FoundProperty keyProperty(lua_State* L, const Handle& handle)
{
    if (lua_type(L, 2) != LUA_TSTRING)
        return {};
    return handle.cls->findProperty(lua_tostring(L, 2));
}

// Pushes the property `found` of the object of `handle` (its userdata at
// `objectIndex`) under a guard: its getter may throw, the object may be gone.
[[gnu::noinline]] int readProperty(lua_State* L, const Handle& handle, FoundProperty found, int objectIndex)
{
    return finishGuarded(L, [&](std::string_view& where) {
        const std::string& name = found.property->name();
        where = name;
        if (!handle.alive()) {
            const int top = lua_gettop(L);
            if (useDestroyed(L, objectIndex, name, top + 1, 0) >= 0) {
                // A read gives one value: the first pushed, or nil.
                lua_settop(L, top + 1);
                return 1;
            }
        }
        found.property->push(L, liveObject(handle, *found.owner, name), handle, objectIndex);
        return 1;
    });
}

// Pushes the property `found` of the object of `handle` (its userdata at
// `objectIndex`). A live object of the very class that has the property is
// read by the property's quick read where it has one, with no guard: the
// whole of most property reads. Any other goes through readProperty.
[[gnu::always_inline]] inline int pushProperty(lua_State* L, const Handle& handle, FoundProperty found, int objectIndex)
{
    const Property::QuickRead read = found.property->quickRead();
    if (read && handle.cls == found.owner && handle.alive())
        return read(*found.property, L, handle.object, handle, objectIndex);
    return readProperty(L, handle, found, objectIndex);
}

// Pushes the value of the key at index 2, which names no property, on the
// object of `handle` (its userdata at `objectIndex`): a field that the script
// stored on this userdata, else a method or constant of the class (Member; nil
// when there is none). The class table is upvalue 1 of the calling function.
ReadKind readMember(lua_State* L, const Handle& handle, int objectIndex)
{
    constexpr int keyIndex = 2;
    // Members kept in the field table are under keys that scripts cannot make:
    // only fields that scripts stored can answer a read.
    if (handle.scriptFields) {
        lua_getfenv(L, objectIndex);
        lua_pushvalue(L, keyIndex);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            return ReadKind::Value;
        lua_pop(L, 2);
    }
    const ClassInfo& cls = *handle.cls;
    lua_pushvalue(L, keyIndex);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return ReadKind::Member;
    if (cls.bases.empty())
        return ReadKind::Value;
    lua_pop(L, 1);
    for (const BaseLink& link : cls.bases)
        if (pushClassMember(L, *link.base, keyIndex))
            return ReadKind::Member;
    lua_pushnil(L);
    return ReadKind::Value;
}

// Puts the class's metatable back on the object (its userdata is upvalue 2 of
// the calling function) and keeps its own metatable in its field table, ready
// to be put in place again. The value on top of the stack stays there.
void useClassMetatable(lua_State* L, Handle& handle)
{
    lua_pushvalue(L, lua_upvalueindex(2));
    const int object = lua_gettop(L);
    if (!handle.keptOwnMethods) {
        pushFields(L, object);
        lua_pushlightuserdata(L, const_cast<char*>(&keptOwnMetatableKey));
        lua_getmetatable(L, object);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        handle.keptOwnMethods = true;
    }
    pushRef(L, instanceMetatable(handle));
    lua_setmetatable(L, object);
    lua_pop(L, 1);
    handle.ownMethods = false;
    handle.memberReads = 0;
}

// Counts a read of other than a member behind the object's own member table:
// after enough of them the class's metatable takes over again. A script can
// call the index function after the object went back to the class's metatable
// (or took the one for fields): only the object's own metatable in place is
// replaced.
inline void countOtherRead(lua_State* L, Handle& handle)
{
    if (handle.ownMethods && ++handle.otherReads >= classMetatableAfter)
        useClassMetatable(L, handle);
}

// The rest of a read behind the object's own member table of a key that names
// no property: a member read is kept in the member table (index 1).
[[gnu::noinline]] int readOwnMember(lua_State* L, Handle& handle)
{
    if (readMember(L, handle, lua_upvalueindex(2)) == ReadKind::Member) {
        // Only a script holding this function through the debug library can
        // pass other than the member table.
        if (lua_type(L, 1) == LUA_TTABLE) {
            lua_pushvalue(L, 2);
            lua_pushvalue(L, -2);
            lua_rawset(L, 1);
        }
        return 1;
    }
    countOtherRead(L, handle);
    return 1;
}

// __index (member table, key) behind an object's own member table: reads as
// classIndex does for the userdata held as upvalue 2, and keeps a member read.
// Upvalue 3 is that userdata's handle, made by giveOwnMethods from a checked
// one: the closure keeps the userdata, so the handle stays in place, and the
// read needs neither the userdata on the stack nor its check again. Nothing
// here throws but the getters that readProperty guards.
int ownMethodsIndex(lua_State* L)
{
    Handle& handle = *static_cast<Handle*>(lua_touserdata(L, lua_upvalueindex(3)));
    const FoundProperty found = keyProperty(L, handle);
    if (!found.property)
        return readOwnMember(L, handle);
    countOtherRead(L, handle);
    return pushProperty(L, handle, found, lua_upvalueindex(2));
}

// Gives the object at `objectIndex` its own metatable: the class's, with a
// table of its own as __index. That table keeps the members read through it;
// its metatable's __index reads the rest (properties, misses), a function
// that holds the userdata as an upvalue, at hand without a table lookup on
// every property read. The value on top of the stack stays there.
void giveOwnMethods(lua_State* L, Handle& handle, int objectIndex)
{
    const ClassInfo& cls = *handle.cls;
    lua_createtable(L, 0, 8);
    pushRef(L, instanceMetatable(handle));
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
    lua_pushstring(L, "__index");
    lua_createtable(L, 0, 4);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "__index");
    pushRef(L, cls.members);
    lua_pushvalue(L, objectIndex);
    lua_pushlightuserdata(L, &handle);
    lua_pushcclosure(L, ownMethodsIndex, 3);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    pushRef(L, context(L).ownMethodTables);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_rawset(L, -3);
    lua_setmetatable(L, objectIndex);
}

// Puts the object's own metatable in place, made by giveOwnMethods when it has
// none yet. The value on top of the stack stays there.
void useOwnMethods(lua_State* L, Handle& handle, int objectIndex)
{
    if (handle.keptOwnMethods) {
        lua_getfenv(L, objectIndex);
        lua_pushlightuserdata(L, const_cast<char*>(&keptOwnMetatableKey));
        lua_rawget(L, -2);
        lua_setmetatable(L, objectIndex);
        lua_pop(L, 1);
    } else {
        giveOwnMethods(L, handle, objectIndex);
    }
    handle.ownMethods = true;
    handle.memberReads = 0;
    handle.otherReads = 0;
}

// The rest of a read through the class's metatable of a key that names no
// property: a member read counts towards the object's own member table.
[[gnu::noinline]] int readClassMember(lua_State* L, Handle& handle)
{
    return finishGuarded(L, [&](std::string_view&) {
        if (readMember(L, handle, 1) == ReadKind::Value) {
            if (handle.memberReads > 0)
                --handle.memberReads;
        } else if (!handle.scriptFields && !handle.ownMethods &&
                   (handle.keptOwnMethods || (handle.memberReads += 2) >= ownMethodsAt)) {
            useOwnMethods(L, handle, 1);
        }
        return 1;
    });
}

// __index (object, key) of the class's metatables. The class table is the
// function's upvalue, at hand without a registry lookup. Nothing here throws
// but what readProperty and readClassMember guard.
int classIndex(lua_State* L)
{
    Handle* handle = toHandle(L, 1);
    if (!handle) {
        lua_pushnil(L);
        return 1;
    }
    const FoundProperty found = keyProperty(L, *handle);
    if (!found.property)
        return readClassMember(L, *handle);
    if (handle->memberReads > 0)
        --handle->memberReads;
    return pushProperty(L, *handle, found, 1);
}

// __newindex (object, key, value): writes a property (a read-only one ignores
// it); any other key is a field that the script stores on this userdata.
int newIndexBody(lua_State* L, std::string_view& where)
{
    Handle* handle = toHandle(L, 1);
    if (!handle)
        return 0;
    if (lua_type(L, 2) == LUA_TSTRING) {
        if (const auto [property, owner] = handle->cls->findProperty(lua_tostring(L, 2)); property) {
            where = property->name();
            if (property->writable() && (handle->alive() || useDestroyed(L, 1, property->name(), 3, 1) < 0))
                property->assign(L, liveObject(*handle, *owner, property->name()), 3);
            return 0;
        }
    }
    if (lua_isnil(L, 2) || (lua_type(L, 2) == LUA_TNUMBER && std::isnan(lua_tonumber(L, 2))))
        throw ScriptError(handle->cls->name + ": a field key cannot be nil or NaN");
    pushFields(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
    if (!handle->scriptFields) {
        // Reads of this object now look at its fields first: it takes the
        // class's metatable whose __index does.
        pushRef(L, instanceMetatable(*handle));
        lua_pushlightuserdata(L, const_cast<char*>(&fieldsMetatableKey));
        lua_rawget(L, -2);
        lua_setmetatable(L, 1);
        handle->scriptFields = true;
        handle->ownMethods = false;
    }
    return 0;
}

// __gc of values owned by Lua: destroys the value. The handle stays readable
// (as gone) should Lua touch the userdata again.
int collect(lua_State* L)
{
    Handle* handle = toHandle(L, 1);
    if (!handle)
        return 0;
    if (handle->destroy && handle->object)
        handle->destroy(handle->object);
    handle->destroy = nullptr;
    handle->object = nullptr;
    return 0;
}

void setField(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushstring(L, name);
    lua_pushcfunction(L, function);
    lua_rawset(L, -3);
}

void pushIndexFunction(lua_State* L, const ClassInfo& cls)
{
    pushRef(L, cls.members);
    lua_pushcclosure(L, classIndex, 1);
}

// Pushes a new metatable for the instances of `cls`: its __index is the class
// table itself when `methodsTable`, else the index function; it has __gc when
// `finaliser` (values owned by Lua). The caller sets `extraKeys` more keys.
void pushInstanceMetatable(lua_State* L, const Context& ctx, const ClassInfo& cls, bool methodsTable, bool finaliser,
                           int extraKeys)
{
    // Lua looks up __index in this table on every read of a member: made at its
    // full size with __index first, the key keeps its main place in the hash
    // part (no resize moves it, and later keys are chained after it), so the
    // lookup finds it at the first node.
    lua_createtable(L, 0, 6 + extraKeys);
    lua_pushstring(L, "__index");
    if (methodsTable)
        pushRef(L, cls.members);
    else
        pushIndexFunction(L, cls);
    lua_rawset(L, -3);
    setField(L, "__newindex", &entry<newIndexBody>);
    if (finaliser)
        setField(L, "__gc", collect);
    lua_pushstring(L, "__eq");
    pushRef(L, ctx.equality);
    lua_rawset(L, -3);
    lua_pushstring(L, "__metatable");
    lua_pushstring(L, cls.name.c_str());
    lua_rawset(L, -3);
    lua_pushlightuserdata(L, const_cast<void*>(classKey()));
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
    lua_rawset(L, -3);
}

} // namespace

int readPropertyGuarded(lua_State* L, const Handle& handle, const Property& property, int objectIndex)
{
    return readProperty(L, handle, {&property, handle.cls}, objectIndex);
}

ClassInfo& registerClass(lua_State* L, const std::type_info& type, const char* name, std::vector<BaseLink> bases)
{
    Context& ctx = context(L);
    if (const auto found = ctx.classes.find(type); found != ctx.classes.end())
        return *found->second;
    if (!name || !*name)
        throw std::invalid_argument("a Lua class needs a name");

    auto info = std::make_unique<ClassInfo>();
    info->name = name;
    info->context = &ctx;
    info->type = &type;
    info->bases = std::move(bases);

    lua_newtable(L);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
    info->members = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    info->propertyNames = luaL_ref(L, LUA_REGISTRYINDEX);

    // Objects start with the plain metatable. A class with no property and no
    // base has the class table itself as the plain __index: Lua finds a method
    // there with no C call. The index function takes over when the class gains
    // a property; an object on which a script stores a field moves to the
    // second metatable, whose __index is always the function (it reads the
    // fields first). Objects owned by the engine need no finaliser (their
    // userdata keep nothing to let go of); values owned by Lua have a pair of
    // their own, with one.
    for (const bool owned : {false, true}) {
        pushInstanceMetatable(L, ctx, *info, false, owned, 0);
        pushInstanceMetatable(L, ctx, *info, info->bases.empty(), owned, 1);
        lua_pushlightuserdata(L, const_cast<char*>(&fieldsMetatableKey));
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_remove(L, -2);
        (owned ? info->ownedMetatable : info->metatable) = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    ClassInfo& result = *info;
    ctx.classesByAddress.emplace(&type, &result);
    ctx.classes.emplace(type, std::move(info));
    return result;
}

void addMethod(lua_State* L, ClassInfo& cls, const char* name, std::unique_ptr<Overload> overload)
{
    auto found = cls.methods.find(std::string_view(name));
    if (found == cls.methods.end())
        found = cls.methods.emplace(name, std::make_unique<OverloadSet>(cls.name + ":" + name, 1, &cls)).first;
    found->second->add(std::move(overload));
    pushRef(L, cls.members);
    lua_pushstring(L, name);
    found->second->pushFunction(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void addConstructor(lua_State* L, ClassInfo& cls, std::unique_ptr<Overload> overload)
{
    pushRef(L, cls.members);
    if (!cls.constructors) {
        cls.constructors = std::make_unique<OverloadSet>(cls.name, 2);
        lua_newtable(L);
        lua_setmetatable(L, -2);
    }
    cls.constructors->add(std::move(overload));
    lua_getmetatable(L, -1);
    lua_pushstring(L, "__call");
    cls.constructors->pushFunction(L);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void addProperty(lua_State* L, ClassInfo& cls, const char* name, std::unique_ptr<Property> property)
{
    pushRef(L, cls.propertyNames);
    lua_pushstring(L, name);
    cls.nameProperty(lua_tostring(L, -1), property.get());
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    cls.properties.insert_or_assign(name, std::move(property));
    // Objects with their own member table may keep a member of that name,
    // which the property now hides.
    pushRef(L, context(L).ownMethodTables);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        lua_pushstring(L, name);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    // The plain metatables' __index, the class table until now, must find properties.
    for (const int metatable : {cls.metatable, cls.ownedMetatable}) {
        pushRef(L, metatable);
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        const bool methodsTable = lua_istable(L, -1);
        lua_pop(L, 1);
        if (methodsTable) {
            lua_pushstring(L, "__index");
            pushIndexFunction(L, cls);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
}

void addConstant(lua_State* L, const ClassInfo& cls, const char* name, lua_Number value)
{
    pushRef(L, cls.members);
    lua_pushstring(L, name);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace bind::detail
