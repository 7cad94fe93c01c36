// The scene's update phases: the bits each object of a list gets under its
// schedule, the order of unattached and attached objects, the still-frame mode,
// the update-all bit a read sets, the deletion a restored model's flags ask for,
// the relighting a light-set change asks for, the scene's timers and the period
// of its randomised characters.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "script/Timer.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/scene/SceneFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/ModelSaveWriter.h"

namespace {

using objecttest::TestObject;
using testsupport::LogWatch;

// Only these three bits matter in the tests: a due object carries bits 0 and 3 together, and bit 1
// is masked out of the comparisons wherever it may be set as well.
constexpr int32_t Bit0 = 1 << 0;
constexpr int32_t Bit1 = 1 << 1;
constexpr int32_t Bit3 = 1 << 3;

// A test object that also writes "phase name" into a log shared by all of them.
class OrderedObject : public TestObject {
public:
    // The log belongs to the fixture and is taken by reference, while the name and kind go to the
    // base object.
    OrderedObject(const char* name, GameObjectKind kind, std::vector<std::string>& log)
        : TestObject(name, kind), log_(log)
    {
    }

    bool updateSubStep(const CurrentTime& time, int32_t flags) override { return seen("subStep", time, flags); }
    bool updateSubStepLate(const CurrentTime& time, int32_t flags) override
    {
        return seen("subStepLate", time, flags);
    }
    bool updateFrame(const CurrentTime& time, int32_t flags) override { return seen("frame", time, flags); }
    bool updateRender(const CurrentTime& time, int32_t flags) override { return seen("render", time, flags); }

private:
    // Writes each call twice: to the shared log, which shows the order between objects, and to the
    // object's own calls, which keep the time, delta and flags of that object.
    bool seen(const char* phase, const CurrentTime& time, int32_t flags)
    {
        log_.push_back(std::string(phase) + " " + name());
        calls.push_back({phase, time.game.time, time.game.delta, flags});
        return true;
    }

    // Held by reference and shared by the fixture's objects, so it must outlive their last phase
    // call.
    std::vector<std::string>& log_;
};

class SceneUpdate : public scenetest::SceneTest {
protected:
    // The scene takes ownership, so the returned reference is good until the scene deletes the
    // object or is itself destroyed. The cast down is valid because the adopted object is the
    // OrderedObject made on the same line.
    TestObject& add(Scene::List list, const std::string& name, GameObjectKind kind = GameObjectKind::Model)
    {
        return static_cast<TestObject&>(
            scene->adopt(list, std::make_unique<OrderedObject>(name.c_str(), kind, phaseLog)));
    }

    // The objects that got the phase, in the order they got it.
    std::vector<std::string> order(const char* phase) const
    {
        std::vector<std::string> seen;
        // The space after the phase name is part of the prefix. Without it "subStep" would also
        // match the "subStepLate" lines.
        const std::string prefix = std::string(phase) + " ";
        for (const std::string& line : phaseLog) {
            // rfind with position 0 tries the match at the start of the line alone, so an object
            // whose name contains the phase is not mistaken for it.
            if (line.rfind(prefix, 0) == 0)
                seen.push_back(line.substr(prefix.size()));
        }
        return seen;
    }

    std::vector<std::string> phaseLog;

