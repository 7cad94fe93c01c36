// bench/story: restoring a saved game of 2,000 models in one scene. The engine
// checks the body whole in scratch state before it restores it; the baseline
// restores the same body unchecked. The check reads every record once more
// (and makes and deletes every object), so the ratio shows what the safety
// of a restore costs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "script/VariablesCore.h"
#include "story/SaveGame.h"
#include "tests/story/InnPackage.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

constexpr int RestoreBenchModels = 2000;

// A game whose current scene "inn" holds the models, saved once.
class RestoreBenchGame {
public:
    RestoreBenchGame() { failure = make(); }

    ~RestoreBenchGame()
    {
        GameCore& core = GameCore::instance();
        core.saveGame().reset();
        core.saveGame().flags = 0;
        sceneDataManager(core.render())->releaseAll();
        core.skyData().releaseAll();
        core.waypoints().releaseAll();
        core.lightSets().reset();
    }
    RestoreBenchGame(const RestoreBenchGame&) = delete;
    RestoreBenchGame& operator=(const RestoreBenchGame&) = delete;

    bool check() const { return GameCore::instance().checkSavedGame(body_.data(), body_.size()); }

    int restore()
    {
        copy_ = body_;
        MemoryStream stream(copy_.data(), static_cast<int>(copy_.size()));
        return GameCore::instance().load_all(stream);
    }

    // What could not be made, with the log's last line; empty when all was.
    std::string failure;

private:
    std::string make()
    {
        GameCore& core = GameCore::instance();
        packwriter::Package package = innpackage::package();
        root_.writeRules(innpackage::rules());
        root_.writePackage("pak/s#.pak", 0, package);
        root_.initializePaths(core.paths());
        if (!core.packages().initialize())
            return failed("the packages");
        // The game's global variables, which every save holds.
        packwriter::VariableNode tree("root");
        tree.number("visits", 3);
        const packwriter::Bytes globals = packwriter::variableTree(tree);
        MemoryStream variables;
        variables.write(globals.data(), static_cast<int>(globals.size()));
        variables.setPosition(0);
        if (core.variables().globals().readSingleFile(variables, "globals", 0) <= 0)
            return failed("the globals");

        SaveGame& session = core.saveGame();
        session.flags |= SaveGame::QueuedCallBit;
        Scene* scene = session.loadScene("inn");
        if (!scene)
            return failed("the scene");
        for (int i = 0; i < RestoreBenchModels; ++i) {
            Matrix43 place = Matrix43::identity();
            place.translation() = {static_cast<float>(i % 50) * 4.0f, 0.0f, static_cast<float>(i / 50) * 4.0f};
            if (!scene->createModel("crate", ("crate" + std::to_string(i)).c_str(), place, nullptr, 0))
                return failed("a model");
        }
        MemoryStream stream(true);
        if (core.save_all(stream) != stream.size())
            return failed("the save");
        body_.assign(stream.data(), stream.data() + stream.size());
        if (!check())
            return failed("the check");
        if (restore() <= 0)
            return failed("the restore");
        return {};
    }

    static std::string failed(const char* what) { return std::string(what) + ": " + engineLog().lastText(); }

    testsupport::TempDir dir_;
    testsupport::DataRoot root_{dir_};
    std::vector<uint8_t> body_;
    std::vector<uint8_t> copy_;
};

RestoreBenchGame& restoreBenchGame()
{
    static RestoreBenchGame game;
    return game;
}

void runRestore(benchmark::State& state, bool checked)
{
    RestoreBenchGame& game = restoreBenchGame();
    if (!game.failure.empty()) {
        state.SkipWithError(("could not make " + game.failure).c_str());
        return;
    }
    for (auto _ : state) {
        if ((checked && !game.check()) || game.restore() <= 0) {
            state.SkipWithError("the restore failed");
            return;
        }
    }
}

void Engine_Restore2000Models(benchmark::State& state)
{
    runRestore(state, true);
}

void Baseline_Restore2000Models(benchmark::State& state)
{
    runRestore(state, false);
}

} // namespace

BENCHMARK(Engine_Restore2000Models)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_Restore2000Models)->Unit(benchmark::kMillisecond);
