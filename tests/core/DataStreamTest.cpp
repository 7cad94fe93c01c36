/*
 * Checks the stream layer from the bottom up: file streams with their positions and creation
 * modes, formatted output, the splitting of text into lines, and the lookup of `key value` fields
 * built on those lines. Most text tests run on a memory stream, with temporary files where file
 * behaviour matters. The lines and fields share the stream's position and its lineNumber, so the
 * tests check both after successes and failures. The field reader hands a line back by moving the
 * position, which lets the next call read it again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

using testsupport::LogWatch;

// A memory stream holding `text`, at position 0.
struct TextStream {
    explicit TextStream(const std::string& text)
    {
        stream.write(text.data(), static_cast<int>(text.size()));
        // Writing leaves the position at the end, so without this step the first read would find
        // no data.
        stream.setPosition(0);
    }
    MemoryStream stream;
};

// --- File stream ---

TEST(WinFileStream, WritesReadsAndReportsZeroAtTheEnd)
{
    TempDir dir;
    const std::string path = dir.file("data.bin");
    {
        // The inner scope destroys the writing stream before the file is read back, so the
        // comparison sees a closed file.
        auto out = WinFileStream::openWrite(path.c_str());
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->writable());
        EXPECT_EQ(out->write("0123456789", 10), 10);
        EXPECT_EQ(out->tell(), 10);
        EXPECT_EQ(out->size(), 10);
    }
    EXPECT_EQ(readFile(path), "0123456789");

    auto in = WinFileStream::openRead(path.c_str());
    ASSERT_TRUE(in);
    EXPECT_FALSE(in->writable());
    // Origin 2 counts back from the end with a positive distance: 10 - 3 puts the position at 7.
    EXPECT_EQ(in->seek(3, 2), 0);
    EXPECT_EQ(in->tell(), 7);
    char out[5] = {};
    // Only 3 of the 5 requested bytes remain, so the read is short; the next one returns 0, which
    // marks the end without being an error.
    EXPECT_EQ(in->read(out, 5), 3);
    EXPECT_EQ(std::string(out, 3), "789");
    EXPECT_EQ(in->read(out, 5), 0);
    EXPECT_EQ(in->tell(), 10);

    // A stream opened for reading cannot write.
    EXPECT_EQ(in->write("x", 1), 0);
    EXPECT_EQ(readFile(path), "0123456789");
}

TEST(WinFileStream, WriteAtAndReadAtRestoreThePosition)
{
    TempDir dir;
    const std::string path = dir.write("data.bin", "0123456789");
    auto stream = WinFileStream::open(path.c_str(), WinFileStream::AccessRead | WinFileStream::AccessWrite, 0,
                                      WinFileStream::OpenExisting);
    ASSERT_TRUE(stream);
    stream->setPosition(2);
    // The file becomes 01234AB789, so four bytes from offset 4 are 4AB7. Both calls work at their
    // own offset and leave the position at 2.
    EXPECT_EQ(stream->writeAt(5, "AB", 2), 2);
    EXPECT_EQ(stream->tell(), 2);
    char out[4] = {};
    EXPECT_EQ(stream->readAt(4, out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "4AB7");
    EXPECT_EQ(stream->tell(), 2);
}

TEST(WinFileStream, CreationModes)
{
    struct Case {
        const char* name;
        WinFileStream::Creation creation;
        bool exists;
        bool opens;
        // An empty string means the file exists with no bytes, which is a different outcome from
        // null.
        const char* contentsAfter; // null: no file
    };
    const Case cases[] = {
        {"create new, missing", WinFileStream::CreateNew, false, true, ""},
        {"create new, existing", WinFileStream::CreateNew, true, false, "old"},
        {"create always, existing", WinFileStream::CreateAlways, true, true, ""},
        {"open existing, missing", WinFileStream::OpenExisting, false, false, nullptr},
        {"open existing, existing", WinFileStream::OpenExisting, true, true, "old"},
        {"open always, missing", WinFileStream::OpenAlways, false, true, ""},
        {"open always, existing", WinFileStream::OpenAlways, true, true, "old"},
        {"truncate existing, existing", WinFileStream::TruncateExisting, true, true, ""},
        {"truncate existing, missing", WinFileStream::TruncateExisting, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The old text tells the modes apart afterwards: it survives when the file was opened as
        // it stood or refused, and is gone when the file was emptied.
        const std::string path = c.exists ? dir.write("f.txt", "old") : dir.file("f.txt");
        auto stream = WinFileStream::open(path.c_str(), WinFileStream::AccessRead | WinFileStream::AccessWrite, 0,
                                          c.creation);
        EXPECT_EQ(static_cast<bool>(stream), c.opens);
        // The file is closed before its contents are checked; after a refused open the pointer is
        // already empty and reset does nothing.
        stream.reset();
        if (c.contentsAfter) {
            EXPECT_EQ(readFile(path), c.contentsAfter);
        } else {
            EXPECT_FALSE(platform::system::isFile(path));
        }
    }
}

TEST(WinFileStream, FoldersAndMissingFilesDoNotOpen)
{
    TempDir dir;
    EXPECT_FALSE(WinFileStream::openRead(dir.path().c_str()));
    EXPECT_FALSE(WinFileStream::openRead(dir.file("missing.bin").c_str()));
    // Opening for writing creates the file but not the folders above it.
    EXPECT_FALSE(WinFileStream::openWrite(dir.file("no/such/folder.bin").c_str()));
    EXPECT_FALSE(WinFileStream::openRead(nullptr));
}

TEST(WinFileStream, ReserveWritesZeroBlocksFromTheStart)
{
    TempDir dir;
    const std::string path = dir.write("r.bin", "abc");
    {
        auto stream = WinFileStream::open(path.c_str(), WinFileStream::AccessWrite, 0, WinFileStream::OpenExisting);
        ASSERT_TRUE(stream);
        stream->setPosition(2);
        // The position set to 2 is ignored: zeros are written from offset 0, over the old abc, and
        // the position ends at 10000. The Z written next therefore lands right behind them, as
        // byte 10001.
        EXPECT_TRUE(stream->reserve(10000));
        EXPECT_EQ(stream->tell(), 10000);
        EXPECT_EQ(stream->size(), 10000);
        EXPECT_EQ(stream->write("Z", 1), 1);
    }
    EXPECT_EQ(readFile(path), std::string(10000, '\0') + "Z");
}

// --- Formatted text ---

TEST(DataStreamPrintf, WritesIntoAFileWithoutTerminator)
{
    TempDir dir;
    const std::string path = dir.file("p.txt");
    {
        auto stream = WinFileStream::openWrite(path.c_str());
        ASSERT_TRUE(stream);
        // The count is of bytes written: 4 for the word, 1 blank, 1 digit and 2 for the break make
        // 8. The string terminator is neither counted nor stored, so formatting an empty string
        // gives 0.
        EXPECT_EQ(DataStream::printf(*stream, "%s %i\r\n", "line", 7), 8);
        EXPECT_EQ(DataStream::printf(*stream, "%s", ""), 0);
    }
    EXPECT_EQ(readFile(path), "line 7\r\n");
}

// --- Text lines ---

TEST(ReadTextLine, LineBreaks)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // Any two break characters in a row form one break, whatever their order. So in ab, LF, LF, cd
    // the second LF belongs to the first line's break and no empty line is seen, while CR LF CR LF
    // makes two breaks with an empty line between them.
    const Case cases[] = {
        {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"LF CR", "ab\n\rcd\n\r", {"ab", "cd"}},
        {"CR CR", "ab\r\rcd\r\r", {"ab", "cd"}},
        {"LF LF", "ab\n\ncd\n\n", {"ab", "cd"}},
        {"single LF", "ab\ncd\n", {"ab", "cd"}},
        {"single CR", "ab\rcd\r", {"ab", "cd"}},
        {"no final break", "ab\r\ncd", {"ab", "cd"}},
        {"empty line after a line is swallowed", "ab\n\ncd\n", {"ab", "cd"}},
        {"second empty line is kept", "ab\r\n\r\ncd\r\n", {"ab", "", "cd"}},
        {"leading empty line", "\r\nab\r\n", {"", "ab"}},
        {"one character", "x", {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStream text(c.text);
        std::vector<std::string> lines;
        int consumed = 0;
        char buffer[TextLineBufferSize];
        // Results of 0 and above are taken as lines, and a memory stream ends the loop with a
        // negative result.
        for (int result; (result = readTextLine(text.stream, buffer)) >= 0;) {
            lines.emplace_back(buffer);
            consumed += result;
            // Stops the test if the end is never reported, which would otherwise loop forever.
            ASSERT_LT(lines.size(), 10u);
        }
        EXPECT_EQ(lines, c.lines);
        // The results add up to the whole text, which shows that break characters are counted and
        // no byte is lost or counted twice.
        EXPECT_EQ(consumed, static_cast<int>(c.text.size()));
        EXPECT_EQ(text.stream.lineNumber, c.lines.size());
        // The call that hits the end also empties the buffer, so the last line does not linger in
        // it.
        EXPECT_STREQ(buffer, "");
    }
}

TEST(ReadTextLine, ResultIsTheBytesOfTheLineAndItsBreak)
{
    TextStream text("key value\r\nnext\nlast");
    char buffer[TextLineBufferSize];
    // The 9 characters of the line and the 2 of its break make 11, which is also the new position;
    // next and its LF add 5 to reach 16.
    EXPECT_EQ(readTextLine(text.stream, buffer), 11);
    EXPECT_EQ(text.stream.tell(), 11);
    EXPECT_EQ(readTextLine(text.stream, buffer), 5);
    EXPECT_EQ(text.stream.tell(), 16);
    EXPECT_EQ(readTextLine(text.stream, buffer), 4);
    EXPECT_STREQ(buffer, "last");
    EXPECT_EQ(readTextLine(text.stream, buffer), -1);
    // The failed call at the end is not counted as a line.
    EXPECT_EQ(text.stream.lineNumber, 3u);
}

TEST(ReadTextLine, FileStreamEndsTheLastLineAtTheEndOfData)
{
    TempDir dir;
    const std::string path = dir.write("lines.txt", "one\r\ntwo\n");
    auto stream = WinFileStream::openRead(path.c_str());
    ASSERT_TRUE(stream);
    char buffer[TextLineBufferSize];
    EXPECT_EQ(readTextLine(*stream, buffer), 5);
    EXPECT_STREQ(buffer, "one");
    EXPECT_EQ(readTextLine(*stream, buffer), 4);
    EXPECT_STREQ(buffer, "two");
    // At its end a file stream gives 0, where a memory stream gives -1. Even an empty line counts
    // at least one break byte, so 0 cannot be mistaken for a line, but a loop that runs while the
    // result is not negative needs another way to stop here.
    EXPECT_EQ(readTextLine(*stream, buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(stream->lineNumber, 2u);
}

TEST(ReadTextLine, OverLongLineIsCutAndTheRestConsumed)
{
    const std::string longLine(3000, 'x');
    TextStream text(longLine + "\r\nnext\r\n");
    // Exactly the buffer's size on the heap, so an overrun is caught.
    std::vector<char> buffer(TextLineBufferSize);
    // The result counts the bytes taken from the stream, 3000 and the break, not those kept. The
    // buffer holds one less than its size to leave room for the terminator, and the next call
    // starts on a fresh line instead of the dropped tail.
    EXPECT_EQ(readTextLine(text.stream, buffer.data()), 3002);
    EXPECT_EQ(std::string(buffer.data()), std::string(TextLineBufferSize - 1, 'x'));
    EXPECT_EQ(readTextLine(text.stream, buffer.data()), 6);
    EXPECT_STREQ(buffer.data(), "next");
}

// --- Fields ---

struct FieldRead {
    int result = 0;
    // A value no tested call produces, so a test can tell that readValidData left the byte count
    // untouched.
    int bytes = -99;
    std::string value;
};

FieldRead readField(DataStream& stream, const char* field, const char* stopField = nullptr, bool allowEmpty = false,
                    int valueSize = 64)
{
    FieldRead out;
    // The filler is not zero, so a value left without its terminator would not pass unnoticed as
    // an empty string.
    std::vector<char> value(static_cast<std::size_t>(valueSize), '#');
    out.result = readValidData(stream, field, stopField, &out.bytes, value.data(), valueSize, "res.txt", allowEmpty);
    if (out.result == 0)
        out.value = value.data();
    return out;
}

// Runs one call per case and compares its result, byte count, position and log. 0 is success, -2
// the end of data or a forbidden empty line, -3 a different key and -4 the stop field. The byte
// count tells the two -2 cases apart: the empty line stores 2, the end stores nothing.
TEST(ReadValidData, Results)
{
    struct Case {
        const char* name;
        std::string text;
        const char* field;
        const char* stopField;
        bool allowEmpty;
        int result;
        int bytes; // -99: not stored
        const char* value;
        int positionAfter;
        const char* message; // logged as "[res.txt] line N: ..."
    };
    // The byte count runs from the start of the call, skipped lines included: 11 for the indented
    // line, 9 for the one without a blank and 8 for the match make 28. After -3 the position
    // returns to where the call began, while after -4 it stands at the start of the stop line, so
    // skip and its break leave it at 6.
    const Case cases[] = {
        {"value after two blanks", "type  model\r\n", "type", nullptr, false, 0, 13, "model", 13, nullptr},
        {"value keeps inner blanks", "name a b c\r\n", "name", nullptr, false, 0, 12, "a b c", 12, nullptr},
        {"tab separates", "name\tvalue\r\n", "name", nullptr, false, 0, 12, "value", 12, nullptr},
        {"empty value", "name \r\n", "name", nullptr, false, 0, 7, "", 7, nullptr},
        {"last line without break", "type model", "type", nullptr, false, 0, 10, "model", 10, nullptr},
        {"skips lines without a key", " indented\r\nnoblank\r\ntype v\r\n", "type", nullptr, false, 0, 28, "v", 28,
         nullptr},
        {"stop field", "size 4\r\n", "type", "size", false, -4, -99, nullptr, 0, nullptr},
        {"stop field after skipped lines", "skip\r\nsize 4\r\n", "type", "size", false, -4, -99, nullptr, 6,
         nullptr},
        {"another field", "name x\r\n", "type", nullptr, false, -3, 8, nullptr, 0,
         "[res.txt] line 1: readValidData: Expected [type] field, but found [name]."},
        {"another field after skipped lines", "skip\r\nname x\r\n", "type", "size", false, -3, 14, nullptr, 0,
         "[res.txt] line 2: readValidData: Expected [type] field, but found [name]."},
        {"empty line", "\r\ntype a\r\n", "type", nullptr, false, -2, 2, nullptr, 0,
         "[res.txt] line 1: readValidData: Unexpected empty line. Expected field [type]"},
        {"empty line allowed", "\r\ntype a\r\n", "type", nullptr, true, 0, 10, "a", 10, nullptr},
        {"end of data", "", "type", nullptr, false, -2, -99, nullptr, 0, nullptr},
        {"only skipped lines", "skip\r\n", "type", nullptr, false, -2, -99, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStream text(c.text);
        // Created before the read so that its messages are caught.
        LogWatch log;
        FieldRead read = readField(text.stream, c.field, c.stopField, c.allowEmpty);
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(read.bytes, c.bytes);
        if (c.value) {
            EXPECT_EQ(read.value, c.value);
        }
        EXPECT_EQ(text.stream.tell(), c.positionAfter);
        if (c.message) {
            // The fatal check guards the indexing below, which needs a record to exist.
            ASSERT_EQ(log.records().size(), 1u);
            EXPECT_EQ(log.records()[0].text, c.message);
            EXPECT_EQ(log.records()[0].category, LogCategory::Resources);
        } else {
            EXPECT_TRUE(log.texts().empty());
        }
    }
}

TEST(ReadValidData, StopFieldLineIsReadAgainByTheNextCall)
{
    TextStream text("type  model\r\nsize 4\r\n");
    FieldRead type = readField(text.stream, "type");
    EXPECT_EQ(type.result, 0);
    EXPECT_EQ(type.value, "model");
    EXPECT_EQ(text.stream.lineNumber, 1u);

    // The size line is read, recognised as the stop field and handed back: the position returns to
    // 13, just behind the 13 bytes of the first line, and the line count returns to 1. The next
    // call can then read it as an ordinary field.
    EXPECT_EQ(readField(text.stream, "color", "size").result, -4);
    EXPECT_EQ(text.stream.tell(), 13);
    EXPECT_EQ(text.stream.lineNumber, 1u);

    FieldRead size = readField(text.stream, "size");
    EXPECT_EQ(size.result, 0);
    EXPECT_EQ(size.value, "4");
    EXPECT_EQ(text.stream.lineNumber, 2u);
    EXPECT_EQ(readField(text.stream, "anything").result, -2);
}

TEST(ReadValidData, FailureRestoresThePositionAndLineNumber)
{
    TextStream text("a 1\r\nskip\r\nb 2\r\n");
    ASSERT_EQ(readField(text.stream, "a").result, 0);
    const uint32_t line = text.stream.lineNumber;
    // The call skips a line and meets b instead of c. It goes back to 5, where it started, and not
    // to 11, where the b line begins, so the skipped line is read once more below.
    EXPECT_EQ(readField(text.stream, "c").result, -3);
    EXPECT_EQ(text.stream.tell(), 5);
    EXPECT_EQ(text.stream.lineNumber, line);
    FieldRead b = readField(text.stream, "b");
    EXPECT_EQ(b.result, 0);
    // 6 bytes for the skipped line and 5 for the b line.
    EXPECT_EQ(b.bytes, 11);
    EXPECT_EQ(b.value, "2");
}

TEST(ReadValidData, ValueIsCutToItsBufferAndTheRestCleared)
{
    TextStream text("name abcdefgh\r\n");
    std::vector<char> value(5, '#');
    int bytes = 0;
    // A size of 5 leaves room for four characters and the terminator. The cut is not an error: the
    // result stays 0.
    EXPECT_EQ(readValidData(text.stream, "name", nullptr, &bytes, value.data(), 5, "res.txt", false), 0);
    EXPECT_EQ(std::string(value.data(), 5), std::string("abcd\0", 5));

    TextStream shortText("name ab\r\n");
    // The buffer still holds abcd from the first call, so zeros behind ab show that the rest is
    // cleared, not just terminated.
    EXPECT_EQ(readValidData(shortText.stream, "name", nullptr, &bytes, value.data(), 5, "res.txt", false), 0);
    EXPECT_EQ(std::string(value.data(), 5), std::string("ab\0\0\0", 5));
}

// A stream whose reads fail with -5.
class FailingStream : public DataStream {
public:
    bool reserve(int) override { return false; }
    int write(const void*, int) override { return -5; }
    int read(void*, int) override { return -5; }
    int tell() const override { return position_; }
    void setPosition(int position) override { position_ = position; }
    // With a size of 10 and the position at 0 the stream does not look finished, so the failure
    // has to come from read itself.
    int size() const override { return 10; }

private:
    int position_ = 0;
};

TEST(ReadValidData, LineReaderFailureIsReturnedUnchanged)
{
    FailingStream stream;
    FieldRead read = readField(stream, "type");
    // -5 lies outside the field reader's own codes of -2 to -4, so it can only be the stream's
    // error passed through. The byte count stays unset, and printf likewise returns what write
    // gave.
    EXPECT_EQ(read.result, -5);
    EXPECT_EQ(read.bytes, -99);
    EXPECT_EQ(DataStream::printf(stream, "text"), -5);
}

} // namespace
