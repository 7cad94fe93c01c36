// The render core's frame on the null device with doubles of the camera, the
// scene services, the still frames and object contexts: the order of its
// steps, the contexts' update under the lock and the queues' drawing order,
// the camera modes and view kinds that draw nothing, the frame counter, the
// idle-cache pass and device loss.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Matrix43.h"
#include "core/Vector.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/VertexData.h"
#include "render/VideoSystem.h"
#include "tests/render/FrameDoubles.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

using namespace framedoubles;

namespace {

// Runs renderFrame against recording doubles and compares the call log with expected steps, then
// tests the render queue's ordering by itself. The doubles write to the same log as the null
// device, so one filtered list shows both in their true order. A frame updates the contexts, which
// fill queues grouped by key and sorted by depth, then draws those queues and the still frames.
// renderFrame leaves the scene open and the device's present ends it, so frames drawn in a row are
// presented in between. These prefixes pick the steps that are compared.
const std::vector<std::string> FrameSteps = {"Camera.",    "Context.", "Scene.",   "StillFrames.", "BeginScene",
                                             "EndScene",   "Present",  "Services.", "DrawPrimitive("};

// services and stillFrames take the log's control from fixture, so fixture is declared before them
// and destroyed after them.
struct FrameTest : ::testing::Test {
    void SetUp() override
    {
        // The smallest screen of full texture quality and small shadow targets: the
        // frame's doubles read no sizes, and the device fills every surface it
        // makes and clears texel by texel.
        fixture.video.requested([](VideoSettings& s) {
            s.width = 800;
            s.height = 600;
        });
        fixture.video.useSmallShadowTargets();
        ASSERT_TRUE(fixture.start());
        // The doubles and the lock are in place before the device objects are made. Clearing the
        // log last keeps start-up calls out of what the tests compare.
        render().setFrameServices(&services);
        render().setStillFrameRenderer(&stillFrames);
        render().setRenderLock(&soundLock);
        ASSERT_TRUE(render().allocate_device());
        log().clearLog();
    }

    RenderCore& render() { return fixture.render; }
    null::Control& log() { return *fixture.video.control; }

    // Each queued entry is {queue, key, depth}. Ownership moves to the render context, so the
    // reference is taken before the move and is good only while the context lives. The entry is
    // kept because releaseRenderObject needs it.
    DoubleContext& push(const std::string& name, std::vector<DoubleContext::Queued> queued)
    {
        auto context = std::make_unique<DoubleContext>(log(), name, std::move(queued), &soundLock);
        DoubleContext& made = *context;
        made.entry = render().context().createRenderObject(name.c_str(), std::move(context));
        return made;
    }

    std::vector<std::string> steps() const { return filtered(fixture.video.control->log(), FrameSteps); }

    shadertest::ShaderFixture fixture;
    // The render core gets this as its lock and every pushed context gets its address too.
    std::recursive_mutex soundLock;
    DoubleServices services{*fixture.video.control};
    DoubleStillFrames stillFrames{*fixture.video.control};
};

} // namespace

TEST_F(FrameTest, UpdatesUnderTheLockThenDrawsQueueOneFrontToBackAndQueueZeroBackToFront)
{
    // In queue 0, b's item at depth 6 is deeper than a's at 4 and 2, yet it is drawn after them:
    // the key, 9 against 5, decides before the depth does.
    push("a", {{1, 5, 3.0f}, {1, 5, 1.0f}, {0, 5, 2.0f}, {0, 5, 4.0f}});
    push("b", {{1, 2, 7.0f}, {0, 9, 6.0f}});
    render().postProcessingSwitch = 0;
    // The effect layer leaves a point in the quad batch: it is drawn before the other layer.
    stillFrames.onRender = [this](bool effects) {
        const float position[3] = {0.0f, 0.0f, 0.0f};
        if (effects)
            render().quadBatch().addVertices(QuadBatch::Points, {}, {}, position, {}, 1, {}, nullptr, nullptr);
    };

    ASSERT_TRUE(render().renderFrame());
    // The frame locks the contexts while it uses them and must let go before it returns.
    EXPECT_FALSE(render().context().locked());
    // EndScene and Present enter the log here, not in renderFrame.
    ASSERT_TRUE(fixture.video.video.device().present());

    const std::vector<std::string> expected = {
        "Camera.updateMirror",
        // The list holds the last pushed context first.
        "Context.update(b) locked",
        "Context.update(a) locked",
        "Scene.renderShadows",
        "BeginScene()",
        "Scene.update(18)",
        // Queue 1 by ascending key, items front to back.
        "Context.draw(b,2,7)",
        "Context.draw(a,5,1)",
        "Context.draw(a,5,3)",
        // Queue 0 by ascending key, items back to front.
        "Context.draw(a,5,4)",
        "Context.draw(a,5,2)",
        "Context.draw(b,9,6)",
        "StillFrames.render(effects)",
        "DrawPrimitive(1,0,1)",
        "StillFrames.render",
        "EndScene()",
        "Present(0,0)",
    };
    EXPECT_EQ(steps(), expected);
}

