// The physics scene's fixed step, its fetch, the main loop's step of the
// current scene, push and pop with their models, triggers and settling step,
// and the refusals of changes while a step is in flight.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/ScenePhysics.h"
#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/PhysicsReports.h"
#include "scene/Scene.h"
#include "story/SaveGame.h"
#include "tests/physics/PhysicsSceneFixture.h"
#include "tests/support/FrameTime.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::SceneHolder;
using physicstest::TestTriggerSource;
using testsupport::frameTime;
using testsupport::LogWatch;

// The steps each call made: the layer's sub-steps when the call stepped, else 0.
std::vector<uint32_t> stepThrough(PhysicsScene& scene, const std::vector<double>& deltas)
{
    std::vector<uint32_t> steps;
    for (double delta : deltas) {
        // The mark is put aside for the length of the call. When no step starts, a mark that was
        // there before is set again below, so the scene leaves this helper still remembering its
        // last completed step.
        const bool before = scene.stepped();
        scene.flags &= ~PhysicsScene::SteppedBit;
        scene.simulate(frameTime(delta, delta));
        // This has to be read between the two calls: fetchResults ends the step, and after it a
        // call that stepped looks the same as one that did not.
        const bool started = scene.stepping();
        scene.fetchResults();
        EXPECT_FALSE(scene.stepping());
        steps.push_back(started ? scene.layerScene()->getLastSubSteps() : 0u);
        if (!started && before)
            scene.flags |= PhysicsScene::SteppedBit;
    }
    return steps;
}

TEST(PhysicsSceneStep, FixedStepsOfAnEightiethCarryTheRemainderAndCapAtFive)
{
    struct Case {
        const char* name;
        std::vector<double> deltas;
        std::vector<uint32_t> steps;
        // What the scene should still hold once the last delta has been given. It is written with
        // double(0.0125f) because the step is a single-precision number, slightly larger than
        // 0.0125.
        double accumulator;
        double tolerance;
    };
    // Traced by hand: 0.0124 twice is 0.0248, one step, about 0.0123 left. 0.07 is first cut to
    // 0.0625, so 0.0075 is dropped for good and five steps follow. 0.0125 lies a hair below the
    // single-precision step and must still count as one. -0.03 steps nothing but has two whole
    // steps added back, which leaves about -0.005.
    const Case cases[] = {
        {"two short sub-steps make one step", {0.0124, 0.0124}, {0, 1}, 0.0248 - double(0.0125f), 1e-12},
        {"a long sub-step is cut to five", {0.07}, {5}, 0.0625 - 5.0 * double(0.0125f), 1e-15},
        {"one whole step", {0.0125}, {1}, 0.0125 - double(0.0125f), 1e-15},
        {"two and a bit", {0.03}, {2}, 0.03 - 2.0 * double(0.0125f), 1e-12},
        {"nothing", {0.0}, {0}, 0.0, 0.0},
        {"an endless sub-step is cut to five", {HUGE_VAL}, {5}, 0.0625 - 5.0 * double(0.0125f), 1e-15},
        {"a clock stepped back keeps less than a step below zero", {-0.03}, {0}, -0.03 + 2.0 * double(0.0125f),
         1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, since the accumulator carries over between calls and a
        // remainder from the case before would shift the counts.
        SceneHolder holder;
        ASSERT_TRUE(holder.initialized);
        EXPECT_EQ(stepThrough(*holder.scene, c.deltas), c.steps);
        EXPECT_NEAR(holder.scene->accumulator, c.accumulator, c.tolerance);
    }
    // Steps are counted before any conversion to an integer: a clock stepped
    // far back, or a time that is not a number, steps nothing.
    for (const double delta : {-1e300, std::nan("")}) {
        // -1e300 divided by the step is far outside the range of an integer and a NaN has no
        // integer value; converting either is undefined behaviour in C++. Only the step count is
        // checked here, not what stays in the accumulator.
        SceneHolder lost;
        EXPECT_EQ(stepThrough(*lost.scene, {delta}), std::vector<uint32_t>{0}) << delta;
    }
    // The five-step remainder is the single-precision error, not zero.
    SceneHolder holder;
    stepThrough(*holder.scene, {0.07});
    // 0.0625 - 5 * double(0.0125f) is about -9.3e-10, in the middle of this window. A scene that
    // subtracted a double-precision 0.0125 would end at about zero and fall outside it.
    EXPECT_LT(holder.scene->accumulator, -9.0e-10);
    EXPECT_GT(holder.scene->accumulator, -9.6e-10);
}

TEST(PhysicsSceneStep, SteppedMarksACompletedStepAndClearsTheRestoredFlag)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    // Set by hand in place of reading a record, so that the test can watch which event clears it.
    scene.flags |= PhysicsScene::RestoredBit;
    // 0.005 is less than one step, so nothing starts. The fetch that follows must then neither set
    // the stepped mark nor use up the restored one.
    scene.simulate(frameTime(0.005, 0.005));
    scene.fetchResults();
    EXPECT_FALSE(scene.stepped());
    EXPECT_TRUE(scene.restored());

    // 0.005 + 0.01 = 0.015, enough for one step. The stepped mark must wait for the fetch: a step
    // that is merely in flight does not count as completed.
    scene.simulate(frameTime(0.01, 0.01));
    EXPECT_TRUE(scene.stepping());
    EXPECT_FALSE(scene.stepped());
    // Time given while a step is in flight is kept, not stepped.
    scene.simulate(frameTime(0.02, 0.02));
    // The step in flight left about 0.0025, and the 0.02 is added on top of it, which makes about
    // 0.0225. No time is lost when simulate is called twice without a fetch.
    EXPECT_NEAR(scene.accumulator, 0.035 - double(0.0125f), 1e-12);
    scene.fetchResults();
    EXPECT_FALSE(scene.stepping());
    EXPECT_TRUE(scene.stepped());
    EXPECT_FALSE(scene.restored());
    // A call that does not step leaves the mark of the last one.
    scene.simulate(frameTime(0.0, 0.0));
    scene.fetchResults();
    EXPECT_TRUE(scene.stepped());
}

