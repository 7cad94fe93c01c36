/*
 * Runs the datapack program as a separate process on sources written to a temporary folder, and
 * checks its exit status, its printed text and what it leaves on disk. Two tests also open the
 * built packages through the engine's FilePackageSystem, so that writer and reader are checked
 * against each other. The refusal cases lay one faulty file over a good source, which writeSource
 * must have written first. Faulty sources are expected to end with status 1, and faulty command
 * lines with status 2.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "platform/system/System.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using testsupport::DataRoot;
using testsupport::TempDir;

// status stays -1 when the shell could not be run or did not exit normally, which no real exit
// status (0 to 255) can be mistaken for.
struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// Wraps text in single quotes, inside which the shell expands nothing. A single quote cannot stand
// inside them, so each one closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs the program to its end before reading the log. The log lies directly in the temporary
// folder, beside src and out, so it is not part of the source, and each run overwrites the one
// before.
RunResult runDatapack(const TempDir& dir, const std::vector<std::string>& arguments)
{
    std::string command = quoted(DATAPACK_PATH);
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    const std::string log = dir.file("datapack.out");
    // The order matters: stderr is pointed at stdout after stdout has been sent to the log, so
    // both end up there.
    command += " >" + quoted(log) + " 2>&1";
    RunResult result;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, from which the exit status must be extracted.
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.output = testsupport::readFile(log);
    return result;
}

// A failed load gives a marker instead of an empty string, so that docs/empty.txt, which loads as
// "", can be told from a file that is missing.
std::string loaded(FilePackageSystem& packages, const char* extension, const char* name, const char* mask)
{
    MemoryStream stream;
    if (!packages.load(extension, name, mask, stream))
        return "<not loaded>";
    return std::string(reinterpret_cast<const char*>(stream.data()), static_cast<std::size_t>(stream.size()));
}

// Two groups, numbered from 0 in the order they stand here; the hello.ogg record is expected in
// group 1. In the source below, '#' stands for the three-digit package number and '$' for the
// language folder en.
constexpr const char* Rules = "# demo rules\r\n"
                              "[data/#.pak]\r\n"
                              ".lua >> scripts\r\n"
                              ".txt >> text\r\n"
                              "\r\n"
                              "[voice/$/#.snd]\r\n"
                              ".ogg >> [voice]\r\n";

// A source folder with two packages of the first group and one of the second.
void writeSource(const TempDir& dir)
{
    dir.write("src/data.txt", Rules);
    dir.write("src/data/000.pak/main.lua", "print('first')");
    dir.write("src/data/000.pak/util.lua", "util = 1");
    dir.write("src/data/000.pak/docs/readme.txt", "read me");
    dir.write("src/data/000.pak/docs/empty.txt", "");
    // The build must leave out this file, whose name starts with a dot; a later lookup expects not
    // to find it.
    dir.write("src/data/000.pak/.hidden.lua", "never packaged");
    // The same name as in 000.pak with other text, to show which package wins.
    dir.write("src/data/001.pak/main.lua", "print('second')");
    // A long run of one letter makes the packed and the stored size easy to tell apart: below 2000
    // bytes against above 100000.
    dir.write("src/data/001.pak/big.txt", std::string(100000, 'b'));
    dir.write("src/voice/en/000.snd/hello.ogg", "OggS hello");
}

TEST(Datapack, BuildsADataRootTheEngineReads)
{
    TempDir dir;
    writeSource(dir);
    DataRoot root(dir, "out");
    // A fixed time makes the time stamp in the file records predictable.
    const RunResult run = runDatapack(dir, {"--time", "1234567890", dir.file("src"), root.path()});
    ASSERT_EQ(run.status, 0) << run.output;
    // 001.pak holds one .lua and one .txt file, hence two files in two groups.
    EXPECT_NE(run.output.find(root.file("data/001.pak") + " (2 files in 2 groups)"), std::string::npos)
        << run.output;
    // The rules must arrive byte for byte, carriage returns included.
    EXPECT_EQ(testsupport::readFile(root.file("data.txt")), Rules);

    PathTable paths;
    ASSERT_EQ(root.initializePaths(paths), PathTable::ModeGame);
    FilePackageSystem packages(paths);
    ASSERT_TRUE(packages.initialize());
    EXPECT_EQ(packages.database().lastNumber(), 1);

    // The later package overrides a file of the same name, extension and mask.
    EXPECT_EQ(loaded(packages, ".lua", "main", ""), "print('second')");
    EXPECT_EQ(loaded(packages, ".lua", "util", ""), "util = 1");
    // The folder docs inside the package becomes the mask, while files at the package's top level
    // have an empty one.
    EXPECT_EQ(loaded(packages, ".txt", "readme", "docs"), "read me");
    EXPECT_EQ(loaded(packages, ".txt", "empty", "docs"), "");
    EXPECT_EQ(loaded(packages, ".txt", "big", ""), std::string(100000, 'b'));
    EXPECT_EQ(loaded(packages, ".ogg", "hello", ""), "OggS hello");
    EXPECT_EQ(packages.database().find(".lua", ".hidden", ""), 0u);
    // Three .lua files are packaged, but main.lua occurs in both packages and counts once. The
    // .txt count below covers readme and empty only, as big.txt has no mask.
    EXPECT_EQ(packages.database().count(".lua", ""), 2);
    EXPECT_EQ(packages.database().count(".txt", "docs"), 2);

    const PackageFileRecord* hello = packages.database().record(packages.database().find(".ogg", "hello", ""));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->rulesGroup, 1);
    EXPECT_EQ(hello->packageNumber, 0);
    // Seconds become nanoseconds here. The product is about 1.2e18, which needs the 64-bit
    // operands.
    EXPECT_EQ(hello->time, packwriter::windowsFileTime(1234567890LL * 1000000000LL));
    // Compression paid for the big file only; it is far smaller than its text.
    EXPECT_LT(testsupport::fileSize(root.file("data/001.pak")), 2000);
}

// Builds the same source without compression: 001.pak must then be larger than big.txt alone, and
// the engine must still read the same text from it.
TEST(Datapack, StoreOptionWritesUncompressedBlocks)
{
    TempDir dir;
    writeSource(dir);
    DataRoot root(dir, "out");
    ASSERT_EQ(runDatapack(dir, {"--store", "--quiet", dir.file("src"), root.path()}).status, 0);
    EXPECT_GT(testsupport::fileSize(root.file("data/001.pak")), 100000);

    PathTable paths;
    root.initializePaths(paths);
    FilePackageSystem packages(paths);
    ASSERT_TRUE(packages.initialize());
    EXPECT_EQ(loaded(packages, ".txt", "big", ""), std::string(100000, 'b'));
}

// offender is the path the error must name, which is not always the file that was written: a group
// without rules is reported at its package folder. message needs to be only a part of the error
// text.
struct RefusedCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // written over the good source
    std::string offender;                                     // below the temporary folder
    std::string message;
};

TEST(Datapack, RefusesBadSourcesNamingTheFileAndWritesNothing)
{
    // Cases that name src/data.txt replace the good rules; the others add a file to the good tree.
    // Some sit just past a limit: the name of 64 letters is one over 63, and 003.pak follows 000
    // and 001 with 002 absent.
    const std::vector<RefusedCase> cases = {
        {"pattern leaving the root", {{"src/data.txt", "[../#.pak]\r\n.lua >> s\r\n"}}, "src/data.txt",
         "line 1: package name pattern [../#.pak]: path that leaves its folder"},
        {"absolute pattern", {{"src/data.txt", "[/tmp/#.pak]\r\n.lua >> s\r\n"}}, "src/data.txt",
         "absolute path"},
        {"backslash pattern leaving the root", {{"src/data.txt", "[a\\..\\..\\#.pak]\r\n.lua >> s\r\n"}},
         "src/data.txt", "path that leaves its folder"},
        {"pattern without a number", {{"src/data.txt", "[data.pak]\r\n.lua >> s\r\n"}}, "src/data.txt",
         "has no '#'"},
        {"group without ']'", {{"src/data.txt", "# c\r\n[data/#.pak\r\n"}}, "src/data.txt",
         "line 2: expected ']'"},
        {"rule before any group", {{"src/data.txt", ".lua >> s\r\n[data/#.pak]\r\n.lua >> s\r\n"}},
         "src/data.txt", "line 1: rule line before the first package group"},
        {"rule without '>>'", {{"src/data.txt", "[data/#.pak]\r\n.lua scripts\r\n"}}, "src/data.txt",
         "line 2: expected '>>'"},
        {"group without rules", {{"src/data.txt", "[data/#.pak]\r\n\r\n[voice/$/#.snd]\r\n.ogg >> v\r\n"}},
         "src/data/000.pak", "has no rule lines"},
        {"gap in the numbers", {{"src/data/003.pak/x.lua", "x"}}, "src/data/003.pak",
         "never read: no group has a package numbered 002"},
        {"file without extension", {{"src/data/000.pak/README", "x"}}, "src/data/000.pak/README",
         "no extension"},
        {"name over 63 characters", {{"src/data/000.pak/" + std::string(64, 'n') + ".lua", "x"}},
         "src/data/000.pak/" + std::string(64, 'n') + ".lua", "name longer than 63 characters"},
        {"backslash in a name", {{"src/data/000.pak/a\\b.lua", "x"}}, "src/data/000.pak/a\\b.lua",
         "name with a path separator"},
        {"name outside ASCII", {{"src/data/000.pak/\xC3\xA9t\xC3\xA9.lua", "x"}},
         "src/data/000.pak/\xC3\xA9t\xC3\xA9.lua", "printable ASCII"},
        {"folder below a mask", {{"src/data/000.pak/m/deep/x.lua", "x"}}, "src/data/000.pak/m/deep",
         "folders inside a mask folder are not packaged"},
        {"at sign in an extension", {{"src/data/000.pak/x.lu@a", "x"}}, "src/data/000.pak/x.lu@a",
         "extension with '@'"},
        {"package that is a file", {{"src/data/002.pak", "x"}}, "src/data/002.pak", "expected a folder"},
    };

    for (const RefusedCase& refused : cases) {
        SCOPED_TRACE(refused.what);
        // A fresh folder for each case keeps one case's faulty file out of the next.
        TempDir dir;
        writeSource(dir);
        for (const auto& [name, contents] : refused.files)
            dir.write(name, contents);
        const RunResult run = runDatapack(dir, {dir.file("src"), dir.file("out")});
        EXPECT_EQ(run.status, 1) << run.output;
        const std::string expected = "datapack: error: " + dir.file(refused.offender) + ": ";
        const std::size_t at = run.output.find(expected);
        // A failure here ends the whole test, since the search below needs a valid start. That
        // search begins at the offender's path, so text printed before it cannot satisfy the
        // check.
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_NE(run.output.find(refused.message, at), std::string::npos) << run.output;
        // Refusal must come before any output: not even the folder may exist.
        EXPECT_FALSE(platform::system::isDirectory(dir.file("out"))) << run.output;
    }
}

TEST(Datapack, MissingRulesFileAndBadLanguageAreRefused)
{
    TempDir dir;
    // Only a package folder exists at first, so the missing data.txt is what the program must
    // report.
    dir.makeDir("src/data/000.pak");
    RunResult run = runDatapack(dir, {dir.file("src"), dir.file("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(dir.file("src/data.txt") + ": cannot be read"), std::string::npos) << run.output;

    // The source is now complete, which leaves the language code as the only fault.
    writeSource(dir);
    run = runDatapack(dir, {"--language", "../en", dir.file("src"), dir.file("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("language code [../en]"), std::string::npos) << run.output;
    EXPECT_FALSE(platform::system::isDirectory(dir.file("out")));
}

TEST(Datapack, WarnsAboutPackagesLeftFromAnEarlierBuild)
{
    TempDir dir;
    writeSource(dir);
    // The source has packages 000 and 001 only, so this 002.pak cannot come from the new build.
    // That calls for a warning, and the run still succeeds.
    const std::string stale = dir.write("out/data/002.pak", "old");
    const RunResult run = runDatapack(dir, {dir.file("src"), dir.file("out")});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("datapack: warning: " + stale + ": left from an earlier build"), std::string::npos)
        << run.output;
}

TEST(Datapack, UsageAndExitStatus)
{
    TempDir dir;
    struct UsageCase {
        std::vector<std::string> arguments;
        int status;
        std::string text;
    };
    // The folders a and b need not exist, because those cases expect the option itself to be
    // refused. An absent source folder is no usage error and gives 1 instead of 2.
    const std::vector<UsageCase> cases = {
        {{"--help"}, 0, "Usage: datapack [options] SOURCE OUTPUT"},
        {{"-h"}, 0, "Exit status: 0 when the data root was written"},
        {{}, 2, "expected a SOURCE and an OUTPUT folder"},
        {{"only-source"}, 2, "expected a SOURCE and an OUTPUT folder"},
        {{"--bogus", "a", "b"}, 2, "unknown option --bogus"},
        {{"--level", "12", "a", "b"}, 2, "--level needs a number from 1 to 9"},
        {{"--time", "soon", "a", "b"}, 2, "--time needs a number of seconds"},
        {{"--language"}, 2, "--language needs a code"},
        {{dir.file("absent"), dir.file("out")}, 1, dir.file("absent") + ": not a folder"},
    };
    for (const UsageCase& usage : cases) {
        SCOPED_TRACE(usage.text);
        const RunResult run = runDatapack(dir, usage.arguments);
        EXPECT_EQ(run.status, usage.status) << run.output;
        EXPECT_NE(run.output.find(usage.text), std::string::npos) << run.output;
    }
}

} // namespace
