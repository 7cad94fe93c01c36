// The camera's walk through synthetic portal graphs: the areas that hold it,
// portals in and out of view, the narrowing planes, excluded sets, closed doors,
// loops, leaving every area, the registered objects' visibility and the stored form.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/DataStream.h"
#include "model/Model.h"
#include "scene/PVSSystem.h"
#include "scene/camera/PVSData.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/DoorModel.h"
#include "tests/support/LogWatch.h"

namespace {

using cameratest::CameraTest;
using cameratest::looking;
using testsupport::LogWatch;

Matrix43 placedAt(const Vector& centre)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = centre;
    return m;
}

class CameraPvs : public CameraTest {
protected:
    PVSSystem& system() { return scene->pvs; }
    PVSData& pvs() { return camera().pvs; }

    int32_t addArea(const Vector& centre, const Vector& halfSize)
    {
        auto area = std::make_unique<PVSArea>(&system());
        auto box = std::make_unique<IntersectionOBBox>();
        box->setTransformExtents(placedAt(centre), halfSize);
        area->boxes.push_back(std::move(box));
        system().areas.push_back(std::move(area));
        return static_cast<int32_t>(system().areas.size() - 1);
    }

    // A portal joining two areas: a thin box at `centre` with those half sizes.
    int32_t addPortal(int32_t a, int32_t b, const Vector& centre, const Vector& halfSize)
    {
        auto portal = std::make_unique<PVSPortal>(&system());
        portal->box.setTransformExtents(placedAt(centre), halfSize);
        portal->sides[0].area = a;
        portal->sides[1].area = b;
        const auto index = static_cast<int32_t>(system().portals.size());
        system().portals.push_back(std::move(portal));
        system().areas[static_cast<std::size_t>(a)]->portals.append(index);
        if (b >= 0)
            system().areas[static_cast<std::size_t>(b)]->portals.append(index);
        return index;
    }

    // Three rooms along -z, ten units deep, with doorways at z = -5 and z = -15.
    void corridor()
    {
        addArea({0.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 5.0f});
        addArea({0.0f, 0.0f, -10.0f}, {5.0f, 5.0f, 5.0f});
        addArea({0.0f, 0.0f, -20.0f}, {5.0f, 5.0f, 5.0f});
        addPortal(0, 1, {0.0f, 0.0f, -5.0f}, {1.0f, 1.0f, 0.05f});
        addPortal(1, 2, {0.0f, 0.0f, -15.0f}, {1.0f, 1.0f, 0.05f});
    }

    // Places the camera and walks.
    void view(const Vector& position, const Vector& forward)
    {
        camera().setMatrix(looking(position, forward), at(1.0));
        camera().pvs.resize(system());
        camera().updatePvs();
    }

    std::vector<int> visibleAreas()
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < pvs().areaStates.size(); ++i) {
            if (pvs().areaStates[i].visible)
                out.push_back(static_cast<int>(i));
        }
        return out;
    }

};

TEST_F(CameraPvs, ASceneWithoutAreasSeesEverything)
{
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(pvs().allVisible, 1);
    EXPECT_TRUE(pvs().areaStates.empty());
    EXPECT_TRUE(pvs().cameraAreas.empty());
}