TEST(PhysicsSceneStep, AFailedFetchIsLoggedEndsTheStepAndTheNextSubStepStepsAgain)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    scene.flags |= PhysicsScene::RestoredBit;
    scene.simulate(frameTime(0.0125, 0.0125));
    // Put in after simulate, so the step itself has started and it is the fetch that fails. The 7
    // comes back in the logged text.
    holder.layerScene().injectFetchError(7);
    LogWatch log;
    scene.fetchResults();
    EXPECT_TRUE(log.saw("Failed physics fetch results. Error [7]"));
    // The failed step must not stay in flight, or later calls would go on collecting time without
    // stepping. It does not count as completed either, so the restored mark stays for the next
    // step that does.
    EXPECT_FALSE(scene.stepping());
    EXPECT_FALSE(scene.stepped());
    EXPECT_TRUE(scene.restored());

    // The single-precision step left the accumulator a hair below zero.
    scene.simulate(frameTime(0.013, 0.013));
    scene.fetchResults();
    EXPECT_TRUE(scene.stepped());
    // One step and not two: the time of the failed step was spent when it started. Had it been
    // given back, 0.0125 + 0.013 = 0.0255 would have made two.
    EXPECT_EQ(holder.layerScene().getLastSubSteps(), 1u);
}

TEST(PhysicsSceneStep, TheMainLoopStepsTheCurrentScenesPhysicsOutsideStillFrames)
{
    SceneHolder holder;
    SaveGame session;
    Scene hall("hall");
    // The scene names its physics scene by handle, and the main loop's step finds it through that
    // handle.
    hall.physicsScene = holder.scene->handle();
    const CurrentTime step = frameTime(0.0125, 0.0125);

    // No current scene: nothing to step.
    stepScenePhysics(session, cameramode::Game, step);
    // Exactly zero: the time of a frame without a current scene is dropped, not saved up for the
    // scene that comes next. The same holds for the still frame below.
    EXPECT_EQ(holder.scene->accumulator, 0.0);

    session.setCurrentScene(&hall);
    stepScenePhysics(session, cameramode::Stillframe, step);
    EXPECT_EQ(holder.scene->accumulator, 0.0);
    EXPECT_FALSE(holder.scene->stepped());

    // One call does both halves, the simulate and the fetch, so the step is completed and nothing
    // is in flight when it returns.
    stepScenePhysics(session, cameramode::Game, step);
    EXPECT_TRUE(holder.scene->stepped());
    EXPECT_FALSE(holder.scene->stepping());
    // `hall` is declared after `session` and is destroyed before it, so the session must let go of
    // the pointer first.
    session.setCurrentScene(nullptr);
}