TEST_F(FrameTest, CameraModeSixAndViewKindSevenDrawNoContext)
{
    push("a", {{1, 5, 3.0f}});
    struct Case {
        int32_t mode;
        int32_t viewKind;
        bool updated;
    };
    // Mode 6 neither updates nor draws; kind 7, and kind 10 in mode 9, update but draw nothing.
    for (const Case c : {Case{6, 2, false}, Case{1, 7, true}, Case{9, 10, true}}) {
        // Makes a label of both numbers: mode 9 with kind 10 reads 910.
        SCOPED_TRACE(c.mode * 100 + c.viewKind);
        services.mode = c.mode;
        services.camera.kind = c.viewKind;
        log().clearLog();
        ASSERT_TRUE(render().renderFrame());
        // Updates and draws are counted apart, which tells a view that draws nothing from a mode
        // that skips the contexts altogether.
        const auto all = steps();
        EXPECT_EQ(std::count(all.begin(), all.end(), "Context.update(a) locked"), c.updated ? 1 : 0);
        EXPECT_EQ(filtered(all, {"Context.draw"}).size(), 0u);
        // The still frames are drawn in every mode.
        EXPECT_EQ(filtered(all, {"StillFrames.render"}).size(), 2u);
        // Ends the open scene before the next case begins its own.
        fixture.video.video.device().present();
    }
}

TEST_F(FrameTest, WithoutCameraOrDuringALoadOnlyTheOverlayIsDrawn)
{
    push("a", {{1, 5, 3.0f}});
    // The first round has no camera and no load, the second has both, so each reason is shown to
    // suffice alone.
    for (int loading = 0; loading < 2; ++loading) {
        services.hasCamera = loading == 1;
        services.isLoading = loading == 1;
        log().clearLog();
        ASSERT_TRUE(render().renderFrame());
        // EndScene is absent because the frame has not been presented yet.
        const std::vector<std::string> expected = {"BeginScene()", "StillFrames.render(effects)",
                                                   "StillFrames.render"};
        EXPECT_EQ(steps(), expected);
        fixture.video.video.device().present();
    }
}

