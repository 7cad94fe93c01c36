// Models built on writer fixtures in a seam scene: construction, initialisation,
// placement, visibility, naming, validation, elements and texture sets.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/MatrixRoutines.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/SeamScene.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using modeltest::SeamScene;
using testsupport::LogWatch;

// Sets a configuration value for one test and takes it away again.
struct ConfigValue {
    // Keeps the two pointers and copies no text, so section and key must outlive the object.
    // String literals, as used below, do.
    ConfigValue(const char* section, const char* key, const char* value) : section_(section), key_(key)
    {
        engineConfig().category(section).variable(key, false).setText(value);
    }
    ~ConfigValue() { engineConfig().category(section_).variable(key_, false).setText(""); }

private:
    const char* section_;
    const char* key_;
};

// A model "box" of two elements ("Body" is stored lower-cased as "body", and "lid")
// with two action zones.
packwriter::ModelRecord boxRecord()
{
    auto record = modeltest::oneElementModel(modeltest::simpleMesh());
    // The lid starts as a copy of the first element and so shares its mesh. Its data flags are
    // then cleared, which leaves the first element as the only one that can make the model
    // animated.
    packwriter::ElementRecord lid = record.elements[0];
    lid.name = "lid";
    lid.flags = 0x0;
    record.elements.push_back(lid);
    packwriter::ActionRecord open, look;
    open.name = "open";
    look.name = "look";
    record.headerActions = {open, look};
    // The header and the data each have a list of the zones, and both get the same two.
    record.dataActions = record.headerActions;
    return record;
}

// Gives an unrotated, unscaled matrix at the point, so a test can compare whole matrices.
Matrix43 placed(Vector at)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = at;
    return m;
}

// Provides one started package with the model "box" and a scene. make() only constructs the model:
// tests that need elements call initialize() or buildElements() themselves, and several check what
// works without them.
struct ModelTest : ::testing::Test {
    void SetUp() override
    {
        fixture.add("box", boxRecord());
        ASSERT_TRUE(fixture.start(false));
    }
    std::unique_ptr<Model> make(const char* instance = "crate")
    {
        auto model = std::make_unique<Model>(&scene, fixture.slot("box"), instance);
        // The scene gets a plain pointer so that its models can be searched by name, as rename()
        // needs. The caller owns the model.
        scene.models.push_back(model.get());
        return model;
    }

    ModelFixture fixture;
    SeamScene scene;
};

TEST_F(ModelTest, ANewModelIsShownActiveAndDirtyWithTheConfiguredInterestDistance)
{
    // The setting has to be in place before make(), because the constructor is what reads it. The
    // comma is the decimal point, so "2,5" gives 2.5.
    ConfigValue distance("character", "interest_distance", "2,5");
    auto model = make();
    EXPECT_STREQ(model->name(), "crate");
    EXPECT_STREQ(model->nameField(), "box");
    EXPECT_EQ(model->kind(), GameObjectKind::Model);
    EXPECT_EQ(model->ownerHandle(), scene.handle());
    EXPECT_FLOAT_EQ(model->lookDistance, 2.5f);
    EXPECT_EQ(model->walkDistance, -1.0f);
    EXPECT_EQ(model->pvsIndex, -1);
    EXPECT_EQ(model->fadeEnd, -1.0);
    EXPECT_EQ(model->scale, (Vector{1, 1, 1}));
    // The whole words are compared, so a flag set in addition would fail the test as much as a
    // missing one.
    EXPECT_EQ(model->flags, modelflag::Shown | modelflag::PotentiallyVisible | modelflag::LightingDirty |
                                modelflag::VisibilityDirty | modelflag::ElementLightsDirty);
    EXPECT_EQ(model->flags2, modelflag2::Active);
    EXPECT_TRUE(model->isShownAndActive());
    EXPECT_TRUE(model->elements.empty()) << "construction leaves the model data alone";
    // The header of the entry is still unread after construction, so making a model costs no
    // loading.
    EXPECT_FALSE(fixture.slot("box").entry.has(ResourceEntryBase::headerLoaded));
}

TEST_F(ModelTest, WithoutTheSettingTheInterestDistanceIsFour)
{
    // No setting is made here, so the constructor falls back to 4.
    EXPECT_FLOAT_EQ(make()->lookDistance, 4.0f);
}

