// The shared animation resources over packaged ".ani4" files: slots by name,
// loading on first use with its side file, the failed load that is never retried,
// instance registration, and the repository passes with their progress phases.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationInstance.h"
#include "tests/model/animation/AnimationFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;

// Registration on the instance's slot, as the instance's own push and pop do it.
bool push(AnimationInstance& instance)
{
    // The slot comes from the instance itself, so a test cannot register an instance on a slot it
    // does not belong to.
    return AnimationDataManager::pushInstance(instance.resource(), instance);
}

bool pop(AnimationInstance& instance)
{
    return AnimationDataManager::popInstance(instance.resource(), instance);
}
using Report = testsupport::RecordingProgress::Report;

class AnimationDataManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The animation carries one event of its own, "step", and its side file adds "fs_left".
        // The test of the first use relies on having both sources.
        packwriter::AnimationFile walk = animtest::skeletonAnimation(26, {"root"});
        walk.events = {{"step", 3, 4}};
        // Copied from the complete walk animation, so the flags value 99 is the single difference
        // and the reason the header is refused.
        packwriter::AnimationFile broken = walk;
        broken.flags = 99;
        data.pack({{"walk", animationFile(walk), packwriter::eventsLine(10, 12, "fs_left"), ""},
                   {"Walk", animationFile(animtest::skeletonAnimation(5, {"root"})), std::nullopt, ""},
                   {"broken", animationFile(broken), std::nullopt, ""}});
        // Built after pack(), because the services refer to a package database that pack() has to
        // initialize first.
        manager = std::make_unique<AnimationDataManager>(data.services());
    }

    void TearDown() override
    {
        // Instances are built on the manager's slots, so they have to go before destroyItems()
        // removes those slots.
        instances.clear();
        manager->resetAllocations();
        manager->destroyItems();
    }

    // Holding instances by unique_ptr keeps the returned reference valid when a later call makes
    // the vector grow, as in tests that use two instances at once.
    AnimationInstance& instanceOf(const char* name)
    {
        instances.push_back(std::make_unique<AnimationInstance>(manager->findOrCreate(name, true), nullptr, 0u));
        return *instances.back();
    }

    animtest::AnimationData data;
    std::unique_ptr<AnimationDataManager> manager;
    std::vector<std::unique_ptr<AnimationInstance>> instances;
};

TEST_F(AnimationDataManagerTest, AMissingFileIsReportedOnceAndNeverLoaded)
{
    LogWatch log;
    // A slot is handed out even though no "run.ani4" is packaged. The absence comes to light when
    // data() is asked for the animation.
    AnimationSlot& slot = manager->findOrCreate("run", true);
    EXPECT_EQ(&manager->findOrCreate("run", true), &slot);
    EXPECT_EQ(AnimationDataManager::data(slot), nullptr);
    EXPECT_EQ(AnimationDataManager::data(slot), nullptr);
    // Comparing the whole list, not searching it, proves that the second data() call added no
    // message.
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"Fail while create animation data [run]: Resource file [run.ani4] not found"});
    EXPECT_TRUE(log.asResourceError("Fail while create animation data [run]: Resource file [run.ani4] not found"));
}

TEST_F(AnimationDataManagerTest, NamesAreCaseSensitiveAndSlotsShared)
{
    AnimationSlot& lower = manager->findOrCreate("walk", true);
    AnimationSlot& upper = manager->findOrCreate("Walk", true);
    EXPECT_NE(&lower, &upper);
    EXPECT_EQ(&manager->findOrCreate("walk", true), &lower);
    ASSERT_NE(AnimationDataManager::data(lower), nullptr);
    ASSERT_NE(AnimationDataManager::data(upper), nullptr);
    EXPECT_EQ(AnimationDataManager::data(lower)->frameCount, 26u);
    EXPECT_EQ(AnimationDataManager::data(upper)->frameCount, 5u);
    EXPECT_EQ(manager->count(), 2);
    // "Walk" was created second but stands at index 0, so the slots are not in creation order.
    // This agrees with byte order, where 'W' comes before 'w'.
    EXPECT_STREQ(manager->slots()[0]->entry.name, "Walk");
}

