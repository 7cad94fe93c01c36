/*
 * Gives scripts a global object for loading scenes, saving games, browsing the save list and
 * reading or writing configuration text. The registration function ties script names to small
 * lambdas, which forward to the GameScript methods or straight to the session and GameCore. The
 * session is the shared state: its flags decide whether a load may start and tell whether it
 * worked, and its slot list backs the directory calls. Failures found here are logged and come
 * back as false or a substitute text. The start-up configuration has to be read before a script
 * asks for the first quest.
 */
#include "story/GameScript.h"

#include <string>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "platform/system/System.h"
#include "render/RenderCore.h"
#include "scene/camera/CameraStack.h"
#include "script/ScriptCore.h"
#include "script/ScriptVariable.h"
#include "script/bind/Bind.h"
#include "story/SaveGame.h"

namespace {

// Called just ahead of an error message, so the log ties that error to the script call behind it.
void logScriptCallSite()
{
    GameCore::instance().scripts().engine().logCallSite();
}

// Shared by the reader and the writer below, so both work on the same file.
std::string toolsIniPath()
{
    return GameCore::instance().paths()[PathTable::ToolsIni];
}

} // namespace

void readGameConfig(IniFile& config, RenderCore& render, SaveGame& session)
{
    IniCategory& game = config.category("game");
    const IniVariable* quest = game.find("start_quest");
    // Cleared first, so a missing key leaves no quest rather than one from an earlier read. A key
    // that is present sets the quest whatever its text.
    session.startQuest.reset();
    if (quest)
        session.startQuest = quest->value();
    render.screenshotWidth = readIniInt(game, "screenshot_width", 320);
    render.screenshotHeight = readIniInt(game, "screenshot_height", 240);
}

bool GameScript::load(const char* sceneName)
{
    // Refused before anything is touched: without the queued-call flag the running scene stays as
    // it is.
    if (!(session.flags & SaveGame::QueuedCallBit))
        return engineLog().error("Load NOT enabled from this script execution point (called from SCENE object event "
                                 "handler), use delayed call instead)");
    GameCore::instance().loadSceneGuarded(sceneName);
    // The flag is what tells success, so it has to be tested after the load. A null name is
    // replaced only for the message, since %s needs a real string.
    if (!(session.flags & SaveGame::LoadedBit))
        return engineLog().error("Can't load scene [%s]", sceneName ? sceneName : "");
    return true;
}

// A null title means a save without one. Otherwise the session gets a pointer to a local text that
// is gone once this returns, so the pointer is good only during the call.
bool GameScript::save(const char* name, const ScriptVariable* title)
{
    if (!title)
        return session.save(name, nullptr);
    const std::u16string text = title->asWideString();
    return session.save(name, &text);
}

// Shared body of dir_date, dir_id and dir_time, told apart by `which`: 0 the date, 1 the title, 2
// the time. It indexes both message tables unchecked, so callers must pass 0..2. The index is
// tested before the variable, so when both are bad only the index error is logged.
bool GameScript::dirText(int index, ScriptVariable* variable, int which)
{
    // These texts are used as formats and take the count as their %i; the null-variable texts
    // below are plain and printed through %s.
    static const char* const badIndex[] = {"Can't set save directory data: Invalid index in directory [0..%i]",
                                           "Can't set save directory ID: Invalid index in directory [0..%i]",
                                           "Can't set save directory time: Invalid index in directory [0..%i]"};
    static const char* const nullVariable[] = {"Can't get directory data: Variable NULL ptr",
                                               "Can't get directory ID: Variable NULL ptr",
                                               "Can't get directory time: Variable NULL ptr"};
    SaveSlotList& slots = session.saveSlots();
    SaveSlotEntry* entry = slots.at(index);
    if (!entry) {
        logScriptCallSite();
        return engineLog().error(badIndex[which], slots.count());
    }
    if (!variable) {
        logScriptCallSite();
        return engineLog().error("%s", nullVariable[which]);
    }
    // The order of these choices has to match the order of the two message tables.
    const std::u16string& text = which == 0 ? entry->dateText : which == 1 ? entry->header.title : entry->timeText;
    variable->setWideString(text);
    return true;
}

