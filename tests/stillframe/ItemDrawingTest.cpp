// Drawing the still-frame items on the null device: passes by order, groups of
// equal batch state, the per-item records (shadow, alpha, moving texture
// coordinates, sprite frames, blur copies) and textures made on first show
// when texture caching is on.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "render/VideoSystem.h"
#include "tests/stillframe/ItemRenderFixture.h"

namespace {

using sftest::ItemRenderTest;

// Each test fills the item list and then looks at one of three views of the same draw.
// drawnRecords gives the records of a single item, groupXs shows how records wait in the draw
// batch between a pass and its flush, and corners gives the quads left by the latest render. SetUp
// puts the textures into the package before startItems. Items are told apart by x alone, so items
// in one test need different x values.
class ItemDrawing : public ItemRenderTest {
protected:
    void SetUp() override
    {
        // Two good textures let items differ in batch state. The third, "broken", is 64 equal
        // bytes without the signature a DDS file starts with, so no texture can be made from it.
        addTexture("white", 0xFFFFFFFFu);
        addTexture("grey", 0xFF808080u);
        package.add(".dds", "", "broken", packwriter::Bytes(64, 0x11), packwriter::BlockMode::Raw);
        startItems();
    }

    // The x of every record of each group, group by group.
    std::vector<std::vector<float>> groupXs()
    {
        std::vector<std::vector<float>> out;
        for (const auto& group : data().drawBatch().groups()) {
            std::vector<float> xs;
            for (const StillFrameDrawRecord& record : group)
                xs.push_back(record.x);
            // Groups without records are left out, so the result's size is not the batch's own
            // group count.
            if (!xs.empty())
                out.push_back(xs);
        }
        return out;
    }
    // Every listed item's draw in the pass of order `cur`, in list order.
    void pass(int32_t cur)
    {
        for (const auto& item : data().items()) {
            // The order reported back is dropped because the caller picks each pass itself.
            // Nothing is flushed here, so the records stay in the batch for groupXs to read.
            int32_t next = 0;
            item->draw(cur, next, CurrentTime{});
        }
    }
};

void expectQuadXs(const std::vector<Vector>& actual, const std::vector<float>& xs)
{
    // A wrong count ends only this helper, before the loop could index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(actual.size(), xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(actual[i].x, xs[i], 1e-3f) << i;
}

} // namespace

// Items are created out of order, so the expected sequence can only come from sorting by order.
// The start of -100 is itself drawn, while -150 below it and 100000000 are left out.
TEST_F(ItemDrawing, PassesRunFromMinusOneHundredInOrderAndNeverReachLowerOrders)
{
    textured("five", 10, 0, 5);
    textured("minus three", 20, 0, -3);
    textured("thousand", 30, 0, 1000);
    textured("minus one fifty", 40, 0, -150);
    textured("minus hundred", 50, 0, -100);
    textured("end mark", 60, 0, 100000000);
    ASSERT_TRUE(data().render(false));
    expectQuadXs(corners(), {50, 20, 10, 30});
}

TEST_F(ItemDrawing, RecordsOfEqualStateShareAGroupWithoutPassingALaterOrder)
{
    // Within one order a record may go back to an earlier group: b and d join a's white group
    // although c's grey one was opened between them.
    textured("a", 10, 0, 0, "white");
    textured("c", 20, 0, 0, "grey");
    textured("b", 30, 0, 0, "white");
    textured("d", 40, 0, 0, "white");
    textured("e", 50, 0, 1, "white");
    textured("f", 60, 0, 1, "grey");
    pass(0);
    EXPECT_EQ(groupXs(), (std::vector<std::vector<float>>{{10, 30, 40}, {20}}));
    // A later order joins only the last group, and only of its own state: the
    // white one may not go before the grey one of order 0, the grey one of
    // order 1 not before the white one.
    pass(1);
    EXPECT_EQ(groupXs(), (std::vector<std::vector<float>>{{10, 30, 40}, {20}, {50}, {60}}));
    // The records of the two passes are emptied out first, so that the render below counts only
    // its own draw calls.
    data().flushDrawBatch();
    EXPECT_EQ(data().drawBatch().pending(), 0u);

    // The whole draw: one draw call a group.
    video.control->clearLog();
    ASSERT_TRUE(data().render(false));
    EXPECT_EQ(video.control->callCount("DrawPrimitive"), 4u);
}

