/*
 * Tests the growable memory stream, first as a plain byte stream and then as a reader and writer
 * of blocks. A compressed block is a nine-byte header (mode, stored size, raw size) followed by
 * the packed bytes; raw data may also be written with no header at all, so the reader has to tell
 * the two apart. Small helpers build streams, headers and sample data by hand, which lets the
 * tests feed exact and damaged layouts to the reader. Two rules run through the block tests: a
 * failed read leaves target and source as they were, and its message goes to the log.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

using testsupport::LogWatch;

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// An empty stream can have a null buffer, as after clear, so its pointer is not used when the size
// is 0.
Bytes contents(const MemoryStream& stream)
{
    return stream.size() > 0 ? Bytes(stream.data(), stream.data() + stream.size()) : Bytes();
}

void fill(MemoryStream& stream, const Bytes& bytes)
{
    // Clearing first matters: writing over longer contents would keep the old size and leave old
    // bytes at the end.
    stream.clear();
    stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // The write leaves the position at the end, where the next read would give -1, so it is moved
    // back to the start.
    stream.setPosition(0);
}

// Appends the lowest byte first, the order the block header uses: 300 = 0x12C becomes 2C 01 00 00.
void putUint32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Builds the nine header bytes without checking them, so tests can also claim sizes that do not
// match the data.
Bytes header(uint8_t mode, uint32_t stored, uint32_t raw)
{
    Bytes out{mode};
    putUint32(out, stored);
    putUint32(out, raw);
    return out;
}

// The first argument is a copy that is extended and returned, so callers can nest calls and reuse
// their parts.
Bytes joined(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Bytes that compress well and whose first byte cannot be taken for a block mode.
Bytes sampleData(int size)
{
    // Letters come in runs of seven, which zlib packs well. The first byte is 'A' (65), while the
    // modes are 0 and 1.
    Bytes out(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<uint8_t>('A' + (i / 7) % 26);
    return out;
}

// A compressed block of `data`, as writeBlock makes it.
Bytes compressedBlock(const Bytes& data)
{
    MemoryStream source;
    fill(source, data);
    MemoryStream target;
    // More than nine bytes means that there is a header with something behind it. The source is
    // left holding packed bytes, which is harmless here because it is local.
    EXPECT_GT(source.writeBlock(true, 6, target), 9);
    return contents(target);
}

// --- Plain stream operations ---

TEST(MemoryStream, TenByteStreamSeeksFromEndAndReadsToItsEnd)
{
    MemoryStream stream;
    fill(stream, bytesOf("0123456789"));
    // Origin 2 counts back from the end: 10 − 3 = 7. Three bytes are left there, so a read of five
    // is cut short, and only the next one reports the end with -1.
    EXPECT_EQ(stream.seek(3, 2), 0);
    EXPECT_EQ(stream.tell(), 7);
    char out[5] = {};
    EXPECT_EQ(stream.read(out, 5), 3);
    EXPECT_EQ(std::string(out, 3), "789");
    EXPECT_EQ(stream.read(out, 5), -1);
}

TEST(MemoryStream, SeekOrigins)
{
    struct Case {
        int offset, origin, expected;
    };
    const Case cases[] = {
        {4, 0, 4},  // from the start
        {3, 1, 9},  // from the current position (6)
        {-2, 1, 4}, // backwards from the current position
        {2, 2, 8},  // counting back from the end
        {0, 2, 10}, // the end itself
        {5, 7, 6},  // unknown origin: nothing moves
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        fill(stream, bytesOf("0123456789"));
        stream.setPosition(6);
        // The result is 0 even for an unknown origin, so success says nothing about movement; tell
        // has to be asked.
        EXPECT_EQ(stream.seek(c.offset, c.origin), 0);
        EXPECT_EQ(stream.tell(), c.expected) << "offset " << c.offset << " origin " << c.origin;
    }
}

TEST(MemoryStream, SeekWithinAWindow)
{
    struct Case {
        int offset, origin, expected;
    };
    // The window is 8 bytes from 20; the position starts at 25.
    const Case cases[] = {{3, 0, 23}, {2, 1, 27}, {1, 2, 27}, {0, 2, 28}, {9, 4, 25}};
    for (const Case& c : cases) {
        MemoryStream stream;
        fill(stream, Bytes(40, 0));
        stream.setPosition(25);
        EXPECT_EQ(stream.seekWithin(c.offset, c.origin, 20, 8), 0);
        EXPECT_EQ(stream.tell(), c.expected) << "offset " << c.offset << " origin " << c.origin;
    }
}

TEST(MemoryStream, ReadsAtTheEndBeyondItAndWithoutABufferReturnMinusOne)
{
    MemoryStream stream;
    fill(stream, bytesOf("abc"));
    char out[4] = {};
    EXPECT_EQ(stream.read(nullptr, 2), -1);
    stream.setPosition(3);
    EXPECT_EQ(stream.read(out, 1), -1);
    // Positions outside the data are accepted when set; it is the read that refuses them.
    stream.setPosition(50);
    EXPECT_EQ(stream.read(out, 1), -1);
    stream.setPosition(-1);
    EXPECT_EQ(stream.read(out, 1), -1);
    MemoryStream empty;
    EXPECT_EQ(empty.read(out, 1), -1);
}

TEST(MemoryStream, WritesGrowInWholePagesAndExtendTheSize)
{
    MemoryStream stream;
    EXPECT_EQ(stream.write("hello", 5), 5);
    EXPECT_EQ(stream.size(), 5);
    EXPECT_EQ(stream.tell(), 5);
    // Capacity is rounded up to whole 4096-byte pages: 5 bytes take one page, and the 5005 bytes
    // after the second write take two.
    EXPECT_EQ(stream.capacity(), 4096);
    EXPECT_TRUE(stream.owns());

    Bytes big(5000, 7);
    EXPECT_EQ(stream.write(big.data(), 5000), 5000);
    EXPECT_EQ(stream.size(), 5005);
    EXPECT_EQ(stream.capacity(), 8192);

    // Overwriting inside the data keeps the size.
    stream.setPosition(1);
    EXPECT_EQ(stream.write("EL", 2), 2);
    EXPECT_EQ(stream.size(), 5005);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), 5), "hELlo");

    // A null source counts as nothing written, with result 0 and not the -1 of a failed write.
    EXPECT_EQ(stream.write(nullptr, 4), 0);
    EXPECT_EQ(stream.size(), 5005);
}

TEST(MemoryStream, DoublingStreamDoublesEachGrowth)
{
    MemoryStream stream(true);
    stream.write("x", 1);
    // The page-rounded size is doubled: one byte needs 4096 and gets 8192. Later 9001 bytes round
    // up to 12288 and get 24576.
    EXPECT_EQ(stream.capacity(), 8192);
    Bytes big(9000, 1);
    stream.write(big.data(), 9000);
    EXPECT_EQ(stream.capacity(), 2 * 12288);
}

TEST(MemoryStream, WriteAfterAPositionBeyondTheSizeGrowsTheBuffer)
{
    MemoryStream stream;
    stream.write("ab", 2);
    // Moving past the end allocates nothing; the write that follows grows the buffer to 10003
    // bytes and fills the gap with zeros.
    stream.setPosition(10000);
    EXPECT_EQ(stream.write("xyz", 3), 3);
    EXPECT_EQ(stream.size(), 10003);
    EXPECT_GE(stream.capacity(), 10003);
    EXPECT_EQ(stream.tell(), 10003);
    EXPECT_EQ(stream.data()[0], 'a');
    EXPECT_EQ(stream.data()[5000], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()) + 10000, 3), "xyz");
}

TEST(MemoryStream, WriteAtANegativePositionIsRefused)
{
    MemoryStream stream;
    stream.write("ab", 2);
    stream.setPosition(-4);
    // Here the result is -1, a refusal, and the existing two bytes keep their size.
    EXPECT_EQ(stream.write("xy", 2), -1);
    EXPECT_EQ(stream.size(), 2);
}

TEST(MemoryStream, StreamOverOutsideBytesNeverGrows)
{
    // The stream is given 6 of the 8 bytes; the last two must stay untouched.
    char bytes[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    {
        // The inner block ends the stream before the array is checked, so its destructor is
        // covered too: it must not free or change bytes it does not own.
        MemoryStream stream(bytes, 6);
        EXPECT_FALSE(stream.owns());
        stream.setPosition(4);
        // Only two bytes fit between position 4 and the limit of 6, so the write is cut to "ab"
        // and says so in its result. Further writes give 0.
        EXPECT_EQ(stream.write("abcd", 4), 2);
        EXPECT_EQ(stream.size(), 6);
        EXPECT_EQ(stream.write("z", 1), 0);
        stream.setPosition(20);
        EXPECT_EQ(stream.write("z", 1), 0);
        EXPECT_FALSE(stream.reserve(1));
        // Asking for no extra room succeeds even on a buffer that cannot grow.
        EXPECT_TRUE(stream.reserve(0));
        EXPECT_EQ(stream.data(), reinterpret_cast<uint8_t*>(bytes));
    }
    EXPECT_EQ(std::string(bytes, 8), "0123ab67");
}

TEST(MemoryStream, WriteAtAndReadAtRestoreThePosition)
{
    MemoryStream stream;
    fill(stream, bytesOf("0123456789"));
    stream.setPosition(3);
    // Positions 7 and 8 are overwritten, giving 0123456AB9, so the four bytes from 6 read "6AB9".
    EXPECT_EQ(stream.writeAt(7, "AB", 2), 2);
    EXPECT_EQ(stream.tell(), 3);
    char out[4] = {};
    EXPECT_EQ(stream.readAt(6, out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "6AB9");
    EXPECT_EQ(stream.tell(), 3);
    // The position must come back after a failed read as well.
    EXPECT_EQ(stream.readAt(10, out, 1), -1);
    EXPECT_EQ(stream.tell(), 3);
}

TEST(MemoryStream, ClearFreesEverything)
{
    MemoryStream stream;
    fill(stream, bytesOf("abc"));
    stream.setPosition(2);
    stream.clear();
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.capacity(), 0);
    EXPECT_EQ(stream.data(), nullptr);
    // A cleared stream is not closed: it allocates again on the next write.
    EXPECT_EQ(stream.write("z", 1), 1);
}

TEST(MemoryStream, ReserveBeyondTheLargestBufferFailsAndLeavesTheStream)
{
    MemoryStream stream;
    fill(stream, bytesOf("abc"));
    const uint8_t* before = stream.data();
    LogWatch log;
    // INT_MAX is not a multiple of the page size, and rounding it up would overflow an int. The
    // request has to fail with the old buffer, size and capacity still in place.
    EXPECT_FALSE(stream.ensureCapacity(INT_MAX));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].text, "Can't allocate reserved memory stream buffer up to 2147483647");
    EXPECT_EQ(log.records()[0].level, LogLevel::SysError);
    EXPECT_EQ(stream.data(), before);
    EXPECT_EQ(stream.size(), 3);
    EXPECT_EQ(stream.capacity(), 4096);

    // The end of this write, INT_MAX − 1 + 3, does not fit in an int; it must be refused before
    // the sum is used.
    stream.setPosition(INT_MAX - 1);
    EXPECT_EQ(stream.write("xyz", 3), -1);
    EXPECT_EQ(stream.size(), 3);
}

TEST(MemoryStream, PrintfWritesTheTextWithoutTerminator)
{
    MemoryStream stream;
    EXPECT_EQ(DataStream::printf(stream, "%s=%i;", "count", 42), 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), static_cast<std::size_t>(stream.size())),
              "count=42;");

    std::string longText(3000, 'q');
    // Formatted text is cut at 2047 characters, and the result counts what was written, not what
    // was asked for.
    EXPECT_EQ(DataStream::printf(stream, "%s", longText.c_str()), 2047);
    EXPECT_EQ(stream.size(), 9 + 2047);
}

// --- Compressed blocks ---

TEST(MemoryStreamBlock, WriteWithCompressionLeavesTheSourceHoldingTheCompressedBytes)
{
    const Bytes data = sampleData(20000);
    MemoryStream source;
    fill(source, data);
    MemoryStream target;
    // The compression replaces the source's own contents, so anyone who still needs the original
    // bytes must keep a copy before this call.
    const int written = source.writeBlock(true, 9, target);
    ASSERT_GT(written, 9);
    EXPECT_EQ(written, target.size());

    const Bytes block = contents(target);
    EXPECT_EQ(block[0], 1);
    // Puts the sizes together from the lowest byte up. The top byte is cast first, because
    // shifting a promoted int by 24 could reach the sign bit.
    const uint32_t stored = block[1] | block[2] << 8 | block[3] << 16 | static_cast<uint32_t>(block[4]) << 24;
    const uint32_t raw = block[5] | block[6] << 8 | block[7] << 16 | static_cast<uint32_t>(block[8]) << 24;
    EXPECT_EQ(stored, block.size() - 9);
    EXPECT_EQ(raw, 20000u);
    EXPECT_LT(stored, 20000u);

    // The source now holds the packed bytes without the nine-byte header, rewound to the start.
    EXPECT_EQ(source.size(), static_cast<int>(stored));
    EXPECT_EQ(source.tell(), 0);
    EXPECT_EQ(contents(source), Bytes(block.begin() + 9, block.end()));
}

TEST(MemoryStreamBlock, WriteWithoutCompressionWritesTheRawBytesOnly)
{
    const Bytes data = bytesOf("plain bytes");
    MemoryStream source;
    fill(source, data);
    MemoryStream target;
    // No header is written, so the result is just the 11 data bytes and nothing in the target
    // marks them as raw.
    EXPECT_EQ(source.writeBlock(false, 6, target), 11);
    EXPECT_EQ(contents(target), data);
    EXPECT_EQ(contents(source), data);
}

TEST(MemoryStreamBlock, FailedCompressionIsLoggedAndTheRawBytesAreWritten)
{
    const Bytes data = sampleData(300);
    MemoryStream source;
    fill(source, data);
    MemoryStream target;
    LogWatch log;
    // Level 42 is outside zlib's range and gives its stream error, -2. The data is then saved raw
    // with no header, so the call still succeeds and returns 300.
    EXPECT_EQ(source.writeBlock(true, 42, target), 300);
    const std::vector<std::string> expected{"Failed compress memory stream (-2)", "Can't compress memory data"};
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(log.records()[1].level, LogLevel::SysError);
    EXPECT_EQ(contents(target), data);
}

// Writes a block, reads it back and compares, with the size given in each of the ways a caller can
// give it. Raw data read without a size works because its first byte is no known mode.
TEST(MemoryStreamBlock, RoundTripInEveryModeAndSize)
{
    struct Case {
        const char* name;
        bool compress;
        int dataSize;
        int blockSize; // 0: not given, -1: the source's size, 1: the exact block size
        bool inflateFromSource;
    };
    const Case cases[] = {
        {"zlib, size not given", true, 5000, 0, false},
        {"zlib, exact size", true, 5000, 1, false},
        {"zlib, whole source", true, 5000, -1, false},
        {"zlib, inflated from the source", true, 5000, 0, true},
        {"zlib, empty data", true, 0, 0, false},
        {"zlib, one byte", true, 1, 1, false},
        {"raw, exact size", false, 300, 1, false},
        {"raw, whole source", false, 300, -1, false},
        {"raw, size not given", false, 300, 0, false},
        {"raw, short", false, 4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = sampleData(c.dataSize);
        MemoryStream original;
        fill(original, data);
        MemoryStream block;
        const int written = original.writeBlock(c.compress, 6, block);
        ASSERT_EQ(written, block.size());
        // Writing left the block's position at its end; reading has to begin at the header.
        block.setPosition(0);

        MemoryStream decoded;
        const int blockSize = c.blockSize == 1 ? written : c.blockSize;
        const int result = decoded.readBlock(blockSize, c.inflateFromSource, block);
        // The result tells how far the source moved. Raw data moves it by its own length and a
        // compressed block by header plus packed bytes, but inflating straight from a memory
        // source moves it by the nine header bytes only.
        const int expected = !c.compress ? c.dataSize : c.inflateFromSource ? 9 : written;
        EXPECT_EQ(result, expected);
        EXPECT_EQ(contents(decoded), data);
        EXPECT_EQ(decoded.tell(), 0);
        EXPECT_TRUE(decoded.owns());
    }
}

// Callers that inflate from the source must skip the stored bytes themselves before reading what
// follows. The two leading bytes show that offsets count from the current position and not from 0.
TEST(MemoryStreamBlock, InflatingFromTheSourceLeavesItsPositionAfterTheHeader)
{
    const Bytes data = sampleData(4000);
    const Bytes block = compressedBlock(data);
    const Bytes trailer = bytesOf("NEXT");
    Bytes bytes = joined(joined(Bytes{'#', '#'}, block), trailer);

    MemoryStream view(bytes.data(), static_cast<int>(bytes.size()));
    view.setPosition(2);
    MemoryStream fromSource;
    EXPECT_EQ(fromSource.readBlock(0, true, view), 9);
    EXPECT_EQ(view.tell(), 2 + 9);
    EXPECT_EQ(contents(fromSource), data);

    view.setPosition(2);
    MemoryStream copied;
    // Without that option the packed bytes are read as well, so the source stops right before the
    // trailer.
    EXPECT_EQ(copied.readBlock(0, false, view), static_cast<int>(block.size()));
    EXPECT_EQ(view.tell(), 2 + static_cast<int>(block.size()));
    EXPECT_EQ(contents(copied), data);
}

// A file source has to have its packed bytes read into memory, so even with the flag set the
// result is the whole block, not 9.
TEST(MemoryStreamBlock, InflatingFromAFileSourceReadsTheStoredBytes)
{
    testsupport::TempDir dir;
    const Bytes data = sampleData(3000);
    const Bytes block = compressedBlock(data);
    const std::string path = dir.write("block.bin", block);
    auto file = WinFileStream::openRead(path.c_str());
    ASSERT_TRUE(file);
    MemoryStream decoded;
    EXPECT_EQ(decoded.readBlock(0, true, *file), static_cast<int>(block.size()));
    EXPECT_EQ(contents(decoded), data);
}

TEST(MemoryStreamBlock, StoredModeGivesTheStoredBytes)
{
    const Bytes bytes = joined(header(0, 5, 5), bytesOf("hello"));
    MemoryStream source;
    fill(source, bytes);
    MemoryStream decoded;
    // Mode 0 means a header followed by unpacked bytes: 9 + 5 = 14. Without a given size, the
    // length comes from the header.
    EXPECT_EQ(decoded.readBlock(0, false, source), 14);
    EXPECT_EQ(contents(decoded), bytesOf("hello"));
    EXPECT_EQ(source.tell(), 14);

    // The second read passes the exact size and must take the same path as the first.
    source.setPosition(0);
    EXPECT_EQ(decoded.readBlock(14, false, source), 14);
    EXPECT_EQ(contents(decoded), bytesOf("hello"));
}

TEST(MemoryStreamBlock, BlocksWithoutSizeAreReadOneAfterAnother)
{
    const Bytes first = sampleData(700);
    const Bytes second = bytesOf("second block");
    const Bytes bytes = joined(compressedBlock(first), joined(header(0, 12, 12), second));
    MemoryStream source;
    fill(source, bytes);
    MemoryStream decoded;
    EXPECT_GT(decoded.readBlock(0, false, source), 9);
    EXPECT_EQ(contents(decoded), first);
    // The second block is 9 + 12 = 21 bytes. Reading it without a size works only because the
    // first read stopped exactly at its end.
    EXPECT_EQ(decoded.readBlock(0, false, source), 21);
    EXPECT_EQ(contents(decoded), second);
    EXPECT_EQ(source.tell(), source.size());
    // At the end of the source the read gives -1, and the target keeps the block decoded before.
    EXPECT_EQ(decoded.readBlock(0, false, source), -1);
    EXPECT_EQ(contents(decoded), second);
}

// With the size given, a block needs more than nine bytes to be seen as one. The first two inputs
// are complete headers with nothing stored, and they still come back byte for byte.
TEST(MemoryStreamBlock, NineBytesOrFewerAreRawWithoutLookingForAHeader)
{
    for (const Bytes& raw : {header(1, 0, 0), header(0, 0, 0), Bytes{1, 2, 3}}) {
        MemoryStream source;
        fill(source, raw);
        MemoryStream decoded;
        EXPECT_EQ(decoded.readBlock(static_cast<int>(raw.size()), false, source), static_cast<int>(raw.size()));
        EXPECT_EQ(contents(decoded), raw);
    }
}

TEST(MemoryStreamBlock, RawBytesThatLookLikeAHeaderAreDecodedAsABlock)
{
    // First byte 0 and the next four equal to the size minus 9: taken for a header.
    const Bytes bytes = joined(header(0, 3, 3), bytesOf("abc"));
    MemoryStream source;
    fill(source, bytes);
    MemoryStream decoded;
    // With a given size, the header is believed only if its stored size fits: 12 − 9 = 3 matches.
    // For 13 the rest would be 4, so the same start is taken as raw data.
    EXPECT_EQ(decoded.readBlock(12, false, source), 12);
    EXPECT_EQ(contents(decoded), bytesOf("abc"));

    // The same bytes with another given size are raw.
    Bytes longer = joined(bytes, bytesOf("!"));
    fill(source, longer);
    EXPECT_EQ(decoded.readBlock(13, false, source), 13);
    EXPECT_EQ(contents(decoded), longer);
}

// A size of -1 stands for the source's full size, wherever the position is. From position 4 that
// asks for four bytes more than are left, so the read fails; a size of 0 reads the block from
// there.
TEST(MemoryStreamBlock, NegativeSizeMeansTheWholeSourceNotTheRemainingBytes)
{
    const Bytes data = sampleData(100);
    MemoryStream source;
    fill(source, joined(bytesOf("skip"), compressedBlock(data)));
    source.setPosition(4);
    MemoryStream decoded;
    fill(decoded, bytesOf("kept"));
    LogWatch log;
    EXPECT_EQ(decoded.readBlock(-1, false, source), -1);
    EXPECT_EQ(contents(decoded), bytesOf("kept"));
    EXPECT_EQ(source.tell(), 4);
    EXPECT_FALSE(log.texts().empty());

    EXPECT_GT(decoded.readBlock(0, false, source), 9);
    EXPECT_EQ(contents(decoded), data);
}

// A source without bytes fails both with the whole-source size and with no size, and the target
// keeps its contents.
TEST(MemoryStreamBlock, EmptySourceGivesTheReadFailure)
{
    MemoryStream source;
    MemoryStream decoded;
    fill(decoded, bytesOf("kept"));
    EXPECT_EQ(decoded.readBlock(-1, false, source), -1);
    EXPECT_EQ(decoded.readBlock(0, true, source), -1);
    EXPECT_EQ(contents(decoded), bytesOf("kept"));
}

TEST(MemoryStreamBlock, RejectedHeaderWithoutSizeReadsTheRestOfTheSourceRaw)
{
    // The space after \x07 also ends the hex escape. The value 7 is no block mode, so the header
    // is rejected.
    const Bytes bytes = bytesOf("\x07 not a block header, just text");
    MemoryStream source;
    fill(source, joined(bytesOf("ab"), bytes));
    source.setPosition(2);
    MemoryStream decoded;
    // The bytes already looked at as a header must be part of the result, so the read goes back to
    // position 2 before taking the rest.
    EXPECT_EQ(decoded.readBlock(0, false, source), static_cast<int>(bytes.size()));
    EXPECT_EQ(contents(decoded), bytes);
    EXPECT_EQ(source.tell(), source.size());
}

TEST(MemoryStreamBlock, DamagedBlocksAreRefusedWithoutTouchingTheTarget)
{
    const Bytes data = sampleData(2000);
    const Bytes good = compressedBlock(data);
    const uint32_t stored = static_cast<uint32_t>(good.size() - 9);
    const Bytes packed(good.begin() + 9, good.end());
    Bytes corrupt = good;
    // Starts behind the nine header bytes and zlib's own two, so the damage sits in the packed
    // data and the block still looks valid at first.
    for (std::size_t i = 11; i < corrupt.size(); i += 3)
        corrupt[i] ^= 0x5A;

    struct Case {
        const char* name;
        Bytes bytes;
        int blockSize;
        bool inflateFromSource;
        std::vector<std::string> messages;
    };
    const std::string truncated = "Memory stream block is truncated: ";
    // The percent sign marks where comparing stops, since zlib's error code depends on how the
    // data is damaged.
    const std::vector<std::string> inflateFailure{"Failed decompress memory stream (%)",
                                                  "Can't decompress memory stream data"};
    // A stream longer than its header claims fails as zlib's Z_BUF_ERROR.
    const std::vector<std::string> doesNotFit{"Failed decompress memory stream (-5)",
                                              "Can't decompress memory stream data"};
    // The byte counts in the messages include the header: a claim of 100 stored bytes needs 109,
    // and ten bytes behind a header leave 19. The last two rows are refused for the claimed size
    // itself, with no inflate error logged; 0xFFFFFFF0 would be −16 as a signed int, so it must be
    // handled as unsigned.
    const Case cases[] = {
        {"truncated header", Bytes{1, 5, 0, 0}, 0, false, {truncated + "9 bytes needed, 4 left"}},
        {"stored size past the end", joined(header(1, 100, 400), Bytes(10, 1)), 0, false,
         {truncated + "109 bytes needed, 19 left"}},
        {"stored size past the end, from source", joined(header(1, 100, 400), Bytes(10, 1)), 0, true,
         {truncated + "109 bytes needed, 19 left"}},
        {"stored mode past the end", joined(header(0, 50, 50), Bytes(10, 1)), 0, false,
         {truncated + "59 bytes needed, 19 left"}},
        {"given size past the end", Bytes(20, 7), 100, false, {truncated + "100 bytes needed, 20 left"}},
        {"corrupt zlib data", corrupt, 0, false, inflateFailure},
        {"corrupt zlib data, from source", corrupt, 0, true, inflateFailure},
        {"raw size too small", joined(header(1, stored, 1999), packed), 0, false, doesNotFit},
        {"raw size far too small", joined(header(1, stored, 1000), packed), 0, false, doesNotFit},
        {"raw size too large", joined(header(1, stored, 2001), packed), 0, true, inflateFailure},
        {"absurd raw size", joined(header(1, stored, 0x7FFFFFF0u), packed), 0, false,
         {"Memory stream block claims 2147483632 bytes from " + std::to_string(stored) + " compressed bytes"}},
        {"raw size over 2 GiB", joined(header(1, stored, 0xFFFFFFF0u), packed), 0, false,
         {"Memory stream block claims 4294967280 bytes from " + std::to_string(stored) + " compressed bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two extra bytes shift the block away from 0, so the expected "left" counts hold only
        // if they are taken from the position and not from the start.
        Bytes bytes = joined(bytesOf("@@"), c.bytes);
        MemoryStream source(bytes.data(), static_cast<int>(bytes.size()));
        source.setPosition(2);
        MemoryStream target;
        fill(target, bytesOf("kept"));
        target.setPosition(3);
        LogWatch log;
        EXPECT_LT(target.readBlock(c.blockSize, c.inflateFromSource, source), 0);
        EXPECT_EQ(contents(target), bytesOf("kept"));
        EXPECT_EQ(target.tell(), 3);
        // The source goes back to the start of the block, so a caller can try to read it in
        // another way.
        EXPECT_EQ(source.tell(), 2);
        auto texts = log.texts();
        ASSERT_EQ(texts.size(), c.messages.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string& wanted = c.messages[i];
            auto wildcard = wanted.find('%');
            if (wildcard == std::string::npos) {
                EXPECT_EQ(texts[i], wanted);
            } else {
                EXPECT_EQ(texts[i].substr(0, wildcard), wanted.substr(0, wildcard)) << texts[i];
            }
        }
    }
}

// The result does not fit the four outside bytes. The target must switch to a buffer of its own
// and leave the outside array alone.
TEST(MemoryStreamBlock, ReadIntoAStreamOverOutsideBytesMakesItOwnTheResult)
{
    char outside[4] = {'w', 'x', 'y', 'z'};
    MemoryStream target(outside, 4);
    const Bytes data = sampleData(600);
    MemoryStream source;
    fill(source, compressedBlock(data));
    EXPECT_GT(target.readBlock(0, false, source), 9);
    EXPECT_TRUE(target.owns());
    EXPECT_EQ(contents(target), data);
    EXPECT_EQ(std::string(outside, 4), "wxyz");
}

TEST(MemoryStreamBlock, SaveToFileCreatesTheFoldersAndWritesTheBlock)
{
    testsupport::TempDir dir;
    const Bytes data = sampleData(9000);
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "raw");
        MemoryStream stream;
        // Filled anew in each round, because saving compressed leaves the stream holding packed
        // bytes.
        fill(stream, data);
        const std::string path = dir.file(compress ? "deep/er/packed.bin" : "flat/raw.bin");
        ASSERT_TRUE(stream.saveToFile(path.c_str(), compress, 6));

        const std::string written = testsupport::readFile(path);
        // After a compressed save the stream holds the packed bytes, so the file is nine header
        // bytes longer than the stream.
        EXPECT_EQ(written.size(), compress ? static_cast<std::size_t>(stream.size()) + 9 : data.size());
        auto file = WinFileStream::openRead(path.c_str());
        ASSERT_TRUE(file);
        MemoryStream decoded;
        // The whole-source size fits here because a freshly opened file stands at position 0. It
        // decodes both forms: the stored size matches in one, and the first byte 'A' rules out a
        // header in the other.
        EXPECT_GT(decoded.readBlock(-1, false, *file), 0);
        EXPECT_EQ(contents(decoded), data);
    }
}

TEST(MemoryStreamBlock, SaveToFileFailsWhenTheFileCannotBeCreated)
{
    testsupport::TempDir dir;
    // An existing folder under the target name cannot be opened as a file for writing, which
    // forces the failure. A null path must fail in the same way.
    const std::string folder = dir.makeDir("taken");
    MemoryStream stream;
    fill(stream, bytesOf("data"));
    EXPECT_FALSE(stream.saveToFile(folder.c_str(), false, 6));
    EXPECT_FALSE(stream.saveToFile(nullptr, false, 6));
}

} // namespace
