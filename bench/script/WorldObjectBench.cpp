// world:object(name) through the class "World" against the same lookup and push
// registered through the raw Lua C API. Both find the name among 64 sorted
// object names and push the object as a new userdata of its class; each
// iteration runs a Lua loop of 1,000 lookups over four names and a step of the
// collector.
//
// WorldObject: both sides run in a state with the same classes registered (so
// the collector walks heaps of one size); the raw `world` global replaces the
// bound one. The raw userdata holds what a safe reference needs at the least:
// the pointer and the serial that tells a destroyed object at call time.
// WorldObjectBareState: the raw side in a state of its own with nothing else
// registered, its userdata the bare pointer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/ScriptWorld.h"
#include "script/bind/Bind.h"

namespace {

constexpr int WorldLookupsPerIteration = 1000;
constexpr int WorldBenchObjects = 64;

struct BenchObject : bind::Lifetime {
    std::string name;
    std::uint64_t serial = 0;  // what the raw userdata keeps to tell a destroyed object
};

// The raw userdata of an object.
struct RawReference {
    BenchObject* object;
    std::uint64_t serial;
};

// The scene's objects sorted by name, as the lookup sees them.
struct ObjectTable {
    std::vector<std::unique_ptr<BenchObject>> objects;

    ObjectTable()
    {
        for (int i = 0; i < WorldBenchObjects; ++i) {
            auto object = std::make_unique<BenchObject>();
            object->name = "object" + std::to_string(i);
            object->serial = static_cast<std::uint64_t>(i) + 1;
            objects.push_back(std::move(object));
        }
        std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
    }

    BenchObject* find(const char* name) const
    {
        if (!name)
            return nullptr;
        const auto at = std::lower_bound(objects.begin(), objects.end(), name,
                                         [](const auto& object, const char* wanted) { return object->name < wanted; });
        return at != objects.end() && (*at)->name == name ? at->get() : nullptr;
    }
};

// The game's side of the World for this benchmark: only its object lookup.
class TableWorld final : public WorldServices {
public:
    explicit TableWorld(const ObjectTable& table) : table_(table) {}

    int pushObject(lua_State* L, int32_t, const char* name) override
    {
        if (BenchObject* found = table_.find(name))
            bind::detail::pushPointer(L, found);
        else
            lua_pushnil(L);
        return 1;
    }

    bool skyVisible() override { return false; }
    void setSkyVisible(bool) override {}
    int32_t lightMode() override { return 1; }
    void setLightMode(int32_t) override {}
    int32_t weather() override { return 0; }
    void setWeather(int32_t) override {}
    void showRain(bool) override {}
    bool buildRainMap() override { return false; }
    int32_t cameraMode() override { return 0; }
    void setCameraMode(int32_t) override {}
    std::string cameraMask() override { return {}; }
    void setCameraMask(const char*) override {}
    bool paused() override { return false; }
    void setPaused(bool) override {}
    std::string language() override { return "en"; }
    bool setCameraPose(const char*, float) override { return false; }
    void setFpsPose(float, float, float) override {}
    void setFpsOffset(float) override {}
    bool setLightSet(const char*, const char*, int32_t) override { return false; }
    std::string actionModel() override { return "none"; }
    std::string actionName() override { return {}; }
    bool cursorInCurrentArea() override { return false; }
    std::string actionLayer() override { return "none"; }
    bool setMainCharacter(const char*) override { return false; }
    int32_t objectCount(int32_t) override { return 0; }
    std::string objectName(int32_t, int32_t) override { return "INVALID"; }
    int32_t findObjectIndex(int32_t, const char*) override { return -1; }
    bool setPhysicsVisible(const char*, bool) override { return false; }
    bool testObjectAim(const char*) override { return false; }
    bool catchAim(const char*) override { return false; }
    bool alignAim(const char*, const char*, const char*, bool) override { return false; }
    bool setGroupVisibility(int32_t, const char*, bool) override { return false; }
    bool linkObject(const char*, const char*, const char*) override { return false; }
    bool unlinkObject(const char*) override { return false; }
    float distance(const char*, const char*) override { return 0.0f; }
    bool importExternalTexture(const char*) override { return false; }

private:
    const ObjectTable& table_;
};

// The raw method: `self` checked against the World metatable (upvalue 1), the
// same lookup in the table (upvalue 2), the object pushed as a new userdata
// of the object metatable (upvalue 3).
template <bool Bare>
int rawWorldObject(lua_State* L)
{
    if (!lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(1)))
        return luaL_typerror(L, 1, "RawWorld");
    lua_pop(L, 1);
    const auto* table = static_cast<const ObjectTable*>(lua_touserdata(L, lua_upvalueindex(2)));
    BenchObject* found = table->find(lua_tostring(L, 2));
    if (!found) {
        lua_pushnil(L);
        return 1;
    }
    if constexpr (Bare)
        *static_cast<BenchObject**>(lua_newuserdata(L, sizeof(BenchObject*))) = found;
    else
        *static_cast<RawReference*>(lua_newuserdata(L, sizeof(RawReference))) = {found, found->serial};
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_setmetatable(L, -2);
    return 1;
}