TEST_F(ItemDrawing, TheRecordsOfOneItem)
{
    // The alpha of a blur copy falls with its ring: 1/3 in the first, 1/5 in the second.
    const float third = 1.0f / 3.0f, fifth = 1.0f / 5.0f;
    // Blur of power 2: 2.5 x 2 = 5 units a ring, diagonally 5 / sqrt(2).
    const float q = 5.0f / std::sqrt(2.0f);
    struct Quad {
        float x, y, width, height, alpha;
    };
    const Quad plain{100, 200, 20, 10, 1};
    using Setup = std::function<void(StillFrameScriptDataItem&)>;
    // The count and frame are captured by value because the setup runs later, in the loop, when
    // these parameters are gone.
    const auto spriteFrame = [](int32_t count, int32_t frame) -> Setup {
        return [count, frame](StillFrameScriptDataItem& i) {
            i.image.spriteCount = count;
            i.image.spriteFrame = frame;
        };
    };
    // An empty quad list means that the item gives no record at all. Rows that leave out u and du
    // expect the whole texture, from 0 with width 1. The item at x -20 is 20 wide, so it ends
    // exactly at the left edge and still counts as on the screen.
    const struct {
        const char* what;
        Setup setup;
        double seconds;
        std::vector<Quad> quads;
        // The image's left edge and width in texture coordinates.
        float u = 0.0f, du = 1.0f;
    } rows[] = {
        {"plain", [](auto&) {}, 0.0, {plain}},
        {"alpha 0 hides it", [](auto& i) { i.colour.a = 0.0f; }, 0.0, {}},
        {"hidden", [](auto& i) { i.setVisible(false); }, 0.0, {}},
        {"off the screen", [](auto& i) { i.rect.x = 1025.0f; }, 0.0, {}},
        {"right of the left edge", [](auto& i) { i.rect.x = -20.0f; }, 0.0, {{-20, 200, 20, 10, 1}}},
        {"half alpha", [](auto& i) { i.colour.a = 0.5f; }, 0.0, {{100, 200, 20, 10, 0.5f}}},
        {"shadow of alpha 0.5, default offset",
         [](auto& i) { i.shadowColour = ARGBColor{0.1f, 0.1f, 0.1f, 0.5f}; },
         0.0,
         {{101, 201, 20, 10, 0.5f}, plain}},
        {"shadow grown",
         [](auto& i) {
             // Offsets 0 and 1 move the shadow, 2 and 3 add to its size: x 100 - 2 = 98, width 20
             // + 4 = 24, height 10 + 6 = 16. Offset 1 keeps its default of 1, hence y 201.
             i.shadowColour.a = 1.0f;
             i.shadowOffset[0] = -2.0f;
             i.shadowOffset[2] = 4.0f;
             i.shadowOffset[3] = 6.0f;
         },
         0.0,
         {{98, 201, 24, 16, 1}, plain}},
        {"u moving 0.5 a second for 3 seconds wraps to 0.5",
         [](auto& i) { i.image.uvVelocity[0] = 0.5f; },
         3.0,
         {plain},
         0.5f},
        {"u moving back wraps up", [](auto& i) { i.image.uvVelocity[0] = -0.25f; }, 1.0, {plain}, 0.75f},
        {"sprite frame 2 of 4", spriteFrame(4, 2), 0.0, {plain}, 0.5f, 0.25f},
        {"a single sprite frame shows the whole texture", spriteFrame(1, 2), 0.0, {plain}},
        {"blur of two rings",
         [](auto& i) {
             // Each ring adds three copies, up and left, left, and up, the second ring at twice
             // the distance: 1 + 2 x 3 = 7 records.
             i.effect.blurRings = 2;
             i.effect.blurPower = 2.0f;
         },
         0.0,
         {plain,
          {100 - q, 200 - q, 20, 10, third},
          {95, 200, 20, 10, third},
          {100, 195, 20, 10, third},
          {100 - 2 * q, 200 - 2 * q, 20, 10, fifth},
          {90, 200, 20, 10, fifth},
          {100, 190, 20, 10, fifth}}},
        {"blur copies carry the shadow",
         [](auto& i) {
             // Every place now gives two records, the shadow before the item, so one ring makes 2
             // x (1 + 3) = 8. The shadow's copies take the ring's third as well.
             i.effect.blurRings = 1;
             i.effect.blurPower = 2.0f;
             i.shadowColour.a = 1.0f;
         },
         0.0,
         {{101, 201, 20, 10, 1},
          plain,
          {101 - q, 201 - q, 20, 10, third},
          {100 - q, 200 - q, 20, 10, third},
          {96, 201, 20, 10, third},
          {95, 200, 20, 10, third},
          {101, 196, 20, 10, third},
          {100, 195, 20, 10, third}}},
    };
    // Blur copies need a nonzero detail setting; with 0 the blur rows would fail for a reason
    // outside the items.
    ASSERT_NE(video.video.settingsInForce().details, 0u);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        StillFrameScriptDataItem* item = textured(("item" + std::to_string(n++)).c_str(), 100, 200);
        ASSERT_NE(item, nullptr);
        row.setup(*item);
        CurrentTime time;
        // Texture movement depends on this time step: 0.5 a second over 3 seconds is 1.5, which
        // wraps to 0.5.
        time.game.delta = row.seconds;
        data().updateItems(time);
        const std::vector<StillFrameDrawRecord> records = drawnRecords(*item);
        // The counts must match before records and quads are indexed together; a mismatch ends the
        // whole test, later rows included.
        ASSERT_EQ(records.size(), row.quads.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(records[k].x, row.quads[k].x, 1e-4f);
            EXPECT_NEAR(records[k].y, row.quads[k].y, 1e-4f);
            EXPECT_FLOAT_EQ(records[k].width, row.quads[k].width);
            EXPECT_FLOAT_EQ(records[k].height, row.quads[k].height);
            EXPECT_NEAR(records[k].alpha, row.quads[k].alpha, 1e-6f);
            // Row 3 of the transform holds the shift and row 0 the scale, so frame 2 of 4 gives
            // 2/4 = 0.5 and 1/4 = 0.25.
            EXPECT_NEAR(records[k].imageTransform.rows[3].x, row.u, 1e-5f);
            EXPECT_NEAR(records[k].imageTransform.rows[0].x, row.du, 1e-5f);
            // The record points at the texture member inside the item, so the item may be deleted
            // only after its records have been checked.
            EXPECT_EQ(records[k].state.image, &item->image.texture);
        }
        data().deleteObject(item);
    }
}

