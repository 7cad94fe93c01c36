// Save-game files: the written layout, a write and read of the same body, the
// refusals a save makes before any file exists, every write step failing over
// an older save, the names a save accepts, and a table of damaged files (made
// by the tools' writer) each refused before its body is used.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "story/SaveFile.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/SaveWriter.h"

namespace {

using testsupport::FailingFileCalls;
using testsupport::folderNames;
using testsupport::LogWatch;
using testsupport::readFile;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

// Reads the four bytes in the machine's own order, so the expected values hold where that is
// little-endian. The copy avoids an unaligned read, as the offsets after the picture can be odd.
// The caller must leave four bytes from the offset to the end.
uint32_t u32At(const std::string& file, std::size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}

// A 64 x 48 picture of noise, whose JPEG alone passes the 1024-byte minimum.
ImageBuffer picture()
{
    ImageBuffer image;
    // The height comes before the width here: a picture read back has width 64 and height 48. The
    // size has to be set before the pixels are filled, and the header is rebuilt after them.
    image.setSize(false, 48, 64);
    uint32_t state = 0x9E3779B9u;
    for (int i = 0; i < 64 * 48 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period, which would make the noise easier to compress.
        image.pixels()[i] = static_cast<uint8_t>(state >> 24);
    }
    image.rebuildHeader();
    return image;
}

// Bytes zlib cannot shrink, so a file's size follows its body's.
Bytes bodyOf(std::size_t size)
{
    Bytes body(size);
    // The generator needs a start value other than zero, since zero would stay zero. It is fixed,
    // so the same size gives the same bytes each time, and tests can call bodyOf again to get the
    // expected body.
    uint32_t state = 0x2545F491u;
    for (uint8_t& byte : body) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return body;
}

// jpegSize is not set here; writeSaveFile fills it in, which is why it takes a header it can
// change.
SaveHeader headerWith(std::u16string title)
{
    SaveHeader header;
    header.screenshot = picture();
    header.storedValue = 2.5;
    header.title = std::move(title);
    return header;
}

// Copies the whole buffer whatever the read position is, so the position has to be checked
// separately.
Bytes bodyBytes(MemoryStream& body)
{
    return Bytes(body.data(), body.data() + body.size());
}

// A well-formed file from the tools' writer; tests damage one part of it.
packwriter::SaveFile goodFile()
{
    // Sizes, magics and the block are left to the writer unless a test sets them. The 3000 bytes
    // of noise keep the file over the 1024-byte minimum, so damage elsewhere isn't hidden by a
    // refusal for size.
    packwriter::SaveFile save;
    save.jpeg = packwriter::gradientJpeg();
    save.storedValue = -7.25;
    save.body = bodyOf(3000);
    save.title = u"Chapter one";
    return save;
}

// Passes no body check, so the result depends on the file's structure alone.
SaveFileRead readBytes(const Bytes& file, SaveHeader& header, MemoryStream& body)
{
    return readSaveFile(file, header, body, {});
}

TEST(SaveFile, TheWriterLaysOutPictureFieldsBlockTitleAndFooter)
{
    TempDir dir;
    const std::string path = dir.file("save/one.jpg");
    SaveHeader header = headerWith(u"\u0413\u043b\u0430\u0432\u0430 1");
    const Bytes body = bodyOf(5000);
    ASSERT_TRUE(writeSaveFile(path, header, body));
    const std::string file = readFile(path);
    const std::size_t size = file.size();
    // The footer is the only part at a known distance from the end, so the picture's size is read
    // from it first and the other offsets are counted from there.
    const uint32_t jpeg = u32At(file, size - 8);
    EXPECT_EQ(jpeg, header.jpegSize);
    EXPECT_EQ(static_cast<uint8_t>(file[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(file[1]), 0xD8);
    // After the picture of J bytes come a magic at J, the stored value at J + 4, the mode at J +
    // 12, the packed size at J + 13, the unpacked size at J + 17 and the packed body at J + 21.
    EXPECT_EQ(u32At(file, jpeg), 0x9A70DE31u);
    double stored = 0;
    std::memcpy(&stored, file.data() + jpeg + 4, 8);
    EXPECT_EQ(stored, 2.5);
    EXPECT_EQ(file[jpeg + 12], 1);
    const uint32_t packed = u32At(file, jpeg + 13);
    EXPECT_EQ(u32At(file, jpeg + 17), body.size());
    // The title has 7 units, five Cyrillic letters, a space and a digit, so its 14 bytes end where
    // the footer begins, 20 bytes before the end. It therefore starts at size - 34.
    EXPECT_EQ(u32At(file, size - 20), 7u);
    // The 21 bytes are 4 + 8 + 1 + 4 + 4 for the magic, the value, the mode and the two sizes; the
    // last 20 are the footer's five 32-bit fields. An exact sum leaves no room for padding between
    // the parts.
    EXPECT_EQ(size, jpeg + 21 + packed + 2 * 7 + 20);
    EXPECT_EQ(u32At(file, size - 16), 0x1AE08570u);
    EXPECT_EQ(u32At(file, size - 12), 0x9A70DE31u);
    EXPECT_EQ(u32At(file, size - 4), 0x9A70DE31u);
    // The title's first unit, little-endian.
    EXPECT_EQ(static_cast<uint8_t>(file[size - 34]), 0x13);
    EXPECT_EQ(static_cast<uint8_t>(file[size - 33]), 0x04);
}

TEST(SaveFile, AWrittenFileReadsBackItsBodyTitleValueAndPicture)
{
    TempDir dir;
    const std::string path = dir.file("two.jpg");
    SaveHeader header = headerWith(u"Two");
    const Bytes body = bodyOf(20000);
    int checks = 0;
    // The same check serves both ways: the writer calls it once on the body and the loader once on
    // what it unpacked, so the count goes from 1 to 2.
    const SaveBodyCheck check = [&](MemoryStream& seen) {
        ++checks;
        return bodyBytes(seen) == body;
    };
    ASSERT_TRUE(writeSaveFile(path, header, body, check));
    EXPECT_EQ(checks, 1);
    SaveHeader read;
    MemoryStream restored;
    ASSERT_TRUE(loadSaveFile(path, read, restored, check));
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(bodyBytes(restored), body);
    // The body is handed over at its start, ready to be read, even after a check has looked at it.
    EXPECT_EQ(restored.tell(), 0);
    EXPECT_EQ(read.title, u"Two");
    EXPECT_EQ(read.storedValue, 2.5);
    EXPECT_EQ(read.screenshot.width, 64);
    EXPECT_EQ(read.screenshot.height, 48);
}

TEST(SaveFile, AnEmptyBodyIsWrittenAndRead)
{
    TempDir dir;
    const std::string path = dir.file("empty.jpg");
    SaveHeader header = headerWith(u"Empty");
    // An empty body is a valid save and not an error; the picture alone brings the file over the
    // minimum size.
    ASSERT_TRUE(writeSaveFile(path, header, {}));
    SaveHeader read;
    MemoryStream restored;
    ASSERT_TRUE(loadSaveFile(path, read, restored, {}));
    EXPECT_EQ(restored.size(), 0);
}

TEST(SaveFile, TitlesAreWrittenCutTo511UnitsAndAtTheirFirstZero)
{
    const struct {
        std::u16string title;
        std::u16string stored;
    } cases[] = {
        {std::u16string(600, u'x'), std::u16string(511, u'x')},
        {std::u16string(511, u'y'), std::u16string(511, u'y')},
        {std::u16string(u"ab\0cd", 5), u"ab"},
    };
    // 600 units become 511, and exactly 511 stay whole. The third title is built with its length
    // of 5, because otherwise the string would already end at the zero and the cut would not be
    // tested. The count in the footer is that of the cut title.
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("long.jpg");
        SaveHeader header = headerWith(c.title);
        ASSERT_TRUE(writeSaveFile(path, header, bodyOf(10)));
        const std::string file = readFile(path);
        EXPECT_EQ(u32At(file, file.size() - 20), c.stored.size());
        SaveHeader read;
        MemoryStream restored;
        ASSERT_TRUE(loadSaveFile(path, read, restored, {}));
        EXPECT_EQ(read.title, c.stored);
    }
}

TEST(SaveFile, ASaveThatCannotBeMadeCreatesNoFileAndKeepsTheOlderOne)
{
    // The row with a zero unit also lacks a screenshot and fails the body check, yet only the
    // title's messages are expected, so the title is tested before the other two. Its length is 1,
    // but cut at the first zero nothing remains.
    const struct {
        const char* what;
        std::u16string title;
        bool screenshot;
        bool bodyPasses;
        std::vector<std::string> messages;
    } cases[] = {
        {"empty title",
         u"",
         true,
         true,
         {"Can't write save game footer: localized name empty", "Can't save game footer to file [%s]"}},
        {"title of a zero unit",
         std::u16string(1, u'\0'),
         false,
         false,
         {"Can't write save game footer: localized name empty", "Can't save game footer to file [%s]"}},
        {"no screenshot",
         u"t",
         false,
         true,
         {"Screen shot is invalid. Need insert invalid image", "Can't save game header to file [%s]"}},
        {"body refused", u"t", true, false, {"Fail to save game data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.write("old.jpg", "older save");
        SaveHeader header = headerWith(c.title);
        if (!c.screenshot)
            header.screenshot.clear();
        const bool passes = c.bodyPasses;
        const LogWatch watch;
        EXPECT_FALSE(writeSaveFile(path, header, bodyOf(100), [&](MemoryStream&) { return passes; }));
        std::vector<std::string> expected;
        // The table can't know the path of the temporary folder, so %s stands for it and is filled
        // in here; messages without it are taken as they are.
        for (std::string message : c.messages) {
            if (const std::size_t at = message.find("%s"); at != std::string::npos)
                message.replace(at, 2, path);
            expected.push_back(message);
        }
        // The whole list is compared, so a further message fails the test as much as a missing
        // one.
        EXPECT_EQ(watch.texts(), expected);
        EXPECT_EQ(readFile(path), "older save");
        EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"old.jpg"});
    }
}

TEST(SaveFile, ASaveTooSmallToBeReadIsRefusedBeforeAnyFileExists)
{
    TempDir dir;
    const std::string path = dir.file("tiny.jpg");
    SaveHeader header = headerWith(u"t");
    // The 8 x 8 picture and 10 bytes of body stay under the 1024 bytes that the reader asks for.
    // The writer refuses such a save itself, with the same message as for a body that fails its
    // check.
    header.screenshot.setSize(false, 8, 8);
    header.screenshot.rebuildHeader();
    EXPECT_FALSE(writeSaveFile(path, header, bodyOf(10)));
    EXPECT_EQ(engineLog().lastText(), "Fail to save game data");
    EXPECT_TRUE(folderNames(dir.path()).empty());
}

TEST(SaveFile, EachFailingWriteStepKeepsTheOlderSaveAndLeavesNoOtherFile)
{
    using Step = FailingFileCalls::Step;
    // The number picks which call of that kind fails: the first write is the header, the second
    // the body, the third the footer. Failures in sync, close and rename are reported with the
    // same message as a failed create.
    const struct {
        Step step;
        int call;
        const char* message;
    } cases[] = {
        {Step::Create, 1, "Fail to create file [%s]"},         {Step::Write, 1, "Can't save game header to file [%s]"},
        {Step::Write, 2, "Can't save game data to file [%s]"}, {Step::Write, 3, "Can't save game footer to file [%s]"},
        {Step::Sync, 1, "Fail to create file [%s]"},           {Step::Close, 1, "Fail to create file [%s]"},
        {Step::Rename, 1, "Fail to create file [%s]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        SaveHeader older = headerWith(u"Older");
        const std::string path = dir.file("slot.jpg");
        ASSERT_TRUE(writeSaveFile(path, older, bodyOf(300)));
        const std::string before = readFile(path);
        // The older save is written with the ordinary file calls before the failing ones are set
        // up, so only the second save meets the failure.
        FailingFileCalls calls(c.step, c.call);
        SaveHeader newer = headerWith(u"Newer");
        const LogWatch watch;
        EXPECT_FALSE(writeSaveFile(path, newer, bodyOf(900), {}, calls));
        std::string message = c.message;
        message.replace(message.find("%s"), 2, path);
        EXPECT_EQ(engineLog().lastText(), message);
        EXPECT_TRUE(watch.asError(message));
        // The older file stays byte for byte the same even when a write fails halfway, so the new
        // bytes can't go into it directly; the listing below shows that no partly written file
        // stays behind either.
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"slot.jpg"});
    }
}

TEST(SaveFile, AFailedFolderSyncAfterTheRenameLeavesTheWholeNewSave)
{
    TempDir dir;
    const std::string path = dir.file("slot.jpg");
    SaveHeader older = headerWith(u"Older");
    ASSERT_TRUE(writeSaveFile(path, older, bodyOf(300)));
    FailingFileCalls calls(FailingFileCalls::Step::SyncFolder);
    SaveHeader newer = headerWith(u"Newer");
    // By the time the folder is synced the rename has already put the new file in place, so the
    // save counts as made. Returning false here would tell the caller that the older save is still
    // there.
    EXPECT_TRUE(writeSaveFile(path, newer, bodyOf(900), {}, calls));
    SaveHeader read;
    MemoryStream restored;
    ASSERT_TRUE(loadSaveFile(path, read, restored, {}));
    EXPECT_EQ(read.title, u"Newer");
    EXPECT_EQ(bodyBytes(restored), bodyOf(900));
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"slot.jpg"});
}