TEST(PhysicsScenePush, PushesModelsThenTriggersInListOrderWithAProgressTickEach)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    TestTriggerSource doorSource("door", {}, {1, 1, 1});
    TestTriggerSource gateSource("gate", {}, {1, 1, 1});
    PhysicsTrigger* door = scene.createTrigger("door", doorSource);
    PhysicsTrigger* gate = scene.createTrigger("gate", gateSource);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(gate, nullptr);
    // The scene itself is not pushed yet, so creating a trigger does no more than list it; the
    // scene's push has to pick it up.
    EXPECT_FALSE(door->pushed());

    ASSERT_TRUE(scene.push());
    EXPECT_TRUE(door->pushed());
    EXPECT_TRUE(gate->pushed());
    using Report = testsupport::RecordingProgress::Report;
    // Two entries for two triggers; the scene has no models that could add more.
    EXPECT_EQ(holder.holder.progress.reports, (std::vector<Report>{{16, 0.0f}, {16, 0.0f}}));
    // A trigger made while the scene is pushed is pushed at once.
    TestTriggerSource wellSource("well", {}, {1, 1, 1});
    EXPECT_TRUE(scene.createTrigger("well", wellSource)->pushed());

    // The refused second push must change nothing: the single pop below still succeeds and empties
    // the core's list.
    LogWatch twice;
    EXPECT_FALSE(scene.push());
    EXPECT_TRUE(twice.saw("Physics scene [hall] already registered"));

    // The reports of the push are cleared, so the count after the pop stands for the pop alone:
    // door, gate and well make three.
    holder.holder.progress.reports.clear();
    ASSERT_TRUE(scene.pop(0));
    EXPECT_FALSE(door->pushed());
    EXPECT_FALSE(gate->pushed());
    EXPECT_EQ(holder.holder.progress.reports.size(), 3u);
    EXPECT_TRUE(holder.core().scenes().empty());
}

TEST(PhysicsScenePush, ANullHandleOrAFailedPushStopsThePushWithItsText)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    struct Case {
        const char* name;
        bool model;
        const char* text;
    };
    TestTriggerSource doorSource("door", {}, {1, 1, 1});
    PhysicsTrigger* door = scene.createTrigger("door", doorSource);
    {
        SCOPED_TRACE("a trigger that is pushed already");
        // Pushing the door on its own makes the scene's later push of it fail, which is the
        // refusal wanted here.
        ASSERT_TRUE(door->push());
        LogWatch log;
        EXPECT_FALSE(scene.push());
        EXPECT_TRUE(log.saw("Physics scene Push:  Cannot push physics trigger [door] to scene [hall]"));
        // A scene can be popped after its push was refused. The pop also undoes the door's own
        // push, so the next block starts from a door that can be pushed again.
        ASSERT_TRUE(scene.pop(0));
        EXPECT_FALSE(door->pushed());
    }
    {
        SCOPED_TRACE("a trigger handle naming nothing");
        // The null handle goes in front of the door, so the push meets it before any trigger that
        // would work.
        scene.triggers.items.insert(scene.triggers.items.begin(), 0);
        LogWatch log;
        EXPECT_FALSE(scene.push());
        EXPECT_TRUE(log.saw("Physics scene Push: Physics trigger [0] in scene [hall] has NULL ptr"));
        // The pop treats the same handle differently: it logs it under its own text and carries
        // on, and it still returns true.
        LogWatch popLog;
        ASSERT_TRUE(scene.pop(0));
        EXPECT_TRUE(popLog.saw("Physics scene Pop: Physics trigger [0] in scene [hall] has NULL ptr"));
        // Index 0 is where the null handle was put. The door stays listed, so in the next block
        // the model handle is the one thing that can stop the push.
        scene.triggers.removeAt(0);
    }
    {
        SCOPED_TRACE("a model handle naming nothing");
        scene.models.append(0);
        LogWatch log;
        EXPECT_FALSE(scene.push());
        EXPECT_TRUE(log.saw("Physics scene Push: Physics Model [0] in scene [hall] has NULL ptr"));
        LogWatch popLog;
        ASSERT_TRUE(scene.pop(0));
        EXPECT_TRUE(popLog.saw("Physics scene Pop: Physics Model [0] in scene [hall] has NULL ptr"));
        scene.models.items.clear();
    }
}

