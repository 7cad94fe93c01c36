#pragma once
// Still frames on a render core over the null device, with a packaged font
// ("arial", with its texture) and the global script variables that hold the
// text styles, reached from real Lua through the still-frame classes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Time.h"
#include "input/InputSetup.h"
#include "input/InputVirtualPointer.h"
#include "render/FontData.h"
#include "script/ScriptEngine.h"
#include "script/VariablesCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScript.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/MaterialFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/FontWriter.h"
#include "tools/packwriter/VariableWriter.h"

namespace sftest {

// Glyph 0 is the blank, 'a' to 'c' are glyphs 1 to 3 with advances 2, 3 and 4.
inline packwriter::FontFile smallFont()
{
    packwriter::FontFile font;
    font.cellWidth = 1.0f;
    font.lineHeight = 2.0f;
    font.glyphs = {
        {0.0f, 0.1f, 0.0f, 0.1f, 1.0f, 1.0f, 0.0f, 0.0f},
        {0.1f, 0.2f, 0.0f, 0.1f, 2.0f, 2.0f, 0.0f, 0.0f},
        {0.2f, 0.3f, 0.0f, 0.1f, 3.0f, 3.0f, 0.0f, 0.0f},
        {0.3f, 0.4f, 0.0f, 0.1f, 4.0f, 4.0f, 0.0f, 0.0f},
    };
    font.ranges = {{32, 32, 0, 0}, {97, 99, 1, 0}};
    return font;
}

class TextTest : public ::testing::Test, public scripttest::ScriptData {
protected:
    // Packs the fonts "arial" and "serif" (only "arial" with a texture), starts
    // the device, the fonts and the scripts, and loads the style variables.
    void start(const packwriter::VariableNode& globals, const std::string& script = "")
    {
        gfx.addTexture("arial", 0xFFFFFFFFu);
        gfx.package.add(".font4", "", "arial", packwriter::fontFile(smallFont()), packwriter::BlockMode::Raw);
        gfx.package.add(".font4", "", "serif", packwriter::fontFile(smallFont()), packwriter::BlockMode::Raw);
        gfx.root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n.font4 >> fonts\r\n");
        gfx.root.writePackage("pak/t#.pak", 0, gfx.package);
        gfx.root.initializePaths(*gfx.paths);
        ASSERT_TRUE(gfx.packages.initialize());
        gfx.render.textures().services().packages = &gfx.packages.database();
        ASSERT_TRUE(gfx.ShaderFixture::start());
        ASSERT_TRUE(gfx.render.allocate_device());
        gfx.render.createFonts(ResourceServices{gfx.packages, clocks, progress});

        engine().addBindings(ScriptEngine::StillFrameBindings,
                             [this](lua_State* L) { registerStillFrameScript(L, gfx.stillFrames); });
        // Before the scripts start: they reach the tree as "globals".
        auto stream = materialtest::streamOf(packwriter::variableTree(globals));
        ASSERT_GT(variables.globals().readSingleFile(*stream, "fixture", 0), 0);
        scripttest::ScriptData::start({{"screens", std::string(Handlers) + script, ""}});
        gfx.stillFrames.connect(StillFrameServices{&engine(), &pointer, &gfx.render, &variables});
    }

    void TearDown() override
    {
        gfx.stillFrames.releaseAll();
        gfx.stillFrames.releaseDevice();
    }

    StillFrameData& data() { return gfx.stillFrames.data(); }
    std::string calls() { return eval("calls"); }
    // The name of the texture the item shows.
    static std::string picture(const StillFrameScriptDataItem& item) { return item.image.texture.name(); }

    materialtest::MaterialFixture gfx;
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    InputSetup setup;
    InputVirtualPointer pointer{setup};
    CameraModeScope mode{cameramode::Stillframe};
};

} // namespace sftest
