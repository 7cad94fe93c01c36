// Global sounds and the script classes "SoundManager" and "Sound" from real
// Lua: one-shots that end, call "onStop" and go, repeats dropped within 100 ms,
// names and refusals, channel checks on every member, volumes, handlers, a
// script holding a deleted sound, and the deletion of all global sounds.

#include <gtest/gtest.h>

#include <string>

#include "tests/sound/SoundObjectFixture.h"

using namespace soundtest;
using testsupport::LogWatch;

namespace {

class SoundScriptTest : public SoundObjectTest {
protected:
    void SetUp() override
    {
        SoundObjectTest::SetUp();
        // The handlers log into the Lua string "events", each note adding its text and a
        // semicolon, so one comparison such as "stop a;stop b;" checks both the calls and their
        // order.
        startScripts("events = ''\n"
                     "function note(text) events = events .. text .. ';' end\n"
                     "function ended(sound) note('stop ' .. sound:name()) end\n"
                     "function started(sound) note('play ' .. sound:name()) end\n");
    }

    // One frame: time passes, the streaming pass runs, then the core's update.
    void frame(double seconds = 0.05)
    {
        const CurrentTime time = advance(seconds);
        core->update(time, true);
    }

    // An empty result means the code ran; a Lua error comes back as its text. Checks against ""
    // therefore assert success, and checks for a non-empty string assert that the script was
    // stopped.
    std::string run(const std::string& code) { return scripts.run(code); }
    std::string eval(const std::string& expression) { return scripts.eval(expression); }

    // The pointer is borrowed from the core's list, which owns the sound: it dangles once the
    // sound is deleted or an update removes it. An unknown name gives null.
    Sound* global(int channel, const char* name)
    {
        const int index = core->findGlobalSound(channel, name);
        return index < 0 ? nullptr : core->globalSounds(channel)[static_cast<std::size_t>(index)].get();
    }
};

TEST_F(SoundScriptTest, OneShotCallsOnStopWhenItsVoiceEndsAndGoesAtTheNextUpdate)
{
    // The list holds first, bang, after; no two of a resource within 100 ms.
    ASSERT_EQ(run("soundManager:gCreate(soundManager.Effect, 'first', 'long')"), "");
    services.clockMs += 100;
    ASSERT_EQ(run("bang = soundManager:gPlay(soundManager.Effect, 'bang', 'shot')"), "");
    services.clockMs += 100;
    // The handler works on the list while the core's update is walking it: deleting "first" shifts
    // "after" from index 2 to index 1, and the blend started there needs an update to set "after"
    // playing. A walk by plain index would step over it.
    ASSERT_EQ(run("after = soundManager:gCreate(soundManager.Effect, 'after', 'long')\n"
                  "bang:setEvent(onStop, 'bangEnded')\n"
                  "function bangEnded(sound)\n"
                  "  note('stop ' .. sound:name())\n"
                  "  soundManager:gDelete(soundManager.Effect, 'first')\n"
                  "  after.blend:start(0, 0)\n"
                  "  after.blend:run()\n"
                  "end\n"),
              "");
    Sound* bang = global(Effect, "bang");
    ASSERT_NE(bang, nullptr);
    ASSERT_TRUE(bang->is(Sound::Playing));
    int framesToEnd = 0;
    // The limit of 40 frames of 0.05 s gives the voice 2 seconds, well above the half second of
    // "shot", so a voice that never ends fails the checks below and doesn't hang the test.
    while (eval("events").empty() && framesToEnd < 40) {
        const bool playedBefore = bang->thread() && bang->thread()->voice().is(SoundVoice::Playing);
        // The two halves of frame() are written out here so that the voice can be looked at
        // between them: the pass ends it, and the update then calls the handler.
        const CurrentTime time = advance(0.05);
        const bool endedInThePass = playedBefore && !bang->thread()->voice().is(SoundVoice::Playing);
        core->update(time, true);
        ++framesToEnd;
        if (eval("events").empty())
            continue;
        // The handler ran in the frame whose pass saw the voice end.
        EXPECT_TRUE(endedInThePass);
    }
    EXPECT_EQ(eval("events"), "stop bang;");
    // The handler's deletion moved "after" in the list: it was updated all the same.
    Sound* after = global(Effect, "after");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->is(Sound::Playing));
    EXPECT_EQ(eval("soundManager:gTest(soundManager.Effect, 'first')"), "false");
    // The sound outlives the update that called its handler, so the handler and the script can
    // still use it during that frame.
    EXPECT_EQ(eval("soundManager:gTest(soundManager.Effect, 'bang')"), "true");

