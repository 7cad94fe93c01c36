/*
 * Connects Lua scripts to the running game through the class "World" and its global "world".
 * Script calls about the scene reach a ScriptWorld method or a lambda, which hands them on to
 * `game`; if that pointer is null, setters do nothing and queries give a neutral answer such as
 * false, 0, "none" or nil. Object lookups let the game push its result straight onto the Lua
 * stack. `light` is a number property, so a call metatable shared by all Lua numbers makes
 * world:light(name) work beside it. registerWorldScript sets all of this up for a Lua state.
 */
#include "script/ScriptWorld.h"

#include <cmath>
#include <exception>

#include <lua.hpp>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "platform/system/WebOpener.h"
#include "script/bind/Bind.h"

namespace {

// The object types of the World's lists and lookups.
constexpr int32_t WorldParticle = 0;
// Scripts see these numbers as OBJ_OBJECT and its relatives and can hand them back as the type in
// enum_obj, enum_obj_name, enum_obj_find and setGroupVisibility.
constexpr int32_t WorldObject = 1;
constexpr int32_t WorldLight = 9;
constexpr int32_t WorldSprite = 11;
constexpr int32_t WorldWaypoint = 14;
// The longest text a 128-character field holds.
constexpr std::size_t WorldNameLimit = 127;

Logger& worldLog()
{
    return GameCore::instance().logger();
}

// The address as the log shows it: control characters become '?'.
std::string printableAddress(std::string_view address)
{
    std::string out(address.substr(0, WorldNameLimit));
    for (char& c : out) {
        // Plain char may be signed, so without the cast bytes from 0x80 up, as in UTF-8 text,
        // would be negative and count as below 0x20. With it they are kept, and a line feed (0x0A)
        // becomes '?'.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return out;
}

// Numbers that place the views must be finite; others are logged and refused.
bool finiteOrLogged(const char* what, std::initializer_list<float> values)
{
    // NaN and both infinities are refused, and the first bad value ends the check with one log
    // line. Callers test this before `game`, so the message appears even without a game.
    for (const float value : values) {
        if (!std::isfinite(value)) {
            worldLog().error("Can't set %s: value is not a finite number", what);
            return false;
        }
    }
    return true;
}

// The light lookup behind world:light(name), pushed onto the stack; false when
// the game failed (the exception's text is then on the stack).
bool pushWorldLight(lua_State* L, ScriptWorld& world, const char* name)
{
    try {
        // A count other than 1 from pushObject is answered with nil, so the caller finds one value
        // to return on top.
        if (!world.game || world.game->pushObject(L, WorldLight, name) != 1)
            lua_pushnil(L);
        return true;
    } catch (const std::exception& error) {
        // The error is handed back as text rather than raised here, because lua_error may jump out
        // of the function, and the exception has to be released by leaving the handler first.
        lua_pushstring(L, error.what());
        return false;
    }
}

// The call numbers answer: `world.light` is a number (the light mode), so
// world:light(name) calls a number with the World as its first argument. Any
// other call of a number fails as Lua's own would.
int callNumber(lua_State* L)
{
    int depth = 0;
    // For __call Lua puts the called number at index 1, so the World is at 2 and the name at 3.
    auto* world = static_cast<ScriptWorld*>(bind::detail::objectAt(L, 2, typeid(ScriptWorld), depth));
    if (world) {
        // lua_type is used because lua_isstring would also accept a number. Anything but a string
        // is looked up as a null name.
        const char* name = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
        if (pushWorldLight(L, *world, name))
            return 1;
        return lua_error(L);
    }
    // Level 1 is the code that made the call, so the message starts with the script's own
    // position, as Lua's does.
    luaL_where(L, 1);
    lua_pushstring(L, "attempt to call a number value");
    lua_concat(L, 2);
    return lua_error(L);
}

void setNumberCall(lua_State* L)
{
    // In Lua all numbers share one metatable, so setting it on this 0 covers each number in the
    // state and replaces a metatable set before. The stack grows to number, table, function;
    // setfield and setmetatable take the upper two and the pop removes the 0.
    lua_pushnumber(L, 0);
    lua_newtable(L);
    lua_pushcfunction(L, callNumber);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

// world:object(name) and the like: the game pushes the object, or nil.
bind::Results pushFound(ScriptWorld& world, lua_State* L, int32_t type, const char* name)
{
    if (world.game)
        return bind::Results{world.game->pushObject(L, type, name)};
    lua_pushnil(L);
    return bind::Results{1};
}

} // namespace

void ScriptWorld::quitGame()
{
    GameCore::instance().logger().info("Called exit from script");
    endGame();
}

void ScriptWorld::endGame()
{
    GameCore& core = GameCore::instance();
    // The exit code is set before the thread is told to stop, so it is in place when the stop is
    // noticed. The flush comes last so that the "Exit" line is written out too.
    core.exitCode() = 2;
    core.stopThread();
    core.logger().systemInfo("Exit");
    core.logger().flush();
}

void ScriptWorld::setSkyVisible(bool show)
{
    if (game)
        game->setSkyVisible(show);
}

void ScriptWorld::setLightMode(int32_t mode)
{
    if (game)
        game->setLightMode(mode);
}

void ScriptWorld::setWeather(int32_t value)
{
    if (game)
        game->setWeather(value);
}

bool ScriptWorld::showRain(bool show)
{
    // The answer is true even without a game, so a script cannot tell from it whether anything
    // happened. buildRain answers the same way.
    if (game)
        game->showRain(show);
    return true;
}

bool ScriptWorld::buildRain()
{
    if (game)
        game->buildRainMap();
    return true;
}

void ScriptWorld::setCameraMode(int32_t mode)
{
    if (game)
        game->setCameraMode(mode);
}

void ScriptWorld::setCameraMask(const char* mask)
{
    if (game)
        game->setCameraMask(mask ? mask : "");
}

void ScriptWorld::setPaused(bool on)
{
    if (game)
        game->setPaused(on);
}

std::string ScriptWorld::clipboard()
{
    std::string text;
    // An unreadable clipboard gives an empty text, the same as an empty one.
    if (!getClipboardText(text))
        return {};
    if (text.size() > ClipboardLimit)
        text.resize(ClipboardLimit);
    return text;
}

void ScriptWorld::setClipboard(const std::string& text)
{
    setClipboardText(text.c_str());
}

bool ScriptWorld::setEvent(int event, const char* function)
{
    // Without handlers nothing is stored and the script gets false; getEvent then answers with an
    // empty text.
    return handlers && handlers->set(event, function, "world");
}

const char* ScriptWorld::getEvent(int event) const
{
    return handlers ? handlers->get(event) : "";
}

bool ScriptWorld::openWeb(const std::string& address)
{
    // The address is checked before anything is started. printableAddress changes the logged text
    // alone; the address opened is the one given.
    if (!platform::system::isWebAddress(address))
        return worldLog().error("Can't open web page [%s]: only http:// and https:// addresses are opened",
                                printableAddress(address).c_str());
    if (!platform::system::openWebAddress(address))
        return worldLog().error("Can't open web page [%s]: xdg-open not started", printableAddress(address).c_str());
    return true;
}

bool ScriptWorld::testObjectAim(const char* name)
{
    // The prefix counts towards the 127 characters, leaving 123 for the name: "Door" is looked up
    // as "aim_door", and a null name as "aim_".
    const std::string aim = asciiLowerCase(("aim_" + std::string(name ? name : "")).substr(0, WorldNameLimit));
    return game && game->testObjectAim(aim.c_str());
}

void registerWorldScript(lua_State* L, ScriptWorld& world)
{
    // Registered ahead of World, whose last member, "time", refers to an object inside the
    // ScriptWorld.
    registerTimeScript(L);
    bind::Class<ScriptWorld>(L, "World")
        .method("classof", [](const ScriptWorld&) { return "World"; })
        .method("quitGame", &ScriptWorld::quitGame)
        .method("setEvent", &ScriptWorld::setEvent)
        .method("getEvent", &ScriptWorld::getEvent)
        .method("locales", [](ScriptWorld& w) { return w.game ? w.game->language() : std::string("en"); })
        .method("setCameraPose",
                [](ScriptWorld& w, const char* name, float distance) {
                    return finiteOrLogged("camera pose distance", {distance}) && w.game &&
                           w.game->setCameraPose(name, distance);
                })
        .method("set_fps_pose",
                [](ScriptWorld& w, float x, float y, float z) {
                    if (finiteOrLogged("first person view offset", {x, y, z}) && w.game)
                        w.game->setFpsPose(x, y, z);
                })
        .method("set_fps_offset",
                [](ScriptWorld& w, float distance) {
                    if (finiteOrLogged("first person view forward offset", {distance}) && w.game)
                        w.game->setFpsOffset(distance);
                })
        .method("setLightSet",
                [](ScriptWorld& w, const char* set, int32_t mode) {
                    return w.game && w.game->setLightSet(nullptr, set, mode);
                })
        .method("setTriggerLightSet",
                [](ScriptWorld& w, const char* trigger, const char* set, int32_t mode) {
                    return w.game && w.game->setLightSet(trigger, set, mode);
                })
        .method("getActionModel", [](ScriptWorld& w) { return w.game ? w.game->actionModel() : std::string("none"); })
        .method("getActionName", [](ScriptWorld& w) { return w.game ? w.game->actionName() : std::string(); })
        .method("getCursorInCurrentArea", [](ScriptWorld& w) { return w.game && w.game->cursorInCurrentArea(); })
        .method("getActionLayer", [](ScriptWorld& w) { return w.game ? w.game->actionLayer() : std::string("none"); })
        .method("setMainCharacter", [](ScriptWorld& w, const char* name) { return w.game && w.game->setMainCharacter(name); })
        .method("enum_obj", [](ScriptWorld& w, int32_t type) { return w.game ? w.game->objectCount(type) : 0; })
        .method("enum_obj_name",
                [](ScriptWorld& w, int32_t type, int32_t index) {
                    // Scripts count from 1 and the game from 0, so index 1 asks for object 0.
                    return w.game ? w.game->objectName(type, index - 1) : std::string("INVALID");
                })
        .method("enum_obj_find",
                [](ScriptWorld& w, int32_t type, const char* name) {
                    // Turns the game's index into a 1-based one: 0 becomes 1, and -1 becomes 0,
                    // the answer also given without a game.
                    return w.game ? w.game->findObjectIndex(type, name) + 1 : 0;
                })
        .method("object", [](ScriptWorld& w, lua_State* S, const char* name) { return pushFound(w, S, WorldObject, name); })
        .method("particle",
                [](ScriptWorld& w, lua_State* S, const char* name) { return pushFound(w, S, WorldParticle, name); })
        .method("sprite", [](ScriptWorld& w, lua_State* S, const char* name) { return pushFound(w, S, WorldSprite, name); })
        .method("collision",
                [](ScriptWorld& w, const char* element, bool visible) {
                    return w.game && w.game->setPhysicsVisible(element, visible);
                })
        .method("testObjectAim", &ScriptWorld::testObjectAim)
        .method("camera_effect", &ScriptWorld::cameraEffect)
        .method("rain", &ScriptWorld::showRain)
        .method("build_rain", &ScriptWorld::buildRain)
        .method("catchAim", [](ScriptWorld& w, const char* name) { return w.game && w.game->catchAim(name); })
        .method("alignAim",
                [](ScriptWorld& w, const char* name, const char* target) {
                    // The two forms of alignAim differ in the last arguments: without `from` the
                    // game gets nullptr and false, with it the name and true.
                    return w.game && w.game->alignAim(name, target, nullptr, false);
                })
        .method("alignAim",
                [](ScriptWorld& w, const char* name, const char* target, const char* from) {
                    return w.game && w.game->alignAim(name, target, from, true);
                })
        .method("setGroupVisibility",
                [](ScriptWorld& w, int32_t type, const char* part, bool visible) {
                    return w.game && w.game->setGroupVisibility(type, part, visible);
                })
        .method("link_objects",
                [](ScriptWorld& w, const char* name, const char* parent, const char* bone) {
                    return w.game && w.game->linkObject(name, parent, bone);
                })
        .method("unlink_object", [](ScriptWorld& w, const char* name) { return w.game && w.game->unlinkObject(name); })
        .method("distance2object",
                [](ScriptWorld& w, const char* first, const char* second) {
                    // Without a game the distance is 0, which a script cannot tell from two
                    // objects in the same place.
                    return w.game ? w.game->distance(first, second) : 0.0f;
                })
        .method("openWeb", [](ScriptWorld&, const std::string& address) { return ScriptWorld::openWeb(address); })
        .method("importExternalTexture",
                [](ScriptWorld& w, const char* file) { return w.game && w.game->importExternalTexture(file); })
        .property("sky", &ScriptWorld::skyVisible, &ScriptWorld::setSkyVisible)
        .property("light", &ScriptWorld::lightMode, &ScriptWorld::setLightMode)
        .property("weather", &ScriptWorld::weather, &ScriptWorld::setWeather)
        .property("camera", &ScriptWorld::cameraMode, &ScriptWorld::setCameraMode)
        .property("camera_mask", &ScriptWorld::cameraMask, &ScriptWorld::setCameraMask)
        .property("pause", &ScriptWorld::paused, &ScriptWorld::setPaused)
        .property("picker_enable", [](const ScriptWorld&) { return false; }, [](ScriptWorld&, bool) {})
        .property("clipboard", [](const ScriptWorld&) { return ScriptWorld::clipboard(); },
                  [](ScriptWorld&, const std::string& text) { ScriptWorld::setClipboard(text); })
        .constant("OBJ_PARTICLE", WorldParticle)
        .constant("OBJ_OBJECT", WorldObject)
        .constant("OBJ_LIGHT", WorldLight)
        .constant("OBJ_SPRITE", WorldSprite)
        .constant("OBJ_WAYPOINT", WorldWaypoint)
        .constant("Observer", 0)
        .constant("Game", 1)
        .constant("Dialog", 2)
        .constant("DialogCursor", 3)
        .constant("Fixed", 4)
        .constant("Movie", 5)
        .constant("Stillframe", 6)
        .constant("Editor", 7)
        .constant("Sprite", 9)
        .constant("Auto", 10)
        .constant("Clear", 0)
        .constant("Clouds", 1)
        .constant("Rain", 2)
        .constant("Fog", 3)
        .constant("Morning", 0)
        .constant("Day", 1)
        .constant("Evening", 2)
        .constant("Night", 3)
        .reference("time", &ScriptWorld::time);
    bind::setGlobal(L, "world", &world);
    // Reading world.light yields a number, and world:light(name) then calls it; without this step
    // that call would fail with Lua's error for calling a number.
    setNumberCall(L);
}
