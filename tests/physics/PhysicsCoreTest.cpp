// The physics core's SDK lifetime, its allocator and its error reporter,
// through the physics layer.

#include <gtest/gtest.h>

#include <string>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsErrorReporter.h"
#include "physics/PhysicsUserAllocator.h"
#include "platform/physics/Cooking.h"
#include "tests/physics/PhysicsCoreFixture.h"
#include "tests/support/LogWatch.h"

namespace {

namespace physics = platform::physics;
using testsupport::LogWatch;

// Each core test builds its own CoreHolder, drives it through getSDK, createSDK and release, and
// reads the effect from the core's accessors, the SDK's parameters and the log. Failures are
// staged by an injection placed before the call under test and used up by it, so the following
// call shows the recovery. The allocator and reporter tests skip the core and call those two
// classes directly. Since a LogWatch holds what is logged after it was made, it has to be opened
// just before the step whose messages count.
TEST(PhysicsCore, CreatesTheSdkOnFirstGetSdkWithTheEngineParameters)
{
    physicstest::CoreHolder holder;
    PhysicsCore& core = holder.core;
    EXPECT_EQ(core.allocator(), nullptr);
    ASSERT_TRUE(core.initialize());
    // initialize() alone builds nothing: the allocator stays null until the first getSDK(), so a
    // caller must not rely on it in between.
    EXPECT_EQ(core.allocator(), nullptr);

    physics::PhysicsSDK* sdk = core.getSDK();
    ASSERT_NE(sdk, nullptr);
    // A second call must hand back the same SDK, not create another one.
    EXPECT_EQ(core.getSDK(), sdk);
    EXPECT_NE(core.allocator(), nullptr);
    EXPECT_NE(core.errorReporter(), nullptr);
    EXPECT_FLOAT_EQ(sdk->getParameter(physics::Parameter::SkinWidth), 0.0025f);
    EXPECT_FLOAT_EQ(sdk->getParameter(physics::Parameter::ContinuousCD), 0.0f);
    EXPECT_FLOAT_EQ(sdk->getParameter(physics::Parameter::MaxAngularVelocity), 5.0f);
    EXPECT_FLOAT_EQ(sdk->getParameter(physics::Parameter::VisualizeCollisionShapes), 1.0f);
    EXPECT_FLOAT_EQ(sdk->getParameter(physics::Parameter::VisualizeCollisionDynamic), 1.0f);
    EXPECT_EQ(sdk->identity.company, "Tallowick");
    // This test sets no game id or version, so the identity shows the texts used in their absence.
    EXPECT_EQ(sdk->identity.application, "undefined");
    EXPECT_EQ(sdk->identity.version, "0.9");
    EXPECT_NE(core.triggerReport(), nullptr);
    EXPECT_NE(core.controllerReport(), nullptr);
    EXPECT_NE(core.contactReport(), nullptr);
    EXPECT_TRUE(core.release());
    // release() takes the allocator and the three reports down together with the SDK; pointers
    // fetched from the core earlier must not be used after it.
    EXPECT_EQ(core.allocator(), nullptr);
    EXPECT_EQ(core.triggerReport(), nullptr);
    EXPECT_EQ(core.controllerReport(), nullptr);
    EXPECT_EQ(core.contactReport(), nullptr);
}

TEST(PhysicsCore, TheSdkCarriesTheGameIdAndVersion)
{
    IniCategory& game = engineConfig().category("game");
    // Both made first: a new variable may move the others.
    game.variable("id", false);
    game.variable("version", false);
    IniVariable& id = game.variable("id", false);
    IniVariable& version = game.variable("version", false);
    id.setFixed(false);
    version.setFixed(false);
    id.setText("harbour");
    version.setText("1.2");
    physicstest::CoreHolder holder;
    physics::PhysicsSDK* sdk = holder.core.getSDK();
    // The config outlives the holder, so the texts are reset here, ahead of the ASSERT that could
    // leave the test early. The checks below still find "harbour" and "1.2", which shows that the
    // SDK took the values at creation and does not follow later changes.
    id.setText("");
    version.setText("");
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->identity.application, "harbour");
    EXPECT_EQ(sdk->identity.version, "1.2");
    holder.core.release();
}