    // This update removes "bang", so the pointer of that name must not be used from here on.
    frame();
    EXPECT_EQ(eval("soundManager:gTest(soundManager.Effect, 'bang')"), "false");
    // The same address as before: the list may move its entries, but the sound object stays where
    // it is.
    EXPECT_EQ(global(Effect, "after"), after);
    // The text has not grown, so the handler ran once and was not called again on removal.
    EXPECT_EQ(eval("events"), "stop bang;");
}

TEST_F(SoundScriptTest, RepeatsOfOneResourceWithin100msAreDropped)
{
    services.clockMs = 5000;
    ASSERT_EQ(eval("soundManager:gPlay(soundManager.Effect, 'a', 'shot') ~= nil"), "true");
    // 99 ms after the first play the same resource is refused, although the name "b" is new: the
    // rule goes by resource, not by name.
    services.clockMs = 5099;
    LogWatch watch;
    EXPECT_EQ(eval("soundManager:gPlay(soundManager.Effect, 'b', 'shot')"), "nil");
    EXPECT_FALSE(watch.records().empty());
    // Another resource is not a repeat.
    EXPECT_EQ(eval("soundManager:gCreate(soundManager.Effect, 'c', 'long') ~= nil"), "true");
    // "long" was last used at 5099, so 101 ms have passed and it is accepted.
    services.clockMs = 5200;
    EXPECT_EQ(eval("soundManager:gPlay(soundManager.Effect, 'd', 'long') ~= nil"), "true");
    // Exactly 100 ms after "d" the resource is free again, so the limit itself no longer counts as
    // a repeat.
    services.clockMs = 5300;
    EXPECT_EQ(eval("soundManager:gPlay(soundManager.Effect, 'e', 'long') ~= nil"), "true");
}

TEST_F(SoundScriptTest, GlobalNamesAreUniquePerChannel)
{
    ASSERT_EQ(eval("soundManager:gCreate(soundManager.Ambient, 'wind', 'wind') ~= nil"), "true");
    services.clockMs += 100;
    LogWatch watch;
    // The second call asks for another resource and comes 100 ms later, so only the name can be
    // the cause of the refusal.
    EXPECT_EQ(eval("soundManager:gCreate(soundManager.Ambient, 'wind', 'loop')"), "nil");
    EXPECT_TRUE(watch.asError("Global sound [wind] already exist"));
    // Moves past the refused try, which also named "loop", so that it can't count as a repeat on
    // the next channel.
    services.clockMs += 100;
    EXPECT_EQ(eval("soundManager:gCreate(soundManager.AmbientLoop, 'wind', 'loop') ~= nil"), "true");
}

TEST_F(SoundScriptTest, UnnamedGlobalSoundsAreNamedAutomatically)
{
    ASSERT_EQ(run("auto1 = soundManager:gCreate(soundManager.Effect, nil, 'shot')"), "");
    services.clockMs += 100;
    ASSERT_EQ(run("auto2 = soundManager:gCreate(soundManager.Effect, nil, 'shot')"), "");
    const std::string first = eval("auto1:name()");
    // A find limited to position 0 is a prefix test. The prefix has 12 characters, so a total of
    // 20 leaves 8 for the part that tells the names apart.
    EXPECT_EQ(first.rfind("AUTO-effect-", 0), 0u);
    EXPECT_EQ(first.size(), 20u);
    EXPECT_NE(first, eval("auto2:name()"));
}

TEST_F(SoundScriptTest, GDeleteRemovesEverySoundOfTheNameOrReportsNone)
{
    for (int n = 0; n < 3; ++n) {
        services.clockMs += 100;
        // The Duplicates flag lifts the rule of unique names, which is how three sounds called
        // "step" can share the channel. The clock still has to move, as all three use one
        // resource.
        ASSERT_NE(core->createGlobalSound(Effect, "step", "shot", soundflags::Duplicates), nullptr);
    }
    EXPECT_EQ(core->globalSounds(Effect).size(), 3u);
    EXPECT_EQ(eval("soundManager:gDelete(soundManager.Effect, 'step')"), "true");
    EXPECT_TRUE(core->globalSounds(Effect).empty());
    LogWatch watch;
    // With nothing left to delete the call returns false and logs, but raises no Lua error.
    EXPECT_EQ(eval("soundManager:gDelete(soundManager.Effect, 'step')"), "false");
    EXPECT_TRUE(watch.asError("Can't find global sound [step]: Sound Delete failed"));
}

