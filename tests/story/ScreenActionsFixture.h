/*
 * Packs a known actions file for "scene1" before each test, then makes a Scene whose factory
 * builds its ScreenActionsState from the fixture's manager and quest logic. Tests reach the pair
 * through scene() and stateOf(), and can make further scenes with stateMaker(). Teardown releases
 * the scene before the base fixture goes down.
 */
#pragma once
// Packaged screen-actions files of the scene "scene1", with their quest keys
// enabled, and the scene with its screen-actions state.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/DataStream.h"
#include "scene/Scene.h"
#include "story/SceneActionData.h"
#include "story/ScreenActionsState.h"
#include "tests/story/QuestFixture.h"
#include "tools/packwriter/ActionsWriter.h"

namespace questtest {

using packwriter::ActionScreenSpec;
using packwriter::ScreenActionSpec;

inline std::vector<uint8_t> bytesOf(const MemoryStream& stream)
{
    return {stream.data(), stream.data() + stream.size()};
}

// Both lists are in name order, since the reader refuses others. Tests rely on the positions in
// hall: a is 0, e1 is 2, spr:door is 7 and z is 9.
inline std::vector<ActionScreenSpec> hallScreens()
{
    const std::pair<int, int> corner{255, 191};
    return {{"cellar", {{"lamp", 0, 0, 0, {}, {{0, 0}}, 0, {}}}, {}},
            {"hall",
             {{"a", 0, 1, 2, {0.5f, 0.25f, 1.0f}, {corner, {20, 20}}, 0, {}},
              {"b", 0, 0, 0, {}, {corner}, 0, {}},
              {"e1", 5, 0, 0, {}, {{20, 20}}, 0, {}},
              {"e2", -1, 0, 0, {}, {{20, 20}}, 0, {}},
              {"n1", -1, 0, 0, {}, {{30, 30}}, 0, {}},
              {"n2", -5, 0, 0, {}, {{30, 30}}, 0, {}},
              {"off", 9, 0, 0, {}, {{40, 40}}, 0, {}},
              {"spr:door", 9, 0, 0, {}, {{50, 50}}, 0, {}},
              {"spr:lamp=on", 9, 0, 0, {}, {{60, 60}}, 0, {}},
              {"z", 0, 0, 0, {}, {{40, 40}, {50, 50}}, 0, {}}},
             {}}};
}

class ScreenActions : public QuestTest {
protected:
    void SetUp() override
    {
        actionFiles = {{"scene1", packwriter::actionsFile(hallScreens())}};
        pack({});
        // An action of 0 enables a key and -1 disables it. "off" is left out on purpose, and the
        // "spr:" actions use the bare keys door and lamp.
        for (const char* key : {"a", "b", "e1", "e2", "n1", "n2", "door", "lamp", "z"})
            logic.objectState("", key).action = 0;
        // After the packages: the scene finds its resource when it is made.
        scene1.emplace("scene1", stateMaker());
    }

    // The scene deletes what its lists hold.
    void TearDown() override
    {
        // A test may already have released and dropped the scene.
        if (scene1)
            scene1->release();
        QuestTest::TearDown();
    }

    Scene& scene() { return *scene1; }

    Scene::ScreenActionsFactory stateMaker()
    {
        return [this](Scene& scene) { return std::make_unique<ScreenActionsState>(manager, logic, scene); };
    }
    ScreenActionsState& stateOf(Scene& scene) { return dynamic_cast<ScreenActionsState&>(*scene.screenActions()); }

    // Declared before scene1 so that it is destroyed after it: the scene's state uses this
    // manager.
    SceneActionDataManager manager{ResourceServices{packages, clocks, progress}};
    std::optional<Scene> scene1;
};

} // namespace questtest
