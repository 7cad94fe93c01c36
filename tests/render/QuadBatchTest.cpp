// The quad batch on the null device: its ring appends and restarts read from
// the call log, runs split by kind, material and still-frame state, the
// billboard and still-frame quad geometry read back from the vertex buffer,
// and its failures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/QuadBatch.h"
#include "render/textures/DXTextureHandler.h"
#include "tests/render/MaterialFixture.h"

namespace {

using materialtest::MaterialFixture;

// Feeds plain vertices, particles and still-frame items to the batch of a started render core and
// checks what it locks, draws and remembers. Vertices go into one ring buffer: `start` is where
// the undrawn run begins and `used` is where the next write goes. A run stays pending until it is
// flushed, the pass or scene ends, or a write arrives that can't join it. Results are read from
// the null device's call log, from the batch's fields and from the buffer's contents, so tests
// clear the log after their own preparation and before the step they measure.
class QuadBatchTest : public ::testing::Test, protected MaterialFixture {
protected:
    void SetUp() override
    {
        // Small shadow targets: the batch never draws into them, and the device
        // fills every surface it makes.
        video.useSmallShadowTargets();
        addTexture("rock");
        addTexture("sand");
        ASSERT_TRUE(start());
        // Draws happen inside a scene.
        ASSERT_TRUE(render.renderFrame());
        // Drops the calls made by start-up and by opening the frame, so the log begins with the
        // test's own.
        video.control->clearLog();
    }
    void TearDown() override
    {
        releaseMaterials();
        // All four references are released, including those a test left without a texture.
        for (TextureHandlerRef* reference : {&image, &otherImage, &unusedA, &unusedB})
            reference->release(textures(), false);
    }

    QuadBatch& batch() { return render.quadBatch(); }

    // `count` vertices of the plain kind `kind`, all at (index, 0, 0).
    bool plain(int count, int32_t kind = QuadBatch::Triangles, Material* material = nullptr,
               const BatchState* state = nullptr)
    {
        // Positions are packed as x, y, z triplets, so vertex 2 has its x at index 6. The array
        // really holds `count` vertices, even when the batch is expected to refuse them.
        std::vector<float> positions(3 * static_cast<std::size_t>(count), 0.0f);
        for (int i = 0; i < count; ++i)
            positions[3 * static_cast<std::size_t>(i)] = static_cast<float>(i);
        const uint32_t colour = 0xFF00FF00u;
        return batch().addVertices(kind, {}, {}, positions, {}, count, {&colour, 1}, material, state);
    }

    // The ring's vertices as the device holds them.
    std::vector<BatchVertex> vertices()
    {
        // Offset 0 with size 0 locks the whole buffer, and flags of 0 keep its contents. This lock
        // is logged too, so check the expected Lock calls before reading vertices back.
        void* data = nullptr;
        EXPECT_EQ(batch().stream.buffer->lock(0, 0, data, 0), gfx::Result::Ok);
        std::vector<BatchVertex> out(QuadBatch::Capacity);
        std::memcpy(out.data(), data, out.size() * sizeof(BatchVertex));
        batch().stream.buffer->unlock();
        return out;
    }

    // Counts the draws since the log was last cleared.
    std::size_t draws() const { return video.control->callCount("DrawPrimitive"); }
    std::vector<std::string> calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : video.control->log()) {
            // rfind with position 0 can match only at the start of the line, which makes this a
            // prefix test.
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        }
        return out;
    }
    // The lock of `count` vertices from vertex `first`.
    std::string lockCall(int first, int count, uint32_t flags) const
    {
        // The device logs offset and size in bytes, so vertex numbers are multiplied by the vertex
        // size; the text must match the log line exactly.
        return "Lock(" + platform::gfx::null::idOf(batch().stream.buffer.get()) + "," +
               std::to_string(first * static_cast<int>(sizeof(BatchVertex))) + "," +
               std::to_string(count * static_cast<int>(sizeof(BatchVertex))) + "," + std::to_string(flags) + ")";
    }
    // lockCall is const but needs the batch, which is reached through a non-const render core.
    QuadBatch& batch() const { return const_cast<QuadBatchTest*>(this)->render.quadBatch(); }

    // A failed ASSERT in here leaves only this helper; the calling test still runs on.
    void use(TextureHandlerRef& reference, const char* name)
    {
        reference.set(name, 0, 0, 0);
        ASSERT_TRUE(reference.allocate(textures(), settings(), 0, false));
    }

    TextureHandlerRef image;
    TextureHandlerRef otherImage;
    // These two are never given a texture. A state that points at them must behave like one with
    // no texture at all.
    TextureHandlerRef unusedA;
    TextureHandlerRef unusedB;
};

