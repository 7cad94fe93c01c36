#pragma once
// A data root with ".dlg" files and scripts, the dialog repository over it, the
// script classes "dlg" and "Dialog", and a current scene that makes its dialogs
// from that repository. The game clock is the test's: `at` sets it and runs the
// dialog's update; `calls` runs the queued script events and gives what the
// scripts noted.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "scene/Scene.h"
#include "scene/SceneObjectFactory.h"
#include "story/Dialog.h"
#include "story/DialogDataManager.h"
#include "story/DialogSceneFactory.h"
#include "story/DialogScript.h"
#include "story/SaveGame.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/DialogWriter.h"
#include "tools/packwriter/OggWriter.h"

namespace dialogtest {

using packwriter::DialogCommandSpec;
using packwriter::DialogLabelSpec;
using packwriter::DialogPhraseSpec;

inline DialogCommandSpec command(float delay, std::string object, DialogCommandKind kind, std::string text = "")
{
    return {delay, std::move(object), static_cast<int32_t>(kind), std::move(text)};
}

inline DialogPhraseSpec phrase(std::string id, float delay, std::vector<DialogCommandSpec> commands = {},
                               std::vector<DialogCommandSpec> skipCommands = {})
{
    DialogPhraseSpec spec;
    spec.id = std::move(id);
    spec.delay = delay;
    spec.commands = std::move(commands);
    spec.skipCommands = std::move(skipCommands);
    return spec;
}

inline DialogLabelSpec label(std::string name, std::vector<DialogPhraseSpec> phrases)
{
    DialogLabelSpec spec;
    spec.name = std::move(name);
    spec.phrases = std::move(phrases);
    return spec;
}

// One packaged dialog file: its name and bytes.
struct DialogFile {
    std::string name;
    packwriter::Bytes bytes;
};

// Script helpers: "calls" collects the handlers' calls as "function(arguments);".
inline const char* const DialogCallLog =
    "calls = ''\n"
    "function note(name, ...) calls = calls .. name .. '(' .. table.concat({...}, ',') .. ');' end\n"
    "function started(...) note('started', ...) end\n"
    "function finished(...) note('finished', ...) end\n"
    "function phraseStarted(...) note('phraseStarted', ...) end\n"
    "function phraseFinished(...) note('phraseFinished', ...) end\n"
    "function subtitleStarted(...) note('subtitleStarted', ...) end\n"
    "function subtitleFinished(...) note('subtitleFinished', ...) end\n"
    "function dlg_greet(...) note('dlg_greet', ...) end\n";

class DialogData : public scripttest::ScriptData {
public:
    // Packs the dialog files and the scripts, then starts the packages and the
    // script engine with the dialog classes.
    void pack(const std::vector<DialogFile>& files, const std::string& script = "")
    {
        root.writeRules("[pak/s#.pak]\r\n.lua >> scripts\r\n.dlg >> dialogs\r\n.ogg >> sounds\r\n");
        packwriter::Package package;
        for (const auto& [name, bytes] : voices)
            package.add(".ogg", "voice", name, bytes, packwriter::BlockMode::Raw);
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        package.add(".lua", "", "dialogs", std::string(DialogCallLog) + script);
        for (const DialogFile& file : files)
            package.add(".dlg", "", file.name, file.bytes);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        // The game's sound core finds its voices in the game's packages.
        if (!voices.empty()) {
            root.initializePaths(GameCore::instance().paths());
            ASSERT_TRUE(GameCore::instance().packages().initialize());
        }
        engine().addBindings(ScriptEngine::DialogDataManagerBindings,
                             [this](lua_State* L) { registerDialogDataManagerScript(L, script_); });
        engine().addBindings(ScriptEngine::DialogBindings, [](lua_State* L) { registerDialogScript(L); });
        ASSERT_TRUE(initialize());
    }

    // Voice sounds (name, ".ogg" bytes) packed with the next pack(); with some the
    // game's packages are the test's too.
    std::vector<std::pair<std::string, packwriter::Bytes>> voices;
    testsupport::RecordingProgress progress;
    ClockSet clocks;
    DialogDataManager dialogs{ResourceServices{packages, clocks, progress}, engine()};
    DialogSceneFactory factory{dialogs};

private:
    DialogDataManagerScript script_{dialogs};
};

class DialogTest : public ::testing::Test, public DialogData {
protected:
    void SetUp() override
    {
        previousFactory_ = &sceneObjectFactory();
        setSceneObjectFactory(&factory);
        GameCore::instance().saveGame().setCurrentScene(&scene);
        savedTime_ = GameCore::instance().clocks().game.time;
        GameCore::instance().clocks().game.time = 0.0;
    }
    void TearDown() override
    {
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        scene.release();
        setSceneObjectFactory(previousFactory_);
        GameCore::instance().clocks().game.time = savedTime_;
    }

    // The scene's dialog of that "dialog.label" name, made now.
    Dialog& make(const char* fullName, bool main = true)
    {
        GameObject* made = scene.createDialog(fullName, main);
        EXPECT_NE(made, nullptr) << fullName;
        return *static_cast<Dialog*>(made);
    }
    // Every handler set to the log's functions.
    static void handleAll(Dialog& dialog)
    {
        const char* const names[] = {"started",        "finished",        "phraseStarted",
                                     "phraseFinished", "subtitleStarted", "subtitleFinished"};
        for (int event = 0; event < 6; ++event)
            dialog.setHandler(static_cast<Dialog::Event>(event), names[event]);
    }
    // The game clock at `seconds`, then one update of the dialog.
    bool at(Dialog& dialog, double seconds)
    {
        GameCore::instance().clocks().game.time = seconds;
        return dialog.update(CurrentTime(-1.0));
    }
    // Runs the queued events; what the handlers noted since the last call.
    std::string calls()
    {
        engine().processEvents();
        const std::string noted = eval("calls");
        run("calls = ''");
        return noted;
    }

    Scene scene{"scene1"};

private:
    SceneObjectFactory* previousFactory_ = nullptr;
    double savedTime_ = 0.0;
};

} // namespace dialogtest