TEST_F(FrameTest, TheShadersTakeTheCurrentCamerasMatricesOutsideStillFramesAndLoads)
{
    ShaderTransforms camera;
    // Each matrix departs from the identity in an element of its own, so one taken for another
    // would be noticed: the view has 1 at (3, 0), the inverse view 2 at (3, 1).
    camera.view = gfx::Matrix::identity();
    camera.view.at(3, 0) = 1.0f;
    camera.inverseView = gfx::Matrix::identity();
    camera.inverseView.at(3, 1) = 2.0f;
    camera.projection = gfx::Matrix::identity();
    camera.projection.at(0, 0) = 3.0f;
    camera.viewProjection = gfx::Matrix::identity();
    camera.viewProjection.at(3, 2) = 4.0f;
    services.camera.transforms = camera;
    ShaderTransforms before;
    before.view = before.inverseView = before.projection = before.viewProjection = gfx::Matrix::identity();
    struct Case {
        const char* name;
        int32_t mode;
        bool hasCamera;
        bool loading;
        bool taken;
    };
    const Case cases[] = {
        {"game", 1, true, false, true},
        {"observer", 0, true, false, true},
        {"still frames", 6, true, false, false},
        {"no camera", 1, false, false, false},
        {"loading", 1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.mode = c.mode;
        services.hasCamera = c.hasCamera;
        services.isLoading = c.loading;
        ShaderCore& shaders = render().shaders();
        // Set back for each case; matrices taken in an earlier one would otherwise remain and hide
        // whether this case took them.
        shaders.transforms() = before;
        // This call is where the shaders pick up the camera's matrices, so no frame needs to be
        // drawn.
        shaders.resetBindings();
        const ShaderTransforms& expected = c.taken ? camera : before;
        EXPECT_EQ(shaders.transforms().view, expected.view);
        EXPECT_EQ(shaders.transforms().inverseView, expected.inverseView);
        EXPECT_EQ(shaders.transforms().projection, expected.projection);
        EXPECT_EQ(shaders.transforms().viewProjection, expected.viewProjection);
        // The fixed-function transforms follow.
        const RenderStateCache& cache = render().stateCache();
        // Compared with the same expected set, because the cache follows the shaders even when the
        // camera was ignored.
        EXPECT_EQ(cache.transforms.requested[RenderStateCache::View], expected.view);
        EXPECT_EQ(cache.transforms.requested[RenderStateCache::Projection], expected.projection);
    }
}

namespace {

// A camera turned by `yaw` about the vertical and tilted down by `pitch`
// (radians), standing at `at`; it looks along its third row negated.
Matrix43 cameraPose(float yaw, float pitch, const Vector& at)
{
    // Yaw 0 looks along -z and a quarter turn along +x. A positive pitch lowers the view, and
    // cos(pitch) shortens the horizontal part so that the vector keeps length one.
    const Vector forward{std::sin(yaw) * std::cos(pitch), -std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
    // Depends on yaw alone, so it stays level and remains defined when the view points straight
    // down.
    const Vector right{std::cos(yaw), 0.0f, std::sin(yaw)};
    Matrix43 world;
    world.axis(0) = right;
    // Completes the frame with the up axis: at zero angles (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
    world.axis(1) = cross(-forward, right);
    world.axis(2) = -forward;
    world.translation() = at;
    return world;
}

// Exact comparison would fail, as the sine and cosine of a float angle miss values such as 0 by a
// tiny amount.
void expectNear(const Vector& actual, const Vector& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

} // namespace

TEST_F(FrameTest, TheShadersFramesFollowAMovingCameraFromFrameToFrame)
{
    struct Case {
        const char* name;
        Matrix43 world;
        // The level right of the view, the horizontal frame's first row.
        Vector right;
    };
    // acos(0) is a quarter turn, pi / 2.
    const float quarter = std::acos(0.0f);
    // The expected right is (cos yaw, 0, sin yaw) whatever the pitch: half of a quarter turn gives
    // about (0.707, 0, 0.707), two quarters give (-1, 0, 0).
    const Case cases[] = {
        {"looking along -z", cameraPose(0.0f, 0.0f, {1.0f, 2.0f, 3.0f}), {1.0f, 0.0f, 0.0f}},
        {"turned to +x", cameraPose(quarter, 0.0f, {-4.0f, 1.0f, 0.0f}), {0.0f, 0.0f, 1.0f}},
        {"turned half way and looking down", cameraPose(quarter / 2.0f, 0.6f, {0.0f, 5.0f, -2.0f}),
         {std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)}},
        {"turned back to +z", cameraPose(2.0f * quarter, 0.3f, {2.0f, 1.0f, 8.0f}), {-1.0f, 0.0f, 0.0f}},
        // Straight down the view has no level right: the camera's own right stands in.
        {"straight down", cameraPose(quarter, quarter, {0.0f, 9.0f, 0.0f}), {0.0f, 0.0f, 1.0f}},
    };
    render().postProcessingSwitch = 0;
    // All cases run on one render core, so a frame that did not refresh its directions would show
    // those of the previous camera.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.camera.world = c.world;
        ASSERT_TRUE(render().renderFrame());
        ASSERT_TRUE(fixture.video.video.device().present());
        const ShaderCore& shaders = render().shaders();
        // The environment rotation is the camera's three axes with its position dropped.
        const Matrix43& rotation = shaders.environmentRotation();
        for (int row = 0; row < 3; ++row)
            expectNear(rotation.axis(row), c.world.axis(row));
        EXPECT_EQ(rotation.translation(), Vector{});
        // These rows are the same for every camera: x, then z, then zeros.
        const Matrix43 axes = shaders.axisMatrix();
        EXPECT_EQ(axes.axis(0), (Vector{1.0f, 0.0f, 0.0f}));
        EXPECT_EQ(axes.axis(1), (Vector{0.0f, 0.0f, 1.0f}));
        EXPECT_EQ(axes.axis(2), Vector{});
        EXPECT_EQ(axes.translation(), Vector{});
        const Matrix43& horizontal = shaders.horizontalFrame();
        expectNear(horizontal.axis(0), c.right);
        // Exactly up even for a tilted camera, since this frame keeps only the turn about the
        // vertical.
        EXPECT_EQ(horizontal.axis(1), (Vector{0.0f, 1.0f, 0.0f}));
    }
}

TEST_F(FrameTest, TheShadersFramesFollowTheCameraUnderStillFramesButNotDuringALoad)
{
    const float quarter = std::acos(0.0f);
    // Starts from a known direction, so that each later change, or the lack of one, can be seen.
    services.camera.world = cameraPose(quarter, 0.0f, {});
    render().shaders().resetBindings();
    expectNear(render().shaders().horizontalFrame().axis(0), {0.0f, 0.0f, 1.0f});

    // Under still frames the shaders keep their matrices, but the frames follow the camera.
    services.mode = 6;
    services.camera.world = cameraPose(0.0f, 0.0f, {});
    render().shaders().resetBindings();
    expectNear(render().shaders().horizontalFrame().axis(0), {1.0f, 0.0f, 0.0f});
    expectNear(render().shaders().environmentRotation().axis(2), {0.0f, 0.0f, 1.0f});

    // A load hides the camera: the frames stay.
    services.mode = 1;
    services.isLoading = true;
    // If this quarter turn were taken, the right would be (0, 0, 1); the unchanged (1, 0, 0) shows
    // that it was not.
    services.camera.world = cameraPose(quarter, 0.0f, {});
    render().shaders().resetBindings();
    expectNear(render().shaders().horizontalFrame().axis(0), {1.0f, 0.0f, 0.0f});
    expectNear(render().shaders().environmentRotation().axis(2), {0.0f, 0.0f, 1.0f});
}

TEST_F(FrameTest, TheFrameCounterRunsToNineHundredNinetyNineAndWraps)
{
    // Starting at 997 reaches the wrap in three frames.
    render().frameCounter = 997;
    for (int32_t expected : {998, 999, 0, 1}) {
        ASSERT_TRUE(render().renderFrame());
        EXPECT_EQ(render().frameCounter, expected);
        fixture.video.video.device().present();
    }
    // A frame that is not drawn does not count.
    log().failCall("BeginScene", 1);
    EXPECT_FALSE(render().renderFrame());
    EXPECT_EQ(render().frameCounter, 1);
}

TEST_F(FrameTest, IdleCachePassOnTheFirstFrameEveryFiveSecondsAndAfterTheTimerWentBack)
{
    std::vector<double> passes;
    render().idleCachePass = [&] { passes.push_back(services.time); };
    // Counted from the pass at 10, 12 is too soon and 15 is exactly five seconds, still not
    // enough; 15.5 is. Then 16 is too soon, and 3.0 lies before the last pass, which makes a pass
    // due at once and starts the interval anew, so 4.0 brings none.
    for (double t : {10.0, 12.0, 15.0, 15.5, 16.0, 3.0, 4.0}) {
        services.time = t;
        render().renderFrame();
        fixture.video.video.device().present();
    }
    EXPECT_EQ(passes, (std::vector<double>{10.0, 15.5, 3.0}));
}

TEST_F(FrameTest, AFailedBeginFrameLeavesTheContextsUnlocked)
{
    push("a", {{1, 5, 3.0f}});
    log().failCall("BeginScene", 1);
    EXPECT_FALSE(render().renderFrame());
    EXPECT_FALSE(render().context().locked());
    // A locked render context would return null here, so an entry shows that the failed frame
    // really let go.
    EXPECT_NE(render().context().createRenderObject("later", nullptr), nullptr);
}

TEST_F(FrameTest, ALostDeviceDrawsNothingUntilItIsMadeAgain)
{
    // Lets the video system have the render core's device objects released when the device is
    // lost.
    fixture.video.video.hooks.releaseDeviceObjects = [&] { render().deallocate_device(); };
    push("a", {{1, 5, 3.0f}});
    log().loseDevices();
    EXPECT_FALSE(render().renderFrame());
    EXPECT_TRUE(filtered(steps(), {"Context."}).empty());
    log().allowRecreate();
    int frames = 0;
    // renderFrame itself brings the device back, which may take more than one call. The limit
    // keeps a device that never returns from looping forever.
    while (!render().renderFrame() && frames < 5)
        ++frames;
    EXPECT_LT(frames, 5);
    EXPECT_TRUE(render().deviceObjectsAllocated());
    // The log reaches back to before the loss, so a count of one also shows that no failed frame
    // drew the context.
    EXPECT_EQ(filtered(steps(), {"Context.draw"}).size(), 1u);
}

TEST_F(FrameTest, AContextDeletedDuringItsVisibilityTestIsReportedAndNotUpdated)
{
    // Receives the context when it is deleted during the visibility test, so the object outlives
    // the call that is still running in it.
    std::unique_ptr<ObjectContext> released;
    DoubleContext& a = push("fading", {{1, 5, 3.0f}});
    a.graveyard = &released;
    testsupport::LogWatch watch;
    ASSERT_TRUE(render().renderFrame());
    EXPECT_TRUE(watch.saw("Objects context [fading] deleted inside render pass"));
    EXPECT_TRUE(filtered(steps(), {"Context."}).empty());
    // Confirms that the deletion took place and the context was not merely invisible.
    EXPECT_NE(released, nullptr);
}

TEST_F(FrameTest, ContextsAreNeitherPushedNorReleasedWhileTheFrameHoldsThem)
{
    DoubleContext& a = push("a", {});
    // Sets by hand the lock that a running frame would hold.
    render().context().setLocked(true);
    testsupport::LogWatch watch;
    EXPECT_EQ(render().context().createRenderObject("late", nullptr), nullptr);
    EXPECT_FALSE(render().context().releaseRenderObject(a.entry));
    EXPECT_TRUE(watch.saw("Can't create render object [late]: Render context locked"));
    EXPECT_TRUE(watch.saw("Can't release render object [a]: Render context locked"));
    render().context().setLocked(false);
    // The refused release left the entry valid, so the same one is released now. The empty list
    // also shows that the late object was never added.
    EXPECT_TRUE(render().context().releaseRenderObject(a.entry));
    EXPECT_TRUE(render().context().entries().empty());
}

TEST(RenderQueue, ANewItemGoesBeforeItemsWithinATenThousandthOfItsDepth)
{
    RenderQueue queue;
    // The depths are 1.00001, 1.00002, 0.5 and 1.00004. Item 2 is within the tolerance of item 1
    // and goes before it, 3 is far shallower and leads, 4 goes before 2 but after 3. Item 5 at
    // 1.0002 is 0.00016 past its nearest neighbour and goes last.
    for (int32_t value : {1, 2, 3, 4})
        queue.add(3, RenderQueueItem{nullptr, value == 3 ? 0.5f : 1.0f + 0.00001f * static_cast<float>(value),
                                     nullptr, value});
    queue.add(3, RenderQueueItem{nullptr, 1.0002f, nullptr, 5});
    queue.add(1, RenderQueueItem{nullptr, 0.0f, nullptr, 9});
    ASSERT_EQ(queue.groups().size(), 2u);
    EXPECT_EQ(queue.groups()[0].key, 1);
    std::vector<int32_t> order;
    for (const RenderQueueItem& item : queue.groups()[1].items)
        order.push_back(item.value);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 4, 2, 1, 5}));
    // empty() clears the queue, it does not ask a question. The groups keep their places and their
    // counts drop to zero.
    queue.empty();
    EXPECT_EQ(queue.groups()[1].count, 0);
}

