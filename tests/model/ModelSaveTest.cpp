// A model's saved record against records of the project's writer: byte for
// byte, read back whole, and refused whole when damaged or when it names parts
// a model cannot hold yet.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/MatrixRoutines.h"
#include "model/Model.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/SeamScene.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/LipWriter.h"
#include "tools/packwriter/ModelSaveWriter.h"

namespace {

using modeltest::ModelFixture;
using modeltest::SeamScene;
using packwriter::Bytes;
using testsupport::LogWatch;

// A chest of two elements ("body" with a root bone, "lid") and one action zone.
packwriter::ModelRecord chestRecord()
{
    auto record = modeltest::oneElementModel(modeltest::simpleMesh());
    packwriter::ElementRecord lid = record.elements[0];
    lid.name = "lid";
    record.elements.push_back(lid);
    packwriter::ActionRecord open;
    open.name = "open";
    record.headerActions = {open};
    record.dataActions = record.headerActions;
    return record;
}

// A record holding something in every field.
packwriter::ModelSave fullSave()
{
    packwriter::ModelSave save;
    save.name = "chest_07";
    // Three axis rows, then the position: a quarter turn about y at 5, 6, 7. The turn is not
    // symmetric, so rows mistaken for columns would show up.
    save.world = {0, 0, -1, 0, 1, 0, 1, 0, 0, 5, 6, 7};
    save.scale = {2, 3, 4};
    save.lookDistance = 6.5f;
    save.walkDistance = 1.5f;
    save.physicsModel = 0x02000009;
    save.pvsIndex = 3;
    save.flags = modelflag::Shown | modelflag::Animated | (1u << 30) | (1u << 31);
    save.flags2 = modelflag2::Active | modelflag2::UpdateWhenVisible;
    save.properties.textureSet = 4;
    save.properties.lightRules = {"dawn", "", "", "night"};
    save.properties.rules = {{"idle", {{"stand", 1, 1.0f}}}};
    // An entry is a flag word and a level. The first packs texture set 4 into its flag word beside
    // Shown; the levels 1 and 2 differ, so swapped elements would be noticed.
    save.elements = {{elementstate::Shown | (4u << elementstate::TextureSetShift), 1}, {0, 2}};
    save.lights = {0x01000011, 0x01000012};
    save.particles = {0x01000013};
    // In order: flags, maxRange3d 10, minRange3d 1, minRange2d 2, maxRange2d 300, minSize2d 16.
    save.actionItems = {{ModelActionItem::Enabled, 10.0f, 1.0f, 2.0f, 300.0f, 16.0f}};
    save.lightSet = "night";
    return save;
}

Matrix43 matrixOf(const packwriter::Matrix12& m)
{
    Matrix43 out;
    // Row 3 is the translation: it takes m[9] to m[11], which are 5, 6, 7 for fullSave.
    for (int row = 0; row < 4; ++row)
        out.rows[static_cast<std::size_t>(row)] = {m[3 * row], m[3 * row + 1], m[3 * row + 2]};
    return out;
}

std::unique_ptr<MemoryStream> streamOf(const Bytes& bytes)
{
    auto stream = std::make_unique<MemoryStream>();
    modeltest::fill(*stream, bytes);
    return stream;
}

// Inside this fixture the bare name ModelSave means the fixture itself, so the writer's record has
// to be spelled packwriter::ModelSave.
struct ModelSave : ::testing::Test {
    void SetUp() override
    {
        fixture.add("chest", chestRecord());
        ASSERT_TRUE(fixture.start(false));
    }
    // A model as the scene makes it while a save is read: constructed only.
    std::unique_ptr<Model> make(const char* instance = "crate")
    {
        auto model = std::make_unique<Model>(&scene, fixture.slot("chest"), instance);
        scene.models.push_back(model.get());
        return model;
    }
    static Bytes written(Model& model)
    {
        // The tests also use these bytes as a snapshot of the model: equal results before and
        // after a read mean that nothing the record holds has changed.
        MemoryStream stream;
        EXPECT_GE(model.write(stream), 0);
        return modeltest::bytesOf(stream);
    }