// Discard asks for fresh memory when the ring restarts. NoOverwrite promises to leave earlier
// vertices alone, which the device may still be reading for draws already issued.
constexpr uint32_t Discard = platform::gfx::lock::DISCARD;
constexpr uint32_t NoOverwrite = platform::gfx::lock::NOOVERWRITE;

TEST_F(QuadBatchTest, ExactRoomAppendsAndOneMoreVertexRestartsTheRing)
{
    // Leaves room for exactly six more vertices.
    ASSERT_TRUE(plain(QuadBatch::Capacity - 6));
    video.control->clearLog();

    // Only the vertices written are locked: what reaches the device.
    ASSERT_TRUE(plain(6));
    EXPECT_EQ(calls("Lock("), std::vector<std::string>{lockCall(QuadBatch::Capacity - 6, 6, NoOverwrite)});
    // The append has the same kind and no material or state, so it joins the pending run without a
    // draw.
    EXPECT_EQ(draws(), 0u);
    EXPECT_EQ(batch().used, QuadBatch::Capacity);
    video.control->clearLog();

    ASSERT_TRUE(plain(3));
    // The ring is full, so three more vertices first force out the whole run. The logged arguments
    // are primitive type, first vertex and primitive count; 16,666 is Capacity / 3 in whole
    // triangles.
    EXPECT_TRUE(video.control->logged("DrawPrimitive(4,0,16666)"));
    EXPECT_EQ(calls("Lock("), std::vector<std::string>{lockCall(0, 3, Discard)});
    EXPECT_EQ(batch().start, 0);
    EXPECT_EQ(batch().used, 3);
    EXPECT_EQ(vertices()[0].position[0], 0.0f);
    EXPECT_EQ(vertices()[2].position[0], 2.0f);
}

TEST_F(QuadBatchTest, OverlongWriteIsRefusedAndLeavesTheRunAlone)
{
    ASSERT_TRUE(plain(6));
    video.control->clearLog();
    // No restart could make room for this many, so the write is refused before anything is flushed
    // or locked. The empty log proves that the pending run was not drawn on the way.
    EXPECT_FALSE(plain(QuadBatch::Capacity + 1));
    EXPECT_TRUE(video.control->log().empty());
    EXPECT_EQ(batch().used, 6);
    EXPECT_EQ(batch().start, 0);
    EXPECT_EQ(batch().kind, QuadBatch::Triangles);
    // The run still draws whole.
    EXPECT_TRUE(batch().flush());
    EXPECT_TRUE(video.control->logged("DrawPrimitive(4,0,2)"));
}

