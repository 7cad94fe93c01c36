// GameCore's settings readers: the fan-out, the debug switches, the language
// selection and the localised texts; the input services of the running game.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/GameInputServices.h"
#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "render/RenderCore.h"
#include "story/SaveGame.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

// Writes one key of the live configuration, for the next reader call to pick up. Tests call it
// between two runs of a reader, when the first run may already have left its mark on the missing
// keys.
void setKey(const char* section, const char* key, const char* value)
{
    // Readers leave a fixed empty variable behind for a key they did not find.
    IniVariable& variable = GameCore::instance().config().category(section).variable(key, false);
    variable.setFixed(false);
    variable.setText(value);
}

// Builds a mask from bit numbers: {0, 1, 3} gives 1 + 2 + 8 = 11. A repeated number changes
// nothing, and each must lie in 0 to 31, since a longer shift is undefined.
uint32_t bits(std::initializer_list<int> numbers)
{
    uint32_t value = 0;
    for (int bit : numbers)
        value |= 1u << bit;
    return value;
}

// Keeps the order in which the lines were logged, so comparing the result with a full list checks
// the order and the absence of further switches as well.
std::vector<std::string> enabledLines(const testsupport::LogWatch& watch)
{
    std::vector<std::string> lines;
    for (const std::string& text : watch.texts()) {
        if (text.rfind("Enabled flag [debug] ", 0) == 0)
            lines.push_back(text);
    }
    return lines;
}

// The readers work on the game core's configuration: each test starts from an
// empty one, whatever earlier tests of this process left in it, and the one
// before comes back after it.
class GameCoreSettings : public ::testing::Test {
protected:
    // The configuration is moved out and back through the reference config() returns, so code that
    // holds the game core sees the swap. Other settings a reader changes are not covered here and
    // have to be restored by the test itself.
    void SetUp() override { saved = std::exchange(GameCore::instance().config(), IniFile{}); }
    void TearDown() override { GameCore::instance().config() = std::move(saved); }

    IniFile saved;
};

TEST_F(GameCoreSettings, DebugSwitchesHaveTheirDefaultsAndFollowTheDebugSection)
{
    GameCore& core = GameCore::instance();
    // Starting with all bits set shows that the reader clears the switches that are off as well as
    // setting those that are on.
    core.logFlags() = 0xFFFFFFFFu;
    {
        testsupport::LogWatch watch;
        core.readDebugFlags();
        EXPECT_EQ(core.logFlags(), bits({1, 2, 3, 6, 7, 8, 9, 16}));
        const std::vector<std::string> expected = {
            "Enabled flag [debug] script_call_log.", "Enabled flag [debug] quest_log.",
            "Enabled flag [debug] enable_script_msg.", "Enabled flag [debug] enable_script_log_msg.",
            "Enabled flag [debug] triggers_log.", "Enabled flag [debug] camera_log.",
            "Enabled flag [debug] actions_log.", "Enabled flag [debug] controller_log."};
        EXPECT_EQ(enabledLines(watch), expected);
    }
    setKey("debug", "resource_log", "yes");
    setKey("debug", "animation_event", "enable");
    setKey("debug", "quest_log", "no");
    // A key that is present but holds no true word turns off a switch that is on by default, just
    // as "no" does.
    setKey("debug", "camera_log", "1");  // not a true word
    {
        testsupport::LogWatch watch;
        core.readDebugFlags();
        // Against the defaults, bits 0 and 20 come in for resource_log and animation_event, and
        // bits 2 and 7 go out for quest_log and camera_log.
        EXPECT_EQ(core.logFlags(), bits({0, 1, 3, 6, 8, 9, 16, 20}));
        EXPECT_TRUE(watch.saw("Enabled flag [debug] resource_log."));
        EXPECT_TRUE(watch.saw("Enabled flag [debug] animation_event."));
        EXPECT_FALSE(watch.saw("Enabled flag [debug] quest_log."));
    }
}

TEST_F(GameCoreSettings, TheConfiguredLanguageOverridesTheSystemLanguage)
{
    GameCore& core = GameCore::instance();
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared to let LANG decide
    // whatever the machine running the test has set. The language is the part before the
    // underscore: "fr_FR.UTF-8" gives "fr".
    testsupport::ScopedEnv all("LC_ALL", nullptr);
    testsupport::ScopedEnv messages("LC_MESSAGES", nullptr);
    testsupport::ScopedEnv lang("LANG", "fr_FR.UTF-8");
    setKey("game", "reglang", "Software\\Game");
    {
        testsupport::LogWatch watch;
        core.readLanguage();
        EXPECT_STREQ(core.paths()[PathTable::Language], "fr");
        // The log speaks of the registry, although the value here follows from LANG.
        EXPECT_TRUE(watch.saw("Detected language selection from registry [fr]"));
        // With no "id" key in the game section, the save game gets this placeholder.
        EXPECT_EQ(core.saveGame().gameId(), "undefined");
    }
    setKey("game", "lang", "de");
    setKey("game", "debug_lang", "uk");
    setKey("game", "id", "demo-game");
    {
        testsupport::LogWatch watch;
        core.readLanguage();
        EXPECT_STREQ(core.paths()[PathTable::Language], "de");
        EXPECT_STREQ(core.paths()[PathTable::DebugLanguage], "uk");
        const auto texts = watch.texts();
        const std::vector<std::string> expected = {"Detected language selection from registry [fr]",
                                                   "Detected debug language selection in configuration file [uk]",
                                                   "Detected language selection in configuration file [de]"};
        // The whole log is compared: the system language is still detected and reported first, and
        // the configured one replaces it last.
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(core.saveGame().gameId(), "demo-game");
    }
}

} // namespace

