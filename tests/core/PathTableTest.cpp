/*
 * Checks how a path table derives its slots from the base slots, once after start-up and again
 * after single changes. The InstalledGame fixture lays out a small installation in a temporary
 * folder and starts the table with initializeFrom(); its tests then read slots by index and change
 * them with set() or format(). The tests after it start tables of their own for the edge cases: no
 * data file, an executable in the root folder, no executable path, and initialize() with the
 * running process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/FilePath.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "platform/system/System.h"
#include "tests/support/TempDir.h"

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first, as the unsigned subtraction would wrap around for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool anyLogged(const std::string& text)
{
    for (const LogRecord& record : engineLog().records()) {
        if (record.text == text)
            return true;
    }
    return false;
}

// True when some folder from `folder` up to the root holds a data.txt file.
bool rulesFileAbove(std::filesystem::path folder)
{
    for (;;) {
        if (fileExists((folder / "data.txt").c_str()))
            return true;
        // The root is its own parent, so without this stop the loop would not end. Its own
        // data.txt has been looked for by then.
        if (folder == folder.root_path())
            return false;
        folder = folder.parent_path();
    }
}

// A game installed in <temp>/Root with its executable in Root/Bin/Tools (data.txt
// two levels above the executable's folder) and a per-user folder <temp>/Home/Data.
class InstalledGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = temp.makeDir("Root");
        // data.txt has to exist before initializeFrom() runs, which finds the data root by looking
        // for it above the executable's folder.
        temp.write("Root/data.txt", "rules");
        exeFolder = temp.makeDir("Root/Bin/Tools");
        userFolder = temp.makeDir("Home/Data");
        // No file named play is created, as the path's text is enough for the table. A fatal
        // failure here keeps the test body from running.
        ASSERT_EQ(table->initializeFrom((exeFolder + "/play").c_str(), userFolder.c_str()), PathTable::ModeGame);
    }

    std::string slot(int index) const { return table->get(index); }

    testsupport::TempDir temp;
    std::unique_ptr<PathTable> table = std::make_unique<PathTable>();
    std::string root;
    std::string exeFolder;
    std::string userFolder;
};

TEST(PathTableConstruction, StartsEmptyWithDebugLanguageAndDrive)
{
    const auto table = std::make_unique<PathTable>();
    EXPECT_STREQ(table->get(PathTable::DebugLanguage), "ru");
    EXPECT_STREQ(table->get(PathTable::Drive), "/");
    // Nothing but these two slots may hold text before a start, the derived ones included.
    for (int slot = 0; slot < PathTable::SlotCount; ++slot) {
        if (slot != PathTable::DebugLanguage && slot != PathTable::Drive) {
            EXPECT_STREQ(table->get(slot), "") << slot;
        }
    }
}

TEST_F(InstalledGame, FillsBaseAndDerivedSlots)
{
    const std::string user = userFolder + "/Games/game";
    EXPECT_EQ(slot(PathTable::ExecutableName), "play");
    EXPECT_EQ(slot(PathTable::DataRoot), root);
    EXPECT_EQ(slot(PathTable::ExecutableFolder), exeFolder);
    EXPECT_EQ(slot(PathTable::GameFolderRoot), exeFolder);
    EXPECT_EQ(slot(PathTable::PackageRoot), exeFolder);
    EXPECT_EQ(slot(PathTable::UserBase), userFolder);
    EXPECT_EQ(slot(PathTable::Drive), "/");
    EXPECT_EQ(slot(PathTable::GameName), "game");
    EXPECT_EQ(slot(PathTable::Language), "en");
    EXPECT_EQ(slot(PathTable::DebugLanguage), "ru");
    EXPECT_EQ(slot(PathTable::SaveName), "quicksave");
    EXPECT_EQ(slot(19), "main.qpr");
    EXPECT_EQ(slot(5), "game");
    EXPECT_EQ(slot(6), "game");
    EXPECT_EQ(slot(11), "game");
    // The value changes from run to run, so just its form is checked. It has hyphens in place of
    // colons and serves as a folder name in the log backup paths.
    EXPECT_TRUE(std::regex_match(slot(PathTable::StartTime), std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d)")))
        << slot(PathTable::StartTime);

    EXPECT_EQ(slot(41), root);
    EXPECT_EQ(slot(42), exeFolder);
    EXPECT_EQ(slot(43), user);
    EXPECT_EQ(slot(44), root + "/data.txt");
    EXPECT_EQ(slot(61), exeFolder + "/.export/scenes/game/game.ms4");
    EXPECT_EQ(slot(64), exeFolder + "/.texture/default");
    EXPECT_EQ(slot(88), user + "/setup.ini");
    EXPECT_EQ(slot(89), exeFolder + "/game.ini");
    EXPECT_EQ(slot(93), exeFolder + "/font.ini");
    EXPECT_EQ(slot(97), user + "/save/quicksave.jpg");
    EXPECT_EQ(slot(99), exeFolder + "/play");
    EXPECT_EQ(slot(101), user + "/log/play.log");
    EXPECT_EQ(slot(102), user + "/log/play_error.log");
    EXPECT_EQ(slot(104), user + "/log/play~ Script Log.log");
    EXPECT_EQ(slot(109), user + "/log/play_resource.log");
    EXPECT_EQ(slot(110), user + "/log/backup/" + slot(PathTable::StartTime) + "/play.log");
    EXPECT_EQ(slot(118), user + "/log/backup/" + slot(PathTable::StartTime) + "/play_resource.log");
    // The dump name is still empty, so the folder part ends at .log/var with no slash after it and
    // __value.xml follows directly. With the name dump the slot reads .log/var/dump__value.xml.
    EXPECT_EQ(slot(125), user + "/.log/var__value.xml");
    // Slots 7 and 10 are empty too, which leaves both underscores of the pattern side by side;
    // with mdl and anim it reads game_mdl_anim.cam.
    EXPECT_EQ(slot(126), user + "/.log/game__.cam");
    EXPECT_EQ(slot(130), root + "/.version");
}

// Every derived slot from its recipe, with the base slots that only tools and
// subsystems set given values of their own so that each recipe shows.
TEST_F(InstalledGame, EveryDerivedSlotFollowsItsRecipe)
{
    // The capital is gone from slot 62, which holds mdl, and Scripts likewise appears as scripts
    // in slot 45. The rule root is an OS folder and keeps its case.
    table->set(7, "Mdl");
    table->set(10, "anim");
    table->set(PathTable::ShaderPackageName, "shaders.0050");
    table->set(13, "shlog");
    table->set(PathTable::VariableDumpName, "dump");
    table->set(PathTable::RuleRoot, exeFolder.c_str());
    table->set(PathTable::RuleSource, "Scripts/main.lua");
    table->set(PathTable::GroupName, "pak/s01.pak");
    // Slot 46 reads the whole group name and slot 47 this last component, so both are given.
    table->set(PathTable::GroupLastComponent, "s01.pak");

    // The expected parts are built from the fixture's folders, not read from the table, so a wrong
    // slot cannot confirm itself. The start time in B does come from the table, as it depends on
    // the clock.
    const std::string E = exeFolder;
    const std::string U = userFolder + "/Games/game";
    const std::string R = root;
    const std::string L = U + "/log/";
    const std::string B = U + "/log/backup/" + slot(PathTable::StartTime) + "/";
    const std::vector<std::pair<int, std::string>> expected = {
        {41, R},
        {42, E},
        {43, U},
        {44, R + "/data.txt"},
        {45, E + "/scripts/main.lua"},
        {46, E + "/pak/s01.pak"},
        {47, E + "/data/s01.pak"},
        {48, E + "/.export"},
        {49, E + "/.particles"},
        {50, E + "/.particles/source"},
        {51, E + "/.particles/export"},
        {52, E + "/.export/scenes"},
        {53, E + "/.export/models"},
        {54, E + "/.export/physics"},
        {55, E + "/.export/textures"},
        {56, E + "/.export/animations"},
        {57, E + "/.export/scenes/game"},
        {58, E + "/.export/models/game"},
        {59, E + "/.export/textures/game"},
        {60, E + "/.export/animations/game"},
        {61, E + "/.export/scenes/game/game.ms4"},
        {62, E + "/.export/models/game/mdl.mx4"},
        {63, E + "/.export/animations/game/anim.ani4"},
        {64, E + "/.texture/default"},
        {65, E + "/.texture/locales/en"},
        {66, E + "/.sound/effect"},
        {67, E + "/.sound/ambient"},
        {68, E + "/.sound/voice/en"},
        {69, E + "/.sound/music"},
        {70, E + "/.movie/default"},
        {71, E + "/.movie/locales/en"},
        {72, E + "/.script"},
        {73, E + "/.text"},
        {74, E + "/.text/globals"},
        {75, E + "/.text/locales/en"},
        {76, E + "/.text/locales/ru"},
        {77, E + "/.text/quests"},
        {78, E + "/.text/dialogs"},
        {79, E + "/.text/animation/map"},
        {80, E + "/.text/animation/rules"},
        {81, E + "/.data"},
        {82, E + "/.data/lightset"},
        {83, E + "/.data/sky"},
        {84, E + "/.data/material"},
        {85, E + "/.data/waypoint"},
        {86, E + "/.data/actions"},
        {87, E + "/.text/setup/rain"},
        {88, U + "/setup.ini"},
        {89, E + "/game.ini"},
        {90, E + "/user.ini"},
        {91, E + "/tools.ini"},
        {92, E + "/sf_surface.ini"},
        {93, E + "/font.ini"},
        {94, E + "/save"},
        {95, E + "/save/quicksave.jpg"},
        {96, U + "/save"},
        {97, U + "/save/quicksave.jpg"},
        {98, E + "/.data/sky/game.rmap"},
        {99, E + "/play"},
        {100, U + "/play"},
        {101, L + "play.log"},
        {102, L + "play_error.log"},
        {103, L + "play_script.log"},
        {104, L + "play~ Script Log.log"},
        {105, L + "play_quest.log"},
        {106, L + "play_dialog.log"},
        {107, L + "play_animation.log"},
        {108, L + "play_system.log"},
        {109, L + "play_resource.log"},
        {110, B + "play.log"},
        {111, B + "play_error.log"},
        {112, B + "play_script.log"},
        {113, B + "play~ Script Log.log"},
        {114, B + "play_quest.log"},
        {115, B + "play_dialog.log"},
        {116, B + "play_animation.log"},
        {117, B + "play_system.log"},
        {118, B + "play_resource.log"},
        {119, E + "/shaders.0050"},
        {120, U + "/device.xml"},
        {121, U + "/log.pak"},
        {122, U + "/video.dat"},
        {123, U + "/.log/shader/shlog"},
        {124, U + "/.log/var/dump"},
        {125, U + "/.log/var/dump__value.xml"},
        {126, U + "/.log/game_mdl_anim.cam"},
        {127, E + "/.shaders"},
        {128, E + "/.shaders/.recompile.txt"},
        {129, E + "/.version"},
        {130, R + "/.version"},
    };
    // The list covers 41 to 130, which is 90 entries. A derived slot added to the table without an
    // entry here fails at this point.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(PathTable::SlotCount - PathTable::FirstDerived));
    for (const auto& [index, path] : expected)
        EXPECT_EQ(slot(index), path) << "slot " << index;
}

TEST_F(InstalledGame, LogsTheLaunch)
{
    EXPECT_TRUE(anyLogged("Enter to game mode"));
    EXPECT_TRUE(anyLogged("Executable launched from [" + exeFolder + "/play]"));
}

// Setting a slot derives again only what reads it: the table must end as a full
// rebuild would leave it, whichever slot changed.
TEST_F(InstalledGame, SettingAnySlotLeavesTheTableAsAFullRebuild)
{
    // The changes pile up: the table is not reset between rounds, so later slots are set on top of
    // earlier changes.
    for (int slot = 0; slot < PathTable::SlotCount; ++slot) {
        SCOPED_TRACE(slot);
        table->set(slot, "Changed/Part");
        // The rebuild runs on a copy, so the table itself goes on with nothing but its partial
        // updates. For a derived slot the text just set must be gone, as a rebuild would restore
        // the recipe.
        auto rebuilt = std::make_unique<PathTable>(*table);
        rebuilt->rebuild();
        for (int other = 0; other < PathTable::SlotCount; ++other)
            ASSERT_STREQ(table->get(other), rebuilt->get(other)) << other;
    }
}

TEST_F(InstalledGame, GameTitleIsLowerCasedButOsFoldersKeepCase)
{
    table->set(PathTable::GameName, "My Game");
    EXPECT_EQ(slot(PathTable::GameName), "my game");
    EXPECT_TRUE(endsWith(slot(PathTable::UserFolder), "/Games/my game")) << slot(PathTable::UserFolder);
    // Home/Data keeps its capitals while the title after it is lower-cased.
    EXPECT_EQ(slot(PathTable::UserFolder), userFolder + "/Games/my game");
    EXPECT_EQ(slot(PathTable::ExecutableFolder), exeFolder);
    // The ini file's name is fixed and does not follow the title.
    EXPECT_EQ(slot(PathTable::GameIni), exeFolder + "/game.ini");
}

TEST_F(InstalledGame, LanguageChangeUpdatesLocalisedSlotsOnly)
{
    table->set(PathTable::Language, "DE");
    EXPECT_EQ(slot(65), exeFolder + "/.texture/locales/de");
    EXPECT_EQ(slot(68), exeFolder + "/.sound/voice/de");
    EXPECT_EQ(slot(71), exeFolder + "/.movie/locales/de");
    EXPECT_EQ(slot(75), exeFolder + "/.text/locales/de");
    // Reads the debug language, so a change of the game's language leaves it alone; the change
    // below shows the reverse.
    EXPECT_EQ(slot(76), exeFolder + "/.text/locales/ru");

    table->set(PathTable::DebugLanguage, "fr");
    EXPECT_EQ(slot(76), exeFolder + "/.text/locales/fr");
    EXPECT_EQ(slot(75), exeFolder + "/.text/locales/de");
}

TEST_F(InstalledGame, SaveNameNamesTheSaveFile)
{
    table->set(PathTable::SaveName, "first");
    EXPECT_EQ(slot(PathTable::SaveFile), userFolder + "/Games/game/save/first.jpg");
    // Both save paths read the save name, so one change must derive both again.
    EXPECT_EQ(slot(95), exeFolder + "/save/first.jpg");
}

TEST_F(InstalledGame, LongTextKeeps1023Characters)
{
    table->set(PathTable::VariableDumpName, std::string(1500, 'v').c_str());
    EXPECT_EQ(slot(PathTable::VariableDumpName), std::string(1023, 'v'));
    // The limit applies to the finished text: 3000 characters and -7 are cut to the first 1023, so
    // the number is lost.
    table->format(PathTable::VariableDumpName, "%s-%d", std::string(3000, 'w').c_str(), 7);
    EXPECT_EQ(slot(PathTable::VariableDumpName), std::string(1023, 'w'));
}

TEST_F(InstalledGame, SettingADerivedSlotKeepsItsRecipe)
{
    const std::string recipe = slot(PathTable::GameIni);
    // The call is accepted, but the recipe decides what the slot holds, so the old path stands.
    table->set(PathTable::GameIni, "/elsewhere/game.ini");
    EXPECT_EQ(slot(PathTable::GameIni), recipe);
}

TEST_F(InstalledGame, SetFromATableSlotIsSafe)
{
    table->set(PathTable::GameName, "my game");
    // The source lies inside the slot being written, three characters in. The tail has to come
    // through intact although its own slot is overwritten, so clearing the slot first would lose
    // it.
    table->set(PathTable::GameName, table->get(PathTable::GameName) + 3);
    EXPECT_EQ(slot(PathTable::GameName), "game");
    table->set(PathTable::GameName, table->get(PathTable::GameName));
    EXPECT_EQ(slot(PathTable::GameName), "game");
    // Taken from another slot, the folder keeps its case.
    table->set(PathTable::RuleRoot, table->get(PathTable::GameFolderRoot));
    EXPECT_EQ(slot(PathTable::RuleRoot), exeFolder);
}

TEST(PathTableInitialize, WithoutDataFileTheRulesFileIsBare)
{
    testsupport::TempDir temp;
    const std::string folder = temp.makeDir("lone/bin");
    // The start looks upwards for data.txt, so one above the temporary folder would change the
    // result, and the test is skipped then.
    if (rulesFileAbove(folder))
        GTEST_SKIP() << "a data.txt lies above the temporary folder";
    const auto table = std::make_unique<PathTable>();
    ASSERT_EQ(table->initializeFrom((folder + "/play").c_str(), ""), PathTable::ModeGame);
    EXPECT_STREQ(table->get(PathTable::DataRoot), "");
    EXPECT_STREQ(table->get(PathTable::DataRootPath), "");
    // With an empty data root the name stands alone, without a leading slash.
    EXPECT_STREQ(table->get(PathTable::RulesFile), "data.txt");
    // No per-user folder given: the executable's folder stands in.
    EXPECT_EQ(std::string(table->get(PathTable::UserBase)), folder);
    EXPECT_EQ(std::string(table->get(PathTable::UserFolder)), folder + "/Games/game");
}

TEST(PathTableInitialize, ExecutableInTheRootKeepsTheRoot)
{
    const auto table = std::make_unique<PathTable>();
    ASSERT_EQ(table->initializeFrom("/play", ""), PathTable::ModeGame);
    // The folder of /play is the root itself, not an empty text, and joining a name to it must not
    // double the slash.
    EXPECT_STREQ(table->get(PathTable::ExecutableFolder), "/");
    EXPECT_STREQ(table->get(PathTable::ExecutableFile), "/play");
    EXPECT_STREQ(table->get(PathTable::GameIni), "/game.ini");
    // The machine's root folder may hold a data.txt, so both outcomes are accounted for.
    EXPECT_STREQ(table->get(PathTable::DataRoot), fileExists("/data.txt") ? "/" : "");
}

TEST(PathTableInitialize, MissingExecutablePathFails)
{
    const auto table = std::make_unique<PathTable>();
    EXPECT_EQ(table->initializeFrom(nullptr, "/home/u"), PathTable::ModeNoExecutable);
    EXPECT_EQ(engineLog().lastText(), "Cant access to executable name");
    EXPECT_EQ(table->initializeFrom("", "/home/u"), PathTable::ModeNoExecutable);
    // A failed start leaves these slots as constructed: the user folder passed in is not taken
    // over, and ru is still there.
    EXPECT_STREQ(table->get(PathTable::ExecutableName), "");
    EXPECT_STREQ(table->get(PathTable::UserBase), "");
    EXPECT_STREQ(table->get(PathTable::DebugLanguage), "ru");
}

TEST(PathTableInitialize, UsesTheRunningExecutableAndTheUserDataFolder)
{
    testsupport::TempDir temp;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because the text getenv() returns may change or move with the next setenv(). An unset
    // variable is kept apart from an empty one.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
    const auto table = std::make_unique<PathTable>();
    const int mode = table->initialize();
    // Restored before the checks, since a failing ASSERT leaves the test at once and later tests
    // would see the temporary folder.
    if (saved)
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    ASSERT_EQ(mode, PathTable::ModeGame);
    const std::filesystem::path exe = *platform::system::executablePath();
    EXPECT_EQ(std::string(table->get(PathTable::ExecutableName)), exe.filename().string());
    EXPECT_EQ(std::string(table->get(PathTable::ExecutableFolder)), exe.parent_path().string());
    EXPECT_EQ(std::string(table->get(PathTable::UserFolder)), temp.path() + "/Games/game");
}

} // namespace
