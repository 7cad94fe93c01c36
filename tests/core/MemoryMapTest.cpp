/*
 * Exercises memory-mapped views of temporary files: opening a file, mapping ranges of it, and
 * counting the references other users hold on the mapping. A handler first opens a file and then
 * maps a view, either from its own mapping or from that of another handler, which then counts one
 * reference until it is released. File contents come from a position-dependent pattern, so a view
 * at a wrong offset shows up as wrong bytes. Log watchers capture the messages, because refusals
 * and unbalanced references are reported through the log.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "core/MemoryMap.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDir;

using testsupport::LogWatch;

// File contents where every byte tells its own offset apart from its neighbours.
std::string patterned(std::size_t size)
{
    std::string out(size, '\0');
    // The product i * 7 alone repeats every 256 bytes, so a view shifted by whole pages would look
    // right. The slow term i / 251 breaks this: byte 0 is 0, while byte 65536 is (0 + 261) & 0xFF
    // = 5.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return out;
}

// Copies exactly the requested bytes, starting at data and not at base, so the result can be
// compared after the view has changed.
std::string viewText(const MemoryMapHandler& handler)
{
    return std::string(static_cast<const char*>(handler.view().data), handler.view().size);
}

std::string hex8(unsigned value)
{
    // Eight digits and the terminator fit with room to spare. The zero padding matters, as the
    // expected log texts have fixed-width numbers.
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

TEST(MemoryMap, MapsAWholeFileFromItsOwnMapping)
{
    TempDir dir;
    const std::string contents = patterned(10000);
    const std::string path = dir.write("whole.bin", contents);
    MemoryMapHandler handler;
    ASSERT_TRUE(handler.open(path.c_str(), false));
    EXPECT_TRUE(handler.isOpen());
    // Opening creates the mapping but no view; the bytes become reachable only after map.
    EXPECT_EQ(handler.view().data, nullptr);
    ASSERT_TRUE(MemoryMapHandler::map(handler, 0, 10000));
    EXPECT_EQ(handler.view().base, handler.view().data);
    EXPECT_EQ(handler.view().size, 10000u);
    EXPECT_EQ(viewText(handler), contents);
    // A view made from the handler's own mapping is not counted as a reference, so closing needs
    // no release first.
    EXPECT_EQ(handler.references(), 0);
    handler.close();
    EXPECT_FALSE(handler.isOpen());
    EXPECT_EQ(handler.view().data, nullptr);
}

TEST(MemoryMap, OffsetIsBroughtDownToTheGranularityAndDataPointsAtIt)
{
    TempDir dir;
    const std::size_t granularity = platform::system::allocationGranularity();
    const std::string contents = patterned(3 * granularity + 100);
    const std::string path = dir.write("package.bin", contents);
    MemoryMapHandler package;
    ASSERT_TRUE(package.open(path.c_str(), false));

    MemoryMapHandler file;
    // Lies 123 bytes past a granularity boundary, so the view has to start earlier than the bytes
    // asked for.
    const uint32_t offset = static_cast<uint32_t>(granularity + 123);
    ASSERT_TRUE(MemoryMapHandler::map(file, offset, 500, &package));
    const MemoryMapView& view = file.view();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(view.base) % granularity, 0u);
    EXPECT_EQ(static_cast<const char*>(view.data) - static_cast<const char*>(view.base), 123);
    // The mapped length covers the lead-in as well: 123 + 500 = 623, while size stays at the 500
    // requested.
    EXPECT_EQ(view.length, 623u);
    EXPECT_EQ(viewText(file), contents.substr(offset, 500));
    EXPECT_EQ(package.references(), 1);
    // The target only borrows the package's mapping and never opens a file of its own.
    EXPECT_FALSE(file.isOpen());

    // The last bytes of the file can be mapped too.
    MemoryMapHandler tail;
    const uint32_t tailOffset = static_cast<uint32_t>(contents.size() - 10);
    ASSERT_TRUE(MemoryMapHandler::map(tail, tailOffset, 10, &package));
    EXPECT_EQ(viewText(tail), contents.substr(tailOffset));
    EXPECT_EQ(package.references(), 2);

    EXPECT_TRUE(file.releaseFrom(package));
    EXPECT_EQ(file.view().data, nullptr);
    EXPECT_EQ(package.references(), 1);
    // The view is gone after the first release, so a second one must fail without lowering the
    // count; otherwise it would use up the reference that tail still holds.
    EXPECT_FALSE(file.releaseFrom(package));
    EXPECT_EQ(package.references(), 1);
    EXPECT_TRUE(tail.releaseFrom(package));
    EXPECT_EQ(package.references(), 0);

    // Watching starts just before the close, which logs an error if references are left. An empty
    // log proves that each map was matched by one release.
    LogWatch log;
    package.close();
    EXPECT_TRUE(log.records().empty());
}

TEST(MemoryMap, RangesOfTheOwnViewAreSharedAsReferencesUpToItsEnd)
{
    TempDir dir;
    const std::string contents = patterned(9000);
    const std::string path = dir.write("shared.bin", contents);
    MemoryMapHandler handler;
    ASSERT_TRUE(handler.open(path.c_str(), false));
    // Nothing to share before the own view is mapped.
    EXPECT_EQ(handler.share(0, 10), nullptr);
    ASSERT_TRUE(MemoryMapHandler::map(handler, 0, 8000));
    const auto* start = static_cast<const uint8_t*>(handler.view().data);

    // Ends exactly at the view's end: 7990 + 10 = 8000.
    EXPECT_EQ(handler.share(7990, 10), start + 7990);
    // An empty range is still handed out and counted, so it needs its own unshare.
    EXPECT_EQ(handler.share(100, 0), start + 100);
    EXPECT_EQ(handler.references(), 2);
    // Past the view, though inside the file.
    EXPECT_EQ(handler.share(7990, 11), nullptr);
    // In 32 bits the end wraps round to 0x10, which a plain comparison of offset plus size with
    // the view size would accept.
    EXPECT_EQ(handler.share(0xFFFFFFF0u, 0x20), nullptr);
    EXPECT_EQ(handler.references(), 2);

    EXPECT_TRUE(handler.unshare());
    EXPECT_TRUE(handler.unshare());
    // The count stops at zero; one unshare too many is reported to the caller and does not turn it
    // negative.
    EXPECT_FALSE(handler.unshare());
    EXPECT_EQ(handler.references(), 0);
    LogWatch log;
    handler.close();
    EXPECT_TRUE(log.records().empty());
}

TEST(MemoryMap, MappingAgainReplacesTheView)
{
    TempDir dir;
    const std::string contents = patterned(5000);
    const std::string path = dir.write("again.bin", contents);
    MemoryMapHandler handler;
    ASSERT_TRUE(handler.open(path.c_str(), false));
    ASSERT_TRUE(MemoryMapHandler::map(handler, 0, 100));
    // The new range runs to the file's end, 4000 + 1000 = 5000, and replaces the first view
    // without an explicit release.
    ASSERT_TRUE(MemoryMapHandler::map(handler, 4000, 1000));
    EXPECT_EQ(viewText(handler), contents.substr(4000));
    // Mapping from itself is not a reference.
    ASSERT_TRUE(MemoryMapHandler::map(handler, 10, 10, &handler));
    EXPECT_EQ(handler.references(), 0);
}

TEST(MemoryMap, OpeningTwiceIsRefused)
{
    TempDir dir;
    const std::string path = dir.write("twice.bin", "abc");
    MemoryMapHandler handler;
    ASSERT_TRUE(handler.open(path.c_str(), false));
    LogWatch log;
    // Asks for write mode on purpose: the refused call must not change the mode the handler
    // already has.
    EXPECT_FALSE(handler.open(path.c_str(), true));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].text, "Can't twice open memory map to [" + path + "]");
    EXPECT_EQ(log.records()[0].level, LogLevel::Error);
    EXPECT_TRUE(handler.isOpen());
    EXPECT_FALSE(handler.writable());
}

TEST(MemoryMap, MissingFileIsLoggedWithItsMode)
{
    TempDir dir;
    const std::string path = dir.file("missing.bin");
    for (bool writable : {false, true}) {
        MemoryMapHandler handler;
        // A fresh watcher and handler for each mode keep the record count at one per failed open.
        LogWatch log;
        EXPECT_FALSE(handler.open(path.c_str(), writable));
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].text,
                  "Cannot open map file [" + path + "]" + (writable ? " (write mode)" : ""));
        EXPECT_FALSE(handler.isOpen());
    }
}

TEST(MemoryMap, EmptyFileHasNoMapping)
{
    TempDir dir;
    const std::string path = dir.write("empty.bin", "");
    MemoryMapHandler handler;
    LogWatch log;
    EXPECT_FALSE(handler.open(path.c_str(), false));
    ASSERT_EQ(log.records().size(), 1u);
    const std::string text = log.records()[0].text;
    const std::string prefix = "Cannot create map for [" + path + "], (handle=0x";
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    // The handle's value differs from run to run, so only the length is checked: nine more
    // characters, eight digits and the closing bracket.
    EXPECT_EQ(text.size(), prefix.size() + 9);
    EXPECT_FALSE(handler.isOpen());
    EXPECT_FALSE(MemoryMapHandler::map(handler, 0, 0));
}

// Covers both ways to name the source: another handler and, by default, the target itself. Each
// refusal logs one message and takes no reference.
TEST(MemoryMap, MapWithoutAnOpenMappingIsRefused)
{
    MemoryMapHandler source;
    MemoryMapHandler target;
    LogWatch log;
    EXPECT_FALSE(MemoryMapHandler::map(target, 0, 10, &source));
    EXPECT_FALSE(MemoryMapHandler::map(target, 0, 10));
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[0].text, "Can't create new map: open mapping file first");
    EXPECT_EQ(log.records()[0].level, LogLevel::SysError);
    EXPECT_EQ(source.references(), 0);
}

TEST(MemoryMap, ViewsOutsideTheFileAreRefused)
{
    TempDir dir;
    const std::string path = dir.write("small.bin", patterned(100));
    MemoryMapHandler package;
    ASSERT_TRUE(package.open(path.c_str(), false));
    struct Case {
        uint32_t offset, size;
    };
    // In turn: one byte too long, a range running from 90 to 110, a start past the end, an empty
    // range, and an end that wraps round to 0x10 in 32 bits. Unlike share, map refuses an empty
    // range.
    for (const Case& c : {Case{0, 101}, Case{90, 20}, Case{5000, 1}, Case{0, 0}, Case{0xFFFFFFF0u, 0x20}}) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.size));
        MemoryMapHandler file;
        LogWatch log;
        EXPECT_FALSE(MemoryMapHandler::map(file, c.offset, c.size, &package));
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].text,
                  "Cannot open file map at 0x" + hex8(static_cast<unsigned>(package.mapping())) + ", ERROR=22");
        EXPECT_EQ(file.view().data, nullptr);
        EXPECT_EQ(package.references(), 0);
    }
}

TEST(MemoryMap, ClosingWithReferencesOutstandingIsLoggedAndClosesAnyway)
{
    TempDir dir;
    const std::string contents = patterned(2000);
    const std::string path = dir.write("refs.bin", contents);
    // Held by pointer so that the source can be destroyed while the view made from it is still
    // alive.
    auto package = std::make_unique<MemoryMapHandler>();
    ASSERT_TRUE(package->open(path.c_str(), false));
    MemoryMapHandler file;
    ASSERT_TRUE(MemoryMapHandler::map(file, 1000, 1000, package.get()));
    // Both numbers are taken before the close, which resets the mapping the message names. The
    // casts keep the low 32 bits, matching the eight digits in the log.
    const unsigned handle = static_cast<unsigned>(package->mapping());
    const unsigned address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(package.get()));

    LogWatch log;
    package->close();
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].text, "Can't delete memory map handler " + hex8(handle) + " at " + hex8(address) +
                                         ": not all references released");
    EXPECT_EQ(log.records()[0].level, LogLevel::Error);
    // The count is cleared in spite of the error, so the handler ends up fully closed.
    EXPECT_EQ(package->references(), 0);
    EXPECT_FALSE(package->isOpen());

    // The view made before stays readable after its source is gone.
    package.reset();
    EXPECT_EQ(viewText(file), contents.substr(1000));
}

TEST(MemoryMap, WritableMappingWritesThroughToTheFile)
{
    TempDir dir;
    const std::string path = dir.write("rw.bin", std::string(300, '.'));
    {
        // The inner block destroys the handler, and with it the view, before the file is read
        // back.
        MemoryMapHandler handler;
        ASSERT_TRUE(handler.open(path.c_str(), true));
        EXPECT_TRUE(handler.writable());
        ASSERT_TRUE(MemoryMapHandler::map(handler, 100, 5));
        std::memcpy(handler.view().data, "HELLO", 5);
    }
    // 100 + 5 + 195 = 300: only the mapped bytes changed, and the file kept its length.
    EXPECT_EQ(testsupport::readFile(path), std::string(100, '.') + "HELLO" + std::string(195, '.'));
}

} // namespace
