#pragma once
// A data root with quest files and scripts, a script engine that loaded the
// scripts, and the quest data and logic over them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "scene/Scene.h"
#include "story/SaveGame.h"
#include "story/ScreenActionScript.h"
#include "story/QuestDataManager.h"
#include "story/QuestLogic.h"
#include "story/QuestScript.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/QuestWriter.h"

namespace questtest {

using packwriter::QuestActionSpec;
using packwriter::QuestCaseSpec;
using packwriter::QuestCommandSpec;
using packwriter::QuestEventSpec;
using packwriter::QuestGroupSpec;
using packwriter::QuestSpec;

// One packaged quest file: its name and bytes.
struct QuestFile {
    std::string name;
    packwriter::Bytes bytes;
};

// Script helpers every quest test uses: "calls" collects what ran, as text.
inline const char* const CallLog = "calls = ''\nfunction note(text) calls = calls .. text .. ';' end\n";

class QuestData : public scripttest::ScriptData {
public:
    // Packs the quest files and the scripts, then starts the packages and the script engine.
    void pack(const std::vector<QuestFile>& files, const std::string& script = "")
    {
        root.writeRules("[pak/s#.pak]\r\n.lua >> scripts\r\n.quest >> quests\r\n.as >> actions\r\n");
        packwriter::Package package;
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        package.add(".lua", "", "quests", std::string(CallLog) + script);
        for (const QuestFile& file : files)
            package.add(".quest", "", file.name, file.bytes);
        for (const QuestFile& file : actionFiles)
            package.add(".as", "", file.name, file.bytes);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        engine().addBindings(ScriptEngine::QuestBindings, [this](lua_State* L) { registerQuestScript(L, logic); });
        engine().addBindings(ScriptEngine::ScreenActionsBindings,
                             [this](lua_State* L) { registerScreenActionScript(L, actionScript); });
        ASSERT_TRUE(initialize());
    }

    // Screen-actions files packed with the next pack().
    std::vector<QuestFile> actionFiles;
    testsupport::RecordingProgress progress;
    ClockSet clocks;
    QuestDataManager data{ResourceServices{packages, clocks, progress}};
    QuestLogic logic{data, engine()};
    ScreenActionScript actionScript;
};

// Makes a scene the game's current one while it lives.
class CurrentScene {
public:
    explicit CurrentScene(Scene& scene) { GameCore::instance().saveGame().setCurrentScene(&scene); }
    ~CurrentScene() { GameCore::instance().saveGame().setCurrentScene(nullptr); }
    CurrentScene(const CurrentScene&) = delete;
    CurrentScene& operator=(const CurrentScene&) = delete;
};

class QuestTest : public ::testing::Test, public QuestData {
protected:
    // Pushes commands by name so that the first ends on top.
    void stackOf(std::initializer_list<const char*> topFirst)
    {
        std::vector<const char*> names(topFirst);
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            logic.pushCommand(*name, "", "", 0);
    }
    std::vector<std::string> stackNames() const
    {
        std::vector<std::string> names;
        for (auto entry = logic.stack().entries().rbegin(); entry != logic.stack().entries().rend(); ++entry)
            names.push_back(entry->name);
        return names;
    }
};

} // namespace questtest
