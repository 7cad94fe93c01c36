// Scenes the session makes from their data have the screens named like them:
// the game selects and hit-tests them, and a scene without screens is made
// all the same, without a word when it has no screens file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

TEST_F(SessionScenes, ASceneWithoutAScreensFileLoadsQuietly)
{
    GameCore& core = GameCore::instance();
    testsupport::LogWatch log;
    Scene* attic = session().loadScene("attic");
    ASSERT_NE(attic, nullptr);
    for (const std::string& text : log.texts()) {
        EXPECT_EQ(text.find("screen actions"), std::string::npos) << text;
        EXPECT_EQ(text.find("screen data source"), std::string::npos) << text;
        EXPECT_EQ(text.find("[attic.as]"), std::string::npos) << text;
    }
    EXPECT_NE(session().flags & SaveGame::LoadedBit, 0u);
    EXPECT_NE(attic->screenActions(), nullptr);
    // A script asking for a screen of it is told.
    EXPECT_FALSE(core.selectActionsScreen("hall"));
    EXPECT_TRUE(log.asError("Can't load screen data source"));
    EXPECT_EQ(core.currentScreenActions(), nullptr);
}

// The scene "attic" with a screens file that cannot be read.
class DamagedScreens : public SessionScenes {
protected:
    void addFiles(packwriter::Package& package) override
    {
        package.add(".as", "", "attic", std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F});
    }
};

TEST_F(DamagedScreens, ADamagedScreensFileIsReportedAndTheSceneLoadsAllTheSame)
{
    testsupport::LogWatch log;
    ASSERT_NE(session().loadScene("attic"), nullptr);
    EXPECT_TRUE(log.asError("Can't load screen data source"));
    EXPECT_NE(session().flags & SaveGame::LoadedBit, 0u);
    // Made again, the scene finds its entry unusable although the file is there.
    ASSERT_TRUE(session().reset());
    ASSERT_NE(session().loadScene("attic"), nullptr);
    EXPECT_TRUE(log.asError("Can't create screen actions resources [attic]"));
}

} // namespace
