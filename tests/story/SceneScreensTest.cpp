// Scenes the session makes from their data have the screens named like them:
// the game selects and hit-tests them, and a scene without screens is made
// all the same.

#include <gtest/gtest.h>

#include "story/SceneActionData.h"
#include "tests/story/SessionFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using sessiontest::session;
using sessiontest::SessionScenes;

TEST_F(SessionScenes, ALoadedSceneSelectsTheScreensNamedLikeIt)
{
    GameCore& core = GameCore::instance();
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    ASSERT_NE(inn->screenActions(), nullptr);
    EXPECT_TRUE(core.selectActionsScreen("hall"));
    ASSERT_NE(core.currentScreenActions(), nullptr);
    EXPECT_EQ(core.currentScreenActions()->name, "hall");
}

TEST_F(SessionScenes, ASceneWithoutScreensIsLoggedAndLoadsAllTheSame)
{
    GameCore& core = GameCore::instance();
    testsupport::LogWatch log;
    Scene* attic = session().loadScene("attic");
    ASSERT_NE(attic, nullptr);
    EXPECT_TRUE(log.asError("Can't create screen actions resources [attic]"));
    EXPECT_NE(session().flags & SaveGame::LoadedBit, 0u);
    EXPECT_NE(attic->screenActions(), nullptr);
    EXPECT_FALSE(core.selectActionsScreen("hall"));
    EXPECT_EQ(core.currentScreenActions(), nullptr);
}

} // namespace
