/*
 * Checks who gets the instance lock, where its file goes and what a caller learns when no folder
 * can be used. The environment picks the folder, so the tests set XDG_RUNTIME_DIR, XDG_DATA_HOME
 * or HOME through scoped guards before they ask for the path or the lock. Rival processes are
 * children that try to acquire once and hand the result back as their exit status.
 */
#include <gtest/gtest.h>

#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/SingleInstance.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using platform::system::SingleInstance;
using InstanceResult = SingleInstance::Result;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// What a fresh guard in another process gets.
InstanceResult acquireInChild()
{
    // The result travels as the exit status, which carries only eight bits, so the enumerators
    // must stay within 0 to 255. _exit skips the guard's destructor and the test program's exit
    // handlers, so a lock the child got ends with its process, not through release().
    const int status = testsupport::runInChild([] {
        SingleInstance other;
        _exit(static_cast<int>(other.acquire()));
    });
    EXPECT_TRUE(WIFEXITED(status));
    return static_cast<InstanceResult>(WEXITSTATUS(status));
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // The order matters: the folder must exist before env reads its path, and it is destroyed only
    // after env is gone.
    TempDir runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path().c_str()};
};

TEST(SingleInstancePath, NamedAfterTheInstanceEventInAFolderOfTheUser)
{
    TempDir temporary;
    TempDir data;
    struct Case {
        const char* runtime;
        std::string expected;
    };
    // Without a runtime folder the lock goes to the user's data folder, never to
    // the shared temporary folder.
    const Case cases[] = {
        {"/run/user/1000", "/run/user/1000/vdq game instance.lock"},
        {"/run/user/1000/", "/run/user/1000/vdq game instance.lock"},
        {nullptr, data.path() + "/vdq game instance.lock"},
        {"", data.path() + "/vdq game instance.lock"},
        {"relative/run", data.path() + "/vdq game instance.lock"},
    };
    // The temporary folder is a separate one, so a lock path that wrongly used it would match no
    // expected value.
    ScopedEnv tmp("TMPDIR", temporary.path().c_str());
    ScopedEnv xdgData("XDG_DATA_HOME", data.path().c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        // Only the path is worked out, so /run/user/1000 need not exist.
        EXPECT_EQ(SingleInstance::lockPath(), c.expected);
    }
}

TEST(SingleInstancePath, NoFolderOfTheUserMeansNoAnswer)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    // HOME has to go too, since the XDG rules derive the default data folder from it.
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(SingleInstance::lockPath(), "");
    SingleInstance guard;
    EXPECT_EQ(guard.acquire(), InstanceResult::Unavailable);
    EXPECT_FALSE(guard.held());
}

TEST(SingleInstancePath, TheDataFolderHoldsTheLockWithoutARuntimeFolder)
{
    TempDir data;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv xdgData("XDG_DATA_HOME", data.path().c_str());
    SingleInstance first;
    ASSERT_EQ(first.acquire(), InstanceResult::Acquired);
    EXPECT_EQ(access((data.path() + "/vdq game instance.lock").c_str(), F_OK), 0);
    EXPECT_EQ(acquireInChild(), InstanceResult::OtherInstance);
}

TEST_F(SingleInstanceTest, SecondProcessIsRefusedUntilTheFirstLetsGo)
{
    SingleInstance first;
    // The child took the lock and ended without releasing it; the next line shows that nothing of
    // it stays behind.
    EXPECT_EQ(acquireInChild(), InstanceResult::Acquired);
    ASSERT_EQ(first.acquire(), InstanceResult::Acquired);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(acquireInChild(), InstanceResult::OtherInstance);
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(acquireInChild(), InstanceResult::Acquired);
}

TEST_F(SingleInstanceTest, GuardOwnsTheLockForItsLifetime)
{
    {
        SingleInstance first;
        ASSERT_EQ(first.acquire(), InstanceResult::Acquired);
        // Asking again through the guard that already holds the lock succeeds, while another guard
        // in the same process is refused: the lock belongs to the guard, not to the process.
        EXPECT_EQ(first.acquire(), InstanceResult::Acquired);
        SingleInstance second;
        EXPECT_EQ(second.acquire(), InstanceResult::OtherInstance);
        EXPECT_FALSE(second.held());
    }
    SingleInstance later;
    EXPECT_EQ(later.acquire(), InstanceResult::Acquired);
}

// A program the game starts (a browser, say) must not keep the game's lock.
TEST_F(SingleInstanceTest, StartedProgramsDoNotInheritTheLock)
{
    SingleInstance first;
    ASSERT_EQ(first.acquire(), InstanceResult::Acquired);
    pid_t sleeper = 0;
    char program[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    // The sleeper runs for 30 seconds, so it is still alive when the next guard asks.
    first.release();
    SingleInstance next;
    EXPECT_EQ(next.acquire(), InstanceResult::Acquired);
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

TEST(SingleInstanceUnavailable, MissingFolderGivesNoAnswer)
{
    TempDir dir;
    // An absolute runtime folder that does not exist gives Unavailable; the data folder does not
    // step in for it.
    ScopedEnv env("XDG_RUNTIME_DIR", dir.file("missing").c_str());
    SingleInstance guard;
    EXPECT_EQ(guard.acquire(), InstanceResult::Unavailable);
    EXPECT_FALSE(guard.held());
}

} // namespace