TEST(PhysicsCore, AFailedCreationIsLoggedOnEveryCallAndTriedAgain)
{
    physicstest::CoreHolder holder;
    PhysicsCore& core = holder.core;
    // The error code is printed as eight digits before its text, so PhysxNotFound appears as
    // 00000001.
    const std::string creation = "Cannot create Physics SDK handler Error[00000001]: [Unable to find the PhysX "
                                 "libraries. The PhysX drivers are not installed correctly.]";
    for (int call = 0; call < 2; ++call) {
        // The injection lasts for one creation and is repeated in each pass; without one, the call
        // after the loop succeeds. The false means that no SDK comes with the error.
        physics::injectSdkCreateError(physics::SdkCreateError::PhysxNotFound, false);
        // A fresh watch in each pass makes the second call log the failure itself, as the first
        // pass's lines cannot satisfy the checks.
        LogWatch log;
        EXPECT_EQ(core.getSDK(), nullptr);
        EXPECT_TRUE(log.saw(creation));
        EXPECT_TRUE(log.saw(" Physics SDK not INITIALIZIZED"));
        EXPECT_TRUE(log.asError(creation));
    }
    LogWatch log;
    EXPECT_NE(core.getSDK(), nullptr);
    EXPECT_FALSE(log.saw(" Physics SDK not INITIALIZIZED"));
    core.release();
}

TEST(PhysicsCore, ASdkGivenWithAnErrorCodeIsUsed)
{
    physicstest::CoreHolder holder;
    PhysicsCore& core = holder.core;
    // With true the creation reports InUse and still delivers an SDK. The core goes by the
    // pointer, not the code: it logs the error, leaves out the "not INITIALIZIZED" line and
    // applies its parameters as usual.
    physics::injectSdkCreateError(physics::SdkCreateError::InUse, true);
    LogWatch log;
    physics::PhysicsSDK* sdk = core.getSDK();
    ASSERT_NE(sdk, nullptr);
    EXPECT_TRUE(log.saw("Cannot create Physics SDK handler Error[00000006]: [A PhysX card was found, but it is "
                        "already in use by another application.]"));
    EXPECT_FALSE(log.saw(" Physics SDK not INITIALIZIZED"));
    EXPECT_FLOAT_EQ(sdk->getParameter(physics::Parameter::MaxAngularVelocity), 5.0f);
    core.release();
}

TEST(PhysicsCore, ErrorTextsFollowTheirCodes)
{
    EXPECT_STREQ(PhysicsCore::sdkErrorText(physics::SdkCreateError::NoError),
                 "No errors occurred when creating the Physics SDK.");
    EXPECT_STREQ(PhysicsCore::sdkErrorText(physics::SdkCreateError::BundleError),
                 "A PhysX card was found, but there are issues with loading the firmware.");
    // A code without a text of its own gets a fallback string and not null, so the result can go
    // straight into a log line.
    EXPECT_STREQ(PhysicsCore::sdkErrorText(static_cast<physics::SdkCreateError>(8)), "Unknown error");
}

TEST(PhysicsCore, ACookingFailureKeepsTheSdkButAnswersFalse)
{
    physicstest::CoreHolder holder;
    PhysicsCore& core = holder.core;
    physics::Cooking* cooking = physics::getCookingLib(physics::SdkVersion);
    ASSERT_NE(cooking, nullptr);
    // This works only because the core cooks through the same object that getCookingLib returns
    // here. The failure is spent by the first createSDK(), so the second one answers true.
    cooking->failNext(true);
    LogWatch log;
    EXPECT_FALSE(core.createSDK());
    EXPECT_TRUE(log.saw("Physics SDK: fail initialize cooking"));
    EXPECT_TRUE(core.createSDK());
    EXPECT_NE(core.getSDK(), nullptr);
    core.release();
}

TEST(PhysicsCore, ReleaseThenUseCreatesAFreshSdkWithFreshStatistics)
{
    physicstest::CoreHolder holder;
    PhysicsCore& core = holder.core;
    ASSERT_NE(core.getSDK(), nullptr);
    // A block of 4096 bytes lifts this allocator's peak to at least 4096, the mark that the second
    // SDK's allocator is compared with at the end.
    void* block = core.allocator()->malloc(4096);
    ASSERT_NE(block, nullptr);
    core.allocator()->free(block);
    EXPECT_GE(core.allocator()->counters().allocations, 1);

    // The allocator writes its summary while release() destroys it, so the watch must be open
    // before that call.
    LogWatch log;
    EXPECT_TRUE(core.release());
    bool summary = false;
    // rfind with position 0 matches only at the start of the text. The count behind the prefix is
    // left open because the SDK may allocate through the same allocator.
    for (const std::string& text : log.texts())
        summary = summary || text.rfind("PhysX Allocator:Nb alloc: ", 0) == 0;
    EXPECT_TRUE(summary);
    EXPECT_EQ(core.allocator(), nullptr);
    EXPECT_EQ(core.errorReporter(), nullptr);
    // Releasing again with nothing left to release is allowed and also answers true.
    EXPECT_TRUE(core.release());

    ASSERT_NE(core.getSDK(), nullptr);
    ASSERT_NE(core.allocator(), nullptr);
    EXPECT_EQ(core.allocator()->counters().reallocations, 0);
    // A peak below 4096 proves that the statistics were not carried over. The check holds only
    // while creating the SDK needs less than that from the allocator.
    EXPECT_LT(core.allocator()->counters().peak, 4096);
    core.release();
}