TEST_F(ModelTest, AGridNameMarksAPathFindingDebugObject)
{
    LogWatch log;
    auto grid = make("grid_walk");
    EXPECT_TRUE(grid->hasFlag(modelflag::GridDebug));
    EXPECT_TRUE(log.saw("Registered path finding grid debug render object [grid_walk] in scene"));
    // The name contains "grid_" but does not start with it, so containing it is not enough.
    EXPECT_FALSE(make("walk_grid_")->hasFlag(modelflag::GridDebug));
}

TEST_F(ModelTest, CreateRefusesAnUnavailableEntryAndCanLeaveTheModelUnnamed)
{
    LogWatch log;
    // The package has no such model, so the entry exists without being available. create() answers
    // with null and a message.
    auto& missing = fixture.models().request("ghost", false);
    EXPECT_EQ(Model::create(missing, &scene, "g", false), nullptr);
    EXPECT_TRUE(log.saw("Resource for model [ghost] is invalid"));

    auto named = Model::create(fixture.slot("box"), &scene, "crate", false);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->name(), "crate");
    // The same call with the last argument true ignores the given name and leaves it empty.
    auto unnamed = Model::create(fixture.slot("box"), &scene, "crate", true);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_STREQ(unnamed->name(), "");
}

TEST_F(ModelTest, InitializeBuildsTheElementsAndItemsAndTakesTheLightSetOfTheSkyLightMode)
{
    auto model = make();
    ModelInstanceProperties properties;
    // The name goes into slot 2 of the light rules, and the scene's light mode is set to 2 below.
    // The mode is the index, so initialize() has to pick "dusk". Both must be set before that
    // call.
    std::strcpy(properties.lightRules[2].data(), "dusk");
    properties.rules.push_back({});
    model->setInstanceProperties(properties);
    scene.lightMode = 2;
    Matrix43 matrix = placed({1, 2, 3});
    // The second row gets the length 2. Initialising moves it into the scale as {1, 2, 1} and
    // leaves a world matrix with unit rows, equal to the plain placement.
    matrix.axis(1) *= 2.0f;
    ASSERT_TRUE(model->initialize(matrix, 0));

    ASSERT_EQ(model->elements.size(), 2u);
    EXPECT_STREQ(model->elements[0]->getName(), "body");
    EXPECT_STREQ(model->lightSet, "dusk");
    EXPECT_EQ(model->scale, (Vector{1, 2, 1}));
    EXPECT_EQ(model->world, placed({1, 2, 3}));
    EXPECT_TRUE(model->hasFlag(modelflag::Shown));
    EXPECT_FALSE(model->hasFlag(modelflag::TextureSetPending));
    EXPECT_TRUE(model->hasFlag(modelflag::Animated)) << "the first element's data flag bit 1";
    EXPECT_EQ(model->properties.rules.size(), 1u) << "rules stay without option 0x1";
    ASSERT_EQ(model->actions.items().size(), 2u);
    EXPECT_EQ(model->actions.items()[1].name, "look");
}

TEST_F(ModelTest, InitializeOptionsHideTheModelAndFreeTheRules)
{
    struct Case {
        uint32_t options;
        bool shown;
        std::size_t rules;
    };
    // The two option bits work independently: 0x1 frees the rules and 0x2 hides the model. The
    // four rows are their four combinations, so 0x3 does both.
    for (const Case& c : {Case{0x0, true, 1}, Case{0x1, true, 0}, Case{0x2, false, 1}, Case{0x3, false, 0}}) {
        auto model = make();
        ModelInstanceProperties properties;
        properties.rules.push_back({});
        model->setInstanceProperties(properties);
        ASSERT_TRUE(model->initialize(Matrix43::identity(), c.options));
        EXPECT_EQ(model->hasFlag(modelflag::Shown), c.shown) << c.options;
        EXPECT_EQ(model->properties.rules.size(), c.rules) << c.options;
    }
}

TEST_F(ModelTest, InitializeWithoutModelDataLogsAndKeepsNoElements)
{
    fixture.models().request("ghost", false);
    Model model(&scene, fixture.slot("ghost"), "g");
    LogWatch log;
    // The missing data is logged but is no failure: the result is true and the matrix is stored
    // all the same. Callers cannot tell from the result whether there are elements.
    EXPECT_TRUE(model.initialize(placed({5, 0, 0}), 0));
    EXPECT_TRUE(log.saw("Can't create model [ghost]: resource not found"));
    EXPECT_TRUE(model.elements.empty());
    EXPECT_EQ(model.world, placed({5, 0, 0}));
}