TEST_F(QuadBatchTest, RunsSplitByKindMaterialAndState)
{
    use(image, "rock");
    use(otherImage, "sand");
    Material& rock = allocated(materialtype::Diffuse, "rock");
    // A second object with the same content: materials are compared by value, so a different
    // address alone must not split a run.
    Material& rockAgain = allocated(materialtype::Diffuse, "rock");
    Material& red = allocated(materialtype::Diffuse, "rock");
    // The texture stays the same and one ambient component differs, which is enough to make the
    // materials unequal.
    red.colors[Material::Ambient][0] = 1.0f;
    ASSERT_FALSE(rock.equals(red));

    BatchState state{&image, nullptr, 0, 0, 0, 0.0f};
    BatchState parameter = state;
    parameter.shaderMode = 1;
    BatchState parameterChanged = parameter;
    parameterChanged.shaderParameter = 0.5f;
    BatchState otherTexture = state;
    otherTexture.image = &otherImage;
    BatchState noTextures{&unusedA, &unusedB, 0, 0, 0, 0.0f};
    BatchState otherNoTextures{&unusedB, nullptr, 0, 0, 0, 0.0f};
    BatchState flagged = state;
    flagged.imageFlags = BatchState::Additive;

    // `draws` is the total for both writes: 1 when the second joins the first, 2 when it has to
    // flush it and open a run of its own.
    struct Case {
        const char* what;
        int32_t kind1, kind2;
        Material *material1, *material2;
        const BatchState *state1, *state2;
        std::size_t draws;
    };
    const Case cases[] = {
        {"same plain kind", 2, 2, nullptr, nullptr, nullptr, nullptr, 1},
        {"another kind", 2, 1, nullptr, nullptr, nullptr, nullptr, 2},
        {"equal materials", 2, 2, &rock, &rockAgain, nullptr, nullptr, 1},
        {"material colours differ", 2, 2, &rock, &red, nullptr, nullptr, 2},
        {"material, then none", 2, 2, &rock, nullptr, nullptr, nullptr, 2},
        {"same state", 2, 2, nullptr, nullptr, &state, &state, 1},
        {"shader parameter alone", 2, 2, nullptr, nullptr, &parameter, &parameterChanged, 2},
        {"another image", 2, 2, nullptr, nullptr, &state, &otherTexture, 2},
        {"unused references", 2, 2, nullptr, nullptr, &noTextures, &otherNoTextures, 1},
        {"image flags", 2, 2, nullptr, nullptr, &state, &flagged, 2},
        {"state, then none", 2, 2, nullptr, nullptr, &state, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends the run of the previous case, which could otherwise merge with this one's first
        // write and upset the count.
        batch().finishPass();
        video.control->clearLog();
        ASSERT_TRUE(plain(6, c.kind1, c.material1, c.state1));
        ASSERT_TRUE(plain(6, c.kind2, c.material2, c.state2));
        // The second write is still pending at this point, so the count is complete only after
        // this flush.
        EXPECT_TRUE(batch().flush());
        EXPECT_EQ(draws(), c.draws);
    }
}

TEST_F(QuadBatchTest, OneColourServesEveryVertex)
{
    const std::vector<float> positions(3 * 5, 1.0f);
    const uint32_t colours[] = {0x11223344u};
    ASSERT_TRUE(batch().addVertices(QuadBatch::Points, {}, {}, positions, {}, 5, colours, nullptr, nullptr));
    // Two colours for three vertices: when the list runs out, the last colour repeats, giving
    // 0xAA, 0xBB, 0xBB. These vertices follow the first five in the ring, at indices 5 to 7.
    const uint32_t two[] = {0xAAu, 0xBBu};
    ASSERT_TRUE(batch().addVertices(QuadBatch::Points, {}, {}, positions, {}, 3, two, nullptr, nullptr));
    const std::vector<BatchVertex> v = vertices();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[static_cast<std::size_t>(i)].colour, 0x11223344u);
    EXPECT_EQ(v[5].colour, 0xAAu);
    EXPECT_EQ(v[6].colour, 0xBBu);
    EXPECT_EQ(v[7].colour, 0xBBu);
}

// The small tolerance absorbs rounding from the rotations and normalised directions behind these
// positions.
void expectNear(const std::array<float, 3>& actual, const Vector& expected)
{
    EXPECT_NEAR(actual[0], expected.x, 1e-5f);
    EXPECT_NEAR(actual[1], expected.y, 1e-5f);
    EXPECT_NEAR(actual[2], expected.z, 1e-5f);
}

TEST_F(QuadBatchTest, BillboardModesTurnTheQuad)
{
    // The camera at the origin looking down z.
    render.shaders().transforms().inverseView = gfx::Matrix::identity();
    struct Case {
        const char* what;
        int32_t mode;
        Vector position, direction, motion;
        Vector side, up;
    };
    // `side` and `up` run from the centre to the edges, so the quad is twice as wide and high as
    // they are long. Facing the camera at (0, 0, 5), with side (1, 0, 0) and up (0, 2, 0), the
    // corners run from (-1, -2, 5) to (1, 2, 5). The stretched rows have motions of length 2 and
    // 3, yet both give an up axis of length 2, the particle's height: only the direction of motion
    // counts.
    const Case cases[] = {
        {"direction in camera axes", 0, {}, {0, 1, 0}, {}, {-1, 0, 0}, {0, 2, 0}},
        {"facing the camera", 1, {0, 0, 5}, {}, {}, {1, 0, 0}, {0, 2, 0}},
        {"stretched", 2, {}, {}, {2, 0, 0}, {0, -1, 0}, {-2, 0, 0}},
        {"stretched too", 3, {}, {}, {0, 3, 0}, {1, 0, 0}, {0, -2, 0}},
        {"spinning, no spin", 4, {}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, -1, 0}},
        {"spinning a quarter", 4, {}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}},
        {"upright", 5, {}, {1, 0, 0}, {}, {0, 0, -1}, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the previous case's run, so this quad starts at vertex 0 again.
        batch().release();
        ParticleRecord p;
        p.active = 1;
        p.position = c.position;
        p.width = 1.0f;
        p.height = 2.0f;
        p.direction = c.direction;
        p.motion = c.motion;
        ASSERT_TRUE(batch().addParticles({&p, 1}, c.mode, nullptr, false));
        // A quad takes six vertices, two triangles. The first four are its distinct corners, so
        // checking those covers its shape.
        const std::vector<BatchVertex> v = vertices();
        // Corners (-1,-1), (-1,1), (1,-1), (1,1).
        expectNear(v[0].position, c.position - c.side - c.up);
        expectNear(v[1].position, c.position - c.side + c.up);
        expectNear(v[2].position, c.position + c.side - c.up);
        expectNear(v[3].position, c.position + c.side + c.up);
    }
}

