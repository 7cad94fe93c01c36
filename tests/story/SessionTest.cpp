// The game session: the weighted load progress and its redraws, the session
// record written and read back byte for byte with its refusals, scenes kept in
// the session's list across loads, failed loads that leave the scene before
// current and pushed, and an exception inside a load clearing the loaded bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "platform/crash/Crash.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "story/SaveGame.h"
#include "story/SessionRecord.h"
#include "tests/story/SessionFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/SessionWriter.h"

namespace {

using sessiontest::SessionScenes;
using sessiontest::session;
using testsupport::LogWatch;

// The number of log records of exactly that text since the watch began.
std::size_t countOf(const LogWatch& log, const std::string& text)
{
    // The texts are fetched once into a local vector because begin and end must come from the same
    // one. A record counts only when its whole text is equal, not when it merely contains the
    // text.
    const std::vector<std::string> all = log.texts();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
}

// A value is the sum of the weights of the earlier phases plus the fraction times the phase's own
// weight. Phase 1 weighs 0.4 and phase 2 weighs 0.04, so phase 2 ends at 0.44. Phase 14 starts at
// 0.5 and weighs 0.5, so half of it gives 0.5 + 0.5 * 0.5 = 0.75. Phases -1, 15 and 17 give 0
// whatever the fraction, and 16 gives -1.
TEST(SessionProgress, EachPhaseAddsItsWeightAfterTheWholePhasesBefore)
{
    const struct {
        int32_t phase;
        float fraction;
        float value;
    } cases[] = {
        {0, 0.0f, 0.0f},    {1, 0.5f, 0.2f},    {1, 1.0f, 0.4f},   {2, 1.0f, 0.44f},  {8, 0.0f, 0.44f},
        {10, 0.5f, 0.475f}, {14, 0.0f, 0.5f},   {14, 0.5f, 0.75f}, {14, 1.0f, 1.0f},  {15, 0.7f, 0.0f},
        {17, 0.7f, 0.0f},   {-1, 0.7f, 0.0f},   {16, 0.7f, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        EXPECT_NEAR(SaveGame::phaseValue(c.phase, c.fraction), c.value, 1e-6f);
    }
}

// The session and the core are shared by the tests, so the fixture has to put back what a progress
// run changes.
struct ProgressRun : ::testing::Test {
    void SetUp() override
    {
        GameCore::instance().clocks().step();
        session().onProgress.clear();
    }
    void TearDown() override
    {
        // A test may end with its run still open, as the redraw test below does. The run is closed
        // before the flags are wiped, because the progress bit is what tells that it is open.
        if (session().flags & SaveGame::ProgressBit)
            session().finishProgress();
        session().flags = 0;
        GameCore::instance().scripts().setEventsBlocked(false);
    }
    // Moves the progress clock on by `seconds`.
    static void wait(double seconds) { GameCore::instance().clocks().real.time += seconds; }
};

TEST_F(ProgressRun, TheValueOnlyGrowsWithinARunAndReportsOutsideOneDoNothing)
{
    // The value outside a run depends on what ran before, so it is compared with itself and not
    // with a constant.
    const float idle = session().progressValue();
    session().progress(14, 0.5f);
    EXPECT_EQ(session().progressValue(), idle);
    session().startProgress();
    EXPECT_EQ(session().progressValue(), 0.0f);
    EXPECT_NE(session().flags & SaveGame::ProgressBit, 0u);
    session().progress(14, 0.5f);
    EXPECT_FLOAT_EQ(session().progressValue(), 0.75f);
    // Phases 1, 15 and 16 at one half stand for 0.2, 0 and -1, all below the 0.75 already reached,
    // so the value stays.
    for (const int32_t phase : {1, 15, 16, 20}) {
        session().progress(phase, 0.5f);
        EXPECT_FLOAT_EQ(session().progressValue(), 0.75f) << phase;
    }
    // A step under 0.001 is no change.
    session().progress(14, 0.5015f);
    // 0.5 + 0.5 * 0.5015 = 0.75075, which is 0.00075 above the value held. The next report, at
    // 0.6, gives 0.8 and is taken.
    EXPECT_FLOAT_EQ(session().progressValue(), 0.75f);
    session().progress(14, 0.6f);
    EXPECT_FLOAT_EQ(session().progressValue(), 0.8f);
    session().finishProgress();
    // Finishing leaves -1 and not 1, so a finished run can be told from one that has reached its
    // full value.
    EXPECT_EQ(session().progressValue(), -1.0f);
    EXPECT_EQ(session().flags & SaveGame::ProgressBit, 0u);
}

TEST_F(ProgressRun, ChangedStepsRunTheHandlerOnlyWhenARedrawIsDue)
{
    // SetUp cleared the handler name, so an attempt to run the handler shows up as this log
    // record. Counting the records counts the attempts.
    const std::string missing = "Event [game.onProgress] NOT initialized";
    const float fps = GameCore::instance().render().progressMaxFps;
    // The waits below divide by this rate, so it must be above zero.
    ASSERT_GT(fps, 0.0f);
    session().startProgress();
    LogWatch log;
    // Many changed steps within one redraw period: none is due.
    for (int i = 1; i <= 20; ++i)
        session().progress(1, static_cast<float>(i) / 20.0f);
    // The loop went from 0.02 to 0.4 in steps of 0.02, well over the 0.001 limit, so it was the
    // clock that held the handler back. The clock moves in this test only through wait().
    EXPECT_EQ(countOf(log, missing), 0u);
    // One and a half redraw periods leave a margin, so rounding can't decide whether the redraw is
    // due.
    wait(1.5 / fps);
    // Half of phase 2 gives 0.4 + 0.02 = 0.42, a change from 0.4, and a redraw is due, so the
    // handler is tried once.
    session().progress(2, 0.5f);
    EXPECT_EQ(countOf(log, missing), 1u);
    // Due again, but the value did not change: no handler.
    wait(1.5 / fps);
    // Phase 16 stands for -1, which can't raise the value.
    session().progress(16, 0.0f);
    EXPECT_EQ(countOf(log, missing), 1u);
    wait(1.5 / fps);
    session().progress(14, 0.25f);
    EXPECT_EQ(countOf(log, missing), 2u);
}

TEST(SessionRecord, AWrittenRecordReadsBackAndWritesTheSameBytes)
{
    packwriter::SessionSpec spec;
    spec.storedValue = -3.5;
    // The index counts from 0, so 1 picks the second of the two handles listed below.
    spec.current = 1;
    spec.scene = "inn";
    spec.onProgress = "on_progress";
    // The longest text a record accepts, so the round trip covers the upper limit as well.
    spec.onFinishProgress = std::string(SessionRecord::MaxText, 'f');
    // The second handle has two different low bytes, so reading it in the wrong byte order would
    // give another number.
    spec.scenes = {7, 0x00000102u};
    const packwriter::Bytes bytes = packwriter::sessionRecord(spec);
    MemoryStream input(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    SessionRecord read;
    // The result is the number of bytes read, so this also shows that nothing is left over at the
    // end.
    ASSERT_EQ(read.read(input), static_cast<int>(bytes.size()));
    EXPECT_EQ(read.storedValue, -3.5);
    EXPECT_EQ(read.onStartProgress, "");
    EXPECT_EQ(read.scenes, spec.scenes);
    MemoryStream output(true);
    ASSERT_EQ(read.write(output), static_cast<int>(bytes.size()));
    // The expected bytes come from packwriter and these from SessionRecord, so the two writers are
    // held to one format.
    EXPECT_EQ(packwriter::Bytes(output.data(), output.data() + output.size()), bytes);
}

TEST(SessionRecord, DamagedRecordsAreRefusedAndChangeNothing)
{
    packwriter::SessionSpec good;
    good.current = 0;
    good.scene = "inn";
    good.scenes = {3};
    const std::vector<uint8_t> whole = packwriter::sessionRecord(good);
    // Takes the bytes by value, so the caller's record stays whole. The preset scene name shows
    // whether a failed read had already stored something: a refusal counts only if the result is
    // negative and the name is still "kept".
    auto refused = [](std::vector<uint8_t> data) {
        SessionRecord target;
        target.scene = "kept";
        MemoryStream stream(data.data(), static_cast<int>(data.size()));
        const bool failed = target.read(stream) < 0;
        return failed && target.scene == "kept";
    };
    // Tries each proper prefix, from no bytes at all to one byte short of the full record.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_TRUE(refused(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)))) << cut;
    // A scene name of 2048 bytes.
    packwriter::SessionSpec longName = good;
    longName.scene.assign(SessionRecord::MaxText + 1, 's');
    EXPECT_TRUE(refused(packwriter::sessionRecord(longName)));
    // One byte less brings the name to exactly MaxText, which must be accepted, so the limit is
    // pinned from both sides.
    longName.scene.pop_back();
    EXPECT_FALSE(refused(packwriter::sessionRecord(longName)));
    // The current index must name a listed scene or none.
    for (const int32_t current : {-2, 1}) {
        std::vector<uint8_t> changed = whole;
        // The current index takes the four bytes at offset 8. With one scene listed, 1 is just
        // past the end of the list, and -2 is just below the -1 that means none.
        std::memcpy(changed.data() + 8, &current, 4);
        EXPECT_TRUE(refused(changed)) << current;
    }
    // A handle count the stream cannot hold.
    std::vector<uint8_t> huge = whole;
    const uint32_t count = 0x40000000u;
    // The record ends with the handle count and its single four-byte handle, so the count starts 8
    // bytes before the end. 0x40000000 handles of 4 bytes make 2^32 bytes, which wraps to 0 in
    // 32-bit arithmetic, so a size check done that way would let the count through.
    std::memcpy(huge.data() + huge.size() - 8, &count, 4);
    EXPECT_TRUE(refused(huge));
}

TEST(SessionRecord, TheSessionWritesItsFieldsAndRefusesLongHandlerNames)
{
    SaveGame& game = session();
    EXPECT_FALSE(SaveGame::setHandlerName(game.onProgress, std::string(SessionRecord::MaxText + 1, 'x').c_str()));
    EXPECT_TRUE(SaveGame::setHandlerName(game.onProgress, "draw_bar"));
    game.storedValue = 4.25;
    MemoryStream stream(true);
    ASSERT_GT(game.write(stream), 0);
    EXPECT_EQ(game.progressValue(), 0.0f);
    // The record is read from the start of the stream that was just written, so the position has
    // to go back first.
    stream.setPosition(0);
    SessionRecord record;
    ASSERT_EQ(record.read(stream), stream.size());
    EXPECT_EQ(record.storedValue, 4.25);
    EXPECT_EQ(record.onProgress, "draw_bar");
    EXPECT_EQ(record.current, game.currentIndex());
    // The session outlives this test, so the name and the value it set are taken out again.
    game.onProgress.clear();
    game.storedValue = 0.0;
}

// A progress display that throws from its first report, noting the crash
// guard's phase it was called under.
struct ThrowingProgress : LoadProgress {
    void progress(int32_t, float) override
    {
        // The phase can be null when no guard is active, and a std::string must not be built from
        // a null pointer. It has to be noted here, since the guard has dropped it by the time the
        // load returns.
        const char* current = platform::crash::currentPhase();
        phase = current ? current : "";
        throw std::runtime_error("progress display lost");
    }
    std::recursive_mutex& progressLock() override { return lock; }
    std::recursive_mutex lock;
    std::string phase;
};

// Loads inn, then attic, then inn again. The same pointer and handle, and a list of two after
// three loads, show that the third load found the listed scene. The list keeps the order of
// creation, so inn is at 0 and attic at 1.
TEST_F(SessionScenes, ScenesLeftStayListedPoppedAndComeBackWithoutBeingMadeAgain)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    EXPECT_NE(session().flags & SaveGame::LoadedBit, 0u);
    EXPECT_EQ(session().sceneName(), "inn");
    const ObjectHandle innHandle = inn->handle();
    Scene* attic = session().loadScene("attic");
    ASSERT_NE(attic, nullptr);
    EXPECT_FALSE(pushed(inn));
    EXPECT_TRUE(pushed(attic));
    EXPECT_EQ(session().loadScene("inn"), inn);
    EXPECT_EQ(inn->handle(), innHandle);
    EXPECT_EQ(session().scenes().size(), 2u);
    EXPECT_EQ(session().currentIndex(), 0);
    EXPECT_TRUE(pushed(inn));
    EXPECT_FALSE(pushed(attic));
    EXPECT_EQ(session().findScene("attic"), 1);
    EXPECT_EQ(session().progressValue(), -1.0f);
    EXPECT_FALSE(session().loading());
    EXPECT_EQ(session().flags & SaveGame::ProgressBit, 0u);
}

TEST_F(SessionScenes, LoadingTheCurrentSceneAgainChangesNothingButTheLoadedBit)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    LogWatch log;
    // Null here doesn't mean that the scene is gone: the loaded bit is cleared, yet inn stays
    // current and pushed.
    EXPECT_EQ(session().loadScene("inn"), nullptr);
    EXPECT_TRUE(log.saw("Can't load scene [inn]: Already loaded"));
    EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
    EXPECT_EQ(session().currentScene(), inn);
    EXPECT_TRUE(pushed(inn));
    EXPECT_EQ(session().scenes().size(), 1u);
}

TEST_F(SessionScenes, AFailedLoadLeavesTheSceneBeforeCurrentAndPushed)
{
    // In this order: a scene whose push failed stays listed. The last load
    // starts from "yard" with its sprite "sign" shown, pushed without the
    // picture its missing texture kept out: the pop of "yard" fails on it, and
    // the load stops before it makes anything, with no message of its own.
    const struct {
        // The scene that must be current when the failing load starts, and must still be current
        // afterwards.
        const char* from;
        const char* shownSprite;
        const char* name;
        const char* message;
        // The list size after the failure. It builds up over the cases: inn alone gives 1, cave
        // stays listed and makes 2, and yard makes 3. Attic adds nothing.
        std::size_t listed;
    } cases[] = {
        {"inn", nullptr, "cellar", "Can't create new scene [cellar]", 1},
        {"inn", nullptr, "vault", "\r\n\r\n>>CRITICAL ERROR:\r\n\r\n Failed scene [vault] initialization", 1},
        {"inn", nullptr, "cave", "Fail push current game scene", 2},
        {"yard", "sign", "attic", "Fail pop sprite [sign] from  scene [yard]", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene* before = session().currentScene();
        // Loading the scene that is already current would return null, so the starting scene is
        // loaded only when another one is current.
        if (!before || std::string_view(before->name()) != c.from)
            before = session().loadScene(c.from);
        ASSERT_NE(before, nullptr);
        if (c.shownSprite) {
            auto* sprite = dynamic_cast<Sprite*>(before->findSprite(c.shownSprite).get());
            ASSERT_NE(sprite, nullptr);
            sprite->setVisible(true);
            // Pushed while its one element is unregistered is the state that makes the pop fail.
            // These checks make sure the case starts from it, and the size check also guards the
            // access to element 0.
            ASSERT_NE(sprite->flags & Sprite::PushedFlag, 0u);
            ASSERT_EQ(sprite->elements().size(), 1u);
            ASSERT_EQ(sprite->elements()[0]->flags & SpriteElementState::Registered, 0u);
        }
        LogWatch log;
        EXPECT_EQ(session().loadScene(c.name), nullptr);
        EXPECT_TRUE(log.saw(c.message));
        EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
        EXPECT_EQ(session().currentScene(), before);
        EXPECT_TRUE(pushed(before));
        EXPECT_EQ(session().scenes().size(), c.listed);
        EXPECT_FALSE(session().loading());
        EXPECT_EQ(session().flags & SaveGame::ProgressBit, 0u);
        // A load that stops early must not leave script events blocked, or the game would go on
        // without them.
        EXPECT_FALSE(GameCore::instance().scripts().eventsBlocked());
    }
    EXPECT_EQ(session().findScene("attic"), -1);
}

TEST_F(SessionScenes, ASpriteShownWhileItsSceneIsLeftIsPushedOnceWhenTheGameComesBack)
{
    Scene* yard = session().loadScene("yard");
    ASSERT_NE(yard, nullptr);
    auto* gate = dynamic_cast<Sprite*>(yard->findSprite("gate").get());
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(session().loadScene("inn"), nullptr);
    ASSERT_FALSE(pushed(yard));
    // Shown while its scene is left: it waits for the scene's push.
    gate->setVisible(true);
    EXPECT_FALSE(gate->isHidden());
    // Visible and pushed are separate states: the sprite is shown at once, but it is not pushed
    // while its scene is popped.
    EXPECT_EQ(gate->flags & Sprite::PushedFlag, 0u);
    LogWatch log;
    EXPECT_EQ(session().loadScene("yard"), yard);
    // A second push of the sprite would leave this record, so its absence shows that the scene's
    // push was the only one.
    EXPECT_FALSE(log.saw("Can't push object [gate] twice"));
    EXPECT_FALSE(log.saw("Fail push current game scene"));
    EXPECT_TRUE(pushed(yard));
    EXPECT_NE(gate->flags & Sprite::PushedFlag, 0u);
    EXPECT_NE(session().flags & SaveGame::LoadedBit, 0u);
    // And the game can leave the scene again.
    ASSERT_NE(session().loadScene("attic"), nullptr);
    EXPECT_FALSE(pushed(yard));
    // Leaving takes the pushed flag away but keeps the sprite visible, so it can be pushed again
    // with its scene.
    EXPECT_EQ(gate->flags & Sprite::PushedFlag, 0u);
    EXPECT_FALSE(gate->isHidden());
}

TEST_F(SessionScenes, AnExceptionInsideALoadClearsTheLoadedBit)
{
    ASSERT_NE(session().loadScene("inn"), nullptr);
    // The bit must be set beforehand, or finding it cleared after the exception would prove
    // nothing.
    ASSERT_NE(session().flags & SaveGame::LoadedBit, 0u);
    ThrowingProgress throwing;
    GameCore::instance().setLoadProgress(&throwing);
    LogWatch log;
    // The guarded load catches the exception itself, so control comes back here and the state can
    // be checked.
    GameCore::instance().loadSceneGuarded("attic");
    EXPECT_EQ(throwing.phase, "Exception at load scene");
    EXPECT_EQ(platform::crash::currentPhase(), nullptr);
    EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
    // The record joins the guard's phase, a colon and the exception's own text.
    EXPECT_TRUE(log.saw("Exception at load scene: progress display lost"));
}

TEST_F(SessionScenes, AResetReleasesEveryListedSceneAndObject)
{
    ASSERT_NE(session().loadScene("inn"), nullptr);
    ASSERT_NE(session().loadScene("attic"), nullptr);
    // Belongs to no scene and is not deleted here: reset() has to destroy it, and the callback
    // records that through the local flag.
    objecttest::TestObject* loose = new objecttest::TestObject("loose");
    bool gone = false;
    loose->onDestroy = [&gone] { gone = true; };
    EXPECT_TRUE(session().reset());
    EXPECT_TRUE(gone);
    EXPECT_TRUE(session().scenes().empty());
    EXPECT_EQ(session().currentScene(), nullptr);
    EXPECT_EQ(session().currentIndex(), -1);
    EXPECT_EQ(session().sceneName(), "");
}

} // namespace