TEST_F(ItemDrawing, TheFilterGoesIntoTheRecordOnlyWithShaders)
{
    StillFrameScriptDataItem* item = textured("sepia", 0, 0);
    item->effect.filter = 2;
    item->effect.amount = 0.75f;
    std::vector<StillFrameDrawRecord> records = drawnRecords(*item);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state.shaderMode, 2);
    EXPECT_FLOAT_EQ(records[0].state.shaderParameter, 0.75f);

    // The filter number is still 2 here; an amount of 0 alone brings the shader mode back to 0.
    item->effect.amount = 0.0f;
    records = drawnRecords(*item);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state.shaderMode, 0);
}

TEST_F(ItemDrawing, EffectLayerItemsAreLeftOutInTheStillframeCameraMode)
{
    textured("bloom", 10, 0)->image.flags |= StillFrameItemImage::EffectLayer;
    textured("plain", 20, 0);
    {
        // The mode holds for this block only, so the second scope below does not overlap it.
        sftest::CameraModeScope mode(cameramode::Stillframe);
        video.control->clearLog();
        ASSERT_TRUE(data().render(true));
        EXPECT_EQ(video.control->callCount("DrawPrimitive"), 0u);
    }
    sftest::CameraModeScope mode(cameramode::Game);
    // The argument picks the layer: true draws only the flagged item, false only the other one.
    ASSERT_TRUE(data().render(true));
    expectQuadXs(corners(), {10});
    ASSERT_TRUE(data().render(false));
    expectQuadXs(corners(), {20});
}

