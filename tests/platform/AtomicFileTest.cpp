// Files replaced whole or not at all: every step failing in turn keeps the old
// file byte for byte and leaves no temporary file; short writes are continued;
// a failed folder sync after the rename keeps the whole new file.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/system/AtomicFile.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/TempDir.h"

namespace {

using platform::system::AtomicFile;
using Step = AtomicFile::Step;
using testsupport::FailingFileCalls;
using testsupport::folderNames;
using testsupport::readFile;
using testsupport::TempDir;

// Drives AtomicFile through open, write and commit in a real temporary folder, with
// FailingFileCalls able to make a chosen call fail or write short. The tests then read back two
// things: the content of slot.jpg, which shows whether the old or the new version is in place, and
// the folder listing, which shows whether a temporary file remains. The old content includes a
// zero byte, so comparisons use its full length.
const std::vector<uint8_t> oldBytes{'o', 'l', 'd', 0, 1, 2};

// A new content in three pieces, as the save file writes its parts.
bool writeInPieces(AtomicFile& file)
{
    // Three pieces give three separate writes, so a failure can be placed on the first, a middle
    // or the last one.
    const std::string pieces[] = {"first ", "second ", "third"};
    if (!file.open())
        return false;
    for (const std::string& piece : pieces)
        if (!file.write(piece.data(), piece.size()))
            return false;
    return file.commit();
}

TEST(AtomicFile, EachFailingStepKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    // failAt counts calls of that step from 1: Write with 2 lets "first " through and fails on
    // "second ". SyncFolder is absent because it comes after the rename, when the old file is
    // already replaced.
    const struct {
        Step step;
        int failAt;
    } cases[] = {{Step::Create, 1}, {Step::Write, 1}, {Step::Write, 2}, {Step::Write, 3},
                 {Step::Sync, 1},   {Step::Close, 1}, {Step::Rename, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.step) << " call " << c.failAt);
        TempDir dir;
        const std::string path = dir.write("slot.jpg", oldBytes);
        FailingFileCalls calls(c.step, c.failAt, ENOSPC);
        AtomicFile file(path, calls);
        EXPECT_FALSE(writeInPieces(file));
        EXPECT_EQ(file.failedStep(), c.step);
        EXPECT_EQ(file.error(), ENOSPC);
        EXPECT_NE(file.describeFailure().find("No space left on device"), std::string::npos);
        EXPECT_EQ(readFile(path), std::string(oldBytes.begin(), oldBytes.end()));
        // The AtomicFile object still exists here, so the temporary file was removed when the step
        // failed, not by the destructor.
        EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"slot.jpg"});
    }
}

TEST(AtomicFile, ShortWritesAreContinuedUntilEveryByteIsWritten)
{
    TempDir dir;
    const std::string path = dir.write("slot.jpg", oldBytes);
    FailingFileCalls calls;
    calls.shortWrite = 2;
    AtomicFile file(path, calls);
    ASSERT_TRUE(writeInPieces(file));
    EXPECT_EQ(readFile(path), "first second third");
    // At two bytes a call, the pieces of 6, 7 and 5 bytes take 3, 4 and 3 calls, 10 in all.
    EXPECT_GT(calls.writes, 9);
    EXPECT_EQ(file.failedStep(), Step::None);
}

TEST(AtomicFile, TheTemporaryFileSitsBesideTheTargetAndNeverEndsInItsExtension)
{
    TempDir dir;
    const std::string path = dir.write("slot.jpg", oldBytes);
    FailingFileCalls calls;
    AtomicFile file(path, calls);
    ASSERT_TRUE(file.open());
    ASSERT_EQ(calls.created.size(), 1u);
    const std::string& temporary = calls.created.front();
    // A match at position 0 means the path starts with the target's folder. Sharing the folder
    // keeps both names on one file system, which rename requires.
    EXPECT_EQ(temporary.rfind(dir.path() + "/", 0), 0u);
    EXPECT_NE(temporary.substr(temporary.size() - 4), ".jpg");
    EXPECT_EQ(folderNames(dir.path()).size(), 2u);
    // The name tells whose write it is, so that one left behind can be found.
    const std::optional<platform::system::AtomicTemporaryName> parsed =
        platform::system::parseAtomicTemporaryName(temporary.substr(dir.path().size() + 1));
    ASSERT_TRUE(parsed.has_value()) << temporary;
    EXPECT_EQ(parsed->target, "slot.jpg");
    EXPECT_EQ(parsed->pid, static_cast<long>(::getpid()));
    // Until the commit the target keeps its old bytes.
    ASSERT_TRUE(file.write("new", 3));
    EXPECT_EQ(readFile(path), std::string(oldBytes.begin(), oldBytes.end()));
}

TEST(AtomicFile, AnAbandonedWriteLeavesTheTargetAsItWas)
{
    TempDir dir;
    const std::string path = dir.write("slot.jpg", oldBytes);
    {
        // Leaving the block without a commit makes the destructor responsible for removing the
        // temporary file.
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("half", 4));
    }
    EXPECT_EQ(readFile(path), std::string(oldBytes.begin(), oldBytes.end()));
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"slot.jpg"});
}

TEST(AtomicFile, AFailedFolderSyncAfterTheRenameKeepsTheWholeNewFile)
{
    TempDir dir;
    const std::string path = dir.write("slot.jpg", oldBytes);
    FailingFileCalls calls(Step::SyncFolder);
    AtomicFile file(path, calls);
    // Commit reports success because the rename has already put the new file in place. The sync
    // failure shows only in failedStep, so a caller who cares must ask for it.
    EXPECT_TRUE(writeInPieces(file));
    EXPECT_EQ(file.failedStep(), Step::SyncFolder);
    EXPECT_EQ(readFile(path), "first second third");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"slot.jpg"});
}

TEST(AtomicFile, AMissingFolderOrAnEmptyNameFailsAtTheCreation)
{
    TempDir dir;
    // A folder that does not exist, an empty path, and a path that ends in a slash and so names no
    // file. The failure text must begin with the step's name.
    for (const std::string& path : {dir.file("missing/slot.jpg"), std::string(), dir.path() + "/"}) {
        SCOPED_TRACE(path);
        std::string failure;
        EXPECT_FALSE(platform::system::writeFileAtomically(path, oldBytes, &failure));
        EXPECT_EQ(failure.rfind("create: ", 0), 0u);
    }
    EXPECT_TRUE(folderNames(dir.path()).empty());
}

} // namespace