TEST_F(QuadBatchTest, UprightModeTakesItsOwnUpAxisNotThePreviousParticles)
{
    render.shaders().transforms().inverseView = gfx::Matrix::identity();
    ParticleRecord p[2];
    for (ParticleRecord& one : p) {
        one.active = 1;
        one.width = 1.0f;
        one.height = 1.0f;
    }
    // The two directions differ, so an up axis carried over from the first particle would show in
    // the second quad.
    p[0].direction = {0, 0, 1};
    p[1].direction = {1, 0, 0};
    ASSERT_TRUE(batch().addParticles(p, BillboardUpright, nullptr, false));
    const std::vector<BatchVertex> v = vertices();
    // The second particle's up axis is its own direction.
    expectNear(v[6].position, Vector{-1, 0, 1});
    // The second quad starts at vertex 6. Its up is (1, 0, 0) and its side (0, 0, -1), so -side -
    // up gives (-1, 0, 1) and -side + up gives (1, 0, 1).
    expectNear(v[7].position, Vector{1, 0, 1});
}

TEST_F(QuadBatchTest, ParticlesTakeTheirCellAndColourAndInactiveOnesAreSkipped)
{
    ParticleRecord none;
    // A default record is inactive. With nothing to write, the call returns false and the ring
    // stays empty.
    EXPECT_FALSE(batch().addParticles({&none, 1}, 0, nullptr, false));
    EXPECT_EQ(batch().used, 0);

    // p[0] stays inactive and takes no room, so the quad of p[1] lands at vertex 0.
    ParticleRecord p[2];
    p[1].active = 1;
    p[1].uOffset = 0.25f;
    p[1].vOffset = 0.5f;
    p[1].uExtent = 0.25f;
    p[1].vExtent = -0.5f;
    p[1].colour = {1.0f, 0.5f, 2.0f};
    p[1].alpha = 3.0f;
    ASSERT_TRUE(batch().addParticles(p, 0, nullptr, false));
    EXPECT_EQ(batch().used, 6);
    const std::vector<BatchVertex> v = vertices();
    // Components are clamped to 1 before scaling, so red 1, blue 2 and alpha 3 all become 0xFF.
    // Green is 0.5 * 255 = 127.5, cut down to 127, or 0x7F.
    EXPECT_EQ(v[0].colour, 0xFFFF7FFFu);
    // The first corner takes offset plus extent: u is 0.25 + 0.25 = 0.5 and v is 0.5 - 0.5 = 0.
    // Vertex 3, the opposite corner, takes the bare offset. A negative extent therefore flips the
    // cell.
    EXPECT_EQ(v[0].uv0, (std::array<float, 2>{0.5f, 0.0f}));
    EXPECT_EQ(v[3].uv0, (std::array<float, 2>{0.25f, 0.5f}));
}

// The ring holds the quads of 8,333 particles: a system with more active ones is
// refused whole, however many inactive ones it has.
TEST_F(QuadBatchTest, ParticlesBeyondTheRingAreRefusedWhole)
{
    // Six vertices per quad; this is the largest number of active particles that the ring takes.
    constexpr std::size_t Fit = QuadBatch::Capacity / 6;
    const struct {
        std::size_t records;
        std::size_t active;
        bool taken;
    } cases[] = {{Fit, Fit, true}, {Fit + 500, Fit, true}, {Fit + 1, Fit + 1, false}, {Fit + 500, Fit + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " active of " << c.records);
        batch().reset();
        std::vector<ParticleRecord> particles(c.records);
        // The inactive records come first, so the last active one decides.
        for (std::size_t i = c.records - c.active; i < c.records; ++i) {
            particles[i].active = 1;
            // The index serves as x, so the position read back tells which particle a quad came
            // from.
            particles[i].position = {static_cast<float>(i), 0.0f, 0.0f};
        }
        EXPECT_EQ(batch().addParticles(particles, 0, nullptr, false), c.taken);
        // A system that just fits uses 6 * 8,333 = 49,998 vertices. A refused one leaves 0, so no
        // part of it was written.
        EXPECT_EQ(batch().used, c.taken ? static_cast<int>(6 * c.active) : 0);
        if (c.taken)
            expectNear(vertices()[6 * c.active - 1].position, Vector{static_cast<float>(c.records - 1), 0.0f, 0.0f});
    }
}

