#pragma once
// A small game on the game core without a device, for the save file target and
// its seeds: a data root with the scene "inn", the model "crate" and the game's
// global variables; the scene loaded and current with two crates, a modified
// global, a camera mask, a world handler and the paused flag. Its clocks read a
// counter that never moves, so a restore's fresh clock snapshot is the same at
// every restore. Made once per process and kept: its objects live in the global
// object repository; its folder goes at exit.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "render/RenderCore.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "script/ScriptCore.h"
#include "script/ScriptEvent.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"
#include "story/SaveGame.h"
#include "tests/story/InnPackage.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/VariableWriter.h"

namespace fuzzsupport {

class SaveGameWorld {
public:
    // The one world of the process, in a folder removed at exit.
    static SaveGameWorld& instance()
    {
        static const testsupport::TempDir dir;
        static SaveGameWorld* world = new SaveGameWorld(dir);
        // Made after the game core, so it goes first at exit: the scenes are let
        // go of while the render core they are pushed into is still there.
        static const SessionReset reset;
        return *world;
    }

    // The body of the game as it stands.
    static Bytes body()
    {
        MemoryStream stream(true);
        require(GameCore::instance().save_all(stream) == stream.size(), "game saved");
        return bytesOf(stream);
    }

    // The restore's check of a body.
    static bool checked(std::span<const uint8_t> body)
    {
        return GameCore::instance().checkSavedGame(body.data(), body.size());
    }

    // Restores a body as a restore does; a failed one resets the session, so
    // the next restore starts from no scene as it would after that failure.
    static bool restore(std::span<const uint8_t> body)
    {
        Bytes copy(body.begin(), body.end());
        MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
        GameCore& core = GameCore::instance();
        if (core.load_all(stream) >= 0)
            return true;
        core.saveGame().reset();
        core.saveGame().releaseUnusedData();
        return false;
    }

    // Puts the game core back as it found it, for a process that goes on.
    void release()
    {
        GameCore& core = GameCore::instance();
        core.saveGame().reset();
        core.saveGame().flags = 0;
        core.stateFlags() = 0;
        core.setCameraMask("");
        core.scripts().worldHandlers().set(static_cast<int>(S_EVENT::onActionOver), "", "world");
        core.variables().globals().release();
        sceneDataManager(core.render())->releaseAll();
        core.skyData().releaseAll();
        core.waypoints().releaseAll();
        core.lightSets().reset();
        core.clocks().world = WorldTime();
        core.clocks().real = WorldTime();
    }

private:
    struct SessionReset {
        ~SessionReset() { GameCore::instance().saveGame().reset(); }
    };

    explicit SaveGameWorld(const testsupport::TempDir& dir) : root_(dir)
    {
        GameCore& core = GameCore::instance();
        core.clocks().world = WorldTime(PerformanceCounter{[] { return int64_t{0}; }, 1000});
        core.clocks().real = WorldTime(PerformanceCounter{[] { return int64_t{0}; }, 1000});
        packwriter::Package package = innpackage::package();
        packwriter::VariableNode tree("root");
        tree.number("visits", 3);
        tree.text("inn_name", "The Crate");
        package.add(".ptxt4", "var", "globals", packwriter::variableTree(tree));
        root_.writeRules(innpackage::rules(".ptxt4 >> text\r\n"));
        root_.writePackage("pak/s#.pak", 0, package);
        root_.initializePaths(core.paths());
        require(core.packages().initialize(), "the save game world's packages");
        core.variables().globals().setPackages(&core.packages());
        require(core.variables().globals().initialize(), "the save game world's globals");
        ScriptVariable* visits = core.variables().globals().nodeAt("visits");
        require(visits != nullptr, "the save game world's global");
        visits->setNumber(4);
        visits->setModified(true);

        SaveGame& session = core.saveGame();
        session.flags |= SaveGame::QueuedCallBit;
        Scene* scene = session.loadScene("inn");
        require(scene != nullptr, "the save game world's scene");
        for (int i = 0; i < 2; ++i) {
            Matrix43 place = Matrix43::identity();
            place.translation() = {static_cast<float>(i) * 3.0f, 0.0f, 1.0f};
            require(scene->createModel("crate", ("crate" + std::to_string(i)).c_str(), place, nullptr, 0) != nullptr,
                    "the save game world's models");
        }
        require(core.setCameraMask("auto;hall"), "the save game world's camera mask");
        core.scripts().worldHandlers().set(static_cast<int>(S_EVENT::onActionOver), "over", "world");
        core.stateFlags() |= stateflags::Paused;

        // The world restores its own save: a target that could never restore
        // anything would pass every input.
        const Bytes saved = body();
        require(checked(saved), "the save game world's body checked");
        require(restore(saved), "the save game world's body restored");
    }

    testsupport::DataRoot root_;
};

} // namespace fuzzsupport
