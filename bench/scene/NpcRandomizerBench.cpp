// bench/scene: the re-creation of every randomised character of a scene
// (updateNpcRandomizer with even-in-view and all) over 400 "$" poses against
// the same call over 100. The poses stand twenty units apart in blocks of a
// hundred, the blocks too far apart for a spread pick to see across: the 400
// are four copies of the 100, each pose with the same neighbours, so a cost
// that grows faster than the count shows up as a ratio above 4. (On one square
// the 400 would see a fifth more neighbours per pose, fewer of them on the
// square's edge.)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "script/VariablesCore.h"
#include "story/SaveGame.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

constexpr float NpcBenchSpacing = 20.0f;
// The poses stand in blocks of 10 x 10, each block as far from the next as
// the spread picks look and aligned alike on their cells, so that every pose
// has the same neighbours whatever the count.
constexpr int NpcBenchBlockSide = 10;
constexpr int NpcBenchBlock = NpcBenchBlockSide * NpcBenchBlockSide;
constexpr float NpcBenchBlockPitch = 400.0f;

// The packages with two character models, their texture and skeleton map,
// the scene's light set, and the globals with their group, written once.
class NpcBenchData {
public:
    NpcBenchData()
    {
        GameCore& core = GameCore::instance();
        packwriter::Package package;
        for (const char* model : {"guard", "monk"}) {
            const packwriter::ModelRecord record = modeltest::oneElementModel(modeltest::simpleMesh());
            package.add(".mh4", "", model, packwriter::modelHeader(record), packwriter::BlockMode::Raw);
            package.add(".mx4", "", model, packwriter::modelData(record), packwriter::BlockMode::Raw);
        }
        // What a pushed character needs: its texture and the default tracker
        // map of its skeleton; and the scene's default light set.
        packwriter::DdsImage rock{packwriter::DdsFormat::A8R8G8B8, 4, 4};
        rock.levels.push_back(
            packwriter::ddsLevel(rock.format, std::vector<uint32_t>(16, 0xFF808080u), rock.width, rock.height));
        package.add(".dds", "", "rock", packwriter::ddsFile(rock), packwriter::BlockMode::Raw);
        package.add(".amap", "", "default", packwriter::animationMapFile({}), packwriter::BlockMode::Raw);
        // Under both names the library looks for: with no shader device, as
        // after another bench released its video, it asks for the "-ffp" one.
        for (const char* lightSet : {"crowd_default", "crowd_default-ffp"})
            package.add(".ls", "", lightSet, packwriter::lightSetFile({}), packwriter::BlockMode::Raw);
        root_.writeRules("[pak/m#.pak]\r\n.mh4 >> models\r\n.mx4 >> models\r\n.dds >> textures\r\n"
                         ".amap >> anims\r\n.ls >> lightsets\r\n");
        root_.writePackage("pak/m#.pak", 0, package);
        root_.initializePaths(core.paths());
        ok = core.packages().initialize();

        packwriter::VariableNode tree("root");
        auto& table = tree.array("npcrandomization").array("crowd").array("crowd").table("morning");
        table.array("anim").text("guard", "").text("monk", "");
        table.array("texture").number("t", 0).number("t", 0);
        table.array("face-anim").text("f", "").text("f", "");
        table.array("frequency").number("w", 1).number("w", 2);
        const packwriter::Bytes bytes = packwriter::variableTree(tree);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
        stream.setPosition(0);
        ok = core.variables().globals().readSingleFile(stream, "globals", 0) > 0 && ok;
    }

    bool ok = false;

private:
    testsupport::TempDir dir_;
    testsupport::DataRoot root_{dir_};
};

NpcBenchData& npcBenchData()
{
    static NpcBenchData data;
    return data;
}

// A current, pushed scene "crowd" whose waypoint list holds `count` "$crowd"
// poses in blocks, their characters made.
class NpcBenchScene {
public:
    explicit NpcBenchScene(int count) : scene_("crowd")
    {
        ok = npcBenchData().ok;
        std::vector<packwriter::PoseSpec> poses;
        for (int i = 0; i < count; ++i) {
            const int block = i / NpcBenchBlock;
            const int at = i % NpcBenchBlock;
            packwriter::PoseSpec pose;
            pose.type = 2;
            pose.name = "npc" + std::to_string(i);
            pose.model = "$crowd";
            pose.matrix = packwriter::identityMatrix();
            pose.matrix[9] = static_cast<float>(block) * NpcBenchBlockPitch +
                             static_cast<float>(at % NpcBenchBlockSide) * NpcBenchSpacing;
            pose.matrix[11] = static_cast<float>(at / NpcBenchBlockSide) * NpcBenchSpacing;
            poses.push_back(pose);
        }
        const packwriter::Bytes bytes = packwriter::waypointFile(poses);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
        stream.setPosition(0);
        scene_.waypointData = std::make_unique<WaypointDataInstance>();
        GameCore::instance().saveGame().setCurrentScene(&scene_);
        // Made and pushed like a scene of the game: its physics scene and light
        // sets are there and its characters are pushed as they are made.
        ok = scene_.initialize(Matrix43::identity()) && scene_.push() && ok;
        ok = scene_.waypointData->read(stream) > 0 && scene_.waypointData->allocate() && ok;
    }
    ~NpcBenchScene()
    {
        scene_.waypointData.reset();
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        scene_.release();
    }
    NpcBenchScene(const NpcBenchScene&) = delete;
    NpcBenchScene& operator=(const NpcBenchScene&) = delete;

    Scene& scene() { return scene_; }
    bool ok = false;

private:
    Scene scene_;
};

void runNpcRandomizer(benchmark::State& state, int count)
{
    const auto logged = engineLog().recordCount();
    NpcBenchScene crowd(count);
    if (!crowd.ok) {
        // What the engine said about it, when it said something.
        std::string reason = "the crowd could not be made";
        for (const LogRecord& record : engineLog().recordsSince(logged))
            reason += ": " + record.text;
        state.SkipWithError(reason.c_str());
        return;
    }
    for (auto _ : state)
        crowd.scene().updateNpcRandomizer(true, true);
}

void Engine_NpcRandomizer(benchmark::State& state)
{
    runNpcRandomizer(state, 400);
}

void Baseline_NpcRandomizer(benchmark::State& state)
{
    runNpcRandomizer(state, 100);
}

} // namespace

BENCHMARK(Engine_NpcRandomizer)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_NpcRandomizer)->Unit(benchmark::kMillisecond);