TEST_F(QuadBatchTest, ScreenSpaceParticlesLandOnTheStillFrameScreen)
{
    ParticleRecord p;
    p.active = 1;
    p.position = {1.0f, 1.0f, 7.0f};
    ASSERT_TRUE(batch().addParticles({&p, 1}, 0, nullptr, true));
    EXPECT_TRUE(batch().flags & QuadBatch::ScreenSpaceParticles);
    // On the 1024 x 768 screen, (1, 1) lands 100 across and 100 up from the bottom edge, 768 - 100
    // = 668. The depth of 7 is dropped.
    expectNear(vertices()[0].position, Vector{100.0f, 668.0f, 0.0f});

    // A still-frame item draws the pending particles first and leaves screen space.
    StillFrameDrawRecord item;
    item.width = item.height = 10.0f;
    video.control->clearLog();
    ASSERT_TRUE(batch().addStillFrameItem(-1, item));
    EXPECT_TRUE(video.control->logged("DrawPrimitive(4,0,2)"));
    EXPECT_FALSE(batch().flags & QuadBatch::ScreenSpaceParticles);
    // The item's six vertices start the ring again and do not follow the particle's at vertex 6.
    EXPECT_EQ(batch().start, 0);
    EXPECT_EQ(batch().used, 6);
}

TEST_F(QuadBatchTest, ItemsTurnAboutTheirCentreMovedByThePivot)
{
    struct Case {
        float pivotX, pivotY;
        Vector firstCorner;
    };
    // A 20 x 10 item at (100, 100) turned by 90 degrees.
    const Case cases[] = {{0.0f, 0.0f, {115.0f, 95.0f, 0.0f}}, {10.0f, 0.0f, {125.0f, 85.0f, 0.0f}}};
    for (const Case& c : cases) {
        batch().release();
        StillFrameDrawRecord item;
        item.x = item.y = 100.0f;
        item.width = 20.0f;
        item.height = 10.0f;
        item.angle = 90.0f;
        item.pivotX = c.pivotX;
        item.pivotY = c.pivotY;
        ASSERT_TRUE(batch().addStillFrameItem(-1, item));
        // Unturned, the centre is (110, 105) and the first corner lies at (-10, -5) from it. A
        // quarter turn takes (x, y) to (-y, x), so the offset becomes (5, -10) and the corner
        // (115, 95). A pivot of 10 moves the turning point to (120, 105): the offset (-20, -5)
        // becomes (5, -20), giving (125, 85).
        expectNear(vertices()[0].position, c.firstCorner);
    }
    // Unturned, the corners span the item.
    batch().release();
    StillFrameDrawRecord item;
    item.x = 10.0f;
    item.y = 20.0f;
    item.width = 30.0f;
    item.height = 40.0f;
    item.colour = {0.5f, 0.5f, 0.5f};
    item.alpha = 1.0f;
    ASSERT_TRUE(batch().addStillFrameItem(-1, item));
    const std::vector<BatchVertex> v = vertices();
    expectNear(v[0].position, Vector{10, 20, 0});
    expectNear(v[5].position, Vector{40, 60, 0});
    EXPECT_EQ(v[5].uv0, (std::array<float, 2>{1.0f, 1.0f}));
    // Each colour component is 0.5 * 255 cut down to 127, or 0x7F, and the full alpha gives 0xFF.
    EXPECT_EQ(v[0].colour, 0xFF7F7F7Fu);
}