TEST(SaveFile, SaveNamesAreLowerCasedAndRefusedWhenTheyLeaveTheFolder)
{
    const std::string folder = "/games/save";
    std::string path;
    ASSERT_TRUE(savePathOf(folder, "Slot1", path));
    EXPECT_EQ(path, "/games/save/slot1.jpg");
    ASSERT_TRUE(savePathOf(folder, "a.b c", path));
    EXPECT_EQ(path, "/games/save/a.b c.jpg");
    // The longest path: 1023 characters.
    const std::string longest(1023 - folder.size() - 1 - 4, 'n');
    // The folder has 11 characters, and the slash and ".jpg" add 5, which leaves 1007 for the
    // name. One more makes a path of 1024, which is refused below.
    ASSERT_TRUE(savePathOf(folder, longest.c_str(), path));
    EXPECT_EQ(path.size(), 1023u);

    const std::string tooLong = longest + "n";
    // Two dots in a row are refused even inside a name, as in "a..b", while the single dot in "a.b
    // c" above is allowed. Both kinds of slash, control characters including 0x7F, an empty name
    // and a null pointer are refused too.
    const char* refused[] = {nullptr, "",          "a/b",      "/abs",    "a\\b",         "..",
                             "a..b",  "tab\there", "bell\x07", "del\x7f", tooLong.c_str()};
    for (const char* name : refused) {
        SCOPED_TRACE(name ? name : "(null)");
        // Set again for each name, so the check below shows that a refusal leaves the caller's
        // path untouched.
        path = "kept";
        const LogWatch watch;
        EXPECT_FALSE(savePathOf(folder, name, path));
        EXPECT_EQ(path, "kept");
        ASSERT_EQ(watch.records().size(), 1u);
        EXPECT_EQ(watch.records().front().level, LogLevel::Error);
    }
}

