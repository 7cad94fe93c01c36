/*
 * Checks FilePath as a list of components with an absolute flag, along with the free helpers that
 * create folders and look for files. A parameterised test feeds texts to one path in turn and
 * compares the resulting components, flag and joined text. The other tests cover length limits,
 * partial joins, appending and extension changes. Folder tests work on real files below a TempDir.
 * Two extension tests read the shared engine log, one by its last text and one by its record
 * count.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/FilePath.h"
#include "core/Logger.h"
#include "platform/system/System.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<std::string> components(const FilePath& path)
{
    std::vector<std::string> result;
    for (int i = 0; i < path.count(); ++i)
        result.push_back(path.component(i));
    return result;
}

struct SetCase {
    std::vector<const char*> texts;  // given to set in turn
    std::vector<std::string> expected;
    bool absolute;
    std::string joined;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// quoted joined path.
void PrintTo(const SetCase& c, std::ostream* out)
{
    *out << ::testing::PrintToString(c.joined);
}

class FilePathSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(FilePathSetTest, BuildsComponents)
{
    const SetCase& c = GetParam();
    FilePath path;
    for (const char* text : c.texts)
        path.set(text);
    EXPECT_EQ(components(path), c.expected);
    EXPECT_EQ(path.absolute(), c.absolute);
    EXPECT_EQ(path.toString(), c.joined);
}

// Both slashes split and a run of them counts as one, but just a leading forward slash makes a
// path absolute. An absolute text replaces what was there, so "/x" drops a, b and c, while "\\y"
// is appended. Quotes vanish, null and empty texts change nothing, and d: is an ordinary
// component.
INSTANTIATE_TEST_SUITE_P(
    Names, FilePathSetTest,
    ::testing::Values(SetCase{{"a/b\\c"}, {"a", "b", "c"}, false, "a/b/c"},
                      SetCase{{"a/b\\c", "/x"}, {"x"}, true, "/x"},
                      SetCase{{"a/b\\c", "/x", "\\y"}, {"x", "y"}, true, "/x/y"},
                      SetCase{{"a", "\\.texture\\default"}, {"a", ".texture", "default"}, false, "a/.texture/default"},
                      SetCase{{"//a///b//"}, {"a", "b"}, true, "/a/b"},
                      SetCase{{"d:\\x"}, {"d:", "x"}, false, "d:/x"},
                      SetCase{{"\"/home/u\"/\"f\"\"ile\""}, {"home", "u", "file"}, true, "/home/u/file"},
                      SetCase{{"a", nullptr, ""}, {"a"}, false, "a"},
                      SetCase{{"/"}, {}, true, "/"},
                      SetCase{{"\\"}, {}, false, ""}));

TEST(FilePath, IgnoresTextOverTheLimit)
{
    FilePath path("keep");
    // The slash plus MaxTextLength letters is one character too long, so the whole text is
    // ignored. Had it been accepted, its leading slash would have replaced "keep".
    path.set(("/" + std::string(FilePath::MaxTextLength, 'x')).c_str());
    EXPECT_EQ(path.toString(), "keep");
    // Exactly MaxTextLength characters still fit, so this text becomes the second component.
    path.set(std::string(FilePath::MaxTextLength, 'y').c_str());
    EXPECT_EQ(path.count(), 2);
}

TEST(FilePath, CutsLongComponentsTo127)
{
    FilePath path(("a/" + std::string(300, 'n') + "/b").c_str());
    ASSERT_EQ(path.count(), 3);
    EXPECT_EQ(path.component(1), std::string(127, 'n'));
    // The 173 surplus characters are dropped, not split into a further component, so b stays at
    // index 2.
    EXPECT_EQ(path.component(2), "b");
}

TEST(FilePath, ToStringCount)
{
    const FilePath relative("a/b/c");
    // The argument counts leading components: 0 still gives the first, and 9 stops at the three
    // there are.
    EXPECT_EQ(relative.toString(0), "a");
    EXPECT_EQ(relative.toString(2), "a/b");
    EXPECT_EQ(relative.toString(9), "a/b/c");
    const FilePath absolute("/a/b");
    EXPECT_EQ(absolute.toString(0), "/a");
    EXPECT_EQ(FilePath().toString(), "");
}

TEST(FilePath, AppendTakesOtherComponents)
{
    FilePath path("a/b");
    path.append(FilePath("c/d"));
    EXPECT_EQ(path.toString(), "a/b/c/d");
    path.append(FilePath("/root"));
    EXPECT_EQ(path.toString(), "/root");
}

TEST(FilePath, SetExtension)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // The extension starts at the last dot of the last component, so a.b.c becomes a.b.xml and the
    // dot in d.x is left alone.
    for (const Case& c : {Case{"dir/report.txt", ".log", "dir/report.log"}, Case{"dir/report", ".log", "dir/report.log"},
                          Case{"d.x/a.b.c", ".xml", "d.x/a.b.xml"}}) {
        FilePath path(c.path);
        path.setExtension(c.extension);
        EXPECT_EQ(path.toString(), c.expected) << c.path;
    }

    FilePath longName(std::string(126, 'n').c_str());
    longName.setExtension(".log");
    // A component holds 127 characters, so after 126 letters there is room for the dot alone.
    EXPECT_EQ(longName.toString(), std::string(126, 'n') + ".");
}

TEST(FilePath, RemovingALeadingDotExtensionEmptiesTheComponentAndLogs)
{
    FilePath path("dir/.hidden");
    path.removeExtension();
    EXPECT_EQ(engineLog().lastText(), "FILEPATH [dir/.hidden] DELETED TO NULL");
    // The emptied component still counts, which lets setExtension fill it again below.
    ASSERT_EQ(path.count(), 2);
    EXPECT_EQ(path.component(1), "");
    path.setExtension(".log");
    EXPECT_EQ(path.toString(), "dir/.log");
}

TEST(FilePath, RemoveExtensionWithoutDotKeepsName)
{
    const std::size_t before = engineLog().records().size();
    FilePath path("a.b/name");
    path.removeExtension();
    EXPECT_EQ(path.toString(), "a.b/name");
    EXPECT_EQ(engineLog().records().size(), before);
}

TEST(FilePath, CreateDirectoriesMakesMissingFoldersButNotTheFile)
{
    // The last component is taken as a file name, so folders are made for the parts before it.
    testsupport::TempDir temp;
    const std::string file = temp.file("one/two/three/file.txt");
    ASSERT_TRUE(createDirectoriesFor(file.c_str()));
    EXPECT_TRUE(platform::system::isDirectory(temp.file("one/two/three")));
    EXPECT_FALSE(platform::system::isDirectory(file));
    EXPECT_FALSE(fileExists(file.c_str()));
    // Already present: still succeeds.
    EXPECT_TRUE(FilePath(file.c_str()).createDirectories());
}

TEST(FilePath, CreateDirectoriesFailsWhenAFolderIsAFile)
{
    testsupport::TempDir temp;
    temp.write("blocker", "x");
    EXPECT_FALSE(createDirectoriesFor(temp.file("blocker/sub/file.txt").c_str()));
}

TEST(FilePath, CreateDirectoriesFailsWhenNoLeadingPartExists)
{
    // Unlike the paths below a TempDir, this one has no existing part to start from.
    EXPECT_FALSE(createDirectoriesFor("no-such-folder-anywhere-7f3a/sub/file.txt"));
}

TEST(FilePath, FileExistsOnlyForFiles)
{
    testsupport::TempDir temp;
    const std::string file = temp.write("f.txt", "data");
    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_FALSE(fileExists(temp.path().c_str()));
    EXPECT_FALSE(fileExists(temp.file("missing").c_str()));
    EXPECT_FALSE(fileExists(nullptr));
    EXPECT_FALSE(fileExists(""));
}

} // namespace
