// The demo's options screen, driven by the pointer on the null device: the
// details "minimum" committed there reach the game at its next start, which
// then draws every pass without programs and skins its figures on the CPU;
// "normal" brings the programs and the figures' skinning on the device back.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "model/Model.h"
#include "model/ModelElement.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/app/DemoPointer.h"
#include "tests/app/DemoSteps.h"

namespace {

class DemoDetailsOption : public apptest::DemoSteps {
protected:
    void step() override
    {
        advanceAfterMessages(0.05);
    }

    // Chooses the options' button by pointer from the menu the game starts
    // with, and leaves the screens for the game again.
    void choose(const char* button)
    {
        ASSERT_TRUE(GameCore::instance().scripts().engine().run("demo_menu_begin"));
        step();
        pointer.click("menu_options");
        pointer.click(button);
        pointer.click("opt_back");
        pointer.press(SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(GameCore::instance().render().stillFrames().data().get("menu_options"), nullptr);
    }

    // A new start of the game, as the player's next run: setup.ini holds what
    // the options committed.
    void restart()
    {
        apptest::releaseDemoOnNullDevice();
        enterDemo();
        clocks.install();
    }

    // Whether the figure "watchman" has its CPU-skinned copy.
    bool watchmanSkinnedOnCpu() const
    {
        auto* pose = dynamic_cast<Q7Pose_Model*>(scene->findWaypoint("watchman", false));
        EXPECT_NE(pose, nullptr);
        GameObject* object = pose && !pose->handle.empty() ? pose->handle.get() : nullptr;
        EXPECT_TRUE(object && object->kind() == GameObjectKind::Model);
        if (!object || object->kind() != GameObjectKind::Model)
            return false;
        const auto* figure = static_cast<Model*>(object);
        EXPECT_FALSE(figure->elements.empty());
        if (figure->elements.empty())
            return false;
        const ModelElement& element = *figure->elements[0];
        return element.lods[static_cast<std::size_t>(element.lod)].skinned != nullptr;
    }

    // The programs one frame sets on the device, "(0)" (none) left out.
    std::vector<std::string> programsOfAFrame()
    {
        std::vector<std::string> programs;
        for (const std::string& call : frame()) {
            const bool program = call.rfind("SetVertexShader(", 0) == 0 || call.rfind("SetPixelShader(", 0) == 0;
            if (program && call.find("(0)") == std::string::npos)
                programs.push_back(call);
        }
        return programs;
    }

    apptest::DemoPointer pointer{[this] { step(); }};
};

TEST_F(DemoDetailsOption, MinimumChosenByPointerDrawsOnTheFixedPipelineWithCpuSkinnedFiguresAndNormalBringsBackPrograms)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    clocks.install();
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    EXPECT_FALSE(watchmanSkinnedOnCpu());
    EXPECT_FALSE(programsOfAFrame().empty());

    choose("opt_details_min");
    EXPECT_TRUE(saw("log():Demo option [details minimum] applied at the next start"));
    // The running game keeps the device it made.
    EXPECT_FALSE(core.video().device().isFixedPipeline());

    restart();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(core.video().settingsInForce().details, 0u);
    EXPECT_TRUE(core.video().device().isFixedPipeline());
    frames(2);
    EXPECT_TRUE(watchmanSkinnedOnCpu());
    EXPECT_EQ(programsOfAFrame(), std::vector<std::string>{});

    choose("opt_details_normal");
    EXPECT_TRUE(saw("log():Demo option [details normal] applied at the next start"));
    restart();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(core.video().settingsInForce().details, 1u);
    EXPECT_FALSE(core.video().device().isFixedPipeline());
    frames(2);
    EXPECT_FALSE(watchmanSkinnedOnCpu());
    EXPECT_FALSE(programsOfAFrame().empty());
}

} // namespace