// A bad index yields a fixed marker text, since a string result has no room for false; the error
// still reaches the log.
std::string GameScript::dirName(int index)
{
    SaveSlotList& slots = session.saveSlots();
    if (SaveSlotEntry* entry = slots.at(index))
        return entry->name;
    logScriptCallSite();
    engineLog().error("Can't get save directory name: Invalid index in directory [0..%i]", slots.count());
    return "INVALID INDEX";
}

// The entry is passed on by reference, so a null one has to stop here. The slot is then held to
// the range 0..3: 3 passes, 4 and -1 are refused.
bool GameScript::dirMap(int index, int slot)
{
    SaveSlotList& slots = session.saveSlots();
    SaveSlotEntry* entry = slots.at(index);
    if (!entry) {
        logScriptCallSite();
        return engineLog().error("Can't map save directory texture: Invalid index in directory [0..%i]", slots.count());
    }
    if (slot < 0 || slot >= SaveSlotList::SlotCount) {
        logScriptCallSite();
        return engineLog().error("Can't map save directory texture: Invalid slot index [0..3]");
    }
    return mapSaveSlotTexture(*entry, slot, GameCore::instance().render());
}

// Reads the file afresh at each call, so a value stored by writeToolsVar is seen by the next read.
// The fallback comes back when the file is absent, when it can't be read, and when the section or
// key is missing; the first two are logged, the last is silent.
std::string GameScript::readToolsVar(const char* section, const char* key, const char* fallback)
{
    const std::string path = toolsIniPath();
    // A null fallback becomes an empty text, because a std::string must not be built from a null
    // pointer.
    const std::string defaultText = fallback ? fallback : "";
    if (!platform::system::isFile(path)) {
        engineLog().error("Can't read tools variable: [tools.ini] NOT exist");
        return defaultText;
    }
    IniFile tools;
    if (tools.read(path.c_str(), false) < 0) {
        engineLog().error("Failed read INI data from [%s]", path.c_str());
        return defaultText;
    }
    const IniCategory* category = tools.find(section ? section : "");
    const IniVariable* variable = category ? category->find(key ? key : "") : nullptr;
    return variable ? variable->getText(defaultText.c_str()) : defaultText;
}

// Changes one key by reading the whole file, setting the value and writing everything back, so the
// other entries are carried over.
bool GameScript::writeToolsVar(const char* section, const char* key, const char* value)
{
    const std::string path = toolsIniPath();
    IniFile tools;
    // An absent file is no error: the write then starts from an empty IniFile. A file that exists
    // but can't be read ends the call, since writing would put this one key in place of its
    // contents.
    if (platform::system::isFile(path) && tools.read(path.c_str(), false) < 0)
        return engineLog().error("Failed read INI data from [%s]", path.c_str());
    tools.category(section ? section : "").variable(key ? key : "", false).setText(value ? value : "");
    if (tools.write(path.c_str(), 0) < 0)
        return engineLog().error("Failed write INI data to [%s]", path.c_str());
    return true;
}

// Scripts choose the key but not the section. variable() gives a reference, so there is no null
// case here and the fallback is left to getText.
std::string GameScript::getIniVar(const char* name, const char* fallback)
{
    IniVariable& variable = GameCore::instance().config().category("script").variable(name ? name : "", false);
    return variable.getText(fallback ? fallback : "");
}

