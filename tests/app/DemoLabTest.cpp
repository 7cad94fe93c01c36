// The demo game started inside the test program on the null graphics device,
// its clocks stepping a twentieth of a second a frame, with its lab screen
// opened: the handlers of the lab script log the styled title, the list that
// scrolls to its end, the particle set on an item and the box that falls onto
// the floor traced from the packaged mask and enters the trigger zone; the box
// comes to rest on the floor and the screen closes without a trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFramePhysics.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/GameRun.h"

namespace {

// The floor's top wall: the mask's solid lower half begins 2 units above the
// middle of the 64-high floor at y 560.
constexpr float FloorTop = 590.0f;
constexpr float BoxSide = 32.0f;

class DemoLab : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("");
        collect();
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
    }

    static StillFrameData& items() { return GameCore::instance().render().stillFrames().data(); }
    static StillFrameScriptDataItem* item(const char* name) { return items().get(name); }

    std::string scriptLines() const
    {
        std::string out;
        for (const std::string& line : lines)
            if (line.rfind("log():Demo lab", 0) == 0 || line.find("rror") != std::string::npos ||
                line.find("SF") != std::string::npos)
                out += line + "\n";
        return out;
    }
    void call(const char* function)
    {
        ASSERT_TRUE(GameCore::instance().scripts().engine().run(function)) << function;
        collect();
    }
};

TEST_F(DemoLab, TheHandlersLogTheStyledTitleTheScrollingListTheParticleAndTheBoxInTheTrigger)
{
    if (IsSkipped())
        return;
    call("demo_lab_show");
    ASSERT_TRUE(saw("log():Demo lab shown")) << scriptLines();
    EXPECT_FALSE(saw("log():Demo screen [lab] not fully built")) << scriptLines();

    // The title in the style: the console font at size 4, amber on the halved scale, a half shadow.
    ASSERT_TRUE(saw("log():Demo lab title [lab_title] styled")) << scriptLines();
    const StillFrameScriptDataItem* title = item("lab_title");
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(title->text.size, 4.0f);
    EXPECT_STREQ(title->text.fontName(), "console");
    EXPECT_FLOAT_EQ(title->colour.r, 0.5f);
    EXPECT_FLOAT_EQ(title->colour.g, 0.375f);
    EXPECT_FLOAT_EQ(title->colour.b, 0.125f);
    EXPECT_FLOAT_EQ(title->shadowColour.a, 0.5f);

    ASSERT_TRUE(saw("log():Demo lab particle [campfire] set on [lab_spark]")) << scriptLines();
    EXPECT_NE(item("lab_spark")->particles.particle(), nullptr);

    // The floor is a wall actor traced from its mask; the box falls into the trigger zone.
    const StillFrameScriptDataItem* floor = item("lab_floor");
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(floor->physics, nullptr);
    EXPECT_NE(floor->physics->actor, nullptr) << scriptLines();
    EXPECT_TRUE(floor->physics->flags & StillFramePhysicsActor::StaticMesh);
    ASSERT_TRUE(runUntil("log():Demo lab [lab_box] entered [lab_goal]", 120))
        << scriptLines() << "box at y " << item("lab_box")->rect.y;

    // The list overflows its view, scrolls to its end and its bar follows.
    EXPECT_TRUE(saw("log():Demo lab list [lab_list] can scroll")) << scriptLines();
    EXPECT_TRUE(saw("log():Demo lab list [lab_list] at a limit")) << scriptLines();
    const StillFrameScriptDataItem* view = item("lab_list");
    ASSERT_NE(view, nullptr);
    EXPECT_GT(view->scroll.overflowY, 0.0f);
    EXPECT_FLOAT_EQ(view->scroll.y, -1.0f);
    EXPECT_FLOAT_EQ(item("lab_row1")->rect.y, view->rect.y - view->scroll.overflowY);
    EXPECT_FLOAT_EQ(item("lab_list_bar")->rect.y, view->rect.y + view->rect.height - item("lab_list_bar")->rect.height);

    // The box rests on the floor, inside the zone it never leaves.
    frames(40);
    const StillFrameScriptDataItem* box = item("lab_box");
    ASSERT_NE(box, nullptr);
    const float rest = box->rect.y;
    EXPECT_NEAR(rest + BoxSide, FloorTop, 2.0f);
    frames(10);
    EXPECT_NEAR(box->rect.y, rest, 0.5f);
    EXPECT_FALSE(saw("log():Demo lab [lab_box] left [lab_goal]"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo lab [lab_box] entered [lab_goal]"), 1);

    call("demo_lab_close");
    EXPECT_TRUE(saw("log():Demo lab closed"));
    for (const char* name : {"lab_floor", "lab_goal", "lab_box", "lab_title", "lab_list", "lab_list_bar", "lab_row1",
                             "lab_row8", "lab_spark"})
        EXPECT_EQ(item(name), nullptr) << name;
    frames(2);
}

} // namespace