TEST_F(QuadBatchTest, PiecesAreDrawnInsteadOfTheWholeItemInOneRun)
{
    use(image, "rock");
    // Piece corners are fractions of the item's size measured from its centre, followed by the
    // texture coordinates of the same two corners. These two split the item into a left and a
    // right half.
    const std::vector<StillFramePiece> pieces = {
        {-0.5f, -0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f},
        {0.0f, -0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 1.0f},
    };
    std::vector<StillFrameDrawRecord> items(2);
    for (StillFrameDrawRecord& item : items) {
        item.width = 100.0f;
        item.height = 50.0f;
        item.state.image = &image;
    }
    items[0].pieces = &pieces;
    items[1].x = 200.0f;
    // The image transform scales and moves the texture coordinates.
    items[1].imageTransform.rows = {Vector{0.5f, 0, 0}, Vector{0, 0.5f, 0}, Vector{}, Vector{0.25f, 0.25f, 0}};
    ASSERT_TRUE(batch().addStillFrameItems(items));
    // The call takes the items out of the caller's list, so a list has to be filled again before
    // it is reused.
    EXPECT_TRUE(items.empty());
    // The items share one state, so they form a single run: two pieces and one whole quad make 18
    // vertices, or 6 triangles.
    EXPECT_EQ(calls("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive(4,0,6)"});
    EXPECT_FALSE(batch().state.has_value());
    const std::vector<BatchVertex> v = vertices();
    // The first item's centre is (50, 25). Its left piece ends at 0 across and 0.5 down, so its
    // last corner is (50 + 0 * 100, 25 + 0.5 * 50) = (50, 50).
    expectNear(v[5].position, Vector{50, 50, 0});
    EXPECT_EQ(v[6].uv0, (std::array<float, 2>{0.5f, 0.0f}));
    expectNear(v[12].position, Vector{200, 0, 0});
    // The transform halves the coordinate and adds 0.25, so 0 becomes 0.25 and 1 becomes 0.75. It
    // touches the first set only; the second set keeps its 1.
    EXPECT_EQ(v[12].uv0, (std::array<float, 2>{0.25f, 0.25f}));
    EXPECT_EQ(v[17].uv0, (std::array<float, 2>{0.75f, 0.75f}));
    EXPECT_EQ(v[17].uv1, (std::array<float, 2>{1.0f, 1.0f}));
}

TEST_F(QuadBatchTest, StillFrameStateSetsStagesBlendAndTheScreenMatrices)
{
    use(image, "rock");
    StillFrameDrawRecord item;
    item.width = item.height = 8.0f;
    item.state.image = &image;
    item.state.imageFlags = BatchState::Additive | BatchState::AddressVBit;
    const RenderStateCache& cache = render.stateCache();
    const auto stage = [&cache](int s, int state) {
        return cache.stages.requested[static_cast<std::size_t>(s)][static_cast<std::size_t>(state)];
    };
    // An image without alpha leaves the quad's alpha to its colour.
    for (const bool alpha : {false, true}) {
        // A reference into the handler's own flags, so the change is visible to the batch when it
        // sets up the next draw.
        uint32_t& imageState = image.currentHandler()->stateFlags;
        imageState = alpha ? imageState | texturestate::HasAlpha : imageState & ~texturestate::HasAlpha;
        ASSERT_TRUE(batch().addStillFrameItem(-1, item));
        // The item is only queued until now; finishing the pass draws it and sets the stages read
        // below.
        ASSERT_TRUE(batch().finishPass());
        EXPECT_EQ(stage(0, RenderStateCache::AlphaOp),
                  static_cast<uint32_t>(alpha ? gfx::TextureOp::MODULATE : gfx::TextureOp::SELECTARG1));
    }
    EXPECT_EQ(stage(0, RenderStateCache::ColorOp), static_cast<uint32_t>(gfx::TextureOp::MODULATE2X));
    // The item has no mask, so the second stage is switched off.
    EXPECT_EQ(stage(1, RenderStateCache::ColorOp), static_cast<uint32_t>(gfx::TextureOp::DISABLE));
    EXPECT_EQ(image.addressU, 0);
    EXPECT_EQ(image.addressV, 1);
    EXPECT_EQ(render.shaders().passState().blendMode(), blendmode::AddOne);
    EXPECT_EQ(render.shaders().passState().depthFunction(), depthfunc::Always);
    EXPECT_EQ(cache.transforms.sent[RenderStateCache::View], QuadBatch::screenViewMatrix());
    // After the draw the vertex colour no longer feeds the material.
    EXPECT_EQ(cache.renderStates.requested[RenderStateCache::ColorVertex], 0u);

    // The screen's corners reach the corners of clip space.
    const gfx::Matrix& view = QuadBatch::screenViewMatrix();
    // Positions are row vectors, so the translation sits in row 3. The scale is 2 / 1024 across
    // and -2 / 768 down: x = 1024 gives 2 - 1 = 1 and y = 768 gives -2 + 1 = -1.
    const auto clip = [&view](float x, float y) {
        return std::array<float, 2>{x * view.at(0, 0) + view.at(3, 0), y * view.at(1, 1) + view.at(3, 1)};
    };
    EXPECT_EQ(clip(0, 0), (std::array<float, 2>{-1.0f, 1.0f}));
    EXPECT_EQ(clip(1024, 768), (std::array<float, 2>{1.0f, -1.0f}));
}