TEST(PhysicsUserAllocator, CountsBytesBlocksAndThePeak)
{
    // Held by pointer so that the test can destroy the allocator at a chosen moment, with a watch
    // open, and read the report its destructor logs.
    auto allocator = std::make_unique<PhysicsUserAllocator>();
    void* a = allocator->malloc(3000);
    void* b = allocator->malloc(100);
    ASSERT_TRUE(a && b);
    // Each block is preceded by an 8-byte header of two words: the guard word, then the size asked
    // for, 3000, which does not include the header.
    const auto* header = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(a) - 8);
    EXPECT_EQ(header[0], PhysicsUserAllocator::GuardWord);
    EXPECT_EQ(header[1], 3000u);
    // The last byte of the old block is marked, so finding it again after the realloc shows that
    // the contents were copied to their full length.
    static_cast<char*>(a)[2999] = 1;

    void* grown = allocator->realloc(a, 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(static_cast<char*>(grown)[2999], 1);
    auto counters = allocator->counters();
    // 3000 + 100 = 3100 bytes, and growing the first block replaces its 3000 by 5000, giving 5100.
    // The peak is also 5100: old and new block are not counted side by side. A realloc has its own
    // counter and leaves allocations at 2.
    EXPECT_EQ(counters.bytes, 5100);
    EXPECT_EQ(counters.peak, 5100);
    EXPECT_EQ(counters.allocations, 2);
    EXPECT_EQ(counters.liveBlocks, 2);
    EXPECT_EQ(counters.reallocations, 1);

    allocator->free(grown);
    counters = allocator->counters();
    // Freeing the grown block takes off its current 5000 bytes and leaves the 100 of b, while the
    // peak stays where it was.
    EXPECT_EQ(counters.bytes, 100);
    EXPECT_EQ(counters.peak, 5100);
    EXPECT_EQ(counters.liveBlocks, 1);

    LogWatch log;
    allocator.reset();
    const auto records = log.records();
    ASSERT_EQ(records.size(), 5u);
    // b is still held when the allocator goes, so the report opens with two leak lines, logged as
    // SysError; the three statistics lines after them are Info.
    EXPECT_EQ(records[0].text, "PhysX Allocator:Memory leak detected: 100 bytes non released\n");
    EXPECT_EQ(records[1].text, "PhysX Allocator:Remaining allocs: 1\n");
    EXPECT_EQ(records[2].text, "PhysX Allocator:Nb alloc: 2\n");
    EXPECT_EQ(records[3].text, "PhysX Allocator:Nb realloc: 1\n");
    // 5100 / 1024 is about 4.98, and the report cuts it to whole kilobytes.
    EXPECT_EQ(records[4].text, "PhysX Allocator:High water mark: 4 Kb\n");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(records[static_cast<std::size_t>(i)].category, LogCategory::System);
        EXPECT_EQ(records[static_cast<std::size_t>(i)].level, i < 2 ? LogLevel::SysError : LogLevel::Info);
    }
}