// One readSettings() call has to reach the JPEG quality, the texture settings and the movie
// settings. These belong to the process and not to the configuration the fixture swaps, so they
// are saved and put back by hand.
TEST_F(GameCoreSettings, TheFanOutReadsTheImageExportTextureAndMovieSettings)
{
    GameCore& core = GameCore::instance();
    testsupport::TempDir folder;
    folder.write("game.ini", "[export]\r\njpg_quality=55\r\n[render]\r\nenable_texture_caching=yes\r\n"
                             "texture_render_cache_time=12\r\n[movie]\r\nsound_fadein_time=2,5\r\n"
                             "sound_sync_time_epsilon=0.5\r\n");
    // Copied into a string, because set() below replaces the table's entry.
    const std::string savedRoot = core.paths()[PathTable::GameFolderRoot];
    const uint32_t savedFlags = core.logFlags();
    const float savedQuality = jpegQuality;
    // Held by value: a reference would follow the change and restore nothing.
    const TextureConfig savedTextures = core.render().textures().config();
    const MovieConfig savedMovies = core.render().movies()->config();
    // game.ini is read from this folder, so the path has to be set before readSettings().
    core.paths().set(PathTable::GameFolderRoot, folder.path().c_str());
    core.readSettings();
    EXPECT_EQ(jpegQuality, 55.0f);
    const TextureConfig& textures = core.render().textures().config();
    EXPECT_TRUE(textures.caching);
    EXPECT_EQ(textures.cacheTime, 12.0f);
    // The file says "2,5": a decimal comma is read like the point in the next value.
    EXPECT_EQ(core.render().movies()->config().soundFadeInTime, 2.5f);
    EXPECT_EQ(core.render().movies()->config().soundSyncTimeEpsilon, 0.5f);
    // The checks above are all EXPECT ones, which do not return on failure, so the restoring below
    // is still reached.
    core.paths().set(PathTable::GameFolderRoot, savedRoot.c_str());
    core.logFlags() = savedFlags;
    jpegQuality = savedQuality;
    core.render().textures().config() = savedTextures;
    core.render().movies()->config() = savedMovies;
}

TEST_F(GameCoreSettings, AGameStartedAgainReadsOnlyItsOwnConfiguration)
{
    // Two games in turn in one process: the second's game.ini lacks the keys of
    // the first, whose values must not carry over to it.
    GameCore& core = GameCore::instance();
    testsupport::TempDir first;
    // Each file has keys the other lacks, so a value kept from the first game would show after the
    // second is read.
    first.write("game.ini", "[export]\r\njpg_quality=55\r\n[render]\r\nfixed_aspect_ratio=no\r\n");
    testsupport::TempDir second;
    second.write("game.ini", "[render]\r\nenable_texture_caching=no\r\n");
    const std::string savedRoot = core.paths()[PathTable::GameFolderRoot];
    const uint32_t savedFlags = core.logFlags();
    const float savedQuality = jpegQuality;
    const TextureConfig savedTextures = core.render().textures().config();
    const MovieConfig savedMovies = core.render().movies()->config();

    core.paths().set(PathTable::GameFolderRoot, first.path().c_str());
    core.readSettings();
    EXPECT_EQ(jpegQuality, 55.0f);
    core.paths().set(PathTable::GameFolderRoot, second.path().c_str());
    core.readSettings();
    // The quality falls back to its default of 90 and does not stay at 55.
    EXPECT_EQ(jpegQuality, 90.0f);
    const IniCategory* render = core.config().find("render");
    ASSERT_NE(render, nullptr);
    const IniVariable* aspect = render->find("fixed_aspect_ratio");
    // A reader may have left an empty variable for the missing key, so either no variable or one
    // without a value passes. The streamed text is evaluated only on failure, when the pointer
    // cannot be null.
    EXPECT_TRUE(aspect == nullptr || !aspect->hasValue()) << aspect->value();
    const IniVariable* caching = render->find("enable_texture_caching");
    ASSERT_NE(caching, nullptr);
    EXPECT_EQ(caching->value(), "no");

    core.paths().set(PathTable::GameFolderRoot, savedRoot.c_str());
    core.logFlags() = savedFlags;
    jpegQuality = savedQuality;
    core.render().textures().config() = savedTextures;
    core.render().movies()->config() = savedMovies;
}

// A failed lookup returns the caller's fallback text. The reported name has "locales." put in
// front of the key that was asked for.
TEST(GameCoreTexts, WithoutTheLocalisedVariablesTheTitleLookupIsReported)
{
    testsupport::LogWatch watch;
    EXPECT_EQ(GameCore::instance().localText("system.SF_ui_title", u"Game"), u"Game");
    EXPECT_TRUE(watch.asError("\n\nCan't find script variable [locales.system.SF_ui_title]"));
}

// The services object is made before the flag changes and still reports the change, so it asks the
// save game at each call and keeps no copy.
TEST(GameInputServicesTest, TheLoadingFlagComesFromTheSaveGame)
{
    GameInputServices services;
    SaveGame& saveGame = GameCore::instance().saveGame();
    EXPECT_FALSE(services.loadingSavedGame());
    saveGame.setLoading(true);
    EXPECT_TRUE(services.loadingSavedGame());
    // The save game is shared by the whole process, so the flag is cleared again for later tests.
    saveGame.setLoading(false);
    EXPECT_FALSE(services.sceneCurrent()) << "no scene loads yet";
}