TEST_F(AnimationDataManagerTest, TheFirstUseReadsTheAnimationWithItsSideFile)
{
    AnimationSlot& slot = manager->findOrCreate("walk", true);
    const Q7AnimData* animation = AnimationDataManager::data(slot);
    ASSERT_NE(animation, nullptr);
    // One event from the animation plus one from the side file makes two. The side file's event is
    // at index 1, so it is appended after the animation's own.
    ASSERT_EQ(animation->events.size(), 2u);
    EXPECT_STREQ(animation->events[1].name, "fs_left");
    EXPECT_TRUE(slot.entry.has(ResourceEntryBase::headerLoaded));
    EXPECT_EQ(AnimationDataManager::data(slot), animation);
}

TEST_F(AnimationDataManagerTest, ADamagedFileFailsOnceAndStaysInvalid)
{
    LogWatch log;
    AnimationSlot& slot = manager->findOrCreate("broken", true);
    EXPECT_EQ(AnimationDataManager::data(slot), nullptr);
    EXPECT_TRUE(log.saw("Fail read animation data [broken] header"));
    // Remembering the count after the first failure shows that the second call neither reads nor
    // reports again, whatever number of messages one failure produces.
    const std::size_t logged = log.texts().size();
    EXPECT_EQ(AnimationDataManager::data(slot), nullptr);
    EXPECT_EQ(log.texts().size(), logged);
    EXPECT_TRUE(slot.entry.has(ResourceEntryBase::unavailable));
}

TEST_F(AnimationDataManagerTest, InstancesRegisterOnceAndPopOnlyWhenPushed)
{
    AnimationInstance& instance = instanceOf("walk");
    LogWatch log;
    // Popping an instance that was never pushed is refused with a message and must not lower the
    // reference count.
    EXPECT_FALSE(pop(instance));
    EXPECT_TRUE(log.saw("Can't pop animation data [walk]: push first"));
    EXPECT_TRUE(push(instance));
    EXPECT_FALSE(push(instance));
    EXPECT_TRUE(log.saw("Can't push animation data [walk] twice"));
    EXPECT_EQ(instance.resource().references(), 1);

    // Listed without its flag: the slot refuses a second registration.
    instance.flags &= ~AnimationInstance::Pushed;
    // With the flag cleared, the instance's own check lets the call through and the slot's list
    // has to catch the duplicate. That path logs two messages, one from each level.
    EXPECT_FALSE(push(instance));
    EXPECT_TRUE(log.saw("Can't push animation [walk] to animation data [walk]: Already registered"));
    EXPECT_TRUE(log.saw("Can't push animation data instance to animation resource repository"));
    // The flag has to be back before pop(), which refuses an instance that is not marked as pushed
    // even when the slot lists it.
    instance.flags |= AnimationInstance::Pushed;
    EXPECT_TRUE(pop(instance));
    EXPECT_EQ(instance.resource().references(), 0);
    EXPECT_FALSE(instance.has(AnimationInstance::Pushed));
}

TEST_F(AnimationDataManagerTest, AnInstanceOfAMissingAnimationCannotPush)
{
    AnimationInstance& instance = instanceOf("run");
    LogWatch log;
    EXPECT_FALSE(push(instance));
    // Both levels report the refusal, and the reference count must stay at 0 so that a failed push
    // needs no pop.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Can't push animation data: resourse [run] is invalid",
                                                     "Can't push animation data instance to animation resource "
                                                     "repository"}));
    EXPECT_EQ(instance.resource().references(), 0);
}

TEST_F(AnimationDataManagerTest, ReallocateWithNothingReferencedReportsTheEnd)
{
    manager->findOrCreate("walk", true);
    EXPECT_TRUE(manager->reallocateAll());
    // With no instance pushed there is no animation to step through, so the final 1.0 of phase 10
    // is the sole report.
    EXPECT_EQ(data.progress.reports, (std::vector<Report>{Report{10, 1.0f}}));
    EXPECT_TRUE(manager->allAllocated());
}