TEST_F(ItemDrawing, TheBatchLeavesItsDrawingModesBeforeTheItemsDraw)
{
    QuadBatch& batch = render.quadBatch();
    // Nothing to draw leaves the batch as it is.
    batch.flags |= QuadBatch::Mode80;
    ASSERT_TRUE(data().render(false));
    EXPECT_TRUE(batch.flags & QuadBatch::Mode80);

    textured("item", 10, 0);
    // Quads pending in the mode are drawn in it, before the item's.
    const std::vector<float> triangle(9, 0.0f);
    const uint32_t colour = 0xFFFFFFFFu;
    // One triangle of three vertices, nine zero coordinates, waits in the batch; the modes are set
    // after it is added, and the log is cleared so that it shows only what render draws.
    ASSERT_TRUE(batch.addVertices(QuadBatch::Triangles, {}, {}, triangle, {}, 3, {&colour, 1}, nullptr, nullptr));
    batch.flags |= QuadBatch::Mode20 | QuadBatch::Mode400;
    video.control->clearLog();
    ASSERT_TRUE(data().render(false));
    // Mode80 is still set from the empty render above, so this also shows that it is cleared once
    // there is something to draw.
    EXPECT_EQ(batch.flags & (QuadBatch::Mode20 | QuadBatch::Mode40 | QuadBatch::Mode80 | QuadBatch::Mode400), 0u);
    std::vector<std::string> draws;
    for (const std::string& line : video.control->log()) {
        // Only lines that begin with the call are kept, cut after the closing bracket. The last
        // number is the count of triangles: 1 for the pending one, 2 for the quad.
        if (line.rfind("DrawPrimitive(", 0) == 0)
            draws.push_back(line.substr(0, line.find(')') + 1));
    }
    // The triangle alone, then the item's quad from the ring's start.
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawPrimitive(4,0,1)", "DrawPrimitive(4,0,2)"}));
    expectQuadXs(corners(), {10});
}

TEST_F(ItemDrawing, WithTextureCachingAShownItemGetsItsTextureWhenDrawn)
{
    // Textures attached from now on are made when first bound.
    render.textures().config().caching = true;
    StillFrameScriptDataItem* item = data().create("splash");
    item->rect = StillFrameRect{30, 40, 0, 0, 200, 100, 0};
    // The render core's own items load without their frames, as the restore does.
    item->image.texture.set("white", 0, 0, 0);
    ASSERT_TRUE(item->image.allocate(&render, *item, false));
    DXTextureHandler* handler = item->image.texture.currentHandler();
    ASSERT_NE(handler, nullptr);
    // The handler exists but holds no texture yet; without this check the one found after the
    // render could have been made by allocate.
    ASSERT_FALSE(handler->hasTexture());

    ASSERT_TRUE(data().render(false));
    EXPECT_TRUE(handler->hasTexture());
    expectQuadXs(corners(), {30});
}

TEST_F(ItemDrawing, AnItemWhoseTextureCannotBeMadeIsSkipped)
{
    render.textures().config().caching = true;
    StillFrameScriptDataItem* broken = data().create("broken");
    broken->image.texture.set("broken", 0, 0, 0);
    // With caching on, allocate succeeds even for unreadable data, so the failure first shows when
    // the item is drawn.
    ASSERT_TRUE(broken->image.allocate(&render, *broken, false));
    ASSERT_NE(broken->image.texture.currentHandler(), nullptr);
    textured("good", 70, 0);
    // The failed texture neither fails the render nor stops the item created after it from being
    // drawn.
    ASSERT_TRUE(data().render(false));
    expectQuadXs(corners(), {70});
    EXPECT_FALSE(broken->image.texture.currentHandler()->hasTexture());
}
