/*
 * Checks how IniFile parses, layers and writes settings, how IniVariable converts its text, and
 * how clipboard text passes through SDL. Text comes in through parse or read, lands in categories
 * that hold variables, and leaves through write, usually into a temporary folder where the exact
 * bytes are compared. Fixed variables, which come from the game and user files, win over setup.ini
 * and stay out of it when it is written. ConfigFolders points the shared path table at a temporary
 * folder, so it must be built before the game configuration is read. The clipboard tests depend on
 * whether SDL video is running.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "platform/system/System.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

// game.ini and user.ini in <tmp>/bin, setup.ini in <tmp>/home/Games/test, as the
// engine's path table places them.
struct ConfigFolders {
    TempDir dir;
    std::string gameIni;
    std::string userIni;
    std::string setupIni;

    ConfigFolders()
    {
        // The path table belongs to the one shared GameCore instance. Both folders and the game
        // name have to be set before the three file paths are asked for, because those are built
        // from them.
        PathTable& paths = GameCore::instance().paths();
        paths.set(PathTable::GameFolderRoot, dir.file("bin").c_str());
        paths.set(PathTable::UserBase, dir.file("home").c_str());
        paths.set(PathTable::GameName, "test");
        gameIni = paths.get(PathTable::GameIni);
        userIni = paths.get(PathTable::UserIni);
        setupIni = paths.get(PathTable::SetupIni);
    }
};

void parseText(IniFile& ini, std::string_view text, bool fixedLayer)
{
    MemoryStream stream;
    stream.write(text.data(), static_cast<int>(text.size()));
    // Writing leaves the position at the end of the stream, so without going back to the start
    // parse would find no text.
    stream.setPosition(0);
    // The result is 1 even when single lines are refused; such errors show up only in the log.
    EXPECT_EQ(ini.parse(stream, fixedLayer), 1);
}

const IniVariable& variableOf(const IniFile& ini, const char* category, const char* name)
{
    const IniCategory* found = ini.find(category);
    EXPECT_NE(found, nullptr) << category;
    // Static, so the reference returned for a missing variable stays valid after the call. The
    // checks are EXPECT rather than ASSERT because ASSERT can only be used in functions returning
    // void.
    static const IniVariable missing;
    if (!found)
        return missing;
    const IniVariable* variable = found->find(name);
    EXPECT_NE(variable, nullptr) << category << "/" << name;
    return variable ? *variable : missing;
}

float floatOf(const IniFile& ini, const char* category, const char* name)
{
    // A missing variable gives -1, which none of the expected values uses.
    float value = -1.0f;
    variableOf(ini, category, name).getFloat(value, -1.0f);
    return value;
}

TEST(IniFile, LayersGameUserAndSetupFiles)
{
    ConfigFolders folders;
    ASSERT_EQ(folders.gameIni, folders.dir.file("bin/game.ini"));
    ASSERT_EQ(folders.setupIni, folders.dir.file("home/Games/test/setup.ini"));
    // The three files overlap on purpose: user.ini replaces the mode from game.ini, while the
    // gamma of 0.8 in setup.ini must lose against the fixed 1.2.
    folders.dir.write("bin/game.ini", "[video]\r\ngamma = 1.2\r\nmode = window\r\n[sound]\r\nvolume = 0.5\r\n");
    folders.dir.write("bin/user.ini", "[video]\r\nmode = full\r\n");
    folders.dir.write("home/Games/test/setup.ini",
                      "[video]\r\ngamma = 0.8\r\nwidth = 1024\r\n[sound]\r\nmusic = 0,7\r\n");

    const testsupport::LogWatch watch;
    IniFile config;
    config.readGameConfig();
    // syncSetupFile acts on the pending flags: this one makes it read setup.ini, writePending
    // makes it write, and each is cleared once done.
    config.readPending = true;
    config.syncSetupFile();
    EXPECT_FALSE(config.readPending);

    EXPECT_EQ(floatOf(config, "video", "gamma"), 1.2f);
    EXPECT_TRUE(variableOf(config, "video", "gamma").fixed());
    EXPECT_EQ(variableOf(config, "video", "mode").value(), "full");
    EXPECT_TRUE(variableOf(config, "video", "mode").fixed());
    EXPECT_EQ(floatOf(config, "video", "width"), 1024.0f);
    EXPECT_FALSE(variableOf(config, "video", "width").fixed());
    // A comma is accepted as the decimal sign, but the text itself is kept, so the file written
    // below still has 0,7.
    EXPECT_EQ(floatOf(config, "sound", "music"), 0.7f);

    // The variable is already fixed by game.ini, so the new text is ignored even though false is
    // passed here.
    config.category("video").variable("gamma", false).setText("0.5");
    EXPECT_EQ(floatOf(config, "video", "gamma"), 1.2f);

    config.writePending = true;
    config.syncSetupFile();
    EXPECT_FALSE(config.writePending);
    // Only variables that are not fixed are written, so gamma, mode and volume are absent, and
    // sections come out sorted by name. The unwritten volume still counts for alignment, which is
    // why music is followed by two blanks.
    EXPECT_EQ(readFile(folders.setupIni), "[sound]\r\n"
                                          "music  = 0,7\r\n"
                                          "\r\n"
                                          "[video]\r\n"
                                          "width = 1024\r\n"
                                          "\r\n");
    // The writer fills a .tmp file and renames it over the real one, so none may remain after a
    // successful write.
    EXPECT_FALSE(platform::system::isFile(folders.setupIni + ".tmp"));

    EXPECT_EQ(watch.texts(), (std::vector<std::string>{
                                         "Read INI file from [" + folders.gameIni + "]",
                                         "Read INI file from [" + folders.userIni + "]",
                                         "Read INI file from [" + folders.setupIni + "]",
                                         "Write INI file to [" + folders.setupIni + "]",
                                     }));
}

TEST(IniFile, KeyMissingEverywhereKeepsTheReadersDefault)
{
    ConfigFolders folders;
    folders.dir.write("bin/game.ini", "[video]\r\ngamma = 1.2\r\n");
    folders.dir.write("home/Games/test/setup.ini", "[camera]\r\nfov = 90\r\n");

    const testsupport::LogWatch watch;
    IniFile config;
    config.readGameConfig();
    // Without user.ini only game.ini is read, and nothing complains.
    EXPECT_EQ(watch.texts(), (std::vector<std::string>{"Read INI file from [" + folders.gameIni + "]"}));

    // Passing true makes the variable fixed, so the text 45 is ignored and the reader gets its own
    // default of 75.
    IniVariable& fov = config.category("camera").variable("fov", true);
    fov.setText("45");
    float value = 0.0f;
    EXPECT_TRUE(fov.getFloat(value, 75.0f));
    EXPECT_EQ(value, 75.0f);

    config.readPending = true;
    config.syncSetupFile();
    // The 90 from setup.ini is ignored as well, because the variable was fixed before the file was
    // read.
    EXPECT_FALSE(variableOf(config, "camera", "fov").hasValue());

    config.writePending = true;
    config.syncSetupFile();
    // Both variables are fixed, so nothing is left to write and the file is created empty, without
    // section headers.
    EXPECT_EQ(readFile(folders.setupIni), "");
}

TEST(IniFile, ValueIsOneWordUnlessQuoted)
{
    TempDir dir;
    IniFile ini;
    // An unquoted value ends at the first blank, so John Smith becomes John. Quotes keep both
    // words, and whatever follows the closing quote is dropped. Empty quotes and a bare equals
    // sign both give a variable without a value, which is then not written.
    parseText(ini, "[player]\n  name =\tJohn Smith\ntitle = \"John Smith\" trailing\nempty = \"\"\nbare =\n", false);
    EXPECT_EQ(variableOf(ini, "player", "name").value(), "John");
    EXPECT_EQ(variableOf(ini, "player", "title").value(), "John Smith");
    EXPECT_FALSE(variableOf(ini, "player", "empty").hasValue());
    EXPECT_FALSE(variableOf(ini, "player", "bare").hasValue());

    const std::string path = dir.file("setup.ini");
    EXPECT_GT(ini.write(path.c_str(), 0), 0);
    EXPECT_EQ(readFile(path), "[player]\r\n"
                              "name  = John\r\n"
                              "title = \"John Smith\"\r\n"
                              "\r\n");
}

TEST(IniFile, ValueWithTabIsQuotedSoItReadsBackWhole)
{
    TempDir dir;
    IniFile ini;
    ini.category("a").variable("k", false).setText("x\ty");
    const std::string path = dir.file("out.ini");
    ASSERT_GT(ini.write(path.c_str(), 0), 0);
    // A tab counts as a blank for the parser, so without quotes only the x would be read back.
    EXPECT_EQ(readFile(path), "[a]\r\nk = \"x\ty\"\r\n\r\n");

    IniFile again;
    ASSERT_EQ(again.read(path.c_str(), false), 1);
    EXPECT_EQ(variableOf(again, "a", "k").value(), "x\ty");
}

TEST(IniFile, LogsParseErrorsWithZeroBasedLineNumbersAndGoesOn)
{
    IniFile ini;
    const testsupport::LogWatch watch;
    parseText(ini, "x = 1\r\n[video]\r\n\r\n[broken\r\nnovalue\r\nq = \"open\r\nb = 2\r\n", false);

    EXPECT_EQ(watch.texts(),
              (std::vector<std::string>{
                  "INI file error: expected category before line 0:\"x = 1\"",
                  "INI file error: invalid category line 2:\"[broken\"",
                  "INI file error: expected variable value operator '='  at line 3:\"novalue\"",
                  "INI file error: expected variable value end braced [\"] at line 4:\"q = \"open\"",
              }));
    for (const LogRecord& record : watch.records())
        EXPECT_EQ(record.level, LogLevel::Error);
    // The broken header does not end the current section, so b still lands in video.
    EXPECT_EQ(variableOf(ini, "video", "b").value(), "2");
    EXPECT_EQ(ini.find("video")->find("q"), nullptr);
    EXPECT_EQ(ini.categories().size(), 1u);
}

TEST(IniFile, SectionsAndKeysAreCaseSensitive)
{
    IniFile ini;
    // Section and key names must match exactly, unlike the words of getBool and getEnum, which
    // ignore case.
    parseText(ini, "[Video]\nA = 1\na = 2\n[video]\nA = 3\n", false);
    ASSERT_EQ(ini.categories().size(), 2u);
    EXPECT_EQ(ini.categories()[0].name(), "Video");
    EXPECT_EQ(ini.categories()[1].name(), "video");
    EXPECT_EQ(variableOf(ini, "Video", "A").value(), "1");
    EXPECT_EQ(variableOf(ini, "Video", "a").value(), "2");
    EXPECT_EQ(variableOf(ini, "video", "A").value(), "3");
    EXPECT_EQ(ini.find("video")->find("a"), nullptr);
}

TEST(IniFile, CommentBlocksAreKeptAndWrittenBack)
{
    TempDir dir;
    IniFile ini;
    // Comment lines are collected until the next section or key and attached to it, without blank
    // lines and leading blanks. The broken line in between does not discard them. The trailing
    // comment has nothing after it to belong to, so it is lost.
    parseText(ini,
              "; about video\r\n[video]\r\n; first line\r\n\r\n   ; second line\r\nbroken line\r\ngamma = 1\r\n"
              "; trailing\r\n",
              false);
    EXPECT_EQ(ini.find("video")->comment(), "; about video\r\n");
    EXPECT_EQ(variableOf(ini, "video", "gamma").comment(), "; first line\r\n; second line\r\n");

    // The writer puts an empty line before each comment. The reader drops it again, so repeated
    // reading and writing gives the same text.
    const std::string expected = "\r\n; about video\r\n"
                                 "[video]\r\n"
                                 "\r\n; first line\r\n; second line\r\n"
                                 "gamma = 1\r\n"
                                 "\r\n";
    const std::string path = dir.file("setup.ini");
    ASSERT_GT(ini.write(path.c_str(), 0), 0);
    EXPECT_EQ(readFile(path), expected);

    // Reading the written file again, into the same object, does not repeat comments.
    ASSERT_EQ(ini.read(path.c_str(), false), 1);
    ASSERT_GT(ini.write(path.c_str(), 0), 0);
    EXPECT_EQ(readFile(path), expected);
}

TEST(IniFile, FixedLayerKeepsItsCommentsAgainstLaterFiles)
{
    IniFile ini;
    // Between two fixed layers the later value wins but the first comment stays, so the result is
    // 2 with the comment from the game. The third, unfixed layer changes neither.
    parseText(ini, "[a]\n; from game\nk = 1\n", true);
    parseText(ini, "[a]\n; from user\nk = 2\n", true);
    parseText(ini, "[a]\n; from setup\nk = 3\n", false);
    EXPECT_EQ(variableOf(ini, "a", "k").value(), "2");
    EXPECT_EQ(variableOf(ini, "a", "k").comment(), "; from game\r\n");
}

TEST(IniFile, AlignsEqualsSignsOverAllVariablesOfASection)
{
    TempDir dir;
    IniFile ini;
    // The fixed name has 22 characters and sets the column for the whole section even though this
    // pass does not write it: down gets 18 blanks and up gets 20.
    parseText(ini, "[keys]\na_very_long_fixed_name = 1\n", true);
    parseText(ini, "[keys]\nup = W\ndown = S\n[cat]\nmid = 3\nlongname = 2\na = 1\n", false);

    const std::string path = dir.file("setup.ini");
    ASSERT_GT(ini.write(path.c_str(), 0), 0);
    const std::string expected = std::string("[cat]\r\n"
                                             "a        = 1\r\n"
                                             "longname = 2\r\n"
                                             "mid      = 3\r\n"
                                             "\r\n"
                                             "[keys]\r\n") +
                                 "down" + std::string(18, ' ') + " = S\r\n" +
                                 "up" + std::string(20, ' ') + " = W\r\n" +
                                 "\r\n";
    EXPECT_EQ(readFile(path), expected);

    // Pass 1 writes the fixed layer instead.
    ASSERT_GT(ini.write(path.c_str(), 1), 0);
    // The cat section has no fixed variables, so it is left out completely, header included.
    EXPECT_EQ(readFile(path), "[keys]\r\na_very_long_fixed_name = 1\r\n\r\n");
}

TEST(IniFile, WrittenFileReadsBackWithItsValuesAndComments)
{
    TempDir dir;
    IniFile ini;
    IniCategory& video = ini.category("video");
    video.setComment("Video options\nset by the options screen");
    video.variable("gamma", false).setText("1.50");
    // The comment is a printf-style format, so this becomes Gamma 0-3; a literal percent sign
    // would have to be doubled.
    video.variable("gamma", false).setComment("Gamma %d-%d", 0, 3);
    video.variable("shadows", false).setBool(true);
    video.variable("title", false).setText("My game");
    ini.category("sound").variable("volume", false).setText("0,80");

    const std::string first = dir.file("first/setup.ini");
    const std::string second = dir.file("second/setup.ini");
    ASSERT_GT(ini.write(first.c_str(), 0), 0);

    IniFile copy;
    ASSERT_EQ(copy.read(first.c_str(), false), 1);
    EXPECT_EQ(variableOf(copy, "video", "shadows").value(), "YES");
    EXPECT_EQ(variableOf(copy, "video", "title").value(), "My game");
    EXPECT_EQ(copy.find("video")->comment(), ";Video options\r\n;set by the options screen\r\n");
    ASSERT_GT(copy.write(second.c_str(), 0), 0);

    // The category comment comes back without its leading blank line, which the
    // writer adds again.
    const std::string text = readFile(first);
    // Values are written as the text they were given, not as numbers: 1.50 keeps its zero and 0,80
    // its comma. Only My game needs quotes, because it contains a blank.
    EXPECT_EQ(text, "[sound]\r\n"
                    "volume = 0,80\r\n"
                    "\r\n"
                    "\r\n\r\n;Video options\r\n;set by the options screen\r\n"
                    "[video]\r\n"
                    "\r\n;Gamma 0-3\r\n"
                    "gamma   = 1.50\r\n"
                    "shadows = YES\r\n"
                    "title   = \"My game\"\r\n"
                    "\r\n");
    EXPECT_EQ(readFile(second), "[sound]\r\n"
                                "volume = 0,80\r\n"
                                "\r\n"
                                "\r\n;Video options\r\n;set by the options screen\r\n"
                                "[video]\r\n"
                                "\r\n;Gamma 0-3\r\n"
                                "gamma   = 1.50\r\n"
                                "shadows = YES\r\n"
                                "title   = \"My game\"\r\n"
                                "\r\n");
}

TEST(IniFile, MissingFileIsReportedAndChangesNothing)
{
    TempDir dir;
    IniFile ini;
    // Set beforehand to show that a failed read does not clear what the object already holds.
    ini.category("a").variable("k", false).setText("1");
    const std::string path = dir.file("none/game.ini");
    const testsupport::LogWatch watch;
    EXPECT_EQ(ini.read(path.c_str(), true), -1);
    EXPECT_EQ(watch.texts(), (std::vector<std::string>{
                                         "Read INI file from [" + path + "]",
                                         "Can't read configuration file from  [" + path + "]",
                                     }));
    EXPECT_EQ(engineLog().records().back().level, LogLevel::Error);
    EXPECT_EQ(variableOf(ini, "a", "k").value(), "1");
}

TEST(IniFile, UnwritablePathIsReported)
{
    TempDir dir;
    // A plain file stands where the folder would have to be, so creating the path fails whatever
    // rights the user has.
    dir.write("blocker", "not a folder");
    IniFile ini;
    ini.category("a").variable("k", false).setText("1");
    const std::string path = dir.file("blocker/setup.ini");
    const testsupport::LogWatch watch;
    EXPECT_LT(ini.write(path.c_str(), 0), 0);
    EXPECT_EQ(watch.texts(), (std::vector<std::string>{
                                         "Write INI file to [" + path + "]",
                                         "Can't write configuration file to [" + path + "]",
                                     }));
    EXPECT_EQ(engineLog().records().back().level, LogLevel::Error);
    EXPECT_EQ(variableOf(ini, "a", "k").value(), "1");
}

TEST(IniFile, FailedWriteLeavesThePreviousFileAndNoTemporaryFile)
{
    using Step = testsupport::FailingFileCalls::Step;
    // Each case makes one step of the write fail. The result tells how far it got: -1 when the
    // file can't be created, -2 when its data can't be written and -3 for any step after that.
    const struct {
        Step step;
        int result;
    } cases[] = {{Step::Create, -1}, {Step::Write, -2}, {Step::Sync, -3}, {Step::Close, -3}, {Step::Rename, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        TempDir dir;
        const std::string path = dir.write("setup.ini", "[a]\r\nk = old\r\n");
        testsupport::FailingFileCalls calls(c.step);
        IniFile ini;
        ini.category("a").variable("k", false).setText("new");
        EXPECT_EQ(ini.write(path.c_str(), 0, calls), c.result);
        EXPECT_EQ(engineLog().lastText(), "Can't write configuration file to [" + path + "]");
        // These steps all come before the old file is replaced, so its text must survive, and the
        // folder listing shows that the temporary file was removed.
        EXPECT_EQ(readFile(path), "[a]\r\nk = old\r\n");
        EXPECT_EQ(testsupport::folderNames(dir.path()), std::vector<std::string>{"setup.ini"});
    }
}

TEST(IniFile, FailedFolderSyncAfterTheRenameKeepsTheWholeNewFile)
{
    TempDir dir;
    const std::string path = dir.write("setup.ini", "[a]\r\nk = old\r\n");
    testsupport::FailingFileCalls calls(testsupport::FailingFileCalls::Step::SyncFolder);
    IniFile ini;
    ini.category("a").variable("k", false).setText("new");
    // By this step the rename has put the complete new file in place, so write still reports
    // success, unlike failures at earlier steps.
    EXPECT_GT(ini.write(path.c_str(), 0, calls), 0);
    EXPECT_EQ(readFile(path), "[a]\r\nk = new\r\n\r\n");
    EXPECT_EQ(testsupport::folderNames(dir.path()), std::vector<std::string>{"setup.ini"});
}

TEST(IniFile, CreatesMissingFolders)
{
    TempDir dir;
    IniFile ini;
    ini.category("a").variable("k", false).setText("1");
    // None of the three folders exists yet; write has to create the whole chain before it can
    // create the file.
    const std::string path = dir.file("x/y/z/setup.ini");
    ASSERT_GT(ini.write(path.c_str(), 0), 0);
    EXPECT_EQ(readFile(path), "[a]\r\nk = 1\r\n\r\n");
}

TEST(IniFile, NamesAreCutTo127Characters)
{
    IniFile ini;
    const std::string longName(200, 'n');
    IniCategory& category = ini.category(longName.c_str());
    EXPECT_EQ(category.name(), longName.substr(0, 127));
    category.variable(longName.c_str(), false).setText("v");
    EXPECT_EQ(ini.find(longName.c_str())->variables()[0].name(), longName.substr(0, 127));
    // Lookups shorten the name in the same way as creation does, so the 200-character name and its
    // first 127 characters reach the same entry.
    EXPECT_NE(ini.find(longName.substr(0, 127).c_str())->find(longName.c_str()), nullptr);
}

TEST(IniFile, KeyOverTheNameLimitIsRefusedNotCutIntoAnotherKey)
{
    const std::string longest(127, 'k');
    struct Case {
        const char* what;
        std::string key;
        bool refused;
    };
    // Since lookups shorten long names, a long key in a file could overwrite a different one: 127
    // letters k followed by extra would be cut to exactly the first key. The parser therefore
    // refuses such a line, and the first value must stay. At exactly 127 characters the key is
    // accepted and the second value replaces the first.
    const Case cases[] = {
        {"exactly the limit", longest, false},
        {"one over the limit", longest + "x", true},
        {"a cut would end in a blank", longest.substr(0, 126) + " z", true},
        {"a cut would name the first key", longest + "extra", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini;
        const testsupport::LogWatch watch;
        parseText(ini, "[s]\n" + longest + " = first\n" + c.key + " = second\n", false);
        const IniCategory* category = ini.find("s");
        ASSERT_NE(category, nullptr);
        if (c.refused) {
            EXPECT_EQ(variableOf(ini, "s", longest.c_str()).value(), "first");
            ASSERT_EQ(category->variables().size(), 1u);
            EXPECT_EQ(watch.texts(), (std::vector<std::string>{"INI file error: variable name longer than 127 "
                                                               "characters at line 2:\"" +
                                                               c.key + " = second\""}));
        } else {
            EXPECT_EQ(variableOf(ini, "s", longest.c_str()).value(), "second");
            EXPECT_TRUE(watch.texts().empty());
        }
    }
}

TEST(IniVariable, GetBoolKnowsSixWords)
{
    struct Case {
        const char* value;
        bool expected;
    };
    // Case does not matter, but the whole value has to match: oki and yes please are false
    // although they begin with a known word. Even 1 counts as false.
    const Case cases[] = {
        {"Yes", true},  {"ENABLE", true}, {"ok", true},  {"true", true},       {"On", true}, {"use", true},
        {"1", false},   {"no", false},    {"off", false}, {"yes please", false}, {"oki", false},
    };
    for (const Case& c : cases) {
        IniVariable variable("v");
        variable.setText(c.value);
        // Both the start value and the default are the opposite of what is expected, so the right
        // result can come only from the text, and getBool must report a change.
        bool out = !c.expected;
        EXPECT_TRUE(variable.getBool(out, !c.expected)) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

TEST(IniVariable, GettersWithoutValueGiveTheDefault)
{
    IniVariable variable("v");
    bool flag = false;
    // The return value tells whether the output changed, not whether a value was found. The first
    // call turns false into the default true and returns true; the same call again changes nothing
    // and returns false.
    EXPECT_TRUE(variable.getBool(flag, true));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(variable.getBool(flag, true));

    float number = 1.0f;
    EXPECT_FALSE(variable.getFloat(number, 1.0f));
    EXPECT_EQ(variable.getText("fallback"), "fallback");
    EXPECT_EQ(variable.getText(nullptr), "");

    variable.setText("not a number");
    EXPECT_TRUE(variable.getFloat(number, 1.0f));
    // Text that can't be read as a number gives -12345, not the default; the default is used only
    // when there is no value at all.
    EXPECT_EQ(number, -12345.0f);
    EXPECT_EQ(variable.getText("fallback"), "not a number");
}

TEST(IniVariable, SettersIgnoreFixedVariables)
{
    IniVariable variable("v");
    variable.setBool(false);
    EXPECT_EQ(variable.value(), "NO");
    variable.setBool(true);
    EXPECT_EQ(variable.value(), "YES");
    // Empty text and a null pointer both remove the value instead of storing an empty one.
    variable.setText("");
    EXPECT_FALSE(variable.hasValue());
    variable.setText("x");
    variable.setText(nullptr);
    EXPECT_FALSE(variable.hasValue());

    variable.setText("kept");
    variable.setFixed(true);
    variable.setText("other");
    variable.setBool(true);
    // Null is ignored too: once a variable is fixed, its value can be neither replaced nor
    // removed.
    variable.setText(nullptr);
    EXPECT_EQ(variable.value(), "kept");
}

TEST(IniVariable, GetEnumMatchesNamesIgnoringCase)
{
    const char* const names[] = {"low", "Medium", "HIGH"};
    IniVariable variable("detail");
    unsigned index = 7;

    // With no value set, the default index 2 is used and the result says that the index moved away
    // from 7.
    EXPECT_TRUE(variable.getEnum(index, 2, names, 3));
    EXPECT_EQ(index, 2u);

    variable.setText("medium");
    EXPECT_TRUE(variable.getEnum(index, 2, names, 3));
    EXPECT_EQ(index, 1u);

    const testsupport::LogWatch watch;
    variable.setText("Ultra");
    // An unknown word falls back to the default index and logs an error with the variable's name
    // and the text.
    EXPECT_TRUE(variable.getEnum(index, 0, names, 3));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(watch.texts(), (std::vector<std::string>{"Invalid enum value in INI variable [detail]: Ultra"}));
    EXPECT_EQ(engineLog().records().back().level, LogLevel::Error);

    // A default index outside the names matches nothing and stays the result.
    IniVariable empty("e");
    EXPECT_TRUE(empty.getEnum(index, 9, names, 3));
    EXPECT_EQ(index, 9u);
}

TEST(IniVariable, CommentsBecomeSemicolonLines)
{
    IniVariable variable("v");
    // Each line gets its own semicolon and a CR LF ending; the stray carriage return at the end is
    // dropped and does not start another line.
    variable.setComment("line %d\nsecond\r", 1);
    EXPECT_EQ(variable.comment(), ";line 1\r\n;second\r\n");
    variable.appendComment("%s", "after");
    EXPECT_EQ(variable.comment(), ";line 1\r\n;second\r\n;after\r\n");

    variable.setRawComment("\r\n\r\n;old\r\n");
    // Prepending removes the blank lines at the front of the old comment, so the two parts join
    // without a gap.
    variable.prependComment("top");
    EXPECT_EQ(variable.comment(), ";top\r\n;old\r\n");

    IniCategory category("c");
    category.setComment("about\nit");
    // A category comment begins with an empty line, which a variable comment does not have.
    EXPECT_EQ(category.comment(), "\r\n;about\r\n;it\r\n");
}

TEST(Clipboard, WithoutVideoThereIsNoClipboard)
{
    // The test makes sense only while SDL video is off, so it stops here if something has started
    // it. The calls below must then do nothing, also with a null pointer, and leave the output
    // string alone.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    std::string out = "unchanged";
    EXPECT_FALSE(getClipboardText(out));
    EXPECT_EQ(out, "unchanged");
    setClipboardText("text");
    setClipboardText(nullptr);
    EXPECT_FALSE(getClipboardText(out));
    EXPECT_EQ(out, "unchanged");
}

TEST(Clipboard, HoldsGameTextAsUtf8)
{
    // The offscreen driver needs no display, and the hint has to be set before video starts to
    // have an effect.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no video driver: " << SDL_GetError();

    setClipboardText("\xCF\xF0\xE8\xE2\xE5\xF2");  // "Привет" in Windows-1251
    char* raw = SDL_GetClipboardText();
    EXPECT_STREQ(raw, "Привет");
    // SDL allocates the returned text, and the caller has to release it with SDL_free.
    SDL_free(raw);

    std::string out;
    EXPECT_TRUE(getClipboardText(out));
    EXPECT_EQ(out, "\xCF\xF0\xE8\xE2\xE5\xF2");

    // The literal is split because b is a hex digit and would otherwise become part of the escape
    // before it. The three bytes form one UTF-8 character that Windows-1251 lacks, so it comes
    // back as a single question mark.
    SDL_SetClipboardText("a\xE4\xB8\xAD" "b");
    EXPECT_TRUE(getClipboardText(out));
    EXPECT_EQ(out, "a?b");

    setClipboardText("");
    out = "unchanged";
    // An empty clipboard counts as having no text: the call returns false and does not clear the
    // output.
    EXPECT_FALSE(getClipboardText(out));
    EXPECT_EQ(out, "unchanged");

    // Balances the start above, since SDL counts how often a subsystem was started.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