TEST_F(SoundScriptTest, AHandlerCannotDeleteItsOwnSound)
{
    ASSERT_EQ(run("function selfDelete(sound) ok = soundManager:gDelete(soundManager.Effect, sound:name()) end\n"
                  "s = soundManager:gCreate(soundManager.Effect, 'me', 'shot')\n"
                  "s:setEvent(onStop, 'selfDelete')\n"
                  "s:play()\n"),
              "");
    LogWatch watch;
    Sound* sound = global(Effect, "me");
    ASSERT_NE(sound, nullptr);
    // The handler runs inside this call, before any update, and stop() still has to return through
    // the sound afterwards. Deleting it from the handler is therefore refused, and the script
    // learns this from the false in "ok".
    EXPECT_TRUE(sound->stop(true));
    EXPECT_EQ(eval("ok"), "false");
    EXPECT_TRUE(watch.asError("Global Sound [me] try to delete self from our event handler"));
    EXPECT_EQ(global(Effect, "me"), sound);
}

TEST_F(SoundScriptTest, AHandlerIsSetOnce)
{
    ASSERT_EQ(run("s = soundManager:gCreate(soundManager.Effect, 'h', 'shot')"), "");
    EXPECT_EQ(eval("s:setEvent(onStop, 'ended')"), "true");
    LogWatch watch;
    EXPECT_EQ(eval("s:setEvent(onStop, 'started')"), "false");
    EXPECT_TRUE(watch.saw("Can't set event class SoundScript::[h].onStop = [started]: Already assigned to [ended]"));
    // The refused second call leaves the first handler in place.
    EXPECT_EQ(eval("s:getEvent(onStop)"), "ended");
    EXPECT_EQ(eval("s:getEvent(onPlay)"), "");
    // An empty name is refused even though the onPlay slot is still free, which the line before
    // shows by its empty answer.
    EXPECT_EQ(eval("s:setEvent(onPlay, '')"), "false");
}

TEST_F(SoundScriptTest, SoundMembers)
{
    ASSERT_EQ(run("s = soundManager:gCreate(soundManager.Effect, 'm', 'shot')\ns:setEvent(onPlay, 'started')"), "");
    EXPECT_EQ(eval("s:classof()"), "Sound");
    EXPECT_EQ(eval("soundManager:classof()"), "SoundManager");
    EXPECT_EQ(eval("s:name()"), "m");
    EXPECT_EQ(eval("s:freq(2)"), "false");
    EXPECT_EQ(eval("s:duration() > 0.45 and s:duration() < 0.55"), "true");
    EXPECT_EQ(eval("s:play()"), "true");
    // No frame runs between play() and this check, so onPlay is called from within play() itself.
    EXPECT_EQ(eval("events"), "play m;");
    EXPECT_EQ(eval("s:volume(50)"), "true");
    // Half volume gives -1000; the volume test shows the next halving taking off another 1000.
    EXPECT_EQ(level(*global(Effect, "m")), -1000);
    EXPECT_EQ(eval("s:stop()"), "true");
    // The first stop ended the playing, so the second finds nothing to stop and reports false.
    EXPECT_EQ(eval("s:stop()"), "false");
    EXPECT_EQ(eval("s.blend:classof()"), "Blender");
}

TEST_F(SoundScriptTest, AScriptHoldingADeletedSoundGetsAnError)
{
    // The blender is fetched while the sound lives, so "s" and "b" are two separate Lua references
    // that both outlast it.
    ASSERT_EQ(run("s = soundManager:gCreate(soundManager.Effect, 'gone', 'shot')\nb = s.blend\n"
                  "soundManager:gDelete(soundManager.Effect, 'gone')"),
              "");
    EXPECT_NE(run("s:name()"), "");
    EXPECT_NE(run("b:run()"), "");
    // Reading the property must fail just as a method call does, or the script would get a new
    // reference into a deleted sound.
    EXPECT_NE(run("x = s.blend"), "");
}

TEST_F(SoundScriptTest, ChannelsOutsideTheListAreRefusedByEveryMember)
{
    // Each entry is a format string with exactly one %d for the channel, and the filled text must
    // fit the 96 characters of "call".
    const char* members[] = {
        "test(%d, 'x')",          "get(%d, 'x')",   "create(%d, 'x', 'shot')", "delete(%d, 'x')",
        "getCount(%d)",           "getByIndex(%d, 0)", "gTest(%d, 'x')",       "gGet(%d, 'x')",
        "gCreate(%d, 'x', 'shot')", "gPlay(%d, 'x', 'shot')", "gDelete(%d, 'x')",
    };
    for (const char* member : members) {
        for (int channel : {-1, 5, 6}) {
            char call[96];
            std::snprintf(call, sizeof call, member, channel);
            SCOPED_TRACE(call);
            LogWatch watch;
            // A bad channel must not raise a Lua error: the refusal comes as a return value and a
            // log entry, so the script goes on.
            ASSERT_EQ(run(std::string("result = soundManager:") + call), "");
            const std::string result = eval("result");
            // The accepted values cover the kinds of member: nil where a sound is expected, false
            // for a yes or no, 0 for a count.
            EXPECT_TRUE(result == "nil" || result == "false" || result == "0") << result;
            EXPECT_TRUE(watch.asError("Use valid sound channel"));
        }
    }
    // Neither gCreate nor gPlay left a sound behind on the Effect channel in any of the refused
    // calls.
    EXPECT_TRUE(core->globalSounds(Effect).empty());
    for (int channel : {-1, 5}) {
        SCOPED_TRACE(channel);
        LogWatch watch;
        EXPECT_EQ(run("soundManager:set_volume(" + std::to_string(channel) + ", 20)"), "");
        EXPECT_EQ(eval("soundManager:get_volume(" + std::to_string(channel) + ")"), "0");
        EXPECT_TRUE(watch.asError("Use valid sound channel"));
    }
    // The refused value of 20 did not land in the master volume either.
    EXPECT_FLOAT_EQ(core->volumes().master, 1.0f);
}