void registerGameScript(lua_State* state, GameScript& game)
{
    using Self = GameScript;
    // Builds the getter and setter of one handler name from a member pointer, so the event
    // properties share the same two lambdas. The pointer is captured by value because they run
    // after this helper has returned.
    auto handler = [](std::string SaveGame::*field) {
        return std::make_pair([field](const Self& self) { return self.session.*field; },
                              [field](Self& self, const char* text) { SaveGame::setHandlerName(self.session.*field, text); });
    };
    bind::Class<Self> cls(state, "Game");
    const auto progress = handler(&SaveGame::onProgress);
    const auto start = handler(&SaveGame::onStartProgress);
    const auto finish = handler(&SaveGame::onFinishProgress);
    const auto startReload = handler(&SaveGame::onStartReload);
    const auto finishReload = handler(&SaveGame::onFinishReload);
    const auto initialize = handler(&SaveGame::onInitialize);
    // The getters ask the session at each access, so nothing is cached on the script side.
    cls.readOnly("name", [](const Self& self) { return self.session.name(); })
        .readOnly("scene", [](const Self& self) { return self.session.sceneName(); })
        .readOnly("model", [](const Self& self) { return self.session.model(); })
        .readOnly("sf", [](const Self& self) { return self.session.sf(); })
        .readOnly("save_file", [](const Self& self) { return self.session.saveFile(); })
        .property("onProgress", progress.first, progress.second)
        .property("onStartProgress", start.first, start.second)
        .property("onFinishProgress", finish.first, finish.second)
        .property("onStartReload", startReload.first, startReload.second)
        .property("onFinishReload", finishReload.first, finishReload.second)
        .property("onInitialize", initialize.first, initialize.second)
        .readOnly("progress", [](const Self& self) { return self.session.progressValue(); });
    cls.method("classof", [](Self&) { return std::string("Game"); })
        .method("refresh", [](Self&, int) { return true; })
        .method("camera",
                [](Self&, const char* text) {
                    // Null text is parsed as empty. A command that fails to parse gives false
                    // before the camera is reached.
                    CameraStack stack;
                    if (!stack.parse(text ? text : ""))
                        return false;
                    return GameCore::instance().cameraCommand(stack, CurrentTime(-1.0));
                })
        .method("load", [](Self& self, const char* sceneName) { return self.load(sceneName); })
        .method("restore", [](Self&, const char* name) { GameCore::instance().loadGameGuarded(name); })
        .method("state", [](Self& self) { return (self.session.flags & SaveGame::LoadedBit) != 0; })
        .method("save", [](Self& self, const char* name) { return self.save(name, nullptr); })
        .method("save", [](Self& self, const char* name, ScriptVariable* title) {
            // Refused here because GameScript::save would take a null title as a wish to save
            // without one.
            if (!title)
                return engineLog().error("Can't save game [%s]: title variable NULL ptr", name ? name : "");
            return self.save(name, title);
        })
        .method("buildScreenShot", [](Self& self) { return self.session.buildScreenShot(); })
        .method("delete", [](Self& self, const char* name) { return self.session.deleteSave(name); })
        .method("gameOver", [](Self& self) { return self.session.gameOver(); })
        .method("isGameMode", [](Self&) { return true; })
        .method("isDemoMode",
                [](Self&) {
                    bool demo = false;
                    GameCore::instance().config().category("game").variable("demo", true).getBool(demo, false);
                    return demo;
                })
        .method("dir_build", [](Self& self) { return self.session.buildSaveSlots(); })
        .method("dir_count", [](Self& self) { return self.session.saveSlots().count(); })
        .method("dir_name", [](Self& self, int index) { return self.dirName(index); })
        .method("dir_map", [](Self& self, int index, int slot) { return self.dirMap(index, slot); })
        .method("dir_date", [](Self& self, int index, ScriptVariable* out) { return self.dirText(index, out, 0); })
        .method("dir_id", [](Self& self, int index, ScriptVariable* out) { return self.dirText(index, out, 1); })
        .method("dir_time", [](Self& self, int index, ScriptVariable* out) { return self.dirText(index, out, 2); })
        .method("first_quest",
                [](Self& self) -> const char* {
                    // Null, not an empty text, when the key was absent at start-up. The pointer
                    // leads into the session's own string and is good only until startQuest
                    // changes.
                    return self.session.startQuest ? self.session.startQuest->c_str() : nullptr;
                })
        .method("get_ini_var",
                [](Self& self, const char* name, const char* fallback) { return self.getIniVar(name, fallback); })
        .method("read_tools_var", [](Self& self, const char* section, const char* key,
                                     const char* fallback) { return self.readToolsVar(section, key, fallback); })
        .method("write_tools_var", [](Self& self, const char* section, const char* key, const char* value) {
            return self.writeToolsVar(section, key, value);
        });
    bind::setGlobal(state, "game", &game);
}