    ModelFixture fixture;
    SeamScene scene;
};

TEST_F(ModelSave, AModelWritesItsFieldsInTheRecordsOrder)
{
    auto model = make();
    model->properties.textureSet = 2;
    std::strcpy(model->properties.lightRules[0].data(), "dawn");
    Matrix43 at = Matrix43::identity();
    at.translation() = {1, 2, 3};
    ASSERT_TRUE(model->initialize(at, 0));
    model->setScale({2, 3, 4});
    model->lookDistance = 6.0f;
    model->walkDistance = 0.0f;
    model->physicsModel = ObjectHandle(0x01000009);
    model->pvsIndex = 4;
    model->elements[1]->lod = 2;
    model->lights.append(7);
    model->particles.append(8);
    model->particles.append(9);
    model->actions.items()[0].flags = ModelActionItem::Enabled;
    model->actions.items()[0].maxRange3d = 12.0f;

    packwriter::ModelSave expected;
    expected.name = "crate";
    // The world is written without the scale, which has its own field: the axes stay at length 1
    // although the scale is 2, 3, 4.
    expected.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    expected.scale = {2, 3, 4};
    expected.lookDistance = 6.0f;
    expected.walkDistance = 0.0f;
    expected.physicsModel = 0x01000009;
    expected.pvsIndex = 4;
    // Copied from the model, so the test pins where the flags stand in the record and not which
    // bits initialize leaves set. The element flags and the action limits not set above are
    // handled the same way.
    expected.flags = model->flags;
    expected.flags2 = model->flags2;
    expected.properties.textureSet = 2;
    expected.properties.lightRules = {"dawn", "", "", ""};
    expected.elements = {{model->elements[0]->flags, 0}, {model->elements[1]->flags, 2}};
    expected.lights = {7};
    expected.particles = {8, 9};
    const ModelActionItem& open = model->actions.items()[0];
    expected.actionItems = {
        {ModelActionItem::Enabled, 12.0f, open.minRange3d, open.minRange2d, open.maxRange2d, open.minSize2d}};
    // Nothing above sets the light set directly; the model took it from its first light rule.
    expected.lightSet = "dawn";
    const Bytes bytes = packwriter::modelSave(expected);

    MemoryStream stream;
    EXPECT_EQ(model->write(stream), static_cast<int>(bytes.size()));
    EXPECT_EQ(modeltest::bytesOf(stream), bytes) << "controller kind 0 without its state, and the no-voice tag";
}

TEST_F(ModelSave, ReadingTakesEveryFieldAndLeavesTheModelUnregisteredAndDirty)
{
    packwriter::ModelSave save = fullSave();
    // Of the bits added to the record here, Pushed is the one that survives reading. Registered,
    // Unseen, NoWaveOverrides and the three element bits are expected to be dropped.
    save.flags |= modelflag::Registered | modelflag::Pushed;
    save.flags2 |= modelflag2::Unseen | modelflag2::NoWaveOverrides;
    save.elements[0].flags |= elementstate::Allocated | elementstate::Highlighted | elementstate::StaticInstance;
    const Bytes bytes = packwriter::modelSave(save);
    auto model = make();
    auto stream = streamOf(bytes);
    ASSERT_EQ(model->read(*stream), static_cast<int>(bytes.size()));

    EXPECT_STREQ(model->name(), "chest_07");
    EXPECT_EQ(model->world, matrixOf(save.world));
    // The record holds no inverse, so reading has to work it out from the world again; the
    // comparison allows for rounding.
    EXPECT_TRUE(nearlyEqual(model->worldInverse, Matrix43::invert(model->world), 1e-6f));
    EXPECT_EQ(model->scale, (Vector{2, 3, 4}));
    EXPECT_EQ(model->lookDistance, 6.5f);
    EXPECT_EQ(model->walkDistance, 1.5f);
    EXPECT_EQ(model->physicsModel, ObjectHandle(0x02000009));
    EXPECT_EQ(model->pvsIndex, 3);
    const uint32_t dirty =
        modelflag::LightingDirty | modelflag::ElementLightsDirty | modelflag::VisibilityDirty | modelflag::PhysicsSync;
    EXPECT_EQ(model->flags, (fullSave().flags | modelflag::Pushed | dirty)) << "registered cleared, bits 30, 31 kept";
    EXPECT_EQ(model->flags2, fullSave().flags2 | modelflag2::MaterialParametersPending);
    EXPECT_EQ(model->properties.textureSet, 4);
    EXPECT_STREQ(model->properties.lightRules[3].data(), "night");
    ASSERT_EQ(model->properties.rules.size(), 1u);
    ASSERT_EQ(model->elements.size(), 2u);
    // The three added bits are gone, but texture set 4, packed into the same word, has to remain,
    // so reading cannot simply zero the flags.
    EXPECT_EQ(model->elements[0]->flags, fullSave().elements[0].flags);
    EXPECT_EQ(model->elements[0]->lod, 1);
    // The record stores flags and a level for an element but no name, so "lid" comes from the
    // model data, matched to the saved entry by position.
    EXPECT_STREQ(model->elements[1]->getName(), "lid");
    EXPECT_EQ(model->elements[1]->lod, 2);
    EXPECT_EQ(model->lights.items, (std::vector<int32_t>{0x01000011, 0x01000012}));
    EXPECT_EQ(model->particles.items, (std::vector<int32_t>{0x01000013}));
    ASSERT_EQ(model->actions.items().size(), 1u);
    EXPECT_EQ(model->actions.items()[0].maxRange2d, 300.0f);
    EXPECT_STREQ(model->lightSet, "night");
    EXPECT_FALSE(model->hasFlag(modelflag::Registered));

    // Written again it is the record with what reading changed.
    save = fullSave();
    save.flags |= modelflag::Pushed | dirty;
    save.flags2 |= modelflag2::MaterialParametersPending;
    // Reading marks the skeleton dirty as well, which the checks above do not look at but the
    // written bytes reveal.
    save.animation.skeletonFlags |= ModelSkeleton::Dirty;
    EXPECT_EQ(written(*model), packwriter::modelSave(save));
}

TEST_F(ModelSave, TheReservedStringIsSkippedAtAnyLength)
{
    // The lengths lie on both sides of 127, the longest name or light set accepted, to show that
    // this string has no such limit.
    for (std::size_t length : {0u, 1u, 127u, 128u, 5000u}) {
        packwriter::ModelSave save = fullSave();
        save.reserved.assign(length, 'r');
        const Bytes bytes = packwriter::modelSave(save);
        auto model = make();
        auto stream = streamOf(bytes);
        EXPECT_EQ(model->read(*stream), static_cast<int>(bytes.size())) << length;
        EXPECT_STREQ(model->lightSet, "night") << length;
        // Sizes are compared instead of bytes, since reading changes some flags and so the
        // contents, but not the length.
        EXPECT_EQ(written(*model).size(), packwriter::modelSave(fullSave()).size()) << "written back empty";
    }
}

TEST_F(ModelSave, EveryTruncatedRecordIsRefusedAndLeavesTheModelAsItWas)
{
    packwriter::ModelSave save = fullSave();
    // fullSave leaves the reserved string empty; with two characters in it the loop also cuts the
    // record inside that string.
    save.reserved = "xy";
    const Bytes bytes = packwriter::modelSave(save);
    auto model = make();
    ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
    const Bytes before = written(*model);
    // Tries each prefix from 0 bytes to one byte short of the whole record, which would be
    // accepted. One model serves for all sizes, so it must still match the snapshot after each
    // refusal.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        auto stream = streamOf(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
        ASSERT_LT(model->read(*stream), 0) << size << " of " << bytes.size();
        // A cut at the last byte fails after nearly everything has been parsed, so read must take
        // in the whole record before it changes the model; storing fields as they arrive would
        // fail here.
        ASSERT_EQ(written(*model), before) << size;
    }
}

