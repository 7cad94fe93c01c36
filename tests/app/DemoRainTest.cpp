// The demo game started inside the test program on the null graphics device
// of a shader-model-2 adapter: its rain handler turns the scene's sky to the
// evening rain and shows the rain, whose item the frames queue after the sky
// and draw in the splash and streak passes, while the scene makes the
// automatic ambient sounds its variables give for that weather and time of day.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "platform/gfx/null/NullGfx.h"
#include "platform/window/Window.h"
#include "render/RenderContext.h"
#include "render/RenderCore.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "scene/SceneRain.h"
#include "scene/SceneSky.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "sound/Sound.h"
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/app/GameRun.h"
#include "tests/render/VideoFixture.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

std::size_t callsStartingWith(const std::vector<std::string>& log, const std::string& prefix)
{
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(), [&prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

class DemoRain : public apptest::DemoOnNullDevice {
protected:
    apptest::CounterClocks clocks;

    void SetUp() override
    {
        startDemo("details=high\r\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        GameCore& core = GameCore::instance();
        // Frames of a twentieth of a second, however loaded the machine: the
        // demo's own timed steps (the crate hidden and shown) stay out of the
        // frames compared.
        clocks.install();
        // The rain sets in by the scene's timer after a third of the demo's
        // time; its handler runs now.
        ASSERT_TRUE(core.scripts().engine().run("demo_rain_starts"));
    }

    std::vector<std::string> frame()
    {
        clocks.advance(0.05);
        return DemoOnNullDevice::frame();
    }

    // The names of the scene's sounds on a channel.
    std::vector<std::string> soundsOn(int channel) const
    {
        std::vector<std::string> out;
        for (int index = 0; Sound* sound = scene->getSound(channel, index); ++index)
            out.push_back(sound->name());
        return out;
    }
};

TEST_F(DemoRain, TheEveningRainIsDrawnInBothPassesWithTheAmbientSoundsOfThatWeather)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    EXPECT_EQ(scene->sky()->weather(), SkyWeather::Rain);
    EXPECT_EQ(scene->sky()->lightMode(), SkyLightMode::Evening);
    ASSERT_NE(scene->rain, nullptr);
    EXPECT_TRUE(scene->rain->visible());

    std::vector<std::string> raining;
    for (int i = 0; i < 3; ++i)
        raining = frame();
    // The rain item waits in queue 0 under its key, after the sky.
    const auto& groups = core.render().context().queue(0).groups();
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [](const RenderQueueGroup& group) {
        return group.key == SceneRain::RainKey && !group.items.empty();
    }));
    EXPECT_TRUE(scene->rain->flags & SceneRain::PushedBit);
    EXPECT_GT(scene->rain->meshesBuilt(), 0);

    // The scene's loops (the whistler fades out later) and the ambient loop
    // and the chime of the evening rain's table.
    EXPECT_EQ(soundsOn(3), (std::vector<std::string>{"hum", "whistler", "auto#amb@snd=hum"}));
    const std::vector<std::string> effects = soundsOn(0);
    EXPECT_NE(std::find(effects.begin(), effects.end(), "auto#amb@snd=chime"), effects.end());

    // Without the rain a frame draws as many cell meshes fewer in each pass,
    // and sets the two rain programs fewer.
    lua_State* L = core.scripts().engine().state();
    ASSERT_EQ(luaL_loadstring(L, "world:rain(false)") || lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(scene->rain, nullptr);
    const std::vector<std::string> dry = frame();
    const std::size_t rainDraws =
        callsStartingWith(raining, "DrawIndexedPrimitive(") - callsStartingWith(dry, "DrawIndexedPrimitive(");
    EXPECT_GE(rainDraws, 2u);
    EXPECT_EQ(rainDraws % 2, 0u);
    EXPECT_GE(callsStartingWith(raining, "SetVertexShader(") - callsStartingWith(dry, "SetVertexShader("), 2u);
}

} // namespace
