// The save folder's listing: oldest first with equal times by name, names that
// differ only in case listed once under the lower-case file the game writes,
// broken files logged and skipped, other files and folders ignored, and the
// date and time texts of a file time in the C locale.

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/Logger.h"
#include "story/SaveSlotList.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/SaveWriter.h"

namespace {

using testsupport::LogWatch;
using testsupport::TempDir;

// 2026-12-15 23:51:07 UTC, a Tuesday.
constexpr int64_t TuesdayNight = 1797378667;

// Builds a complete save file in memory. The picture, the 1500-byte body and the block mode are
// fixed, so two saves differ by their title alone, and a title read back tells which file an entry
// came from. The result can be damaged before it is written, as the test of broken files does.
std::vector<uint8_t> saveTitled(std::u16string title)
{
    packwriter::SaveFile save;
    save.jpeg = packwriter::gradientJpeg();
    save.body = std::vector<uint8_t>(1500, 7);
    save.mode = packwriter::BlockMode::Stored;
    save.title = std::move(title);
    return packwriter::buildSaveFile(save);
}

// Writes a save file with its last-write time `seconds` after the epoch.
std::string writeSave(const TempDir& dir, const std::string& file, std::u16string title, int64_t seconds)
{
    const std::string path = dir.write("save/" + file, saveTitled(std::move(title)));
    // The array holds the access time and then the modification time. Both are set, with zero
    // nanoseconds, so the listed file time comes out as exactly `seconds` times 1'000'000'000.
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

// Copies the names in the list's own order, so that one comparison checks the order, the count and
// the names together.
std::vector<std::string> namesOf(const SaveSlotList& list)
{
    std::vector<std::string> names;
    for (const auto& entry : list.entries())
        names.push_back(entry->name);
    return names;
}

TEST(SaveSlotList, SavesAreListedOldestFirstAndEqualTimesByName)
{
    TempDir dir;
    // The files are written neither in name order nor in time order, so neither the order of the
    // folder nor a plain sort by name would give the expected list. The two "same" files are
    // written b before a, so the tie has to be settled by name.
    writeSave(dir, "middle.jpg", u"M", TuesdayNight);
    writeSave(dir, "newest.jpg", u"N", TuesdayNight + 60);
    writeSave(dir, "b-same.jpg", u"B", TuesdayNight - 60);
    writeSave(dir, "a-same.jpg", u"A", TuesdayNight - 60);
    writeSave(dir, "oldest.jpg", u"O", TuesdayNight - 3600);
    SaveSlotList list;
    ASSERT_TRUE(scanSaveFolder(list, dir.file("save")));
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"oldest", "a-same", "b-same", "middle", "newest"}));
    EXPECT_EQ(list.at(0)->header.title, u"O");
    EXPECT_EQ(list.at(0)->path, dir.file("save/oldest.jpg"));
    // File times count nanoseconds since the epoch. The constant is an int64_t, so the product is
    // made in 64 bits: 1797378727 seconds become 1797378727000000000, well below the limit of
    // about 9.2e18.
    EXPECT_EQ(list.at(4)->fileTime, (TuesdayNight + 60) * 1'000'000'000);
    // Five entries have the indexes 0 to 4. An index past the end or below zero gives null, so a
    // caller can test the pointer without comparing with the count first.
    EXPECT_EQ(list.at(5), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
    clearSaveSlots(list);
    EXPECT_EQ(list.count(), 0);
}

TEST(SaveSlotList, CaseTwinsListOnceUnderTheLowerCaseFile)
{
    TempDir dir;
    writeSave(dir, "Slot1.jpg", u"upper", TuesdayNight);
    // Five seconds newer than its twin, so the pair is not caught by the rule that refuses an
    // equal time and name; the names have to be matched without their case. The test needs a file
    // system that keeps both spellings apart, otherwise this write replaces the first file.
    writeSave(dir, "slot1.jpg", u"lower", TuesdayNight + 5);
    // Without a lower-case twin the listed name would open nothing, so it is not listed.
    writeSave(dir, "Lone.jpg", u"lone", TuesdayNight);
    SaveSlotList list;
    ASSERT_TRUE(scanSaveFolder(list, dir.file("save")));
    ASSERT_EQ(namesOf(list), std::vector<std::string>{"slot1"});
    EXPECT_EQ(list.at(0)->header.title, u"lower");
    EXPECT_EQ(list.at(0)->path, dir.file("save/slot1.jpg"));
}

TEST(SaveSlotList, BrokenFilesAreLoggedAndSkippedAndOtherNamesIgnored)
{
    TempDir dir;
    writeSave(dir, "good.jpg", u"good", TuesdayNight);
    // 2000 space characters: the name fits a save, but nothing in the content does.
    const std::string broken = dir.write("save/broken.jpg", std::vector<uint8_t>(2000, 0x20));
    std::vector<uint8_t> noFooter = saveTitled(u"t");
    // Cutting 20 bytes off the end leaves the beginning of a good save intact, so a reader that
    // looks at the start alone would still accept this file.
    noFooter.resize(noFooter.size() - 20);
    const std::string cut = dir.write("save/cut.jpg", noFooter);
    dir.write("save/notes.txt", "not a save");
    // A folder whose name ends like a save's: the extension alone must not make it an entry.
    dir.makeDir("save/folder.jpg");
    SaveSlotList list;
    const LogWatch watch;
    ASSERT_TRUE(scanSaveFolder(list, dir.file("save")));
    EXPECT_EQ(namesOf(list), std::vector<std::string>{"good"});
    EXPECT_EQ(watch.recordOf("Ignore broken save file [" + broken + "]").level, LogLevel::SysError);
    EXPECT_TRUE(watch.saw("Ignore broken save file [" + cut + "]"));
}

TEST(SaveSlotList, AFolderWithoutSavesGivesFalse)
{
    TempDir dir;
    dir.write("save/notes.txt", "x");
    SaveSlotList list;
    // An existing folder without saves and a folder that does not exist give the same answer, and
    // both leave the list empty.
    EXPECT_FALSE(scanSaveFolder(list, dir.file("save")));
    EXPECT_FALSE(scanSaveFolder(list, dir.file("missing")));
    EXPECT_EQ(list.count(), 0);
}

TEST(SaveSlotList, DateAndTimeTextsFollowTheCLocale)
{
    // With a null locale the call changes nothing and returns the current name. The text is copied
    // into a string because a later setlocale may overwrite the buffer behind the returned
    // pointer.
    const std::string previous = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    {
        // The zone lives in its own block: the variable is put back at the closing brace, and the
        // tzset after the block then makes the C library read the restored value. Calling it
        // inside the block would leave UTC in force for later tests.
        const testsupport::ScopedEnv zone("TZ", "UTC");
        tzset();
        SaveSlotEntry entry;
        // The largest fraction of a second: 23:51:07.999999999 must still be shown as 23:51, while
        // the stored file time keeps every nanosecond.
        entry.setFileTime(TuesdayNight * 1'000'000'000 + 999'999'999);
        EXPECT_EQ(entry.fileTime, TuesdayNight * 1'000'000'000 + 999'999'999);
        EXPECT_EQ(entry.dateText, u"Tuesday 15 December 2026");
        EXPECT_EQ(entry.timeText, u"23:51");
        // One nanosecond before the epoch is still 1969.
        entry.setFileTime(-1);
        // The division into seconds has to round down. Rounding toward zero would turn -1
        // nanosecond into second 0, which is Thursday 1 January 1970, 00:00; rounding down gives
        // second -1, which is 23:59:59 of the day before.
        EXPECT_EQ(entry.dateText, u"Wednesday 31 December 1969");
        EXPECT_EQ(entry.timeText, u"23:59");
    }
    tzset();
    std::setlocale(LC_TIME, previous.c_str());
}

TEST(SaveSlotList, InsertingTheSameTimeAndNameTwiceKeepsOne)
{
    SaveSlotList list;
    for (int i = 0; i < 2; ++i) {
        auto entry = std::make_unique<SaveSlotEntry>();
        entry->name = "twice";
        entry->fileTime = 42;
        // The first insert returns true and the second false. Time and name form the key together:
        // entries with one time and two names are both kept, as the test of the order shows.
        EXPECT_EQ(list.insert(std::move(entry)), i == 0);
    }
    EXPECT_EQ(list.count(), 1);
}

} // namespace