TEST_F(ModelTest, AWorldMatrixChangesOnlyWhenAComponentMovesByMoreThanAThousandth)
{
    struct Case {
        float step;
        bool changed;
    };
    // A step of exactly 0.001 does not count as a change, 0.0011 does, and the negative step shows
    // that the size of the difference is what matters.
    for (const Case& c : {Case{0.001f, false}, Case{0.0011f, true}, Case{-0.0011f, true}}) {
        auto model = make();
        model->pvsIndex = 0;
        model->setWorldMatrix(placed({0, 0, 0}));
        // Clears what construction and the first placement have set, so the flags below come from
        // the second call alone.
        model->flags = 0;
        const Matrix43 next = placed({c.step, 0, 0});
        EXPECT_EQ(model->setWorldMatrix(next), c.changed) << c.step;
        EXPECT_EQ(model->world, next) << "stored in every case";
        // The inverse has to follow the stored matrix even when the step is too small to set a
        // flag.
        EXPECT_FLOAT_EQ(model->worldInverse.translation().x, -c.step);
        const uint32_t dirty = modelflag::Moved | modelflag::VisibilityDirty | modelflag::ElementLightsDirty |
                               modelflag::LightingDirty | modelflag::PhysicsSync;
        // A change sets these five flags together, and a step below the limit sets none.
        EXPECT_EQ(model->flags, c.changed ? dirty : 0u) << c.step;
    }
}

TEST_F(ModelTest, SetTransformSplitsTheRowLengthsOffAsTheScale)
{
    auto model = make();
    Matrix43 matrix = placed({1, 1, 1});
    matrix.axis(0) = {2, 0, 0};
    matrix.axis(1) = {0, 0, 3};
    // The length of this row is 4. A length has no sign, so the scale gets 4 and the minus stays
    // in the unit row {0, -1, 0}.
    matrix.axis(2) = {0, -4, 0};
    model->setTransform(matrix);
    EXPECT_EQ(model->scale, (Vector{2, 3, 4}));
    EXPECT_EQ(model->world.axis(1), (Vector{0, 0, 1}));
    EXPECT_EQ(model->world.axis(2), (Vector{0, -1, 0}));
    EXPECT_EQ(model->world.translation(), (Vector{1, 1, 1}));

    // The new scale replaces the old one and is not multiplied with it. The world rows stay at
    // unit length, as the scale is kept apart from them.
    model->setScale({5, 5, 5});
    EXPECT_EQ(model->scale, (Vector{5, 5, 5}));
    EXPECT_EQ(model->world.axis(0), (Vector{1, 0, 0}));
}

TEST_F(ModelTest, SetDirectionFacesTheHorizontalPartAndKeepsTheMatrixWithoutOne)
{
    auto model = make();
    model->setWorldMatrix(placed({7, 8, 9}));
    // The height is dropped, leaving {3, 0, 4} with the length 5. The first row becomes {0.6, 0,
    // 0.8}, the third stands at right angles to it in the horizontal plane, and the position
    // stays.
    EXPECT_TRUE(model->setDirection({3, 10, 4}));
    EXPECT_TRUE(
        nearlyEqual(model->world, Matrix43{{Vector{0.6f, 0, 0.8f}, {0, 1, 0}, {-0.8f, 0, 0.6f}, {7, 8, 9}}}, 1e-6f));
    const Matrix43 before = model->world;
    // A vertical direction has a horizontal length of zero, and dividing by it would fill the
    // matrix with values that are not finite. The call still returns true and keeps the old
    // matrix.
    EXPECT_TRUE(model->setDirection({0, 5, 0}));
    EXPECT_EQ(model->world, before);
    EXPECT_TRUE(std::isfinite(model->worldInverse.axis(0).x));

    Matrix43 facing;
    model->getFacingMatrix(facing);
    // The facing matrix is the world matrix with two rows exchanged: its first is the old third,
    // and its third is the old first with the sign turned. Position and second row are taken over.
    EXPECT_EQ(facing.axis(0), before.axis(2));
    EXPECT_EQ(facing.axis(1), before.axis(1));
    EXPECT_EQ(facing.axis(2), -before.axis(0));
    EXPECT_EQ(facing.translation(), before.translation());
}

