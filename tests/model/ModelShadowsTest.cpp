// A model's shadow roles on the null device: caster and receiver decided at
// push from its skeleton, name and data's element flags, registered with the
// scene (and left at pop), the registration messages under the resource log;
// the box the shadows take through a light's view and the shadow-casting
// lights of its elements.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "render/MaterialPasses.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/SeamScene.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/AnimationWriter.h"

namespace {

using modeltest::ModelFixture;
using modeltest::SeamScene;
using testsupport::LogWatch;

// Element flags of the model data that give the shadow roles.
constexpr uint32_t CastsFlag = 0x10;
constexpr uint32_t ReceivesFlag = 0x20;
// Limits receiving to the elements that carry it: "rug" has it on the top, and only the top
// receives. ReceivesFlag on one element, as in "floor", makes both elements receive.
constexpr uint32_t PartialFlag = 0x40;

// Two elements "base" and "top" with the given data flags (besides the
// no-root-bone flag), the skeleton of one bone `bone`, the top's name
// `topName`; the base is lit by dynamic lights.
packwriter::ModelRecord shadowRecord(uint32_t baseFlags, uint32_t topFlags, const char* bone = "root",
                                     const char* topName = "top")
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    mesh.bones[0].name = bone;
    mesh.ranges[0].box.extents = {1, 2, 3};
    // The copy is taken after the bone and the box are set, so the two meshes differ in nothing
    // but the material type.
    packwriter::MeshRecord lit = mesh;
    lit.ranges[0].material.type = 12;
    auto record = modeltest::oneElementModel(lit, "base");
    record.elements.push_back(modeltest::oneElementModel(mesh, topName).elements[0]);
    // The flags are added to those the helper has already set, because a plain assignment would
    // drop the no-root-bone flag.
    record.elements[0].flags |= baseFlags;
    record.elements[1].flags |= topFlags;
    return record;
}

// Holds a scene that records shadow registrations and a package of models that differ in what
// gives them a role. A test pushes a model by data and instance name, then reads the model's flags
// and the scene's list. What it leaves registered is popped in TearDown.
class ModelShadows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skeletons take their bones through the tracker map.
        fixture.extraRules = ".amap >> anims\r\n";
        // The map lists the bones "bip01" and "root". The bone "body" of "statue" is not in it,
        // and that model is still expected to cast.
        fixture.package.add(".amap", "", "default",
                            packwriter::animationMapFile({{"bip01", {1, 1, 1, 0, 0}}, {"root", {1, 1, 1, 0, 0}}}));
        fixture.package.add(".dds", "", "rock",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                            packwriter::BlockMode::Raw);
        // This is the model without any role. Each record below departs from it in one point: the
        // bone name, an element flag or the name of the top element.
        fixture.add("plain", shadowRecord(0, 0));
        fixture.add("figure", shadowRecord(0, 0, "bip01"));
        fixture.add("statue", shadowRecord(0, 0, "body"));
        fixture.add("flagged", shadowRecord(0, CastsFlag));
        fixture.add("lidded", shadowRecord(0, 0, "root", "castshadow_lid"));
        fixture.add("floor", shadowRecord(ReceivesFlag, 0));
        fixture.add("rug", shadowRecord(0, PartialFlag));
        // The package is complete before the fixture starts.
        ASSERT_TRUE(fixture.start());
    }
    // Pops the models while the scene and the fixture still exist. The flag check passes over
    // those a test has already popped. The log flags belong to the whole program and get back the
    // value they had before the test.
    void TearDown() override
    {
        for (auto& model : made) {
            if (model->hasFlag(modelflag::Registered))
                model->pop(0);
        }
        GameCore::instance().logFlags() = savedLogFlags;
    }
    // Builds and initialises a model without pushing it. The list holds pointers, so the returned
    // reference stays valid when later models make the list grow.
    Model& make(const char* data, const char* instance)
    {
        auto& model = made.emplace_back(std::make_unique<Model>(&scene, fixture.slot(data), instance));
        model->animation.setCore(animations);
        // EXPECT is used because ASSERT cannot leave a function that returns a value.
        EXPECT_TRUE(model->initialize(Matrix43::identity(), 0));
        return *model;
    }
    Model& push(const char* data, const char* instance)
    {
        Model& model = make(data, instance);
        EXPECT_TRUE(model.push());
        return model;
    }

    ModelFixture fixture;
    // This takes the services of the fixture, so the fixture has to be declared before it. The
    // models come after the scene and the animation core, and are thus destroyed before both.
    AnimationCore animations{fixture.services};
    SeamScene scene;
    std::vector<std::unique_ptr<Model>> made;
    // This is a copy taken when the test object is constructed, before SetUp or a test can change
    // the flags.
    uint32_t savedLogFlags = GameCore::instance().logFlags();
};