    // Every phase of one frame with one sub-step, in the main loop's order.
    void frame(double seconds)
    {
        scene->updateFrame(at(seconds), 0);
        scene->updateSubStep(at(seconds), 0);
        scene->updateSubStepLate(at(seconds), 0);
        scene->updateRender(at(seconds), 0);
    }
};

TEST(UpdateScheduleBits, APairSetsItsBitOnlyWithAPeriodAboveZero)
{
    struct Case {
        int32_t offset, period, index;
        bool all;
        int32_t bits;
    };
    // The bit is set where the index modulo the period equals the offset: index 43 with period 40
    // leaves 3 and matches offset 3, index 4 does not. The all flag lifts that comparison but not
    // the need for a period, so periods 0 and -1 give no bit even with it.
    const Case cases[] = {
        {0, -1, 0, false, 0},  {0, -1, 0, true, 0},  {0, 0, 0, true, 0},    {3, 40, 3, false, Bit0},
        {3, 40, 43, false, Bit0}, {3, 40, 4, false, 0}, {3, 40, 4, true, Bit0}, {0, 1, 7, false, Bit0},
    };
    for (const Case& c : cases) {
        UpdateSchedule schedule;
        // Only the first pair is filled, so no bit but bit 0 is expected.
        schedule.pairs[0] = {c.offset, c.period};
        EXPECT_EQ(schedule.bits(c.index, c.all), c.bits) << c.offset << "/" << c.period << " at " << c.index;
    }
}

TEST(UpdateScheduleBits, OffsetsCycleBelowThePeriodAndStayAtZeroWithout)
{
    UpdateSchedule schedule;
    // With period 3 the offset runs 0, 1, 2 and wraps. The loop records it after each advance, so
    // the first value seen is 1 and the third is 0 again.
    schedule.pairs[0].period = 3;
    std::vector<int32_t> offsets;
    for (int i = 0; i < 4; ++i) {
        schedule.advance();
        offsets.push_back(schedule.pairs[0].offset);
    }
    EXPECT_EQ(offsets, (std::vector<int32_t>{1, 2, 0, 1}));
    // The second pair was given no period, and four advances have left its offset alone.
    EXPECT_EQ(schedule.pairs[1].offset, 0);
}

TEST_F(SceneUpdate, AHundredModelsGetBitZeroOnceEveryFortySubSteps)
{
    std::vector<TestObject*> models;
    for (int i = 0; i < 100; ++i)
        models.push_back(&add(Scene::List::Models, "m" + std::to_string(i)));
    std::vector<std::vector<int>> dueAt(40);
    for (int step = 0; step < 40; ++step) {
        // Each model is called on each sub-step, due or not; what the schedule changes is the
        // flags it receives. That is why calls.back() below is the call of this very step.
        scene->updateSubStep(at(step), 0);
        for (int i = 0; i < 100; ++i) {
            const int32_t bits = models[static_cast<std::size_t>(i)]->calls.back().flags;
            // With bit 1 masked out, a model whose turn it is has bits 0 and 3 and the others have
            // none, so the two bits must come and go together.
            EXPECT_EQ(bits & ~Bit1, (bits & Bit0) ? (Bit0 | Bit3) : 0) << "model " << i;
            if (bits & Bit0)
                dueAt[static_cast<std::size_t>(step)].push_back(i);
        }
    }
    int steps = 0;
    for (const std::vector<int>& due : dueAt) {
        if (due.empty())
            continue;
        ++steps;
        // Models due on the same step share their remainder by 40. The indexes were collected in
        // rising order, so front and back are the lowest and the highest.
        EXPECT_EQ(due.front() % 40, due.back() % 40);
        // Indexes 0 to 99 hold three models for the remainders 0 to 19, such as 5, 45 and 85, but
        // two for 20 to 39, since 20 + 80 is already 100.
        EXPECT_EQ(due.size(), due.front() < 20 ? 3u : 2u);
    }
    EXPECT_EQ(steps, 40);
    // The group is looked for on any step, so the test does not depend on the offset the schedule
    // starts from.
    EXPECT_TRUE(std::find(dueAt.begin(), dueAt.end(), std::vector<int>{0, 40, 80}) != dueAt.end());
}

TEST_F(SceneUpdate, AttachedObjectsUpdateAfterTheOthersOfEveryList)
{
    // The rider is added first on purpose: by list order alone it would be updated before the
    // horse.
    TestObject& rider = add(Scene::List::Models, "rider");
    TestObject& horse = add(Scene::List::Models, "horse");
    add(Scene::List::Lights, "lamp", GameObjectKind::Light);
    add(Scene::List::Particles, "smoke", GameObjectKind::Particle);
    ASSERT_TRUE(rider.link.set(&horse, nullptr, Matrix43::identity()));
    // Unattached objects come first, list by list, and the attached rider last, even after objects
    // of lists that follow its own.
    const std::vector<std::string> expected{"horse", "lamp", "smoke", "rider"};
    frame(0.0);
    for (const char* phase : {"frame", "subStep", "subStepLate", "render"})
        EXPECT_EQ(order(phase), expected) << phase;
}

TEST_F(SceneUpdate, InTheStillFrameModeOnlyDialogsAndTheTimerPeriodMove)
{
    TestObject& model = add(Scene::List::Models, "m");
    TestObject& dialog = add(Scene::List::Dialogs, "talk", GameObjectKind::Dialog);
    ASSERT_TRUE(scene->timers()->create("alarm", 1.0f));
    // The camera mode is global to the game core and reached by reference, so it has to be set
    // back before the world phases are tried again.
    GameCore::instance().cameraMode() = cameramode::Stillframe;
    CurrentTime late = at(10.0);
    // A delta of 5 seconds is well over the alarm's 1 second, so the alarm would be gone after one
    // update if timers counted in this mode.
    late.game.delta = 5.0;
    scene->updateTimers(late);
    scene->updateNpcPeriod(at(10.0));
    frame(10.0);
    EXPECT_TRUE(model.calls.empty());
    // Of the four phases run by frame() the dialog gets one, the late sub-step, while the model
    // gets none.
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_EQ(dialog.calls.front().phase, "subStepLate");
    EXPECT_NE(scene->timers()->find("alarm"), nullptr);
    // In this mode each call moves the stamp to the current time, at 10.0 and again at 11.0,
    // although a single second lies between them.
    EXPECT_EQ(scene->lastNpcRandomize, 10.0);
    scene->updateNpcPeriod(at(11.0));
    EXPECT_EQ(scene->lastNpcRandomize, 11.0);

    // Back in the world the timer counts and the period is measured from the last frame.
    GameCore::instance().cameraMode() = savedCameraMode == cameramode::Stillframe ? 0 : savedCameraMode;
    scene->updateTimers(late);
    EXPECT_EQ(scene->timers()->find("alarm"), nullptr);
    // The stamp stands at 11.0 from the still-frame mode. One second later is too early and leaves
    // it there; at 13.0 two seconds have passed and it moves.
    scene->updateNpcPeriod(at(12.0));
    EXPECT_EQ(scene->lastNpcRandomize, 11.0);
    scene->updateNpcPeriod(at(13.0));
    EXPECT_EQ(scene->lastNpcRandomize, 13.0);
    frame(13.0);
    // The model's four calls all come from this last frame, one for each phase, as it had none
    // before.
    EXPECT_EQ(model.calls.size(), 4u);
}

TEST_F(SceneUpdate, TheFirstAllowedFrameRandomisesAtOnce)
{
    scene->updateNpcPeriod(at(0.0));
    EXPECT_EQ(scene->lastNpcRandomize, 0.0);
}

TEST_F(SceneUpdate, AfterAReadEveryModelGetsItsBitsUpToTheNextFirstPhase)
{
    std::vector<TestObject*> models;
    for (int i = 0; i < 3; ++i)
        models.push_back(&add(Scene::List::Models, "m" + std::to_string(i)));
    // A phase before the write lets the scene run once under its normal schedule, before the read
    // asks for the update of all.
    scene->updateSubStep(at(0.0), 0);
    MemoryStream saved;
    ASSERT_GT(scene->write(saved), 0);
    // Writing leaves the stream at its end, so it is rewound before the read.
    saved.setPosition(0);
    ASSERT_GT(scene->read(saved), 0);
    // The model objects live through the read and keep their earlier calls, which would spoil the
    // count of four below.
    for (TestObject* model : models)
        model->calls.clear();
    // The phases start with the late sub-step so that updateSubStep comes last. The update-all
    // state must hold up to and including that phase.
    scene->updateSubStepLate(at(1.0), 0);
    scene->updateFrame(at(1.0), 0);
    scene->updateRender(at(1.0), 0);
    scene->updateSubStep(at(1.0), 0);
    for (TestObject* model : models) {
        ASSERT_EQ(model->calls.size(), 4u);
        for (const TestObject::PhaseCall& call : model->calls)
            EXPECT_EQ(call.flags & ~Bit1, Bit0 | Bit3) << model->name() << " " << call.phase;
    }
    // From the following phase on only the model whose turn it is.
    scene->updateSubStepLate(at(2.0), 0);
    // Three indexes under a period of 40 have different remainders, so at most one model can be
    // due once the update-all state is over.
    int due = 0;
    for (TestObject* model : models)
        due += (model->calls.back().flags & Bit0) ? 1 : 0;
    EXPECT_EQ(due, 1);
}

// Nothing in the game flags a model for deletion; the flag word of a restored
// model record can hold the flag, and the next second phase deletes the model.
TEST_F(SceneUpdate, AModelRestoredFlaggedDoneGoesAfterEveryListWasUpdated)
{
    Model& model = scene->addModel(std::make_unique<Model>("barrel"));
    // The handle is taken while the model lives, since it is what can still be asked after the
    // deletion.
    const ObjectHandle handle = model.handle();
    TestObject& lamp = add(Scene::List::Lights, "lamp", GameObjectKind::Light);
    TestObject& later = add(Scene::List::Sprites, "later", GameObjectKind::Sprite);
    packwriter::ModelSave save;
    save.name = "barrel";
    // The record's name matches the model's, and its flag word holds nothing but the deletion bit,
    // which model.read() then brings into the model.
    save.flags = Scene::ModelDeleteBit;
    const auto record = scenetest::streamOf(packwriter::modelSave(save));
    ASSERT_GT(model.read(*record), 0);
    // The sprite list after the models still runs before the model goes.
    scene->updateSubStepLate(at(0.0), 0);
    ASSERT_EQ(later.calls.size(), 1u);
    EXPECT_EQ(later.calls.back().phase, "subStepLate");
    EXPECT_EQ(lamp.calls.size(), 1u);
    // The model is destroyed by now and the reference to it dangles, so the checks go through the
    // handle, the name look-up and the list's count.
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_TRUE(scene->findModel("barrel").empty());
    EXPECT_EQ(scene->list(Scene::List::Models).count(), 0);
}

TEST_F(SceneUpdate, DeletingAModelTheListDoesNotHoldIsRefused)
{
    // The model has a name but was not added to the scene, so the refusal can name both of them. A
    // null pointer is refused too.
    Model stray("stray");
    LogWatch log;
    EXPECT_FALSE(scene->deleteModel(&stray));
    EXPECT_FALSE(scene->deleteModel(nullptr));
    EXPECT_TRUE(log.saw("Can't find model object [stray] in scene [town]"));
}

TEST_F(SceneUpdate, ReleaseDeletesTheObjectsAndADestroyedUnreleasedSceneSaysWhatItHeld)
{
    // The flag is shared with the callback, which runs during the object's destruction and so
    // needs it alive at that moment.
    auto deleted = std::make_shared<bool>(false);
    add(Scene::List::Models, "m").onDestroy = [deleted] { *deleted = true; };
    ASSERT_TRUE(scene->timers()->create("alarm", 1.0f));
    {
        LogWatch log;
        // Destroying the scene without release() reports the models and the timers separately.
        scene.reset();
        EXPECT_TRUE(log.saw(" Scene [town] required call release() before destructor (models)"));
        EXPECT_TRUE(log.saw(" Scene [town] required call release() before destructor (timers)"));
        EXPECT_TRUE(log.saw("Found unreleased timers:"));
    }
    // What it held is freed all the same.
    EXPECT_TRUE(*deleted);
    *deleted = false;
    // The first scene is gone, and add() works on whatever scene the fixture holds, so a new one
    // must be in place before objects are added.
    scene = std::make_unique<Scene>("town");
    add(Scene::List::Models, "m2").onDestroy = [deleted] { *deleted = true; };
    ASSERT_TRUE(scene->timers()->create("alarm", 1.0f));
    EXPECT_TRUE(scene->release());
    // The flag is already set while the scene itself still exists, so it is release() that deletes
    // the object and not the destructor.
    EXPECT_TRUE(*deleted);
    EXPECT_EQ(scene->timers()->count(), 0u);
}

// A change of the scene's light set reaches its models in the next render phase:
// then each model takes the new set, not before, and not in the still-frame mode.
TEST_F(SceneUpdate, TheRenderPhaseRelightsTheModelsOnceTheLightSetChanged)
{
    // The scene reads real files here: a grid, two light sets, and the header, data and texture of
    // one model.
    packwriter::Package package;
    package.add(".grid", "", "grid_town", packwriter::gridFile(gridtest::field(20, 20)));
    for (const char* name : {"town_default", "dusk"}) {
        packwriter::LightSetFileSpec lights;
        lights.set.name = name;
        package.add(".ls", "", name, packwriter::lightSetFile(lights));
    }
    // The header and the data file are both written from this one record, so they agree with each
    // other.
    const packwriter::ModelRecord barrelData = modeltest::oneElementModel(modeltest::simpleMesh());
    package.add(".mh4", "", "barrel", packwriter::modelHeader(barrelData), packwriter::BlockMode::Raw);
    package.add(".mx4", "", "barrel", packwriter::modelData(barrelData), packwriter::BlockMode::Raw);
    package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                packwriter::BlockMode::Raw);
    root.writeRules("[pak/g#.pak]\r\n.grid >> grid\r\n.ls >> lightsets\r\n.mh4 >> models\r\n.mx4 >> models\r\n"
                    ".dds >> textures\r\n");
    root.writePackage("pak/g#.pak", 0, package);
    // The package and its rules must be on disk before this call, and the light sets are read
    // after it.
    ASSERT_TRUE(GameCore::instance().packages().initialize());
    GameCore::instance().lightSets().reset();
    ASSERT_TRUE(scene->lightSets.initialize());
    Model* made = scene->createModel("barrel", "barrel", Matrix43::identity(), nullptr, 0);
    ASSERT_NE(made, nullptr);
    Model& barrel = *made;
    // The first render phase gives the new model the scene's starting set, which is the state the
    // change is measured against.
    scene->updateRender(at(0.0), 0);
    ASSERT_STREQ(barrel.lightSet, "town_default");