TEST_F(QuadBatchTest, FilterModesSelectTheirShaderByMask)
{
    use(image, "rock");
    use(otherImage, "sand");
    struct Case {
        int32_t mode;
        bool masked;
        int shader;
    };
    // A mask moves modes 1 and 2 two shaders further on, from 26 and 27 to 28 and 29. Mode 7 is
    // not a filter mode here and ends at shader 0, even with a mask.
    const Case cases[] = {{1, false, 26}, {2, false, 27}, {1, true, 28}, {2, true, 29}, {7, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        StillFrameDrawRecord item;
        item.width = item.height = 8.0f;
        item.state.image = &image;
        // The unmasked cases point at a reference without a texture instead of passing null, and
        // that has to count as no mask.
        item.state.mask = c.masked ? &otherImage : &unusedA;
        item.state.shaderMode = c.mode;
        item.state.shaderParameter = 0.25f;
        ASSERT_TRUE(batch().addStillFrameItem(-1, item));
        batch().finishPass();
        EXPECT_EQ(render.shaders().currentPixelShader(), &render.shaders().pixelShader(c.shader));
    }
}

TEST_F(QuadBatchTest, FailedDrawCountsTheRunAsDrawn)
{
    ASSERT_TRUE(plain(6));
    video.control->failCall("DrawPrimitive", 1);
    EXPECT_FALSE(batch().flush());
    // The run is given up, not tried again: `start` moves past its six vertices and the kind is
    // cleared. The second flush then finds nothing to draw and succeeds.
    EXPECT_EQ(batch().start, 6);
    EXPECT_EQ(batch().kind, QuadBatch::NoKind);
    EXPECT_TRUE(batch().flush());
}

TEST_F(QuadBatchTest, FailedFlushBeforeANewRunRestartsAndRefusesTheWrite)
{
    ASSERT_TRUE(plain(6));
    video.control->failCall("DrawPrimitive", 1);
    // The change of kind forces out the pending triangles first. When that draw fails, the new
    // vertices are refused as well.
    EXPECT_FALSE(plain(2, QuadBatch::Lines));
    EXPECT_EQ(batch().used, 0);
    EXPECT_EQ(batch().start, 0);
    // The ring has already gone back to vertex 0, so no restart is left to do.
    EXPECT_FALSE(batch().flags & QuadBatch::RestartPending);

    // Now the lock fails instead of the draw. `used` must not advance for vertices that were not
    // written, and the next write has to work normally.
    video.control->failCall("Lock", 1);
    EXPECT_FALSE(plain(2, QuadBatch::Lines));
    EXPECT_EQ(batch().used, 0);
    EXPECT_TRUE(plain(2, QuadBatch::Lines));
}

TEST_F(QuadBatchTest, ReleaseForgetsTheRunAndTheBufferWhichComesBackOnTheNextWrite)
{
    ParticleRecord p;
    p.active = 1;
    ASSERT_TRUE(batch().addParticles({&p, 1}, 0, nullptr, true));
    batch().release();
    EXPECT_FALSE(batch().stream.buffer);
    // An exact comparison: the screen-space bit set by the particles is gone too, and only the
    // request for a restart remains.
    EXPECT_EQ(batch().flags, QuadBatch::RestartPending);
    EXPECT_EQ(batch().used, 0);
    EXPECT_EQ(batch().kind, QuadBatch::NoKind);
    ASSERT_TRUE(plain(3));
    EXPECT_TRUE(batch().stream.buffer);

    // The device's objects go with the render core's deallocation.
    render.deallocate_device();
    EXPECT_FALSE(batch().stream.buffer);
}

TEST_F(QuadBatchTest, ModesAreClearedEachAfterThePendingQuadsAreDrawn)
{
    // `draws` is the number of draws that clearModes() should cause, and `left` the exact flags
    // that should remain afterwards.
    struct Case {
        const char* what;
        uint32_t set;
        bool pending;
        std::size_t draws;
        uint32_t left;
    } cases[] = {
        {"no mode keeps the run pending", 0, true, 0, 0},
        {"0x80 draws the run first", QuadBatch::Mode80, true, 1, QuadBatch::RestartPending},
        {"0x40", QuadBatch::Mode40, true, 1, QuadBatch::RestartPending},
        {"0x20", QuadBatch::Mode20, true, 1, QuadBatch::RestartPending},
        {"0x400", QuadBatch::Mode400, true, 1, QuadBatch::RestartPending},
        {"two modes draw the run once", QuadBatch::Mode20 | QuadBatch::Mode400, true, 1, QuadBatch::RestartPending},
        {"a mode without quads draws nothing", QuadBatch::Mode40, false, 0, QuadBatch::RestartPending},
        {"the screen-space bit stays", QuadBatch::Mode80 | QuadBatch::ScreenSpaceParticles, false, 0,
         QuadBatch::RestartPending | QuadBatch::ScreenSpaceParticles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        batch().reset();
        // reset() may itself leave a restart request, which would show up in the flags compared
        // below.
        batch().flags = 0;
        if (c.pending)
            ASSERT_TRUE(plain(6));
        // The modes are added after the quads are written, so clearModes() meets both a pending
        // run and the bits to clear.
        batch().flags |= c.set;
        video.control->clearLog();
        batch().clearModes();
        // With two modes set, clearing the first draws the run and clearing the second finds
        // nothing pending, hence one draw.
        EXPECT_EQ(draws(), c.draws);
        EXPECT_EQ(batch().flags, c.left);
        EXPECT_EQ(batch().pending(), c.pending && c.draws == 0);
    }
}

TEST_F(QuadBatchTest, ResetKeepsOnlyARestartWhenAnyBitWasSet)
{
    for (const uint32_t bit : {QuadBatch::Mode20, QuadBatch::Mode400, QuadBatch::ScreenSpaceParticles}) {
        batch().flags = bit;
        batch().reset();
        // Whichever bit was set, it is replaced by a restart request. With no bit set, as checked
        // after the loop, reset() asks for none.
        EXPECT_EQ(batch().flags, QuadBatch::RestartPending) << bit;
    }
    batch().flags = 0;
    batch().reset();
    EXPECT_EQ(batch().flags, 0u);
}

TEST_F(QuadBatchTest, ReleasedMaterialIsForgotten)
{
    Material& rock = allocated(materialtype::Diffuse, "rock");
    ASSERT_TRUE(plain(3, QuadBatch::Triangles, &rock));
    ASSERT_EQ(batch().material, &rock);
    // The batch keeps a plain pointer to the run's material. Release has to clear it, or the next
    // write would compare its material with one already released.
    rock.release(render, false);
    EXPECT_EQ(batch().material, nullptr);
}

TEST_F(QuadBatchTest, EndOfSceneDrawsThePendingQuads)
{
    ASSERT_TRUE(plain(6));
    video.control->clearLog();
    // Presenting ends the scene, and draws belong inside one, so the batch has to flush before
    // EndScene.
    ASSERT_TRUE(video.video.device().present());
    const std::vector<std::string> log = video.control->log();
    const auto drawn = std::find(log.begin(), log.end(), "DrawPrimitive(4,0,2)");
    const auto ended = std::find(log.begin(), log.end(), "EndScene()");
    ASSERT_NE(drawn, log.end());
    EXPECT_LT(drawn, ended);
    // The next write starts the ring from the beginning instead of appending after the drawn
    // quads.
    EXPECT_TRUE(batch().flags & QuadBatch::RestartPending);
}

TEST(QuadBatchWithoutDevice, WritesNothing)
{
    shadertest::ShaderFixture fixture;
    ASSERT_TRUE(fixture.video.start());
    const float positions[3] = {};
    // The write is refused before a vertex buffer is created, so the batch still has none
    // afterwards.
    EXPECT_FALSE(fixture.render.quadBatch().addVertices(QuadBatch::Points, {}, {}, positions, {}, 1, {}, nullptr,
                                                        nullptr));
    EXPECT_FALSE(fixture.render.quadBatch().stream.buffer);
}

} // namespace