TEST_F(ModelShadows, ThePushDecidesTheRolesAndThePopLeavesThem)
{
    struct Case {
        const char* data;
        const char* instance;
        bool caster;
        bool receiver;
        bool partial;
        bool baseReceives, topReceives;
    };
    // The rows go through the sources of a role one at a time. Casting comes from the bones
    // "bip01" and "body", an element flag or the element name "castshadow_lid". Receiving comes
    // from an element flag or, in "shadow_court", from the instance name alone, as its data is
    // "plain".
    const Case cases[] = {
        {"plain", "plain", false, false, false, false, false},
        {"figure", "figure", true, false, false, false, false},
        {"statue", "statue", true, false, false, false, false},
        {"flagged", "flagged", true, false, false, false, false},
        {"lidded", "lidded", true, false, false, false, false},
        {"plain", "shadow_court", false, true, false, true, true},
        {"floor", "floor", false, true, false, true, true},
        {"rug", "rug", false, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        // The list goes on growing from row to row, so it is emptied before each push and again
        // before each pop.
        scene.shadowRegistrations.clear();
        Model& model = push(c.data, c.instance);
        EXPECT_EQ(model.hasFlag(modelflag::ShadowCaster), c.caster);
        EXPECT_EQ(model.hasFlag(modelflag::ShadowReceiver), c.receiver);
        EXPECT_EQ(model.hasFlag(modelflag::PartialReceiver), c.partial);
        EXPECT_EQ(model.elements[0]->has(elementstate::ReceivesShadows), c.baseReceives);
        EXPECT_EQ(model.elements[1]->has(elementstate::ReceivesShadows), c.topReceives);
        // No row has both roles, so the expected list has one entry at most and stays empty for
        // "plain".
        std::vector<std::string> expected;
        if (c.receiver)
            expected.push_back(std::string("+receiver ") + c.instance);
        if (c.caster)
            expected.push_back(std::string("+caster ") + c.instance);
        EXPECT_EQ(scene.shadowRegistrations, expected);

        scene.shadowRegistrations.clear();
        // Popping inside the loop keeps each row apart from the next and leaves TearDown nothing
        // to do for it.
        ASSERT_TRUE(model.pop(0));
        EXPECT_FALSE(model.hasFlag(modelflag::ShadowCaster));
        EXPECT_FALSE(model.hasFlag(modelflag::ShadowReceiver));
        expected.clear();
        if (c.caster)
            expected.push_back(std::string("-caster ") + c.instance);
        if (c.receiver)
            expected.push_back(std::string("-receiver ") + c.instance);
        EXPECT_EQ(scene.shadowRegistrations, expected);
    }
}

TEST_F(ModelShadows, ARegistrationIsAskedOnlyWhenTheRoleChanges)
{
    Model& model = push("figure", "figure");
    // The push has already registered the caster. With its message cleared, the two calls below
    // find the role unchanged and must ask nothing of the scene.
    scene.shadowRegistrations.clear();
    model.registerShadowCaster(true);
    model.updateShadowCaster();
    EXPECT_TRUE(scene.shadowRegistrations.empty());
    model.registerShadowCaster(false);
    // The second removal finds the role already gone, so the list ends with one message and not
    // two.
    model.registerShadowCaster(false);
    EXPECT_EQ(scene.shadowRegistrations, std::vector<std::string>{"-caster figure"});
}

// The message gives the instance name in square brackets and the data name in parentheses. The
// tests use different names for the two, so a swap would be noticed.
TEST_F(ModelShadows, RegistrationsAreLoggedUnderTheResourceLog)
{
    {
        // This half needs the resource log to be off when the test starts. The block ends the
        // first watch before the flag is set.
        LogWatch quiet;
        push("figure", "quiet");
        EXPECT_FALSE(quiet.saw("Register shadows caster [quiet] (figure)"));
    }
    GameCore::instance().logFlags() |= debugflags::ResourceLog;
    LogWatch log;
    Model& model = push("rug", "loud_rug");
    EXPECT_TRUE(log.saw("Register shadows receiver [loud_rug] (rug)"));
    // The model is popped here and not left to TearDown, because the watch has to be alive when
    // the message is written.
    model.pop(0);
    EXPECT_TRUE(log.saw("Unregister shadows receiver [loud_rug] (rug)"));
}

TEST_F(ModelShadows, TheShadowBoxFollowsTheLightViewAndTheShownElements)
{
    Model& model = push("plain", "plain");
    Vector min, max;
    // The result with an identity view is the reference that the moved view below is compared
    // with.
    ASSERT_TRUE(model.computeShadowBounds(min, max, Matrix43::identity()));
    EXPECT_LT(min.x, max.x);
    EXPECT_LT(min.y, max.y);

    // A view ten units along z moves the box by as much.
    Matrix43 view = Matrix43::identity();
    view.translation() = {0.0f, 0.0f, -10.0f};
    Vector viewMin, viewMax;
    ASSERT_TRUE(model.computeShadowBounds(viewMin, viewMax, view));
    // The translation of -10 is added to both ends of the box in z, while x stays the same. The
    // tolerance leaves room for float rounding.
    EXPECT_NEAR(viewMin.z, min.z - 10.0f, 1e-4f);
    EXPECT_NEAR(viewMax.z, max.z - 10.0f, 1e-4f);
    EXPECT_NEAR(viewMin.x, min.x, 1e-4f);

    // Hidden elements give nothing; a hidden model neither.
    model.setElementVisible(0, false);
    model.setElementVisible(1, false);
    EXPECT_FALSE(model.computeShadowBounds(min, max, Matrix43::identity()));
    // One shown element out of two is enough for a box.
    model.setElementVisible(1, true);
    EXPECT_TRUE(model.computeShadowBounds(min, max, Matrix43::identity()));
    model.setVisible(false, 0.0f);
    // This holds the result of the last successful call. A call that returns false must leave the
    // caller's vector as it was.
    const Vector untouched = min;
    EXPECT_FALSE(model.computeShadowBounds(min, max, Matrix43::identity()));
    EXPECT_EQ(min, untouched);
}

TEST_F(ModelShadows, OnlyPushedVisibleShadowLightsAreCollectedOnce)
{
    // A light needs all three flags to be collected. Light 8 lacks Shadow and light 10 lacks
    // Pushed, so both drop out. The additional Fill flag of light 9 does no harm.
    constexpr uint32_t Casting = lightobject::Pushed | lightobject::Visible | lightobject::Shadow;
    scene.lightWords = {{7, Casting},
                        {8, lightobject::Pushed | lightobject::Visible},
                        {9, Casting | lightobject::Fill},
                        {10, lightobject::Visible | lightobject::Shadow}};
    // Light 9 is listed twice and stands before 7. The expected {9, 7} therefore shows both that
    // repeats are dropped and that the order is that of this list, not of the numbers.
    scene.lights = {ObjectHandle(9), ObjectHandle(8), ObjectHandle(7), ObjectHandle(10), ObjectHandle(9)};
    Model& model = push("plain", "plain");
    // The order matters: visibility is brought up to date, then the elements gather their lights,
    // and collectShadowLights() picks from what they gathered.
    model.updateVisibility();
    model.collectElementLights();
    std::vector<uint32_t> lights;
    ASSERT_TRUE(model.collectShadowLights(lights));
    EXPECT_EQ(lights, (std::vector<uint32_t>{9, 7}));

    // A model outside every area casts from no light.
    scene.hiddenModels.insert(&model);
    // The element lights are not collected again here. The visibility update alone has to be
    // enough to end the casting.
    model.updateVisibility();
    // Emptied so that the check below speaks for the second call only.
    lights.clear();
    EXPECT_FALSE(model.collectShadowLights(lights));
    EXPECT_TRUE(lights.empty());
}

// The one light reaches the model but has no Shadow flag. The result must be false even though the
// elements have a light.
TEST_F(ModelShadows, AModelWithoutShadowLightsReportsNone)
{
    scene.lightWords = {{8, lightobject::Pushed | lightobject::Visible}};
    scene.lights = {ObjectHandle(8)};
    Model& model = push("plain", "plain");
    model.updateVisibility();
    model.collectElementLights();
    std::vector<uint32_t> lights;
    EXPECT_FALSE(model.collectShadowLights(lights));
}

} // namespace