TEST_F(ModelTest, SetVisibleLogsChangesAndStartsAFade)
{
    auto model = make();
    LogWatch log;
    // A new model is already shown, so this call changes nothing.
    model->setVisible(true, 0.0f);
    EXPECT_FALSE(log.saw("Show object crate")) << "no change, no message";
    // The fade lasts two seconds, and its end is the present game time plus 2. The test does not
    // advance the clock, so the sum can be compared exactly.
    model->setVisible(false, 2.0f);
    EXPECT_TRUE(log.saw("Hide object crate"));
    EXPECT_TRUE(model->isHidden());
    EXPECT_EQ(model->fadeTime, 2.0f);
    EXPECT_EQ(model->fadeEnd, engineClocks().game.time + 2.0);
    // A negative time starts no new fade, so the fade time is still the 2 of the call before,
    // although the model is shown again.
    model->setVisible(true, -1.0f);
    EXPECT_TRUE(log.saw("Show object crate"));
    EXPECT_EQ(model->fadeTime, 2.0f);
}

TEST_F(ModelTest, RenameRefusesANameAnotherModelOfTheSceneHas)
{
    auto crate = make("crate");
    auto barrel = make("barrel");
    LogWatch log;
    // The model's own name is no conflict: the call succeeds and logs nothing.
    EXPECT_TRUE(crate->rename("crate"));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_FALSE(crate->rename("barrel"));
    // The message gives the name the model has now, not the refused "barrel".
    EXPECT_TRUE(log.saw("Model with name [crate] already exist in this scene"));
    EXPECT_STREQ(crate->name(), "crate");
    // A name that is too long is cut without failing: of 200 characters, 127 are kept.
    EXPECT_TRUE(crate->rename(std::string(200, 'c').c_str()));
    EXPECT_EQ(std::string(crate->name()), std::string(127, 'c'));
}

TEST_F(ModelTest, ValidateAsksForElementsInRangeAndAName)
{
    LogWatch log;
    // This model has no name and was never initialised, so it breaks two rules. Both messages are
    // expected from one call, so validation does not stop at the first problem.
    auto empty = make("");
    EXPECT_FALSE(empty->validate());
    EXPECT_TRUE(log.saw("Fail to validate object: Object must has at least 1 element"));
    EXPECT_TRUE(log.saw("Fail to validate object: Object must have a name"));

    auto model = make();
    ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
    EXPECT_TRUE(model->validate());
    // Level 3 is already out of range, and one such element is enough to refuse the whole model.
    model->elements[1]->lod = 3;
    LogWatch second;
    EXPECT_FALSE(model->validate());
    EXPECT_TRUE(second.saw("Object element lod index is invalid"));
}

TEST_F(ModelTest, FindElementLooksUpTheLowerCasedName)
{
    auto model = make();
    // The model has not been initialised and its own element list is empty. The index comes from
    // the model data, whose names are lower-cased, so "LID" finds "lid".
    EXPECT_EQ(model->findElement("LID"), 1);
    EXPECT_EQ(model->findElement("body"), 0);
    EXPECT_EQ(model->findElement("door"), -1);
    fixture.models().request("ghost", false);
    Model ghost(&scene, fixture.slot("ghost"), "g");
    // Without model data the answer is -1, the same as for a name that is not found.
    EXPECT_EQ(ghost.findElement("body"), -1);
}

TEST_F(ModelTest, TextureSetsOutsideZeroToNinetyNineFallBackToZero)
{
    struct Case {
        int32_t set;
        int32_t applied;
        bool logged;
    };
    // The rows sit on both sides of the limits: 99 is the last valid set, while 100 and -1 fall
    // back to 0 with a message.
    for (const Case& c : {Case{99, 99, false}, Case{100, 0, true}, Case{-1, 0, true}, Case{7, 7, false}}) {
        auto model = make();
        ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
        // Starting from set 3 makes a fallback to 0 a real change, not the value the model began
        // with.
        model->texture(3);
        LogWatch log;
        model->texture(c.set);
        EXPECT_EQ(model->getTexture(), c.applied) << c.set;
        // The set has to arrive in three places: the model, its elements and its instance
        // properties.
        EXPECT_EQ(model->elements[1]->textureSet(), c.applied) << c.set;
        EXPECT_EQ(model->properties.textureSet, c.applied) << c.set;
        EXPECT_EQ(
            log.saw("Invalid texture set [" + std::to_string(c.set) + "] for model [crate]: Choice default value"),
            c.logged);
    }
}

