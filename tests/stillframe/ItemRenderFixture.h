#pragma once
// Still-frame items on a render core over the null device: textures, images
// and movies written into the packages of a data root, a movie manager of the
// test's own on a clock that does not move, and the Lua handlers of the
// still-frame fixture on a real script engine.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Time.h"
#include "render/QuadBatch.h"
#include "render/textures/MovieDataManager.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScript.h"
#include "tests/render/MaterialFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/RecordingProgress.h"

namespace sftest {

class ItemRenderTest : public ::testing::Test, protected materialtest::MaterialFixture {
protected:
    ~ItemRenderTest() override
    {
        // Movie handlers give their instances back before the movie manager goes.
        stillFrames.releaseDevice();
        stillFrames.releaseAll();
        TextureManager& manager = render.textures();
        for (int32_t i = 0; i < manager.count(); ++i) {
            if (manager.handler(i).hasMovie())
                manager.handler(i).releaseData();
        }
    }

    // Writes the package (textures, image pairs and movies), starts the device
    // and the scripts, and connects the screens to both.
    void startItems()
    {
        root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n.jpg >> textures\r\n.png >> textures\r\n"
                        ".bik >> movies\r\n");
        root.writePackage("pak/t#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        render.textures().services().packages = &packages.database();
        render.textures().services().movies = &movies;
        ASSERT_TRUE(ShaderFixture::start());
        ASSERT_TRUE(render.allocate_device());
        scripts.engine().addBindings(ScriptEngine::StillFrameBindings,
                                     [this](lua_State* L) { registerStillFrameScript(L, stillFrames); });
        scripts.start({{"screens", Handlers, ""}});
        stillFrames.connect(StillFrameServices{&scripts.engine(), nullptr, &render});
        video.control->clearLog();
    }

    StillFrameData& data() { return stillFrames.data(); }
    std::string calls() { return scripts.eval("calls"); }

    // A 20 x 10 item at (x, y) showing the named texture.
    StillFrameScriptDataItem* textured(const char* name, float x, float y, int32_t order = 0,
                                       const char* texture = "white")
    {
        StillFrameScriptDataItem* made = data().create(name);
        EXPECT_NE(made, nullptr) << name;
        made->rect.x = x;
        made->rect.y = y;
        made->rect.width = 20.0f;
        made->rect.height = 10.0f;
        made->order = order;
        EXPECT_TRUE(made->image.set(0, *made, texture)) << name;
        return made;
    }

    // Draws the item in the pass of its own order and gives the records it
    // added, the batch emptied again.
    std::vector<StillFrameDrawRecord> drawnRecords(StillFrameScriptDataItem& item)
    {
        int32_t next = 0;
        item.draw(item.order, next, CurrentTime{});
        std::vector<StillFrameDrawRecord> records;
        for (const auto& group : data().drawBatch().groups())
            records.insert(records.end(), group.begin(), group.end());
        data().flushDrawBatch();
        return records;
    }

    // The first corner of each quad in the quad batch's ring.
    std::vector<Vector> corners()
    {
        QuadBatch& batch = render.quadBatch();
        std::vector<Vector> out;
        if (!batch.stream.buffer)
            return out;
        void* bytes = nullptr;
        EXPECT_EQ(batch.stream.buffer->lock(0, 0, bytes, 0), gfx::Result::Ok);
        std::vector<BatchVertex> v(static_cast<std::size_t>(batch.used));
        std::memcpy(v.data(), bytes, v.size() * sizeof(BatchVertex));
        batch.stream.buffer->unlock();
        for (std::size_t i = 0; i < v.size(); i += 6)
            out.push_back(Vector{v[i].position[0], v[i].position[1], v[i].position[2]});
        return out;
    }

    ClockSet clocks{PerformanceCounter{[] { return int64_t{0}; }, 1000}};
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    MovieDataManager movies{services};
    scripttest::ScriptData scripts;
};

} // namespace sftest
