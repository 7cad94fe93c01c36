/*
 * Checks Logger both by the exact bytes in its file and by the records it holds in memory. A
 * message is formatted, stamped with the time and held; once the log is enabled it goes to the
 * file named by the path table's log slot, below a "Source from" header. Tests that compare whole
 * lines swap in a fixed clock first, since the time is part of each line. Those without a path
 * table look at the in-memory records alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/FilePath.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

// Gives the stamp "2009-04-13 10-20-30" seen in the expected lines. The day of the week is filled
// in but does not show up there.
platform::system::LocalTime fixedTime()
{
    platform::system::LocalTime time;
    time.year = 2009;
    time.month = 4;
    time.day = 13;
    time.dayOfWeek = 1;
    time.hour = 10;
    time.minute = 20;
    time.second = 30;
    return time;
}

// A path table whose log slot points into a temporary folder.
struct LogFixture {
    TempDir dir;
    PathTable paths;
    // Copied during set-up, so a test can still find the first file after it changes the table.
    std::string logPath;

    LogFixture()
    {
        std::string exe = dir.write("bin/play", "");
        paths.initializeFrom(exe.c_str(), dir.makeDir("home").c_str());
        logPath = paths.get(PathTable::LogFile);
    }
};

// Pins the layout byte for byte: level names are padded to eight characters, lines end in CRLF,
// and two blank lines follow the header. The file is read while the logger is still alive, so a
// line has to reach it without waiting for a close.
TEST(Logger, WritesLinesInTheExactFormat)
{
    LogFixture fixture;
    Logger log(&fixture.paths);
    log.setTimeSource(fixedTime);
    log.enable();
    log.info("Engine initialization done");
    log.warning("low %s", "memory");
    log.systemError("device %i", 3);
    log.error("broken");

    EXPECT_EQ(fixture.logPath, fixture.dir.path() + "/home/Games/game/log/play.log");
    std::string expected = "Source from [" + fixture.logPath + "]\r\n\r\n\r\n" +
                           "2009-04-13 10-20-30  Info     | Engine initialization done\r\n"
                           "2009-04-13 10-20-30  Warning  | low memory\r\n"
                           "2009-04-13 10-20-30  SysError | device 3\r\n"
                           "2009-04-13 10-20-30  Error    | broken\r\n";
    EXPECT_EQ(readFile(fixture.logPath), expected);
}

TEST(Logger, HoldsMessagesUntilEnabledWithTheirOwnTimes)
{
    LogFixture fixture;
    Logger log(&fixture.paths);
    int second = 0;
    // Captures the counter by reference, so changing it between calls moves the clock. A held
    // message must show the second at which it was logged (0 or 5), not the one at which it was
    // written.
    log.setTimeSource([&] {
        auto time = fixedTime();
        time.second = static_cast<uint16_t>(second);
        return time;
    });
    log.systemInfo("first");
    second = 5;
    log.resourceInfo("second");
    // Holding messages must not create the file; that waits for enable.
    EXPECT_FALSE(fileExists(fixture.logPath.c_str()));

    log.enable();
    second = 9;
    log.info("third");
    std::string text = readFile(fixture.logPath);
    // The header ends in three CRLF pairs, so the first record starts six characters after the
    // match.
    EXPECT_EQ(text.substr(text.find("\r\n\r\n\r\n") + 6), "2009-04-13 10-20-00  Info     | first\r\n"
                                                          "2009-04-13 10-20-05  Info     | second\r\n"
                                                          "2009-04-13 10-20-09  Info     | third\r\n");
}

// The lines of the log file after its header.
std::vector<std::string> linesAfterHeader(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = text.find("\r\n\r\n\r\n");
    // Without a header the list stays empty, which makes a comparison with expected lines fail.
    if (at == std::string::npos)
        return lines;
    for (at += 6; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> textsOf(const std::vector<LogRecord>& records)
{
    std::vector<std::string> texts;
    for (const LogRecord& record : records)
        texts.push_back(record.text);
    return texts;
}

// The upper bound is left out: numbered(2, 4) gives "message 2" and "message 3".
std::vector<std::string> numbered(int from, int to)
{
    std::vector<std::string> texts;
    for (int n = from; n < to; ++n)
        texts.push_back("message " + std::to_string(n));
    return texts;
}

// Before the log is enabled every record waits to be written; once written only
// the latest RecentRecords stay held, and the file still has every line in order.
TEST(Logger, HoldsRecordsUntilWrittenThenOnlyARecentWindow)
{
    constexpr int Window = static_cast<int>(Logger::RecentRecords);
    LogFixture fixture;
    Logger log(&fixture.paths);
    log.setTimeSource(fixedTime);
    // Goes ten past the window to show that the limit does not apply to records still waiting to
    // be written.
    for (int n = 0; n < Window + 10; ++n)
        log.info("message %i", n);
    EXPECT_EQ(log.records().size(), static_cast<std::size_t>(Window + 10));

    log.enable();
    // Carries on the numbering, so 3 * Window messages are logged in all. Memory must end with the
    // last third, while the count and the file cover the whole range.
    for (int n = Window + 10; n < 3 * Window; ++n)
        log.info("message %i", n);
    EXPECT_EQ(textsOf(log.records()), numbered(2 * Window, 3 * Window));
    EXPECT_EQ(log.recordCount(), static_cast<uint64_t>(3 * Window));
    EXPECT_EQ(log.lastText(), "message " + std::to_string(3 * Window - 1));

    std::vector<std::string> expected;
    for (const std::string& text : numbered(0, 3 * Window))
        expected.push_back("2009-04-13 10-20-30  Info     | " + text);
    EXPECT_EQ(linesAfterHeader(readFile(fixture.logPath)), expected);
}

// Record numbers count from the start of the log and are not reused when old records are dropped.
// A caller can therefore keep recordCount() as a mark and later ask for what came after it,
// getting only those still held.
TEST(Logger, RecordsSinceANumberSkipThoseLetGo)
{
    constexpr int Window = static_cast<int>(Logger::RecentRecords);
    Logger log;
    log.enable();  // without a path nothing is written, but records count as written
    log.info("first");
    // One record exists here, so the mark is 1 and recordsSince(mark) begins with "second".
    const uint64_t mark = log.recordCount();
    log.info("second");
    log.info("third");
    EXPECT_EQ(textsOf(log.recordsSince(mark)), (std::vector<std::string>{"second", "third"}));
    EXPECT_TRUE(log.recordsSince(log.recordCount()).empty());

    for (int n = 0; n < 2 * Window; ++n)
        log.info("message %i", n);
    EXPECT_EQ(log.records().size(), static_cast<std::size_t>(Window));
    // The mark now points at records already let go, so the answer starts at the oldest one held.
    // Of 2 * Window + 3 records the last Window remain, which are messages Window to 2 * Window -
    // 1.
    EXPECT_EQ(textsOf(log.recordsSince(mark)), numbered(Window, 2 * Window));
    EXPECT_EQ(textsOf(log.recordsSince(log.recordCount() - 2)), numbered(2 * Window - 2, 2 * Window));

    log.release();
    EXPECT_TRUE(log.records().empty());
    // Releasing drops the records but not the count: three named messages plus 2 * Window numbered
    // ones. Were it reset, marks taken earlier would point past new records.
    EXPECT_EQ(log.recordCount(), static_cast<uint64_t>(2 * Window + 3));
    log.info("after release");
    EXPECT_EQ(textsOf(log.recordsSince(mark)), (std::vector<std::string>{"after release"}));
}

TEST(Logger, EmptyTextIsWrittenAsInvalidMessage)
{
    LogFixture fixture;
    Logger log(&fixture.paths);
    log.setTimeSource(fixedTime);
    log.enable();
    log.add(LogCategory::System, LogLevel::Info, "");
    // A null text is accepted like an empty one, and both still count as records.
    log.add(LogCategory::System, LogLevel::Info, nullptr);
    std::string text = readFile(fixture.logPath);
    EXPECT_NE(text.find(" Info     | INVALID MESSAGE (EXCEPTION)\r\n"), std::string::npos);
    EXPECT_EQ(log.records().size(), 2u);
}

// The info calls listed here return false as well as the error ones. The level depends on the
// entry point: system and resource errors are SysError, while the other error calls give Error.
TEST(Logger, ErrorEntryPointsReturnFalseAndRecordCategoryAndLevel)
{
    Logger log;
    struct Case {
        bool result;
        LogCategory category;
        LogLevel level;
    };
    // A braced list is evaluated from left to right, so the calls log "a" to "j" in the order of
    // the cases. The log is not enabled, so all ten records stay held for the comparison.
    std::vector<Case> cases = {
        {log.systemError("a"), LogCategory::System, LogLevel::SysError},
        {log.resourceError("b"), LogCategory::Resources, LogLevel::SysError},
        {log.error("c"), LogCategory::Errors, LogLevel::Error},
        {log.gameInfo("d"), LogCategory::Game, LogLevel::Info},
        {log.gameError("e"), LogCategory::Game, LogLevel::Error},
        {log.questInfo("f"), LogCategory::Quests, LogLevel::Info},
        {log.questError("g"), LogCategory::Quests, LogLevel::Error},
        {log.dialogInfo("h"), LogCategory::Dialogs, LogLevel::Info},
        {log.dialogError("i"), LogCategory::Dialogs, LogLevel::Error},
        {log.scriptEngineInfo("j"), LogCategory::ScriptEngine, LogLevel::Info},
    };
    auto records = log.records();
    ASSERT_EQ(records.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(cases[i].result) << i;
        EXPECT_EQ(records[i].category, cases[i].category) << i;
        EXPECT_EQ(records[i].level, cases[i].level) << i;
        // Rebuilds the message from its position: case 2 must hold "c".
        EXPECT_EQ(records[i].text, std::string(1, static_cast<char>('a' + i)));
    }
}

// Quiet applies to the thread that opened the scope, and scopes may be nested. Dropped messages
// must be missing from memory as well as from the file.
TEST(Logger, AQuietScopeDropsItsThreadsMessagesOnlyWhileOpen)
{
    LogFixture fixture;
    Logger log(&fixture.paths);
    log.setTimeSource(fixedTime);
    log.enable();
    log.info("before");
    {
        QuietLogScope quiet(log);
        // Every entry point, the error ones still answering false.
        log.info("quiet info");
        EXPECT_FALSE(log.error("quiet error"));
        EXPECT_FALSE(log.resourceError("quiet %s", "resource"));
        log.add(LogCategory::Game, LogLevel::Warning, "quiet add");
        {
            // Closing this inner scope must not end the outer one, which is why "still quiet" is
            // logged after it.
            QuietLogScope nested(log);
            log.warning("nested");
        }
        log.info("still quiet");
        // Another thread's messages are written meanwhile.
        std::thread other([&log] { log.info("other thread"); });
        // Joining inside the scope makes sure the other thread logs while this one is quiet, and
        // fixes its line between "before" and "after".
        other.join();
    }
    log.info("after");

    std::vector<std::string> texts;
    for (const LogRecord& record : log.records())
        texts.push_back(record.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"before", "other thread", "after"}));
    EXPECT_EQ(readFile(fixture.logPath), "Source from [" + fixture.logPath + "]\r\n\r\n\r\n" +
                                             "2009-04-13 10-20-30  Info     | before\r\n"
                                             "2009-04-13 10-20-30  Info     | other thread\r\n"
                                             "2009-04-13 10-20-30  Info     | after\r\n");
}

// Both loggers use the same table and so the same path. The first is destroyed before the second
// opens the file.
TEST(Logger, EachRunStartsANewFile)
{
    LogFixture fixture;
    {
        Logger first(&fixture.paths);
        first.enable();
        first.info("from the first run");
    }
    Logger second(&fixture.paths);
    second.enable();
    second.info("from the second run");
    std::string text = readFile(fixture.logPath);
    EXPECT_EQ(text.find("first run"), std::string::npos);
    EXPECT_NE(text.find("second run"), std::string::npos);
}

// A message logged after closeTargets opens the file again. That must add to the existing text,
// and it is tried twice so that a second reopening is covered too.
TEST(Logger, MessagesAfterCloseAreAppendedNeverTruncating)
{
    LogFixture fixture;
    Logger log(&fixture.paths);
    log.enable();
    log.info("before close");
    log.closeTargets();
    log.info("after close");
    log.closeTargets();
    log.info("after second close");
    std::string text = readFile(fixture.logPath);
    EXPECT_NE(text.find("before close"), std::string::npos);
    EXPECT_NE(text.find("after close"), std::string::npos);
    EXPECT_NE(text.find("after second close"), std::string::npos);
    // The first and last match being at the same place means that reopening did not write another
    // header.
    EXPECT_EQ(text.find("Source from"), text.rfind("Source from"));
}

// The logger stays with the path it first used, even when it has to reopen the file. Changing the
// table alone must neither redirect it nor create a file at the new path.
TEST(Logger, KeepsItsFileWhenThePathTableChangesLater)
{
    LogFixture fixture;
    Logger log(&fixture.paths);
    log.enable();
    log.info("one");
    fixture.paths.set(PathTable::GameName, "Other");
    // Forces a reopen for "two"; with the file still open, a fresh look at the table would go
    // unnoticed.
    log.closeTargets();
    log.info("two");
    EXPECT_NE(readFile(fixture.logPath).find("two"), std::string::npos);
    EXPECT_FALSE(fileExists(fixture.paths.get(PathTable::LogFile)));
}

TEST(Logger, UncreatableFileLeavesTheGameRunningWithoutLog)
{
    TempDir dir;
    std::string blocker = dir.write("blocker", "a file where a folder should be");
    PathTable paths;
    std::string exe = dir.write("bin/play", "");
    // The home path given here is a plain file, so no log folder can be created below it. Logging
    // must carry on, with messages still kept in memory.
    paths.initializeFrom(exe.c_str(), blocker.c_str());
    Logger log(&paths);
    log.enable();
    log.info("nowhere to go");
    log.info("still running");
    EXPECT_EQ(log.lastText(), "still running");
    EXPECT_FALSE(fileExists(paths.get(PathTable::LogFile)));
}

TEST(Logger, WithoutPathNothingIsWritten)
{
    Logger log;
    log.enable();
    log.info("kept in memory");
    EXPECT_EQ(log.lastText(), "kept in memory");
}

TEST(Logger, LongMessagesAreCutToTheBuffer)
{
    LogFixture fixture;
    Logger log(&fixture.paths);
    log.enable();
    std::string huge(40000, 'x');
    log.info("%s", huge.c_str());
    // One place in the buffer goes to the terminating null.
    EXPECT_EQ(log.lastText().size(), static_cast<std::size_t>(Logger::BufferSize - 1));
    std::string text = readFile(fixture.logPath);
    std::size_t lineStart = text.find("\r\n\r\n\r\n") + 6;
    // The written line has the same limit, but its time and level prefix of 32 characters counts
    // towards it. Less of the message therefore reaches the file than stays in memory.
    EXPECT_EQ(text.size() - lineStart, static_cast<std::size_t>(Logger::BufferSize - 1));
}

TEST(Logger, TwoThreadsNeverInterleaveLines)
{
    LogFixture fixture;
    Logger log(&fixture.paths);
    log.enable();
    auto worker = [&log](char tag) {
        // Eight equal letters make a mixed line visible, as a break by the other thread would put
        // a foreign letter among them.
        for (int i = 0; i < 300; ++i)
            log.info("%c%c%c%c%c%c%c%c %d", tag, tag, tag, tag, tag, tag, tag, tag, i);
    };
    std::thread a(worker, 'a');
    std::thread b(worker, 'b');
    a.join();
    b.join();
    std::string text = readFile(fixture.logPath);
    std::size_t lines = 0;
    for (std::size_t pos = text.find(" Info     | "); pos != std::string::npos;
         pos = text.find(" Info     | ", pos + 1)) {
        // The marker " Info     | " is 12 characters long, so the eight letters start right after
        // it.
        std::string body = text.substr(pos + 12, 8);
        EXPECT_TRUE(body == "aaaaaaaa" || body == "bbbbbbbb") << body;
        ++lines;
    }
    // Two threads with 300 messages each; a smaller number would mean lost lines.
    EXPECT_EQ(lines, 600u);
}

TEST(FormatText, CutsToTheBufferAndIgnoresEmptyRequests)
{
    char buffer[6] = "keep";
    // With a size of 0 there is no room even for a terminator, so the buffer must not be touched.
    formatText(buffer, 0, "%s", "x");
    EXPECT_STREQ(buffer, "keep");
    const char* empty = "";
    formatText(buffer, sizeof buffer, empty, 0);
    EXPECT_STREQ(buffer, "keep");
    formatText(buffer, sizeof buffer, "%d-%d", 1234, 5678);
    // Six places hold five characters and the terminator, so "1234-5678" is cut after the dash.
    EXPECT_STREQ(buffer, "1234-");
}

} // namespace