TEST(PhysicsScenePush, PopLeavesTheCoreListFromTheMiddle)
{
    SceneHolder first;
    physicstest::CoreHolder& holder = first.holder;
    auto second = holder.core.scenes().Create("yard");
    auto third = holder.core.scenes().Create("cave");
    ASSERT_TRUE(first.scene->push());
    ASSERT_TRUE(second->push());
    ASSERT_TRUE(third->push());
    ASSERT_TRUE(first.scene->pop(0));
    // The later push stands ahead of the earlier one in the list. Popping `first` while the two
    // pushed after it are still there must leave both in place and in this order.
    const std::vector<ObjectHandle> expected{third->handle(), second->handle()};
    EXPECT_EQ(holder.core.scenes().handles(), expected);
    ASSERT_TRUE(second->pop(0));
    ASSERT_TRUE(third->pop(0));
}

TEST(PhysicsScenePush, EachSettlingStepMovesAFallingBoxAQuarterSecond)
{
    SceneHolder holder;
    physicstest::layer::Actor* crate =
        holder.box({0, 10, 0}, {0.5f, 0.5f, 0.5f}, PhysicsCollisionGroup::Dynamic, SceneHolder::Body::Dynamic);
    ASSERT_NE(crate, nullptr);
    // The push runs the settling step by itself; the test never calls simulate.
    ASSERT_TRUE(holder.scene->push());
    // 20 sub-steps of 0.0125 s make the quarter second. The cap of five that applies to a frame's
    // step does not apply here.
    EXPECT_EQ(holder.layerScene().getLastSubSteps(), 20u);
    const float afterPush = crate->getGlobalPose().t.y;
    // Free fall for 0.25 s: about 0.31.
    EXPECT_NEAR(10.0f - afterPush, 0.5f * 9.81f * 0.25f * 0.25f, 0.05f);
    // The settling step is fetched before push returns, so changes to the scene are allowed again
    // straight away.
    EXPECT_FALSE(holder.scene->stepping());
    EXPECT_TRUE(holder.scene->stepped());
    // The pop settles as well. The crate starts it at about 9.81 * 0.25 = 2.45 a second, so it
    // falls about 0.61 + 0.31 = 0.92 this time, three times as far as in the push.
    ASSERT_TRUE(holder.scene->pop(0));
    const float afterPop = crate->getGlobalPose().t.y;
    // A second quarter second, starting at the speed the first one reached.
    EXPECT_NEAR(afterPush - afterPop, 9.81f * 0.25f * 0.25f + 0.5f * 9.81f * 0.25f * 0.25f, 0.1f);
}

TEST(PhysicsScenePush, AScenePushedAfterItsRecordWasReadMovesNoBody)
{
    SceneHolder holder;
    physicstest::layer::Actor* crate =
        holder.box({0, 10, 0}, {0.5f, 0.5f, 0.5f}, PhysicsCollisionGroup::Dynamic, SceneHolder::Body::Dynamic);
    ASSERT_NE(crate, nullptr);
    MemoryStream record;
    ASSERT_GT(holder.scene->write(record), 0);
    // A copy, because the bytes are compared after the stream has been read through.
    const std::vector<uint8_t> saved(record.data(), record.data() + record.size());
    record.setPosition(0);
    ASSERT_EQ(holder.scene->read(record), record.size());
    // The read is not part of the record.
    MemoryStream again;
    ASSERT_GT(holder.scene->write(again), 0);
    // The read marks the scene as restored. That mark must not reach the written bytes, or saving
    // a freshly loaded game would give a different record.
    EXPECT_EQ(std::vector<uint8_t>(again.data(), again.data() + again.size()), saved);

    ASSERT_TRUE(holder.scene->push());
    // Exact equality is meant: even one sub-step would have moved the crate a little.
    EXPECT_EQ(crate->getGlobalPose().t.y, 10.0f);
    // The read holds back the settling of one push, not of the pop after it. Here the crate falls
    // from rest by about 0.31, to about 9.69.
    ASSERT_TRUE(holder.scene->pop(0));
    // Later pushes and pops settle again.
    EXPECT_LT(crate->getGlobalPose().t.y, 9.9f);
    // The crate keeps the speed it had at the pop, so this push takes it down by about another
    // 0.92, well below 9.5.
    ASSERT_TRUE(holder.scene->push());
    EXPECT_LT(crate->getGlobalPose().t.y, 9.5f);
    ASSERT_TRUE(holder.scene->pop(0));
}

// Runs `during` inside the fetch of a step: from the trigger report of a box
// falling into a trigger box.
class InsideFetch final : public platform::physics::TriggerReport {
public:
    explicit InsideFetch(std::function<void()> action) : action_(std::move(action)) {}
    void onTrigger(platform::physics::Shape&, platform::physics::Shape&, std::uint32_t) override
    {
        if (action_)
            action_();
        // The action runs at the first report alone; later reports are still counted, so a test
        // can see whether there was more than one.
        action_ = nullptr;
        ++calls;
    }
    int calls = 0;

private:
    std::function<void()> action_;
};