TEST_F(SoundScriptTest, VolumesOfChannelsAndMaster)
{
    ASSERT_EQ(run("s = soundManager:gPlay(soundManager.Effect, 'v', 'long')"), "");
    Sound& sound = *global(Effect, "v");
    EXPECT_EQ(run("soundManager:set_volume(soundManager.Effect, 50)"), "");
    EXPECT_EQ(eval("soundManager:get_volume(soundManager.Effect)"), "50");
    // The new channel volume reaches a sound that is already playing, without a frame in between.
    EXPECT_EQ(level(sound), -1000);
    EXPECT_EQ(run("soundManager:set_volume(soundManager.Master, 50)"), "");
    EXPECT_FLOAT_EQ(core->volumes().master, 0.5f);
    // Channel and master multiply: 0.5 times 0.5 is 0.25, two halvings of 1000 each, so the level
    // is -2000.
    EXPECT_EQ(level(sound), -2000);

    LogWatch watch;
    EXPECT_EQ(run("soundManager:set_volume(soundManager.Master, 150)"), "");
    // 150 is cut to 100 and logged, not refused; the master is back at 1.0 and only the channel's
    // half remains, hence -1000 below.
    EXPECT_EQ(eval("soundManager:get_volume(soundManager.Master)"), "100");
    EXPECT_FALSE(watch.records().empty());
    // Still in range: the sound's volume goes on being set.
    EXPECT_EQ(level(sound), -1000);
    EXPECT_EQ(eval("s:volume(100)"), "true");
}

TEST_F(SoundScriptTest, NothingIsCreatedWhileTheMasterVolumeIsZero)
{
    core->volumes().master = 0.0f;
    EXPECT_EQ(eval("soundManager:gCreate(soundManager.Effect, 'q', 'shot')"), "nil");
    // The clock moves on so that the second nil can't come from the rule on repeats.
    services.clockMs += 100;
    EXPECT_EQ(eval("soundManager:gPlay(soundManager.Effect, 'q', 'shot')"), "nil");
    EXPECT_TRUE(core->globalSounds(Effect).empty());
}

TEST_F(SoundScriptTest, DeletingAllGlobalSoundsWhileHandlersDeleteOthers)
{
    // The three sounds use three different resources, so the loop can create them all without
    // moving the clock. The handler is shared, so each deletion that stops a sound may run it
    // again inside the call already in progress.
    ASSERT_EQ(run("function chain(sound)\n"
                  "  note('stop ' .. sound:name())\n"
                  "  soundManager:gDelete(soundManager.Effect, 'b')\n"
                  "  soundManager:gDelete(soundManager.Ambient, 'c')\n"
                  "end\n"
                  "for _, spec in ipairs({{soundManager.Effect, 'a', 'shot'}, {soundManager.Effect, 'b', 'long'},\n"
                  "                       {soundManager.Ambient, 'c', 'wind'}}) do\n"
                  "  local s = soundManager:gCreate(spec[1], spec[2], spec[3])\n"
                  "  s:setEvent(onStop, 'chain')\n"
                  "  s:play()\n"
                  "end\n"),
              "");
    // Events are blocked beforehand, yet the handlers below do run: the deletion lifts the block
    // for its own work and must put it back as it found it.
    scripts.core.setEventsBlocked(true);
    EXPECT_TRUE(core->deleteAllGlobalSounds());
    EXPECT_TRUE(scripts.core.eventsBlocked());
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        EXPECT_TRUE(core->globalSounds(channel).empty());
    // "a" stopped first and its handler deleted "b" (stopping it) and "c".
    EXPECT_EQ(eval("events"), "stop a;stop b;stop c;");
}

} // namespace