// Items added in turn with their depths, and the group's order after them:
// every access (index, front, back, iteration) sees the same order, and a
// group emptied and filled again orders its items as a new one does.
TEST(RenderQueue, ItemsTakeTheirPlaceByDepthWithEqualDepthsNewestFirst)
{
    struct Case {
        const char* what;
        std::vector<float> depths;
        std::vector<int32_t> order;
    };
    // In the case with items into the middle, the first 2.0 lands between 1.0 and 3.0, the second
    // 2.0 goes before the first, and the second 3.0 goes before the first but after both 2.0s,
    // giving 0, 3, 2, 4, 1.
    const std::vector<Case> cases = {
        {"one item", {2.0f}, {0}},
        {"ascending", {1.0f, 2.0f, 3.0f}, {0, 1, 2}},
        {"descending", {3.0f, 2.0f, 1.0f}, {2, 1, 0}},
        {"one depth, newest first", {5.0f, 5.0f, 5.0f, 5.0f}, {3, 2, 1, 0}},
        {"within a ten-thousandth counts as equal", {1.0f, 1.00005f, 0.99995f}, {2, 1, 0}},
        {"just past a ten-thousandth goes after", {1.0f, 1.00015f}, {0, 1}},
        {"into the middle, before its equals", {1.0f, 3.0f, 2.0f, 2.0f, 3.0f}, {0, 3, 2, 4, 1}},
        {"deepest last, then an equal of the shallowest", {1.0f, 2.0f, 9.0f, 1.0f}, {3, 0, 1, 2}},
        {"negative depths", {0.0f, -1.0f, -1.0f, 0.5f}, {2, 1, 0, 3}},
    };
    // One queue serves every case and both rounds, so a case often follows a longer one; a
    // leftover item would show in the count or in the order.
    RenderQueue queue;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            queue.empty();
            for (std::size_t i = 0; i < c.depths.size(); ++i)
                queue.add(7, RenderQueueItem{nullptr, c.depths[i], nullptr, static_cast<int32_t>(i)});
            ASSERT_EQ(queue.groups().size(), 1u) << c.what;
            const RenderQueueGroup& group = queue.groups()[0];
            ASSERT_EQ(group.count, static_cast<int32_t>(c.order.size())) << c.what;
            std::vector<int32_t> walked;
            for (const RenderQueueItem& item : group.items)
                walked.push_back(item.value);
            EXPECT_EQ(walked, c.order) << c.what << " (round " << round << ")";
            std::vector<int32_t> indexed;
            for (std::size_t i = 0; i < group.items.size(); ++i)
                indexed.push_back(group.items[i].value);
            EXPECT_EQ(indexed, c.order) << c.what;
            EXPECT_EQ(group.items.front().value, c.order.front()) << c.what;
            EXPECT_EQ(group.items.back().value, c.order.back()) << c.what;
        }
    }
}