TEST_F(ModelTest, TheSameTextureSetIsAppliedAgainOnlyWhilePending)
{
    auto model = make();
    ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
    model->texture(5);
    // This element is changed behind the model's back. Its value then tells whether a call to
    // texture() went through the elements again.
    model->elements[0]->setTextureSet(9);
    model->texture(5);
    EXPECT_EQ(model->elements[0]->textureSet(), 9) << "unchanged set, nothing pending";
    // With the pending flag set, the same number is applied once more, and doing so clears the
    // flag.
    model->flags |= modelflag::TextureSetPending;
    model->texture(5);
    EXPECT_EQ(model->elements[0]->textureSet(), 5);
    EXPECT_FALSE(model->hasFlag(modelflag::TextureSetPending));
}

TEST_F(ModelTest, AnElementTheDataHidesIsNotShownAndIsNamedUnderTheResourceLog)
{
    auto record = boxRecord();
    record.elements[1].flags = 0x1;
    // The shared fixture has already been started, so the changed record gets a package of its
    // own.
    ModelFixture second;
    second.add("hidden", record);
    ASSERT_TRUE(second.start(false));
    uint32_t& logFlags = GameCore::instance().logFlags();
    // logFlags is a reference to the program's own word, so the old value has to be copied to be
    // put back after the loop.
    const uint32_t saved = logFlags;
    for (bool debug : {false, true}) {
        // The flag is set or cleared outright in each round, so the result does not depend on how
        // it stood before. The element is hidden in both rounds, and only the message differs.
        logFlags = debug ? saved | debugflags::ResourceLog : saved & ~debugflags::ResourceLog;
        Model model(&scene, second.slot("hidden"), "h");
        LogWatch log;
        ASSERT_TRUE(model.buildElements(2));
        EXPECT_TRUE(model.elements[0]->has(elementstate::Shown));
        EXPECT_FALSE(model.elements[1]->has(elementstate::Shown));
        EXPECT_EQ(log.saw("Hide custom model [h] element [lid]"), debug);
    }
    logFlags = saved;
}

TEST_F(ModelTest, BuildElementsRefusesAnUnexpectedCount)
{
    auto model = make();
    LogWatch log;
    // The data has two elements, so a count of 3 is refused before any element is made. The right
    // count still works afterwards on the same model.
    EXPECT_FALSE(model->buildElements(3));
    EXPECT_TRUE(log.saw("Elements count in model [crate] is Invalid. Expected 2, but found 3"));
    EXPECT_TRUE(model->elements.empty());
    EXPECT_TRUE(model->buildElements(2));
    EXPECT_EQ(model->elements.size(), 2u);
}

TEST_F(ModelTest, AnElementRecordIsItsFlagsAndLevelAndReadingForgetsTheDeviceState)
{
    auto model = make();
    ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
    ModelElement& element = *model->elements[0];
    // Saved and unsaved state are mixed here. After reading, only Shown and the texture set
    // remain: Allocated, Highlighted and StaticInstance do not outlast the load.
    element.flags = elementstate::Shown | elementstate::Allocated | elementstate::Highlighted |
                    elementstate::StaticInstance | (7u << elementstate::TextureSetShift);
    element.lod = 2;
    MemoryStream stream;
    // The record is eight bytes: four for the flags and four for the level.
    ASSERT_EQ(element.write(stream), 8);
    const packwriter::Bytes bytes = modeltest::bytesOf(stream);
    const packwriter::Bytes expected{0x24, 0x06, 0x00, 0x07, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes, expected);

    ModelElement& other = *model->elements[1];
    // A light is added first, so that the empty list below shows that reading drops the lights
    // too.
    other.lights.push_back(ObjectHandle(5));
    stream.setPosition(0);
    ASSERT_EQ(other.read(stream), 8);
    EXPECT_EQ(other.flags, elementstate::Shown | (7u << elementstate::TextureSetShift));
    EXPECT_EQ(other.lod, 2);
    EXPECT_TRUE(other.lights.empty());
    MemoryStream shortStream;
    // Five bytes are enough for the flags but not for the level. The flags must therefore not be
    // stored before the whole record has been read.
    modeltest::fill(shortStream, {1, 2, 3, 4, 5});
    EXPECT_LT(other.read(shortStream), 0);
    EXPECT_EQ(other.flags, elementstate::Shown | (7u << elementstate::TextureSetShift))
        << "a short record changes nothing";
    EXPECT_EQ(other.lod, 2);
}

} // namespace