TEST_F(CameraPvs, TheWalkGoesThroughTheDoorwaysInViewAndRemembersTheWay)
{
    corridor();
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(pvs().allVisible, 0);
    EXPECT_EQ(pvs().cameraAreas.items, std::vector<int32_t>{0});
    EXPECT_EQ(visibleAreas(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pvs().portalStates[0].visible, 1);
    EXPECT_EQ(pvs().portalStates[1].visible, 1);
    EXPECT_EQ(pvs().portalStates[1].list.items, std::vector<int32_t>{0}) << "reached through the first";

    // Turned around, the doorway lies behind the near plane: not entered.
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(visibleAreas(), std::vector<int>{0});
    EXPECT_EQ(pvs().portalStates[0].visible, 0);
}

TEST_F(CameraPvs, APortalOutsideTheDoorwaysWedgeIsNotEntered)
{
    corridor();
    // A side room off the middle room, far to the side of the first doorway.
    const int32_t side = addArea({12.0f, 0.0f, -10.0f}, {5.0f, 5.0f, 5.0f});
    addPortal(1, side, {5.0f, 0.0f, -10.0f}, {0.05f, 1.0f, 1.0f});
    // From the back of the first room the doorway is a narrow window straight ahead.
    view({0.0f, 0.0f, 4.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(visibleAreas(), (std::vector<int>{0, 1, 2}));
    // Standing in the doorway's plane off to the side, the side door is in view.
    view({0.0f, 0.0f, -4.9f}, {0.3f, 0.0f, -1.0f});
    EXPECT_EQ(pvs().areaStates[static_cast<std::size_t>(side)].visible, 1);
}

TEST_F(CameraPvs, ExcludedSetsAndClosedDoorsStopTheWalk)
{
    corridor();
    system().portals[0]->excludedAreas.append(2);
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(visibleAreas(), (std::vector<int>{0, 1}));

    system().portals[0]->excludedAreas.items.clear();
    system().portals[0]->excludedPortals.append(1);
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(visibleAreas(), (std::vector<int>{0, 1}));
    EXPECT_EQ(pvs().portalStates[1].visible, 0);

    // A door model that plays no animation keeps its portal shut; opening, it
    // lets the walk through.
    system().portals[0]->excludedPortals.items.clear();
    doortest::DoorFiles doors;
    ASSERT_TRUE(doors.start());
    Model& door = doors.make(nullptr, "door", placedAt({0.0f, 0.0f, -15.0f}));
    auto entry = std::make_unique<PVSObjectEntry>();
    entry->handle = door.handle();
    system().objects.push_back(std::move(entry));
    system().portals[1]->linkedIndex = 0;
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(visibleAreas(), (std::vector<int>{0, 1}));
    ASSERT_TRUE(doortest::play(door, "[door_open]"));
    doortest::run(door, 1);
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(visibleAreas(), (std::vector<int>{0, 1, 2}));
    system().objects.clear();
}

TEST_F(CameraPvs, ALoopOfAreasIsWalkedWithoutRepetition)
{
    // Four rooms in a square, each joined to the next; the camera looks across.
    addArea({0.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 5.0f});
    addArea({0.0f, 0.0f, -10.0f}, {5.0f, 5.0f, 5.0f});
    addArea({10.0f, 0.0f, -10.0f}, {5.0f, 5.0f, 5.0f});
    addArea({10.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 5.0f});
    addPortal(0, 1, {0.0f, 0.0f, -5.0f}, {4.0f, 4.0f, 0.05f});
    addPortal(1, 2, {5.0f, 0.0f, -10.0f}, {0.05f, 4.0f, 4.0f});
    addPortal(2, 3, {10.0f, 0.0f, -5.0f}, {4.0f, 4.0f, 0.05f});
    addPortal(3, 0, {5.0f, 0.0f, 0.0f}, {0.05f, 4.0f, 4.0f});
    view({-3.0f, 0.0f, 3.0f}, {1.0f, 0.0f, -1.0f});
    EXPECT_EQ(visibleAreas(), (std::vector<int>{0, 1, 2, 3}));
    for (const PVSState& state : pvs().portalStates) {
        // Each portal is noted once per portal it was reached through.
        std::vector<int32_t> sorted = state.list.items;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    }
}

TEST_F(CameraPvs, OutsideEveryAreaTheLastAreasStay)
{
    corridor();
    view({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(pvs().cameraAreas.items, std::vector<int32_t>{1});
    view({100.0f, 0.0f, -10.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(pvs().cameraAreas.items, std::vector<int32_t>{1});
    EXPECT_EQ(pvs().allVisible, 0);
    EXPECT_EQ(pvs().areaStates[1].visible, 1);
}

TEST_F(CameraPvs, RegisteredObjectsTakeTheirVisibilityFromTheWalk)
{
    corridor();
    objecttest::TestObject lamp("lamp");
    auto entry = std::make_unique<PVSObjectEntry>();
    entry->handle = lamp.handle();
    entry->elements.resize(1);
    entry->elements[0].areas.append(2);
    system().objects.push_back(std::move(entry));
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(system().objects[0]->elements[0].visible, 1);
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(system().objects[0]->elements[0].visible, 0);
    system().objects.clear();
}

TEST_F(CameraPvs, TheStoredFormRestoresStatesExactlyAndOtherCountsAreResized)
{
    corridor();
    view({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    MemoryStream stream;
    const int written = pvs().write(stream);
    // Flags, two counted state arrays (one list of one portal) and the camera areas.
    EXPECT_EQ(written, 2 + (4 + 3 * 5) + (4 + 2 * 5 + 4) + (4 + 4));
    PVSData back;
    stream.setPosition(0);
    ASSERT_EQ(back.read(stream), written);
    EXPECT_EQ(back.portalStates[1].list.items, std::vector<int32_t>{0});
    EXPECT_EQ(back.cameraAreas.items, std::vector<int32_t>{0});
    MemoryStream again;
    ASSERT_EQ(back.write(again), written);
    EXPECT_EQ(std::memcmp(stream.data(), again.data(), static_cast<std::size_t>(written)), 0);

    // Counts past the bytes left fail before allocating.
    const uint8_t huge[] = {0, 1, 0xFF, 0xFF, 0xFF, 0x7F};
    MemoryStream cut(const_cast<uint8_t*>(huge), sizeof(huge));
    EXPECT_LT(back.read(cut), 0);

    // States of other scene data: sized again before the walk, camera areas outside dropped.
    PVSData& mine = pvs();
    mine.areaStates.resize(7);
    mine.cameraAreas.items = {6};
    LogWatch log;
    camera().updatePvs();
    EXPECT_EQ(mine.areaStates.size(), 3u);
    EXPECT_EQ(mine.cameraAreas.items, std::vector<int32_t>{0});
    EXPECT_FALSE(log.records().empty());
}

TEST(CameraPvsPlanes, AnEdgeSeenEndOnGivesNoPlaneAndAPlaneWithoutANormalCutsNothing)
{
    // A doorway 2 wide and 4 high in the plane z = 0; the eye stands on the line
    // of its top edge, which it sees end on.
    IntersectionOBBox doorway;
    doorway.setTransformExtents(placedAt({0.0f, 0.0f, 0.0f}), {1.0f, 2.0f, 0.05f});
    std::vector<PVSPlane> planes;
    appendPortalPlanes(doorway, {5.0f, 2.0f, 0.0f}, planes);
    ASSERT_EQ(planes.size(), 4u) << "the face and three edges";
    for (const PVSPlane& plane : planes)
        EXPECT_NEAR(plane.normal.length(), 1.0f, 1e-5f);

    IntersectionOBBox room;
    room.setTransformExtents(placedAt({0.0f, 0.0f, -10.0f}), {2.0f, 2.0f, 2.0f});
    struct Case {
        const char* what;
        PVSPlane plane;
        bool outside;
    };
    const Case cases[] = {
        {"behind a plane", {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -5.0f}}, true},
        {"in front of it", {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -5.0f}}, false},
        {"across it", {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -10.0f}}, false},
        {"a plane without a normal", {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -5.0f}}, false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(outsideAnyPlane(room, {test.plane}), test.outside) << test.what;
}

} // namespace
