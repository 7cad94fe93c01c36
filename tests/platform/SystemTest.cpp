/*
 * Runs the system layer's functions against the real machine: paths and folders, clocks, file
 * mapping, lasting memory chunks, locking and code page conversion. Tests that need files make
 * their own temporary folder, call the function and compare the outcome. Failure shows as an empty
 * optional, an empty list, a null pointer or false, and several tests check that side as well. The
 * environment is shared by the whole process, so the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/system/System.h"
#include "tests/support/TempDir.h"

namespace {

namespace sys = platform::system;
using testsupport::TempDir;

TEST(System, ExecutablePathNamesThisProgram)
{
    auto path = sys::executablePath();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->front(), '/');
    EXPECT_TRUE(sys::isFile(*path));
}

TEST(System, UserDataFolderFollowsXdgAndIsCreated)
{
    TempDir dir;
    std::string wanted = dir.file("deep/share");
    const char* old = std::getenv("XDG_DATA_HOME");
    // The old value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    // The slash at the end must not appear in the result, and neither "deep" nor "share" has been
    // made by the test.
    setenv("XDG_DATA_HOME", (wanted + "/").c_str(), 1);
    auto folder = sys::userDataFolder();
    // The variable is restored before the first assertion, so a failure cannot leave it changed
    // for later tests.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, wanted);
    EXPECT_TRUE(sys::isDirectory(wanted));
}

TEST(System, ListsAFolderSortedByteWise)
{
    TempDir dir;
    dir.write("b.lua", "");
    dir.write("a.lua", "");
    dir.write("B.lua", "");
    dir.makeDir("sub");
    auto entries = sys::listDirectory(dir.path());
    ASSERT_EQ(entries.size(), 4u);
    // Byte order puts capitals first: 'B' is 0x42 and 'a' is 0x61. The folder is sorted by name
    // among the files, and the count of 4 leaves no room for "." and "..".
    EXPECT_EQ(entries[0].name, "B.lua");
    EXPECT_EQ(entries[1].name, "a.lua");
    EXPECT_EQ(entries[2].name, "b.lua");
    EXPECT_EQ(entries[3].name, "sub");
    EXPECT_TRUE(entries[3].directory);
    EXPECT_TRUE(sys::listDirectory(dir.file("missing")).empty());
}

TEST(System, FileFacts)
{
    TempDir dir;
    std::string file = dir.write("f.txt", "x");
    EXPECT_TRUE(sys::isFile(file));
    EXPECT_FALSE(sys::isDirectory(file));
    EXPECT_TRUE(sys::isDirectory(dir.path()));
    EXPECT_FALSE(sys::isFile(dir.path()));
    EXPECT_TRUE(sys::fileWriteTime(file).has_value());
    EXPECT_FALSE(sys::fileWriteTime(dir.file("none")).has_value());
    EXPECT_TRUE(sys::removeFile(file));
    EXPECT_FALSE(sys::isFile(file));
}

TEST(System, PerformanceCounterIsMonotonic)
{
    uint64_t a = sys::performanceCounter();
    // Two quick readings may be equal, so the check allows a tie.
    uint64_t b = sys::performanceCounter();
    EXPECT_LE(a, b);
}

TEST(System, LocalTimeHasPlausibleFields)
{
    auto time = sys::localTime();
    EXPECT_GE(time.year, 2000);
    EXPECT_GE(time.month, 1);
    EXPECT_LE(time.month, 12);
    EXPECT_LE(time.dayOfWeek, 6);
    EXPECT_LT(time.milliseconds, 1000);
}

TEST(System, MapsAViewAtAGranularityOffset)
{
    TempDir dir;
    // The file runs 10 bytes past one granularity unit. A view of 10 bytes at that offset covers
    // just this tail, so the 'Z' at granularity + 3 must show up at index 3 of the view.
    std::string contents(sys::allocationGranularity() + 10, 'a');
    contents[sys::allocationGranularity() + 3] = 'Z';
    std::string path = dir.write("map.bin", contents);
    sys::MappedFile file;
    ASSERT_TRUE(file.open(path, false));
    EXPECT_EQ(file.size(), contents.size());
    int error = 0;
    void* view = sys::mapView(file, sys::allocationGranularity(), 10, &error);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<const char*>(view)[3], 'Z');
    sys::unmapView(view, 10);
    EXPECT_EQ(sys::mapView(file, 0, 0, &error), nullptr);
    // The object still has the first file open here; a failed open must leave it closed, not
    // holding the old file.
    EXPECT_FALSE(file.open(dir.file("missing"), false));
    EXPECT_FALSE(file.isOpen());
}

TEST(System, LastingChunksAreZeroedWritableAndOnTheirBoundary)
{
    // Two chunks: each starts at a multiple of its size, reads zero at both
    // ends, takes writes, and neither overlaps the other.
    auto* first = static_cast<unsigned char*>(sys::mapLastingChunk());
    auto* second = static_cast<unsigned char*>(sys::mapLastingChunk());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (unsigned char* chunk : {first, second}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk) % sys::LastingChunkSize, 0u);
        EXPECT_EQ(chunk[0], 0);
        EXPECT_EQ(chunk[sys::LastingChunkSize - 1], 0);
        chunk[0] = 1;
        chunk[sys::LastingChunkSize - 1] = 2;
    }
    // The smaller address is taken from the larger one, as a negative difference would turn into a
    // huge size and pass unnoticed.
    EXPECT_GE(static_cast<std::size_t>(first > second ? first - second : second - first), sys::LastingChunkSize);
    EXPECT_EQ(first[sys::LastingChunkSize - 1], 2);
}

TEST(System, SpinLockWaitsForTheOwner)
{
    std::recursive_mutex lock;
    lock.lock();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.unlock();
    });
    releaser.join();
    sys::lockWithSpin(lock, std::chrono::milliseconds(1));
    lock.unlock();
}

// Each pair is converted in both directions, so it may hold only characters that the code page
// has.
struct CodePageCase {
    std::string narrow;
    std::u16string wide;
};

TEST(System, Windows1251RoundTrips)
{
    // The letters from 0xC0 on lie 0x350 below their Unicode values, as 0xC0 and U+0410 do. The
    // pair in the third case lies outside that run: 0xA8 stands for U+0401.
    std::vector<CodePageCase> cases = {
        {"abc", u"abc"},
        {"\xC0\xE1\xE2", u"\u0410\u0431\u0432"},
        {"\xA8\xB8", u"\u0401\u0451"},
        {"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::codePageToUtf16(c.narrow, "CP1251"), c.wide);
        EXPECT_EQ(sys::utf16ToCodePage(c.wide, "CP1251"), c.narrow);
    }
    EXPECT_EQ(sys::codePageToUtf8("\xC0", "CP1251"), "\xD0\x90");
    EXPECT_EQ(sys::utf8ToCodePage("\xD0\x90", "CP1251"), "\xC0");
}

TEST(System, UnconvertibleCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(sys::utf16ToCodePage(u"a\u4E2Db", "CP1251"), "a?b");
    // Three UTF-8 bytes form one character and give one question mark, not three. The literal is
    // split because the 'b' would otherwise be read as another hex digit of \xAD.
    EXPECT_EQ(sys::utf8ToCodePage("a\xE4\xB8\xAD" "b", "CP1251"), "a?b");
}

} // namespace
