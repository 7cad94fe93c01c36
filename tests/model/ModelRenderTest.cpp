// A model's render passes on the null device's fixed pipeline: the cull codes
// of one- and two-sided materials, the choice between lights drawn in passes
// of their own and lights folded into the fill colour, the element that is not
// allocated, and the whole-element draw at the texture level.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/Model.h"
#include "render/Material.h"
#include "render/MaterialPasses.h"
#include "render/VideoSystem.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/SeamScene.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using modeltest::SeamScene;
using testsupport::LogWatch;

// Elements "one", "both" and "two" whose one subset has cull mode 0, 1 and 2;
// "split" has two streams of one range each. No level is skinned.
packwriter::ModelRecord panelRecord()
{
    packwriter::ModelRecord record;
    const char* names[] = {"one", "both", "two"};
    // The counter is both the element's index and its cull mode, so the tests choose a cull mode
    // by element index: element 2 is "two" with mode 2.
    for (int32_t sides = 0; sides < 3; ++sides) {
        packwriter::MeshRecord mesh = modeltest::simpleMesh();
        mesh.bones.clear();
        mesh.ranges[0].material.sides = sides;
        record.elements.push_back(modeltest::oneElementModel(mesh, names[sides]).elements[0]);
    }
    // "split" becomes element 3. The first argument of a range names its stream, so the second
    // stream has to be there for the second range to point at.
    packwriter::MeshRecord split = modeltest::simpleMesh(3, 2);
    split.bones.clear();
    split.streams.push_back(modeltest::streamOf(4, 3));
    split.ranges = {modeltest::range(0, 3, 0, 1), modeltest::range(1, 3, 3, 1)};
    record.elements.push_back(modeltest::oneElementModel(split, "split").elements[0]);
    return record;
}

constexpr uint32_t CullState = static_cast<uint32_t>(gfx::RenderState::CULLMODE);
constexpr uint32_t ExteriorLight = lightobject::Active | lightobject::Exterior;

struct ModelRender : ::testing::Test {
    void SetUp() override
    {
        fixture.video.video.settings(1).details = 0;
        fixture.package.add(".dds", "", "rock",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                            packwriter::BlockMode::Raw);
        fixture.add("panel", panelRecord());
        ASSERT_TRUE(fixture.start());
        model = std::make_unique<Model>(&scene, fixture.slot("panel"), "panel");
        ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
        ASSERT_TRUE(model->push());
        // The first frame allocates the model data on the device.
        const Matrix43 camera = Matrix43::identity();
        fixture.render.context().update(&camera);
    }
    void TearDown() override
    {
        // gtest runs TearDown even when SetUp stopped at a failed ASSERT, possibly before the
        // model was made, hence the null check.
        if (model && model->hasFlag(modelflag::Registered))
            model->pop(0);
    }
    // The device's cull mode at each indexed draw since the log was cleared.
    std::vector<gfx::Cull> cullsPerDraw(uint32_t start) const
    {
        std::vector<gfx::Cull> out;
        // A mode set before the log was cleared has no record in it, so the caller passes it in.
        // With start NONE, a log of set CCW, draw, set CW, draw gives {CCW, CW}; a lone draw with
        // no set gives {NONE}.
        uint32_t current = start;
        const std::string setCull = "SetRenderState(" + std::to_string(CullState) + ",";
        for (const std::string& record : fixture.video.control->log()) {
            if (record.rfind(setCull, 0) == 0)
                current = static_cast<uint32_t>(std::stoul(record.substr(setCull.size())));
            else if (record.rfind("DrawIndexedPrimitive(", 0) == 0)
                out.push_back(static_cast<gfx::Cull>(current));
        }
        return out;
    }
    uint32_t deviceCull()
    {
        uint32_t value = 0;
        fixture.video.video.device().device()->renderState(gfx::RenderState::CULLMODE, value);
        return value;
    }
    Material& material(int32_t element)
    {
        return *model->elements[static_cast<std::size_t>(element)]->lods[0].materials[0];
    }

    ModelFixture fixture;
    SeamScene scene;
    // Declared last and so destroyed first, while the scene and the fixture's slot it was built
    // from still exist.
    std::unique_ptr<Model> model;
};