TEST_F(AnimationDataManagerTest, ReallocateLoadsReferencedAnimationsAndReportsFailures)
{
    ASSERT_TRUE(push(instanceOf("walk")));
    // This push succeeds although the file is damaged, unlike that of the missing "run". The
    // damage has to surface as a failure of reallocateAll().
    ASSERT_TRUE(push(instanceOf("broken")));
    ASSERT_TRUE(push(instanceOf("Walk")));
    LogWatch log;
    EXPECT_FALSE(manager->reallocateAll());
    EXPECT_TRUE(log.saw("Can't allocate animation data resource [broken]"));
    EXPECT_FALSE(manager->allAllocated());
    const auto& reports = data.progress.reports;
    // Three referenced animations report 0, 1/3 and 2/3, and the closing 1.0 makes four. The
    // failure of "broken" therefore does not cut the pass short.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], (Report{10, 0.0f}));
    EXPECT_NEAR(reports[2].fraction, 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(reports[3], (Report{10, 1.0f}));
    EXPECT_TRUE(manager->findOrCreate("walk", true).entry.has(ResourceEntryBase::allocated));

    // Unregisters the instances while their slots still exist, since TearDown() destroys the
    // instances before the slots.
    for (auto& instance : instances)
        pop(*instance);
}

TEST_F(AnimationDataManagerTest, UnusedAnimationsAreFreedAndResetForgetsAllocations)
{
    AnimationInstance& kept = instanceOf("walk");
    ASSERT_TRUE(push(kept));
    AnimationInstance& dropped = instanceOf("Walk");
    ASSERT_TRUE(push(dropped));
    ASSERT_TRUE(manager->reallocateAll());
    ASSERT_TRUE(pop(dropped));
    // reallocateAll() has already reported its progress, so the list is emptied to compare the
    // next pass exactly.
    data.progress.reports.clear();

    manager->deallocateUnused();
    EXPECT_EQ(data.progress.reports, (std::vector<Report>{{4, 0.0f}, {4, 1.0f}}));
    // Freeing drops the data but keeps the slot. Both flags must be cleared with it, or a later
    // use would take the null data for a loaded animation.
    const auto& upper = manager->findOrCreate("Walk", true).entry;
    EXPECT_EQ(upper.data, nullptr);
    EXPECT_FALSE(upper.has(ResourceEntryBase::allocated) || upper.has(ResourceEntryBase::headerLoaded));
    EXPECT_FALSE(manager->allAllocated());

    data.progress.reports.clear();
    manager->resetAllocations();
    // Two slots give two reports, so the freed "Walk" is counted as well. The fraction stays at 0
    // throughout this phase.
    EXPECT_EQ(data.progress.reports, (std::vector<Report>{{16, 0.0f}, {16, 0.0f}}));
    const auto& walk = manager->findOrCreate("walk", true).entry;
    EXPECT_FALSE(walk.has(ResourceEntryBase::allocated));
    // Resetting forgets the allocated mark but leaves the data in place and the instance
    // registered, so the pop below still succeeds.
    EXPECT_NE(walk.data, nullptr);
    ASSERT_TRUE(pop(kept));
}

TEST_F(AnimationDataManagerTest, DestroyingASlotStillPlayedReportsItsInstances)
{
    AnimationInstance& instance = instanceOf("walk");
    // Left registered on purpose, as destroyItems() reports the instances that a slot still lists.
    ASSERT_TRUE(push(instance));
    LogWatch log;
    manager->destroyItems();
    EXPECT_TRUE(log.saw("Resource animation data [walk] has lost references to animation(s):"));
    EXPECT_TRUE(log.saw(" [0]->walk"));
    EXPECT_EQ(manager->count(), 0);
    // Its slot is gone: the instance has nothing left to pop.
    instance.flags &= ~AnimationInstance::Pushed;
}

TEST(AnimationCoreTest, ReleaseEmptiesTheAnimationsWithOneTickPerSlot)
{
    animtest::AnimationData data;
    data.pack({{"walk", animationFile(animtest::skeletonAnimation(3, {"root"})), std::nullopt, ""}});
    AnimationCore core(data.services());
    ASSERT_TRUE(core.initialize());
    // Loads the animation by first use, which reports no progress. The one report checked below
    // therefore belongs to release().
    ASSERT_NE(AnimationDataManager::data(core.animations().findOrCreate("walk", true)), nullptr);
    core.release();
    EXPECT_EQ(core.animations().count(), 0);
    EXPECT_EQ(data.progress.reports, (std::vector<Report>{Report{16, 0.0f}}));
}

} // namespace