TEST(PhysicsUserAllocator, MisuseIsReportedAndLeavesTheCountersAlone)
{
    PhysicsUserAllocator allocator;
    void* kept = allocator.malloc(64);
    void* freed = allocator.malloc(32);
    ASSERT_TRUE(kept && freed);
    allocator.free(freed);
    // The baseline is taken with one block of 64 bytes live and two allocations counted; every
    // misuse below must leave these numbers unchanged.
    const auto before = allocator.counters();

    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so the allocator and the
        // freed pointer are passed in as arguments.
        void (*step)(PhysicsUserAllocator&, void* freed);
        const char* message;
    };
    const Case cases[] = {
        {"zero bytes", [](PhysicsUserAllocator& a, void*) { EXPECT_EQ(a.malloc(0), nullptr); },
         "PhysX Allocator:Warning: trying to allocate 0 bytes\n"},
        {"realloc null", [](PhysicsUserAllocator& a, void*) { EXPECT_EQ(a.realloc(nullptr, 8), nullptr); },
         "PhysX Allocator:Warning: trying to realloc null pointer\n"},
        {"free null", [](PhysicsUserAllocator& a, void*) { a.free(nullptr); },
         "PhysX Allocator:Warning: trying to free null pointer\n"},
        {"second free", [](PhysicsUserAllocator& a, void* p) { a.free(p); },
         "PhysX Allocator:Error: free unknown memory!!\n"},
        {"realloc freed", [](PhysicsUserAllocator& a, void* p) { EXPECT_EQ(a.realloc(p, 16), nullptr); },
         "PhysX Allocator:Error: realloc unknown memory!!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        c.step(allocator, freed);
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].text, c.message);
        EXPECT_EQ(log.records()[0].level, LogLevel::SysError);
        const auto after = allocator.counters();
        EXPECT_EQ(after.bytes, before.bytes);
        EXPECT_EQ(after.liveBlocks, before.liveBlocks);
        EXPECT_EQ(after.allocations, before.allocations);
        EXPECT_EQ(after.reallocations, before.reallocations);
    }

    LogWatch log;
    // Unlike malloc(0), which returns null, a realloc to 0 bytes warns but still returns a block.
    // It counts as 0 bytes, so the total drops from 64 to 0, and the caller still has to free it.
    void* shrunk = allocator.realloc(kept, 0);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(log.saw("PhysX Allocator:Warning: trying to realloc 0 bytes\n"));
    EXPECT_EQ(allocator.counters().bytes, 0);
    allocator.free(shrunk);
}

TEST(PhysicsErrorReporter, LogsEachCodeWithItsKindAndLevel)
{
    PhysicsErrorReporter reporter;
    struct Case {
        physics::ErrorCode code;
        const char* line;
        LogLevel level;
    };
    // Only DebugWarning is logged as a warning; even DebugInfo goes out as an error. InternalError
    // and DebugPrint have no kind text of their own and share the unknown one.
    const Case cases[] = {
        {physics::ErrorCode::InvalidParameter, "PhysX SDK: [invalid parameter]: [m]\n", LogLevel::Error},
        {physics::ErrorCode::InvalidOperation, "PhysX SDK: [invalid operation]: [m]\n", LogLevel::Error},
        {physics::ErrorCode::OutOfMemory, "PhysX SDK: [out of memory]: [m]\n", LogLevel::Error},
        {physics::ErrorCode::DebugInfo, "PhysX SDK: [info]: [m]\n", LogLevel::Error},
        {physics::ErrorCode::DebugWarning, "PhysX SDK: [warning]: [m]\n", LogLevel::Warning},
        {physics::ErrorCode::InternalError, "PhysX SDK: [unknown PhysX SDK error]: [m]\n", LogLevel::Error},
        {physics::ErrorCode::DebugPrint, "PhysX SDK: [unknown PhysX SDK error]: [m]\n", LogLevel::Error},
    };
    for (const Case& c : cases) {
        LogWatch log;
        // The file name and line number passed here do not appear in the logged text, unlike in an
        // assertion report.
        reporter.reportError(c.code, "m", "file.cpp", 12);
        ASSERT_EQ(log.records().size(), 1u) << c.line;
        EXPECT_EQ(log.records()[0].text, c.line);
        EXPECT_EQ(log.records()[0].level, c.level) << c.line;
    }
}

TEST(PhysicsErrorReporter, AnAssertionViolationIsLoggedAndContinues)
{
    PhysicsErrorReporter reporter;
    LogWatch log;
    EXPECT_EQ(reporter.reportAssertViolation("bad", "scene.cpp", 7), physics::AssertResponse::Continue);
    EXPECT_TRUE(log.saw("access violation : [bad] ([scene.cpp] line 7)"));
    EXPECT_EQ(log.recordOf("access violation : [bad] ([scene.cpp] line 7)").level, LogLevel::Error);
    // A second watch starts empty although the first has already recorded the assertion, so
    // whatever it held could only come from print(), which must log nothing.
    LogWatch quiet;
    reporter.print("nothing");
    EXPECT_TRUE(quiet.records().empty());
}

} // namespace