TEST_F(ModelRender, CullModesDrawOneOrTwoPassesByHandedness)
{
    using C = gfx::Cull;
    struct Case {
        int32_t element;
        bool mirrored;
        std::vector<C> culls;
    };
    // Mode 0 draws once, mode 1 once without culling, mode 2 twice with opposite culling.
    // Mirroring swaps CW and CCW in place, so the two passes of mode 2 trade order.
    const Case cases[] = {
        {0, false, {C::CW}},  {0, true, {C::CCW}},         {1, false, {C::NONE}},
        {1, true, {C::NONE}}, {2, false, {C::CCW, C::CW}}, {2, true, {C::CW, C::CCW}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "element " << c.element << (c.mirrored ? " mirrored" : ""));
        // A scale of -1 along one axis gives a determinant of -1 * 1 * 1 = -1, which reverses the
        // triangles' winding; unless the cull codes swap with it, the wrong faces are dropped.
        model->setScale(c.mirrored ? Vector{-1, 1, 1} : Vector{1, 1, 1});
        // Read before the log is cleared, because a draw that finds its cull mode already in force
        // may log no change of it.
        const uint32_t start = deviceCull();
        fixture.video.control->clearLog();
        EXPECT_TRUE(model->renderElement(c.element, 0.0f, 0, -1));
        EXPECT_EQ(cullsPerDraw(start), c.culls);
        EXPECT_EQ((material(c.element).flags & materialflag::PositiveDeterminant) != 0, !c.mirrored);
    }
}

TEST_F(ModelRender, LightsGetPassesOrFoldIntoTheFillColour)
{
    struct Case {
        const char* what;
        uint32_t flags;
        float fillRange, noLightRange, distance;
        int32_t passes;
        bool folded;
    };
    // A range of -1 sets no limit. The fill range leaves plain lights alone: at 200, past a range
    // of 100, one keeps its pass. The no-light range folds plain lights too, but strictly beyond
    // the range, so distance 100 at range 100 still gets a pass. Interior-only, black and inactive
    // lights get neither a pass nor a fold.
    const Case cases[] = {
        {"exterior light", ExteriorLight, -1, -1, 50, 1, false},
        {"three-pass light", ExteriorLight | lightobject::Hollywood, -1, -1, 50, 3, false},
        {"interior-only light", lightobject::Active | lightobject::Interior, -1, -1, 50, 0, false},
        {"switched off", ExteriorLight | lightobject::Black, -1, -1, 50, 0, false},
        {"not visible", lightobject::Created | lightobject::Exterior, -1, -1, 50, 0, false},
        {"fill light beyond the fill range", ExteriorLight | lightobject::Fill, 100, -1, 200, 0, true},
        {"fill light within the fill range", ExteriorLight | lightobject::Fill, 100, -1, 50, 1, false},
        {"plain light beyond the fill range", ExteriorLight, 100, -1, 200, 1, false},
        {"beyond the no-light range", ExteriorLight, -1, 100, 200, 0, true},
        {"at the no-light range", ExteriorLight, -1, 100, 100, 1, false},
    };
    ModelElement& element = *model->elements[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.lightWords = {{5, c.flags}};
        scene.folded.clear();
        element.lights = {ObjectHandle(5)};
        // The ranges belong to the slot, not the model. Both are written for each case, so a limit
        // from the case before does not carry over.
        LodRanges& ranges = fixture.slot("panel").lodRanges;
        ranges.values[LodRanges::FillLight] = c.fillRange;
        ranges.values[LodRanges::NoLight] = c.noLightRange;
        EXPECT_TRUE(model->renderElement(0, c.distance, 0, -1));
        EXPECT_EQ(element.lightPasses, c.passes);
        EXPECT_EQ(scene.folded.size(), c.folded ? 1u : 0u);
        // The cases share one material, so the fill colour has to be reset between draws: a case
        // without a fold reads 0 even right after one that gave 0.25.
        EXPECT_FLOAT_EQ(material(0).fillColor[0], c.folded ? 0.25f : 0.0f);
    }
}