    // All four light modes get the new set, so the result does not depend on the mode the scene is
    // in.
    for (int32_t mode = 0; mode < 4; ++mode)
        ASSERT_TRUE(scene->setDefaultLightSet("dusk", mode));
    EXPECT_STREQ(barrel.lightSet, "town_default");
    GameCore::instance().cameraMode() = cameramode::Stillframe;
    // This phase is skipped for the model but the request is kept: the next render phase in the
    // restored mode carries it out.
    scene->updateRender(at(1.0), 0);
    EXPECT_STREQ(barrel.lightSet, "town_default");
    GameCore::instance().cameraMode() = savedCameraMode;
    scene->updateRender(at(2.0), 0);
    EXPECT_STREQ(barrel.lightSet, "dusk");
    // The two request bits are cleared once the models have been relit, so later render phases do
    // not repeat the work, while the marking bit stays set.
    EXPECT_EQ(scene->flags & (Scene::RelightBit | Scene::ResolveLightSetsBit), 0u);
    EXPECT_NE(scene->flags & Scene::LightingMarkBit, 0u);

    // The scene lets go of the sets before the library does.
    scene->release();
    scene.reset();
    GameCore::instance().lightSets().reset();
    // The model data goes last, after the scene and with it the model that was using the data.
    modelDataManager(GameCore::instance().render())->releaseAll();
}

} // namespace