TEST(SaveFile, DeletingRefusesBadNamesAndReportsMissingFiles)
{
    TempDir dir;
    const std::string kept = dir.write("save/keep.jpg", "x");
    dir.write("outside.jpg", "x");
    const std::string folder = dir.file("save");
    // Joined to the folder as it stands, this name would reach the file one level up, which exists
    // here so that a wrong deletion would show.
    EXPECT_FALSE(deleteSaveFile(folder, "../outside"));
    EXPECT_EQ(readFile(dir.file("outside.jpg")), "x");
    EXPECT_FALSE(deleteSaveFile(folder, "gone"));
    EXPECT_EQ(engineLog().lastText(), "Can't find save file [" + folder + "/gone.jpg]");
    // A listed name is lower case; it deletes the file the save wrote.
    EXPECT_TRUE(deleteSaveFile(folder, "KEEP"));
    // The file held "x", so an empty result means that it is gone; the empty folder listing
    // confirms it.
    EXPECT_EQ(readFile(kept), "");
    EXPECT_TRUE(folderNames(folder).empty());
}

TEST(SaveFile, ToolsWrittenFilesOfMode0And1AreRead)
{
    for (const auto mode : {packwriter::BlockMode::Zlib, packwriter::BlockMode::Stored}) {
        packwriter::SaveFile save = goodFile();
        // The game's writer is seen to make mode 1 in the layout test, so files with a stored
        // block, mode 0, have to come from the tools.
        save.mode = mode;
        const Bytes file = packwriter::buildSaveFile(save);
        SaveHeader header;
        MemoryStream body;
        ASSERT_EQ(readBytes(file, header, body), SaveFileRead::Ok);
        EXPECT_EQ(bodyBytes(body), save.body);
        EXPECT_EQ(header.title, save.title);
        EXPECT_EQ(header.storedValue, -7.25);
        EXPECT_EQ(header.jpegSize, save.jpeg.size());
    }
}