TEST(PhysicsScenePanic, ChangesFromInsideAStepAreRefusedAndWorkAfterIt)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    TestTriggerSource source("pit", {0, 0, 0}, {2, 2, 2});
    PhysicsTrigger* pit = scene.createTrigger("pit", source);
    ASSERT_TRUE(pit->activate());
    platform::physics::Actor* before = pit->actor();
    ASSERT_NE(before, nullptr);
    // The box starts at the centre of the trigger, so the very first step finds the overlap and
    // reports it.
    holder.box({0, 0, 0}, {0.2f, 0.2f, 0.2f}, PhysicsCollisionGroup::Dynamic, SceneHolder::Body::Dynamic);
    // Made before the step, so that there is a surface whose release can be refused from inside
    // it.
    std::unique_ptr<PhysicsSurfaceEntry> stone = scene.createSurface("stone");
    ASSERT_NE(stone->surface, nullptr);
    ASSERT_NE(stone->materialIndex, 0);

    std::vector<std::string> texts;
    // These start as the opposite of what is expected, and so does the 99 below; a callback that
    // never ran could not pass the checks.
    bool activated = true, released = true, surfaceReleased = true;
    std::unique_ptr<PhysicsSurfaceEntry> madeInside;
    uint16_t lookedUp = 99;
    InsideFetch report([&] {
        // The watch lives inside the callback and sees the messages of the refused calls and no
        // others. Its texts have to be copied out before it goes at the end of the lambda.
        LogWatch log;
        EXPECT_TRUE(scene.stepping());
        activated = pit->activate();
        released = pit->release();
        madeInside = scene.createSurface("mud");
        // Looking up a surface the scene does not have tries to create it, so this is refused with
        // the same text as createSurface, and 0 comes back for the index.
        lookedUp = scene.materialIndex("sand", "floor", "hall");
        surfaceReleased = scene.releaseSurface(*stone);
        texts = log.texts();
    });
    holder.layerScene().setTriggerReport(&report);
    scene.simulate(frameTime(0.0125, 0.0125));
    scene.fetchResults();
    ASSERT_EQ(report.calls, 1);

    EXPECT_FALSE(activated);
    EXPECT_FALSE(released);
    EXPECT_FALSE(surfaceReleased);
    EXPECT_EQ(madeInside, nullptr);
    EXPECT_EQ(lookedUp, 0);
    // One text for each refused call, in the order of the calls. The creation text is there twice,
    // once for createSurface and once for the lookup.
    const std::vector<std::string> expected{
        "PANIC: Try to create physics trigger(activate) from onEnter|Leave trigger event handler. use delayed "
        "creation instead",
        "PANIC: Try to release physics trigger(deactivate) from onEnter|Leave event handler. use delayed releasing "
        "instead",
        "PANIC: Try to create  physics surface until physics scene simulation in progress",
        "PANIC: Try to create  physics surface until physics scene simulation in progress",
        "PANIC: Try to release physics surface until physics scene simulation in progress",
    };
    EXPECT_EQ(texts, expected);
    // The refused release kept the actor; the refused lookup made no entry.
    EXPECT_EQ(pit->actor(), before);
    // The list is empty although `stone` exists: createSurface hands its entry to the caller,
    // while the list holds what materialIndex has filed.
    EXPECT_TRUE(scene.surfaces().empty());

    // After the step each works; the lookup tries again and files its entry.
    EXPECT_TRUE(pit->activate());
    EXPECT_NE(pit->actor(), nullptr);
    EXPECT_TRUE(pit->release());
    EXPECT_EQ(pit->actor(), nullptr);
    // The refusal was not remembered as an answer for "sand": the same lookup now creates the
    // surface and gives a real index.
    EXPECT_NE(scene.materialIndex("sand", "floor", "hall"), 0);
    ASSERT_EQ(scene.surfaces().size(), 1u);
    EXPECT_STREQ(scene.surfaces()[0]->name, "sand");
    EXPECT_TRUE(scene.releaseSurface(*stone));
    // The layer scene holds a pointer to `report`, which is destroyed before `holder`, so the
    // core's own report is put back first.
    holder.layerScene().setTriggerReport(holder.core().triggerReport());
}

} // namespace
