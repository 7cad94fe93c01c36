// The shed south-west of the crate, stepped on the null device on counter
// clocks: the yard around it and its inside are visibility areas joined by
// the doorway's portal, which its door opens. The chest inside is in the drawn
// set only while the door swings open and the camera, standing in the yard,
// looks through the doorway: not before the door opens, not through the
// hero's eyes turned away from the shed, not once the door has closed. A game
// saved while the door stands open is restored with the door open, the
// doorway open and the chest seen, and the door closes on time.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "model/Model.h"
#include "scene/PVSSystem.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/PVSData.h"
#include "story/SaveGame.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/PlayerInput.h"

namespace {

constexpr const char* DoorSwings = "log():Demo shed door swings open";
constexpr const char* DoorCloses = "log():Demo shed door closes";
// The doorway's portal and the two areas, as the scene data lists them.
constexpr int32_t DoorwayPortal = 0;
constexpr int32_t YardArea = 0;
constexpr int32_t InsideArea = 1;

class DemoVisibility : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        clocks.install();
        startDemo("");
        collect();
        if (IsSkipped() || HasFatalFailure())
            return;
        chest = sceneModel("shed_chest");
        door = sceneModel("shed_door");
        ASSERT_NE(chest, nullptr);
        ASSERT_NE(door, nullptr);
        ASSERT_EQ(scene->pvs.areas.size(), 2u);
        ASSERT_EQ(scene->pvs.portals.size(), 1u);
    }

    void step() override
    {
        advanceAfterMessages(0.05);
    }

    Scene& current() { return *GameCore::instance().saveGame().currentScene(); }
    const CameraCore& camera() { return *current().cameras.at(static_cast<std::size_t>(current().currentCamera)); }
    const PVSElement& chestEntry()
    {
        return current().pvs.objects.at(static_cast<std::size_t>(chest->pvsIndex))->elements.at(0);
    }
    // In the drawn set: its element visible by the areas and the model in view this frame.
    bool chestDrawn() { return chestEntry().visible == 1 && chest->hasFlag(modelflag::InView); }
    bool doorwayOpen() { return current().pvs.portalOpen(DoorwayPortal); }
    bool doorwaySeen() { return camera().pvs.portalStates.at(DoorwayPortal).visible == 1; }
    // How far the door's leaf is turned from its rest: 0 closed.
    float leafTurn()
    {
        const int32_t hinge = door->findBone("root");
        Matrix43 placed;
        if (hinge < 0 || !door->boneWorldMatrix(placed, hinge))
            return -1.0f;
        return (placed.axis(0) - Vector{1.0f, 0.0f, 0.0f}).length();
    }
    // Frames until the door swings, the chest checked hidden in each where
    // the camera stands in an area (in none, everything counts as seen).
    void untilTheDoorSwings()
    {
        // The first frames place the camera.
        frames(4);
        int drawnBefore = 0;
        for (int i = 0; i < 400 && !saw(DoorSwings); ++i) {
            step();
            if (!saw(DoorSwings))
                drawnBefore += chestDrawn() && camera().pvs.allVisible == 0 ? 1 : 0;
        }
        ASSERT_TRUE(saw(DoorSwings));
        EXPECT_EQ(drawnBefore, 0);
    }
    // Frames until the door, told to close, has swung shut.
    void untilTheDoorHasClosed()
    {
        for (int i = 0; i < 400 && !saw(DoorCloses); ++i)
            step();
        EXPECT_TRUE(saw(DoorCloses));
        for (int i = 0; i < 100 && door->animation.isPlaying(); ++i)
            step();
        frames(2);
    }

    Model* chest = nullptr;
    Model* door = nullptr;
};

// One run of the scene, to keep the suite short: before the door opens, the
// open doorway in view, a save and its restore while the door stands open,
// the hero's eyes turned away, and the door swung shut.
TEST_F(DemoVisibility, TheChestIsDrawnOnlyWhileTheCameraSeesItThroughTheOpenDoorway)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // The elements know their areas: the chest is inside, the door in the yard.
    EXPECT_EQ(chestEntry().areas.items, (std::vector<int32_t>{InsideArea}));
    EXPECT_EQ(current().pvs.objects.at(static_cast<std::size_t>(door->pvsIndex))->elements.at(0).areas.items,
              (std::vector<int32_t>{YardArea}));
    frames(2);
    EXPECT_FALSE(doorwayOpen());
    EXPECT_FLOAT_EQ(leafTurn(), 0.0f);
    untilTheDoorSwings();
    if (HasFatalFailure())
        return;

    frames(20);
    EXPECT_TRUE(door->animation.isPlaying());
    EXPECT_GT(leafTurn(), 0.5f);
    EXPECT_TRUE(doorwayOpen());
    EXPECT_EQ(camera().pvs.cameraAreas.items, (std::vector<int32_t>{YardArea}));
    EXPECT_TRUE(doorwaySeen());
    EXPECT_EQ(camera().pvs.areaStates.at(InsideArea).visible, 1);
    ASSERT_TRUE(chestDrawn());

    // Saved while the door stands open and restored.
    const int32_t mode = GameCore::instance().cameraMode();
    MemoryStream saved(true);
    ASSERT_GT(GameCore::instance().save_all(saved), 0);
    std::vector<uint8_t> body(saved.data(), saved.data() + saved.size());
    MemoryStream restoring(body.data(), static_cast<int>(body.size()));
    SaveGame& session = GameCore::instance().saveGame();
    session.setLoading(true);
    ASSERT_GT(GameCore::instance().load_all(restoring), 0);
    session.setLoading(false);
    chest = static_cast<Model*>(current().findModel("shed_chest").get());
    door = static_cast<Model*>(current().findModel("shed_door").get());
    ASSERT_NE(chest, nullptr);
    ASSERT_NE(door, nullptr);
    // As restored: the chest keeps its area and its visible flag, the door stands open.
    EXPECT_EQ(chestEntry().areas.items, (std::vector<int32_t>{InsideArea}));
    EXPECT_EQ(chestEntry().visible, 1);
    EXPECT_TRUE(door->animation.isPlaying());
    EXPECT_TRUE(doorwayOpen());
    GameCore::instance().cameraMode() = mode;
    frames(4);
    EXPECT_TRUE(doorwaySeen());
    EXPECT_TRUE(chestDrawn());

    // Through the hero's eyes, turned away from the shed once the gate's
    // camera sequence has passed: the doorway stays open but out of view, and
    // the chest is not drawn.
    for (int i = 0; i < 200 && (GameCore::instance().stateFlags() & stateflags::CameraStackActive); ++i)
        step();
    apptest::pressKey(SDL_SCANCODE_R, [this] { step(); });
    ASSERT_EQ(GameCore::instance().effectiveCameraMode(), cameramode::Game);
    frames(2);
    EXPECT_TRUE(doorwayOpen());
    EXPECT_FALSE(doorwaySeen());
    EXPECT_FALSE(chestDrawn());
    apptest::pressKey(SDL_SCANCODE_R, [this] { step(); });

    // The door closes on time: the doorway shuts and the chest is drawn no more.
    untilTheDoorHasClosed();
    EXPECT_FALSE(door->animation.isPlaying());
    EXPECT_FALSE(doorwayOpen());
    EXPECT_FALSE(doorwaySeen());
    EXPECT_FALSE(chestDrawn());
}

} // namespace
