// The demo's quad batch across the device-data release of a scene load on the
// null device: the release forgets the batch's run but keeps its vertex
// buffer, so the next vertices go into it from its start without another
// buffer being made; a lost device still lets it go.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/QuadBatch.h"
#include "tests/app/DemoOnNullDevice.h"

namespace {

class DemoQuadBatch : public apptest::DemoOnNullDevice {
protected:
    static QuadBatch& batch() { return GameCore::instance().render().quadBatch(); }

    // Three triangle vertices into the batch.
    static bool addTriangle()
    {
        const std::vector<float> positions(9, 1.0f);
        const uint32_t colour = 0xFF00FF00u;
        return batch().addVertices(QuadBatch::Triangles, {}, {}, positions, {}, 3, {&colour, 1}, nullptr, nullptr);
    }

    std::size_t bufferCreations() const
    {
        const std::string create =
            "CreateVertexBuffer(" + std::to_string(QuadBatch::Capacity * sizeof(BatchVertex)) + ",";
        std::size_t count = 0;
        for (const std::string& line : control->log())
            count += line.rfind(create, 0) == 0 ? 1 : 0;
        return count;
    }
};

TEST_F(DemoQuadBatch, TheReleaseOfASceneLoadKeepsTheBufferAndTheNextRunStartsAtItsStart)
{
    startDemo("");
    control->clearLog();
    // A scene load that takes long enough draws its progress screen, which
    // may have made the buffer and left vertices in it already.
    ASSERT_TRUE(addTriangle());
    ASSERT_TRUE(addTriangle());
    ASSERT_LE(bufferCreations(), 1u);
    const platform::gfx::VertexBuffer* kept = batch().stream.buffer.get();
    ASSERT_NE(kept, nullptr);
    ASSERT_GE(batch().used, 6);

    ASSERT_TRUE(GameCore::instance().saveGame().releaseDeviceData());
    EXPECT_EQ(batch().stream.buffer.get(), kept);
    EXPECT_EQ(batch().used, 0);
    EXPECT_EQ(batch().kind, QuadBatch::NoKind);

    // The next run starts afresh: the whole buffer is discarded, not appended to.
    control->clearLog();
    ASSERT_TRUE(addTriangle());
    EXPECT_EQ(bufferCreations(), 0u);
    EXPECT_EQ(batch().stream.buffer.get(), kept);
    EXPECT_EQ(batch().used, 3);
    EXPECT_EQ(control->callCount("Lock"), 1u);
    const std::string discard = std::to_string(platform::gfx::lock::DISCARD) + ")";
    for (const std::string& line : control->log()) {
        if (line.rfind("Lock(", 0) == 0)
            EXPECT_NE(line.find(discard), std::string::npos) << line;
    }

    GameCore::instance().render().deallocate_device();
    EXPECT_EQ(batch().stream.buffer, nullptr);
}

} // namespace