enum class WorldSide { Engine, Raw, BareRaw };

struct WorldBenchFixture {
    bind::State state;
    ObjectTable table;
    TableWorld services{table};
    ScriptWorld world;
    int loop = LUA_NOREF;

    explicit WorldBenchFixture(WorldSide side)
    {
        lua_State* L = state;
        if (side != WorldSide::BareRaw) {
            bind::Class<BenchObject>(L, "Object");
            world.game = &services;
            registerWorldScript(L, world);
        }
        if (side != WorldSide::Engine) {
            lua_newtable(L);
            const int worldMeta = lua_gettop(L);
            lua_newtable(L);
            lua_pushvalue(L, worldMeta);
            lua_pushlightuserdata(L, &table);
            lua_newtable(L);
            if (side == WorldSide::BareRaw)
                lua_pushcclosure(L, rawWorldObject<true>, 3);
            else
                lua_pushcclosure(L, rawWorldObject<false>, 3);
            lua_setfield(L, -2, "object");
            lua_setfield(L, worldMeta, "__index");
            *static_cast<ScriptWorld**>(lua_newuserdata(L, sizeof(ScriptWorld*))) = &world;
            lua_pushvalue(L, worldMeta);
            lua_setmetatable(L, -2);
            lua_setglobal(L, "world");
            lua_pop(L, 1);
        }
        const std::string code = "return function() local names = {'object7', 'object42', 'object63', 'object0'} "
                                 "local o for i = 1, " +
                                 std::to_string(WorldLookupsPerIteration) +
                                 " do o = world:object(names[i % 4 + 1]) end return o end";
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            throw std::runtime_error(lua_tostring(L, -1));
        loop = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    void runLoop(benchmark::State& bench)
    {
        lua_State* L = state;
        for (auto _ : bench) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
            if (lua_pcall(L, 0, 1, 0) != 0 || lua_isnil(L, -1)) {
                bench.SkipWithError("lookup failed");
                return;
            }
            lua_pop(L, 1);
            lua_gc(L, LUA_GCSTEP, 0);
        }
        bench.SetItemsProcessed(bench.iterations() * WorldLookupsPerIteration);
    }
};

void runWorld(benchmark::State& bench, WorldSide side)
{
    WorldBenchFixture f(side);
    f.runLoop(bench);
}

void Engine_WorldObject(benchmark::State& bench) { runWorld(bench, WorldSide::Engine); }
void Baseline_WorldObject(benchmark::State& bench) { runWorld(bench, WorldSide::Raw); }
void Engine_WorldObjectBareState(benchmark::State& bench) { runWorld(bench, WorldSide::Engine); }
void Baseline_WorldObjectBareState(benchmark::State& bench) { runWorld(bench, WorldSide::BareRaw); }

BENCHMARK(Engine_WorldObject);
BENCHMARK(Baseline_WorldObject);
BENCHMARK(Engine_WorldObjectBareState);
BENCHMARK(Baseline_WorldObjectBareState);

} // namespace