TEST(SaveFile, EveryCutLengthOfAFileIsRefused)
{
    const Bytes file = packwriter::buildSaveFile(goodFile());
    // Each cut moves the end of the file, and with it the place where the footer is looked for.
    // The test asks only that the result isn't Ok, not which part is blamed.
    for (std::size_t length = 0; length < file.size(); ++length) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        SaveHeader header;
        MemoryStream body;
        EXPECT_NE(readBytes(cut, header, body), SaveFileRead::Ok) << length;
    }
}

TEST(SaveFile, DamagedFilesAreRefusedAtTheirPart)
{
    using Damage = void (*)(packwriter::SaveFile&);
    // In the names S is the file's size, J the picture's size, n the number of title units, C the
    // packed and R the unpacked size of the body. The block starts with 9 bytes: the mode at 0, C
    // at 1 to 4 and R at 5 to 8, lowest byte first. Damage to the picture, the end magics or the
    // sizes that place the parts gives BrokenHeader; damage to the title or the block gives
    // BrokenData.
    const struct {
        const char* what;
        Damage damage;
        SaveFileRead result;
    } cases[] = {
        {"end magic after the picture", [](packwriter::SaveFile& s) { s.endMagic = 0; }, SaveFileRead::BrokenHeader},
        {"end magic at S-12", [](packwriter::SaveFile& s) { s.footerMagic ^= 1; }, SaveFileRead::BrokenHeader},
        {"end magic at S-4", [](packwriter::SaveFile& s) { s.lastMagic = 0x31DE709A; }, SaveFileRead::BrokenHeader},
        {"huge J", [](packwriter::SaveFile& s) { s.jpegSize = 0xFFFFFFF0u; }, SaveFileRead::BrokenHeader},
        {"J one short", [](packwriter::SaveFile& s) { s.jpegSize = static_cast<uint32_t>(s.jpeg.size() - 1); },
         SaveFileRead::BrokenHeader},
        {"huge n", [](packwriter::SaveFile& s) { s.titleUnits = 0x7FFFFFFFu; }, SaveFileRead::BrokenHeader},
        {"n past the block's header",
         [](packwriter::SaveFile& s) {
             // Counted in units of two bytes, this title would cover the real title and the whole
             // block, leaving at most one byte where the block needs 9 for its header.
             s.titleUnits = static_cast<uint32_t>(s.title.size() + packwriter::makeBlock(s.body, s.mode).size() / 2);
         },
         SaveFileRead::BrokenHeader},
        {"not a JPEG",
         [](packwriter::SaveFile& s) {
             // Overwrites the two bytes FF D8 with which a JPEG starts; the sizes stay right, so
             // only the picture's content can give the file away.
             s.jpeg[0] = 'P';
             s.jpeg[1] = 'N';
         },
         SaveFileRead::BrokenHeader},
        {"picture cut inside", [](packwriter::SaveFile& s) { s.jpeg.resize(40); }, SaveFileRead::BrokenHeader},
        {"n one more than the title",
         [](packwriter::SaveFile& s) { s.titleUnits = static_cast<uint32_t>(s.title.size() + 1); },
         SaveFileRead::BrokenData},
        {"a title without its magic", [](packwriter::SaveFile& s) { s.titleMagic = 0; }, SaveFileRead::BrokenData},
        {"mode 2",
         [](packwriter::SaveFile& s) {
             s.block = packwriter::makeBlock(s.body, packwriter::BlockMode::Zlib);
             (*s.block)[0] = 2;
         },
         SaveFileRead::BrokenData},
        {"C one more",
         [](packwriter::SaveFile& s) {
             s.block = packwriter::makeBlock(s.body, packwriter::BlockMode::Zlib);
             // The packed size now claims one byte more than lies between the block's header and
             // the title.
             ++(*s.block)[1];
         },
         SaveFileRead::BrokenData},
        {"huge C",
         [](packwriter::SaveFile& s) {
             s.block = packwriter::makeBlock(s.body, packwriter::BlockMode::Zlib);
             (*s.block)[4] = 0xFF;
         },
         SaveFileRead::BrokenData},
        {"R one short",
         [](packwriter::SaveFile& s) {
             s.block = packwriter::makeBlock(s.body, packwriter::BlockMode::Zlib);
             // The body has 3000 bytes, 0x0BB8, so the low byte goes from B8 to B7 and R says 2999
             // while the stream unpacks to 3000.
             --(*s.block)[5];
         },
         SaveFileRead::BrokenData},
        {"huge R",
         [](packwriter::SaveFile& s) {
             s.block = packwriter::makeBlock(s.body, packwriter::BlockMode::Zlib);
             (*s.block)[8] = 0x7F;
         },
         SaveFileRead::BrokenData},
        {"mode 0 with R other than C",
         [](packwriter::SaveFile& s) {
             s.block = packwriter::makeBlock(s.body, packwriter::BlockMode::Stored);
             // A stored block is a plain copy, so its two sizes must agree; here R says 3001 and C
             // 3000.
             ++(*s.block)[5];
         },
         SaveFileRead::BrokenData},
        {"bad zlib",
         [](packwriter::SaveFile& s) {
             // Byte 20 lies 11 bytes into the zlib stream, behind the block's 9-byte header and
             // the stream's own two bytes, so the damage is in the packed data and both sizes stay
             // right.
             s.block = packwriter::makeBlock(s.body, packwriter::BlockMode::Zlib);
             (*s.block)[20] ^= 0x5A;
         },
         SaveFileRead::BrokenData},
        {"bytes after the zlib stream",
         [](packwriter::SaveFile& s) {
             s.block = packwriter::makeBlock(s.body, packwriter::BlockMode::Zlib);
             // C is raised together with the added byte, so the sizes still fit the file; the
             // extra byte shows only because the stream ends before C bytes are used.
             s.block->push_back(0);
             ++(*s.block)[1];
         },
         SaveFileRead::BrokenData},
        {"a block without header", [](packwriter::SaveFile& s) { s.mode = packwriter::BlockMode::Raw; },
         SaveFileRead::BrokenData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        packwriter::SaveFile save = goodFile();
        c.damage(save);
        SaveHeader header;
        MemoryStream body;
        EXPECT_EQ(readBytes(packwriter::buildSaveFile(save), header, body), c.result);
    }
}

TEST(SaveFile, ASmallFileIsBrokenWhateverItHoldsAndTheTitleMagicIsOptional)
{
    // A whole file under 1024 bytes, then the same with a longer title.
    packwriter::SaveFile small = goodFile();
    small.jpeg = packwriter::gradientJpeg(8, 8);
    small.body = bodyOf(10);
    small.title = u"s";
    Bytes file = packwriter::buildSaveFile(small);
    ASSERT_LT(file.size(), 1024u);
    SaveHeader header;
    MemoryStream body;
    EXPECT_EQ(readBytes(file, header, body), SaveFileRead::BrokenHeader);
    // Each added unit is two bytes, and one unit is there already. From a file of 1000 bytes this
    // gives a title of 14 units, 13 more than before, and a size of 1026. For an odd size the
    // result is 1025, so both pass the minimum.
    small.title = std::u16string((1024 - file.size()) / 2 + 2, u's');
    file = packwriter::buildSaveFile(small);
    EXPECT_EQ(readBytes(file, header, body), SaveFileRead::Ok);

    // Without the title magic and with no title the file holds no title and passes.
    packwriter::SaveFile untitled = goodFile();
    untitled.title.clear();
    // A wrong title magic is accepted only because there are no title units; the damage table has
    // the same fault with a title, and that file is refused. The caller's title is left as it was
    // instead of being emptied.
    untitled.titleMagic = 0x12345678;
    SaveHeader read;
    read.title = u"before";
    EXPECT_EQ(readBytes(packwriter::buildSaveFile(untitled), read, body), SaveFileRead::Ok);
    EXPECT_EQ(read.title, u"before");
}

TEST(SaveFile, AStoredTitleOver511UnitsIsReadCut)
{
    packwriter::SaveFile save = goodFile();
    // The game's writer cuts titles to 511 units, so only the tools can make this file. The reader
    // has to step over all 700 units to place the block, but keeps just the first 511.
    save.title = std::u16string(700, u'q');
    SaveHeader header;
    MemoryStream body;
    ASSERT_EQ(readBytes(packwriter::buildSaveFile(save), header, body), SaveFileRead::Ok);
    EXPECT_EQ(header.title, std::u16string(511, u'q'));
}

TEST(SaveFile, LoadingLogsTheMessageOfThePartThatFailed)
{
    TempDir dir;
    packwriter::SaveFile damagedBlock = goodFile();
    damagedBlock.block = packwriter::makeBlock(damagedBlock.body, packwriter::BlockMode::Zlib);
    (*damagedBlock.block)[0] = 2;
    const std::string good = dir.write("good.jpg", packwriter::buildSaveFile(goodFile()));
    // 2000 equal bytes are more than the minimum size, so the file is refused for what it holds
    // and not for its length.
    const std::string broken = dir.write("broken.jpg", Bytes(2000, 0x31));
    const std::string block = dir.write("block.jpg", packwriter::buildSaveFile(damagedBlock));
    const std::string folder = dir.makeDir("folder.jpg");
    // The folder row has a path that exists but can't be read as a file, and it gets the same
    // message as a missing one. In the last row the file is whole and only the body check says no,
    // which shows that a refused body makes the load fail with a message of its own.
    const struct {
        std::string path;
        bool bodyPasses;
        std::string message;
    } cases[] = {
        {dir.file("missing.jpg"), true, "Fail to open save file [" + dir.file("missing.jpg") + "]"},
        {folder, true, "Fail to open save file [" + folder + "]"},
        {broken, true, "Can't load game header [" + broken + "]: Save file is broken"},
        {block, true, "Can't read save data"},
        {good, false, "Fail to load game from file [" + good + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SaveHeader header;
        MemoryStream body;
        const bool passes = c.bodyPasses;
        const LogWatch watch;
        EXPECT_FALSE(loadSaveFile(c.path, header, body, [&](MemoryStream&) { return passes; }));
        EXPECT_TRUE(watch.asError(c.message));
    }
}

} // namespace