TEST_F(ModelRender, AnUnallocatedElementLosesItsViewBitsAndLogsOnce)
{
    ModelElement& element = *model->elements[0];
    // Sets the view bits first; otherwise the checks below that they are lost could pass on bits
    // that were not set to begin with.
    model->updateVisibility();
    ASSERT_TRUE(element.has(elementstate::InView));
    element.popLevels(true);
    const std::string message = "Can't render model [panel] element [one]. Allocate data first";
    LogWatch log;
    fixture.video.control->clearLog();
    EXPECT_FALSE(model->renderElement(0, 0.0f, 0, -1));
    EXPECT_TRUE(log.saw(message));
    EXPECT_FALSE(element.has(elementstate::AreaVisible));
    EXPECT_FALSE(element.has(elementstate::InView));
    EXPECT_TRUE(element.has(elementstate::Shown)) << "still shown: it draws again once allocated";
    EXPECT_FALSE(model->renderElement(0, 0.0f, 0, -1));
    const std::vector<std::string> texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), message), 1) << "logged once, not every frame";
    EXPECT_EQ(fixture.video.control->callCount("DrawIndexedPrimitive"), 0u);

    // The successful draw is what lets the message be logged again. The call count goes from 0 to
    // 1 here because the device log was last cleared before the two refused draws.
    ASSERT_TRUE(element.pushLevels());
    EXPECT_TRUE(model->renderElement(0, 0.0f, 0, -1));
    EXPECT_EQ(fixture.video.control->callCount("DrawIndexedPrimitive"), 1u);
    element.popLevels(true);
    // A second watch, since the first has already seen the message and would report it without a
    // new one.
    LogWatch again;
    EXPECT_FALSE(model->renderElement(0, 0.0f, 0, -1));
    EXPECT_TRUE(again.saw(message)) << "a new failure after a draw is logged again";
}

TEST_F(ModelRender, TheTextureLevelDrawsEachStreamOnce)
{
    fixture.video.control->clearLog();
    model->drawElementTextureLevel(3);
    EXPECT_EQ(fixture.video.control->callCount("DrawIndexedPrimitive"), 2u);
    fixture.video.control->clearLog();
    model->drawElementTextureLevel(0);
    EXPECT_EQ(fixture.video.control->callCount("DrawIndexedPrimitive"), 1u);
}

TEST_F(ModelRender, TheElementWorldMatrixIsTheLevelPlacementInTheScaledWorld)
{
    Matrix43 world = Matrix43::identity();
    world.translation() = {1, 2, 3};
    model->setWorldMatrix(world);
    // The scale of 2 stretches the x axis from 1 to 2 while the translation stays at 1, 2, 3:
    // scaling applies to the axes, not to the position.
    model->setScale({2, 1, 1});
    Matrix43 out;
    const Q7Mesh& level = model->modelData()->elements[0]->lods[0];
    EXPECT_TRUE(Model::getElementWorldMatrix(*model, level, out));
    EXPECT_FLOAT_EQ(out.axis(0).x, 2.0f);
    EXPECT_FLOAT_EQ(out.translation().x, 1.0f);
    EXPECT_FLOAT_EQ(out.translation().z, 3.0f);
}

} // namespace

namespace {

TEST_F(ModelRender, AFrameDrawsEveryQueuedSubsetThroughTheModel)
{
    const Matrix43 camera = Matrix43::identity();
    fixture.video.control->clearLog();
    // update fills the queues and render draws from them, so a frame needs both in this order. The
    // six draws are 1 for "one", 1 for "both", 2 for "two" and 2 for the two subsets of "split".
    fixture.render.context().update(&camera);
    fixture.render.context().render();
    // One draw per one-sided subset, two for the two-sided one.
    EXPECT_EQ(fixture.video.control->callCount("DrawIndexedPrimitive"), 6u);
    // The frame before had items queued, so a count of 0 also shows that update does not leave old
    // items behind to be drawn.
    scene.camera.reset();
    fixture.video.control->clearLog();
    fixture.render.context().update(&camera);
    fixture.render.context().render();
    EXPECT_EQ(fixture.video.control->callCount("DrawIndexedPrimitive"), 0u) << "no camera, nothing in view";
}

} // namespace
