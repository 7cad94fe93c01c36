#pragma once
// The demo started at its main menu on the null graphics device, its clocks
// stepping a twentieth of a second a frame with the window's messages taken
// first, as the main loop takes them; the menu's Lab opens the lab screen.
// Unless a test asks for it, the game runs without its sound device.

#include <gtest/gtest.h>

#include <string>

#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/PlayerInput.h"

namespace apptest {

class DemoLabScreen : public DemoSteps {
protected:
    void SetUp() override
    {
        startDemo(settings(), true);
        collect();
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
    }

    // Lines added to the demo's settings. The sound device plays in real time
    // and the movie's picture keeps to its soundtrack: without the device the
    // movie runs on the counter clocks alone, frame for frame.
    virtual std::string settings() const { return "[sound]\r\ndisable_sound_device=true\r\n"; }

    void step() override
    {
        advanceAfterMessages(0.05);
    }
    FrameStep stepper()
    {
        return [this] { step(); };
    }

    // The menu's Lab clicked and the lab shown.
    void openLab()
    {
        ASSERT_TRUE(runUntil("log():Demo menu shown", 5)) << scriptLines();
        ASSERT_TRUE(clickItem("menu_lab", stepper())) << "menu_lab is not shown";
        ASSERT_TRUE(runUntil("log():Demo lab shown", 5)) << scriptLines();
    }

    static StillFrameData& items() { return GameCore::instance().render().stillFrames().data(); }
    static StillFrameScriptDataItem* item(const char* name) { return items().get(name); }

    std::string scriptLines() const
    {
        std::string out;
        for (const std::string& line : lines)
            if (line.rfind("log():Demo", 0) == 0 || line.find("rror") != std::string::npos ||
                line.find("SF") != std::string::npos)
                out += line + "\n";
        return out;
    }
};

// The lab opened from the menu before each test.
class DemoLabOpened : public DemoLabScreen {
protected:
    void SetUp() override
    {
        DemoLabScreen::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        openLab();
    }

    // The lab's item of that name; a failure when there is none.
    const StillFrameScriptDataItem* shown(const char* name)
    {
        const StillFrameScriptDataItem* found = item(name);
        EXPECT_NE(found, nullptr) << name << "\n" << scriptLines();
        return found;
    }
};

} // namespace apptest
