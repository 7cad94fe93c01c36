// Trigger reports: one enter and one leave per crossing, from overlap diffs
// after each sub-step, none while inside, none for groups the table keeps apart.

#include "tests/platform/PhysicsFixture.h"

namespace physicstest {
namespace {

// Reports are kept in the order they arrive, and only the addresses of the shapes are stored. An
// entry can therefore outlast its shape: compare the pointers, but do not follow them after a
// release.
struct TriggerLog final : px::TriggerReport {
    struct Entry {
        px::Shape* trigger;
        px::Shape* other;
        std::uint32_t status;
    };
    void onTrigger(px::Shape& trigger, px::Shape& other, std::uint32_t status) override { entries.push_back({&trigger, &other, status}); }
    int count(std::uint32_t status) const
    {
        int n = 0;
        // The status is compared whole, not tested as a bit, and each match adds 1 because true
        // converts to 1.
        for (const Entry& e : entries)
            n += e.status == status;
        return n;
    }
    std::vector<Entry> entries;
};

class PhysicsTriggerTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // The scene is used here, so the base set-up has to come first.
        scene->setTriggerReport(&log);
    }

    TriggerLog log;
};

TEST_F(PhysicsTriggerTest, BodyFallingThroughGivesOneEnterAndOneLeave)
{
    px::Actor* volume = trigger({0, 5, 0}, {1, 0.5f, 1});
    px::Actor* crate = box({0, 8, 0}, {0.2f, 0.2f, 0.2f});
    step(160);
    // Asserted, not just expected, because the lines below index both entries.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].status, px::triggerflag::Enter);
    EXPECT_EQ(log.entries[1].status, px::triggerflag::Leave);
    EXPECT_EQ(log.entries[0].trigger, &volume->getShape());
    EXPECT_EQ(log.entries[0].other, &crate->getShape());
}

TEST_F(PhysicsTriggerTest, BodyRestingInsideReportsOnlyItsEntry)
{
    ASSERT_TRUE(floor());
    trigger({0, 0.5f, 0}, {2, 1, 2});
    box({0, 0.5f, 0}, {0.2f, 0.2f, 0.2f});
    step(200);
    EXPECT_EQ(log.count(px::triggerflag::Enter), 1);
    EXPECT_EQ(log.count(px::triggerflag::Leave), 0);
}

TEST_F(PhysicsTriggerTest, GroupsOutsideTheTableNeverReport)
{
    trigger({0, 5, 0}, {1, 0.5f, 1});
    box({0, 8, 0}, {0.2f, 0.2f, 0.2f}, 5);
    box({0.3f, 8, 0}, {0.2f, 0.2f, 0.2f}, 0);
    step(160);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(PhysicsTriggerTest, KinematicBodyMovingThroughReportsOnEachCrossing)
{
    trigger({0, 1, 0}, {0.5f, 1, 0.5f});
    px::ActorDesc desc;
    desc.shape.type = px::ShapeType::Capsule;
    desc.shape.radius = 0.3f;
    desc.shape.height = 1;
    desc.shape.group = 2;
    desc.hasBody = true;
    desc.body.flags = px::bodyflag::Kinematic;
    desc.globalPose.t = {-3, 1, 0};
    px::Actor* walker = scene->createActor(desc);
    // 120 steps of 0.05 carry the capsule 6 units, from x = -3 to 3, and the second pass brings it
    // back. Both ends lie clear of the volume around x = 0, so each pass gives one enter and one
    // leave.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 120; ++i) {
            px::Mat34 pose = walker->getGlobalPose();
            pose.t.x += pass == 0 ? 0.05f : -0.05f;
            walker->moveGlobalPose(pose);
            step();
        }
    EXPECT_EQ(log.count(px::triggerflag::Enter), 2);
    EXPECT_EQ(log.count(px::triggerflag::Leave), 2);
}

TEST_F(PhysicsTriggerTest, ReleasingAnActorInsideDropsItsPairWithoutAReport)
{
    trigger({0, 0, 0}, {2, 2, 2});
    px::ActorDesc desc;
    desc.shape.dimensions = {0.2f, 0.2f, 0.2f};
    desc.shape.group = 4;
    desc.hasBody = true;
    // A kinematic body does not fall, so it stays in the volume and cannot cause a leave by moving
    // out.
    desc.body.flags = px::bodyflag::Kinematic;
    px::Actor* inside = scene->createActor(desc);
    step(2);
    ASSERT_EQ(log.count(px::triggerflag::Enter), 1);
    scene->releaseActor(*inside);
    // These steps give the overlap diff its chance to report the lost pair; the log must still
    // hold the enter alone.
    step(2);
    EXPECT_EQ(log.entries.size(), 1u);
}

}  // namespace
}  // namespace physicstest