TEST_F(ModelSave, DamagedRecordsAndPartsNotHeldYetAreRefusedWhole)
{
    // damage alters the writer's record before it is turned into bytes. A null message means the
    // case checks no log text.
    struct Case {
        const char* what;
        void (*damage)(packwriter::ModelSave&);
        bool taken;
        const char* message;
    };
    // 127 characters is the longest name or light set taken. The count cases write a number that
    // disagrees with the entries present: 200 elements where two follow, 50 action items where one
    // does, and 0xFFFFFFFF, which is -1 as a signed count. An empty element list is accepted
    // although the model data has two elements.
    const Case cases[] = {
        {"a 127-character name", [](packwriter::ModelSave& s) { s.name.assign(127, 'n'); }, true, nullptr},
        {"a 128-character name", [](packwriter::ModelSave& s) { s.name.assign(128, 'n'); }, false, nullptr},
        {"a 127-character light set", [](packwriter::ModelSave& s) { s.lightSet.assign(127, 'l'); }, true, nullptr},
        {"a 128-character light set", [](packwriter::ModelSave& s) { s.lightSet.assign(128, 'l'); }, false, nullptr},
        {"no elements", [](packwriter::ModelSave& s) { s.elements.clear(); }, true, nullptr},
        {"an element count past the bytes left", [](packwriter::ModelSave& s) { s.elementCount = 200; }, false,
         nullptr},
        {"a negative element count", [](packwriter::ModelSave& s) { s.elementCount = 0xFFFFFFFFu; }, false, nullptr},
        {"an item count past the bytes left", [](packwriter::ModelSave& s) { s.actionItemCount = 50; }, false, nullptr},
        {"a wrong properties magic", [](packwriter::ModelSave& s) { s.properties.magic = 0; }, false, nullptr},
        {"a controller of a kind that makes none", [](packwriter::ModelSave& s) { s.controllerKind = 4; }, false,
         "Can't read model [crate]: controller kind 4 can't be restored"},
        {"a voice record cut short", [](packwriter::ModelSave& s) { s.voiceTag = packwriter::VoiceTag; }, false,
         nullptr},
        {"a voice without a line name",
         [](packwriter::ModelSave& s) {
             // The same flags and start of -1.0 are accepted below with the line "gone", so the
             // empty name alone causes the refusal.
             s.voiceTag = packwriter::VoiceTag;
             s.voice = packwriter::morphPlayerSave("", 0x2, -1.0);
         },
         false, "Morph save is invalid"},
        {"a voice starting in the future",
         [](packwriter::ModelSave& s) {
             // A line that is not packaged is accepted below, so it is the start of 1.0, ahead of
             // the present, that causes the refusal.
             s.voiceTag = packwriter::VoiceTag;
             s.voice = packwriter::morphPlayerSave("hello", 0x2, 1.0);
         },
         false, "Morph save is invalid"},
        // The model comes back silent.
        {"a voice of a line no longer packaged",
         [](packwriter::ModelSave& s) {
             s.voiceTag = packwriter::VoiceTag;
             s.voice = packwriter::morphPlayerSave("gone", 0x2, -1.0);
         },
         true, nullptr},
        {"an unknown voice tag", [](packwriter::ModelSave& s) { s.voiceTag = 0x123; }, false, "Morph save is invalid"},
    };
    for (const Case& c : cases) {
        packwriter::ModelSave save = fullSave();
        c.damage(save);
        const Bytes bytes = packwriter::modelSave(save);
        // A fresh model for each case, because an accepted record changes the one it is read into.
        auto model = make();
        const Bytes before = written(*model);
        auto stream = streamOf(bytes);
        LogWatch log;
        const int result = model->read(*stream);
        if (c.taken) {
            EXPECT_EQ(result, static_cast<int>(bytes.size())) << c.what;
        } else {
            EXPECT_LT(result, 0) << c.what;
            EXPECT_EQ(written(*model), before) << c.what;
        }
        if (c.message)
            EXPECT_TRUE(log.asError(c.message)) << c.what;
    }
}

TEST_F(ModelSave, ASavedLevelOutsideZeroToTwoIsReportedAndNamesNoPlacement)
{
    packwriter::ModelSave save = fullSave();
    // One level above the range and one below it. Reading accepts both as they stand; it is
    // validate that reports them, with one message per element.
    save.elements = {{0, 7}, {0, -1}};
    const Bytes bytes = packwriter::modelSave(save);
    auto model = make();
    auto stream = streamOf(bytes);
    ASSERT_EQ(model->read(*stream), static_cast<int>(bytes.size()));
    LogWatch log;
    EXPECT_FALSE(model->validate());
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Object element lod index is invalid", "Object element lod index is invalid"}));
    // With no valid level to supply a placement, the element's matrix falls back to the model's
    // scaled world; 7 or -1 must not be used to index the levels.
    const Matrix43 scaled = scaleRows(model->world, model->scale);
    EXPECT_EQ(model->elementWorldMatrix(0), scaled);
    EXPECT_EQ(model->elementWorldMatrix(1), scaled);
}

} // namespace