// A run of items of one depth takes the places its items added in turn would
// take: the run's last item first, before the items of equal depth and after
// the shallower ones. Present items have values 0.., the run's 100...
TEST(RenderQueue, ARunGoesWhereItsItemsAddedInTurnWouldGo)
{
    struct Case {
        const char* what;
        std::vector<float> present;
        float depth;
        int32_t length;
        std::vector<int32_t> order;
    };
    // For present depths 1, 2, 3 and a run of two at 2.0, item 100 goes in before its equal, item
    // 1, and then 101 before 100, giving 0, 101, 100, 1, 2.
    const std::vector<Case> cases = {
        {"into an empty group", {}, 2.0f, 3, {102, 101, 100}},
        {"before deeper items", {5.0f, 6.0f}, 2.0f, 2, {101, 100, 0, 1}},
        {"before its equals, after the shallower", {1.0f, 2.0f, 3.0f}, 2.0f, 2, {0, 101, 100, 1, 2}},
        {"within a ten-thousandth counts as equal", {1.0f, 2.00005f}, 2.0f, 2, {0, 101, 100, 1}},
        {"after every shallower item", {1.0f, 1.5f}, 2.0f, 3, {0, 1, 102, 101, 100}},
        {"a run of one", {1.0f, 3.0f}, 2.0f, 1, {0, 100, 1}},
        {"an empty run adds nothing", {1.0f}, 2.0f, 0, {0}},
    };
    const auto order = [](const RenderQueue& queue) {
        std::vector<int32_t> values;
        for (const RenderQueueGroup& group : queue.groups()) {
            // count is kept beside the items, so the two could drift apart after a run is
            // inserted.
            EXPECT_EQ(group.count, static_cast<int32_t>(group.items.size()));
            for (const RenderQueueItem& item : group.items)
                values.push_back(item.value);
        }
        return values;
    };
    for (const Case& c : cases) {
        // The three queues start alike and take the same run by different routes: as ready items,
        // as items made in place, and one add at a time, the rule the other two are measured by.
        RenderQueue byRun;
        RenderQueue madeInPlace;
        RenderQueue inTurn;
        for (std::size_t i = 0; i < c.present.size(); ++i) {
            const RenderQueueItem item{nullptr, c.present[i], nullptr, static_cast<int32_t>(i)};
            byRun.add(4, item);
            madeInPlace.add(4, item);
            inTurn.add(4, item);
        }
        std::vector<RenderQueueItem> run;
        for (int32_t j = 0; j < c.length; ++j)
            run.push_back(RenderQueueItem{nullptr, c.depth, nullptr, 100 + j});
        byRun.addRun(4, run);
        // The items made in place keep the prototype's fields that `fill` leaves.
        RenderQueueItem prototype{nullptr, c.depth, nullptr, -1};
        prototype.lod = 3;
        madeInPlace.addRun(4, prototype, static_cast<std::size_t>(c.length), [](std::size_t i, RenderQueueItem& item) {
            EXPECT_EQ(item.lod, 3);
            // i counts in adding order, not by final place: i = 0 gets 100 and ends up last in the
            // run.
            item.value = 100 + static_cast<int32_t>(i);
        });
        for (const RenderQueueItem& item : run)
            inTurn.add(4, item);
        EXPECT_EQ(order(byRun), c.order) << c.what;
        EXPECT_EQ(order(madeInPlace), c.order) << c.what;
        EXPECT_EQ(order(inTurn), c.order) << c.what;
    }
    // An empty run must not even create the group for its key.
    RenderQueue queue;
    queue.addRun(4, {});
    queue.addRun(4, RenderQueueItem{}, 0,
                 [](std::size_t, RenderQueueItem&) { ADD_FAILURE() << "an empty run fills no item"; });
    EXPECT_TRUE(queue.groups().empty());
}

TEST(RenderQueue, FarDepthsKeepTheirOrderWithoutOverflow)
{
    // Differences times 10000 far past the int range still order the items.
    RenderQueue queue;
    // 3.0e38 is close to the largest float, so 10000 times that no longer fits a float either. In
    // order they are -2.0e30, 0, 2.5e5, 1.0e9, 3.0e30 and 3.0e38.
    const float depths[] = {3.0e30f, -2.0e30f, 1.0e9f, 0.0f, 2.5e5f, 3.0e38f};
    for (int32_t i = 0; i < 6; ++i)
        queue.add(0, RenderQueueItem{nullptr, depths[i], nullptr, i});
    std::vector<int32_t> order;
    for (const RenderQueueItem& item : queue.groups()[0].items)
        order.push_back(item.value);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 4, 2, 0, 5}));
}
