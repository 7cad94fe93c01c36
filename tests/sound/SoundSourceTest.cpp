// Sound data and Ogg Vorbis sources: name resolution through files, aliases and
// "##" variants, the cache, opening with the mono rule, decoding into static and
// streaming voices byte for byte, ends and loops, damaged and foreign files,
// instances and the closing of idle records.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Random.h"
#include "tests/sound/SoundFixture.h"

namespace audio = platform::audio;
using namespace soundtest;
using testsupport::LogWatch;

namespace {

class SoundSourceTest : public SoundTest {
protected:
    void SetUp() override
    {
        // The contents are chosen for the tests: "both" is a file and also gets an alias, the
        // three "step" files are the variants of "step##", and "stereo" lies in a channel that
        // refuses it and in one that takes it.
        usePackage({{"effect", "mono", soundtest::monoTone()},
                    {"effect", "long", soundtest::longTone()},
                    {"effect", "both", soundtest::monoTone()},
                    {"effect", "step01", soundtest::monoTone()},
                    {"effect", "step02", soundtest::monoTone()},
                    {"effect", "step03", soundtest::monoTone()},
                    {"effect", "alone", soundtest::monoTone()},
                    {"effect", "damaged", testsupport::damageMiddlePage(testsupport::writeOgg({1, 44100, 6.0, 440.0, 0.5f, 1.0f}))},
                    {"effect", "foreign", testsupport::notVorbis()},
                    {"voice", "stereo", soundtest::stereoTone()},
                    {"voice", "mono", soundtest::monoTone()},
                    {"ambient", "stereo", soundtest::stereoTone()},
                    {"ambient", "tone48", soundtest::tone48k()}});
        services.globalsRoot = &globals;
        openDevice();
    }

    void alias(const std::string& table, const std::string& name, const std::string& value)
    {
        // The table name becomes part of the path: alias("forest", "hit", "step02") sets
        // sounds.alias.alias_forest.hit to "step02", the same path the resolver reports back.
        globals.addPath("sounds.alias.alias_" + table + "." + name)->setString(value);
    }

    // Plays a voice of the record and runs streaming passes until it stops.
    SoundThread* playToEnd(SoundBuffer& buffer, bool loop, int passes = 200)
    {
        SoundThread* thread = buffer.acquireThread(false, true, 0.0);
        EXPECT_NE(thread, nullptr);
        // EXPECT only records the failure, so the null must be handled here before the voice is
        // used.
        if (!thread)
            return nullptr;
        EXPECT_TRUE(thread->voice().play(loop));
        // Each pass moves the device by 50 ms, so the default 200 passes allow 10 seconds. The
        // limit is what ends the call for a looping voice, which never stops by itself.
        for (int i = 0; i < passes && thread->voice().is(SoundVoice::Playing); ++i) {
            services.control->advanceMs(50);
            pass();
        }
        // The thread stays in the buffer's list with its voice, so callers can still look at what
        // was written.
        return thread;
    }
};

TEST_F(SoundSourceTest, FileBeforeAliasSceneAliasBeforeShared)
{
    alias("mainmenu", "both", "mono");
    alias("shared", "hit", "long");
    alias("mainmenu", "hit", "mono");
    alias("shared", "miss", "long");
    alias("forest", "hit", "step02");

    struct Case {
        const char* scene;
        const char* requested;
        const char* name;
        const char* aliasPath;
    };
    // Each case settles one step of the order: "both" has an alias but the file wins; "hit" is in
    // both tables and the scene's wins; "miss" is only in the shared one; the forest case changes
    // nothing but the scene; "nothing" is nowhere and keeps its own name with the path "direct".
    for (const Case& c : {Case{"mainmenu", "both", "both", "direct"},
                          Case{"mainmenu", "hit", "mono", "sounds.alias.alias_mainmenu.hit"},
                          Case{"mainmenu", "miss", "long", "sounds.alias.alias_shared.miss"},
                          Case{"forest", "hit", "step02", "sounds.alias.alias_forest.hit"},
                          Case{"mainmenu", "nothing", "nothing", "direct"}}) {
        SCOPED_TRACE(std::string(c.scene) + "/" + c.requested);
        services.scene = c.scene;
        const ResolvedSound resolved = resolveSoundAlias(*core, c.requested, Effect);
        EXPECT_EQ(resolved.name, c.name);
        EXPECT_EQ(resolved.aliasPath, c.aliasPath);
    }
}

TEST_F(SoundSourceTest, AliasesWithoutGlobalsAreReported)
{
    services.globalsRoot = nullptr;
    LogWatch watch;
    const ResolvedSound resolved = resolveSoundAlias(*core, "nothing", Effect);
    EXPECT_EQ(resolved.name, "nothing");
    // Without a root both tables are still tried, the scene's first, and each failed lookup is
    // logged with its full path; the requested name comes back unchanged.
    EXPECT_TRUE(watch.asError("\n\nCan't find script variable [globals.sounds.alias.alias_mainmenu.nothing]"));
    EXPECT_TRUE(watch.asError("\n\nCan't find script variable [globals.sounds.alias.alias_shared.nothing]"));
}

TEST_F(SoundSourceTest, NumberedVariantsDrawThroughTheGameGenerator)
{
    // The fixed seed makes the 40 draws the same on every run, so the test can't miss a variant by
    // chance on one run and find it on another.
    gameSrand(7);
    std::set<std::string> drawn;
    for (int i = 0; i < 40; ++i)
        drawn.insert(resolveSoundAlias(*core, "step##", Effect).name);
    EXPECT_EQ(drawn, (std::set<std::string>{"step01", "step02", "step03"}));

    gameSrand(7);
    // Foretells the draw: the remainder by the number of variants, plus one, so a remainder of 0
    // gives "step01" and 2 gives "step03".
    const int first = gameRand() % 3 + 1;
    // Seeding again puts the generator back before that number, so the resolver gets the same one.
    // It holds only as long as the resolver makes no other draw before choosing.
    gameSrand(7);
    EXPECT_EQ(resolveSoundAlias(*core, "step##", Effect).name, "step0" + std::to_string(first));

    // No file matches the pattern, so the two signs are simply cut off.
    EXPECT_EQ(resolveSoundAlias(*core, "none##", Effect).name, "none");
    // An alias may name the variants too.
    alias("shared", "walk", "step##");
    // The variants are drawn after the alias is followed. Only the first five characters are
    // compared, because the last digit depends on the draw.
    EXPECT_EQ(resolveSoundAlias(*core, "walk", Effect).name.substr(0, 5), "step0");
}

TEST_F(SoundSourceTest, CacheKeepsOneRecordPerNameInOrder)
{
    SoundBuffer* b = core->getBuffer(Effect, "mono");
    SoundBuffer* a = core->getBuffer(Effect, "long");
    EXPECT_EQ(core->getBuffer(Effect, "mono"), b);
    // Each channel has its own package, so the same name on Voice is another record.
    EXPECT_NE(core->getBuffer(Voice, "mono"), b);
    const auto& package = core->cache().package(Effect);
    ASSERT_EQ(package.size(), 2u);
    // "mono" was asked for first but stands second: the records are kept in order of name, not of
    // request.
    EXPECT_EQ(package[0].get(), a);
    EXPECT_EQ(package[1].get(), b);
    // Asking for a record opens nothing; the file is first read when a voice or the duration is
    // needed, or by open().
    EXPECT_FALSE(b->source().isOpen());
    const std::string longName(200, 'x');
    // A name of 200 characters is cut to 127, and a record is handed out although no such file
    // exists.
    EXPECT_EQ(core->getBuffer(Effect, longName.c_str())->name().size(), 127u);
}

TEST_F(SoundSourceTest, MonoRule)
{
    LogWatch watch;
    EXPECT_FALSE(record(Voice, "stereo").open());
    EXPECT_TRUE(watch.asError("Cannot play multichannel with OGG 3D fx data [stereo]: "));
    EXPECT_TRUE(watch.asError("Fail create OGG source for sound [stereo] from alias [direct] on channel [voice]"));
    EXPECT_FALSE(record(Voice, "stereo").source().isOpen());
    EXPECT_TRUE(record(Voice, "mono").open());
    // The same kind of file is accepted here, so the rule depends on the channel and not on the
    // file.
    EXPECT_TRUE(record(Ambient, "stereo").open());
    LogWatch twice;
    // Opening is not repeatable: a second open() on an open record is an error and returns false,
    // though the record stays usable.
    EXPECT_FALSE(record(Ambient, "stereo").open());
    EXPECT_TRUE(twice.asError("Fail create sound object [stereo] from alias [direct]: Already created"));
}

TEST_F(SoundSourceTest, MissingAndForeignFiles)
{
    LogWatch missing;
    EXPECT_EQ(record(Effect, "absent").acquireThread(false, true, 0.0), nullptr);
    EXPECT_TRUE(missing.asError("Missed sound [absent..ogg] from channel effect"));
    EXPECT_TRUE(missing.asError("Can't load OGG [absent]"));
    // A source that can't be opened has a duration of 0, so callers get no separate sign of the
    // failure here.
    EXPECT_EQ(record(Effect, "absent").getDuration(), 0.0);

    LogWatch foreign;
    EXPECT_FALSE(record(Effect, "foreign").open());
    EXPECT_TRUE(foreign.asError(
        "Can't open VORBIS OGG data [foreign]: OV_ENOTVORBIS:Bitstream does not contain any Vorbis data."));
    EXPECT_TRUE(foreign.asError("Can't open OGG Sound data [foreign]"));
    // The file is not left mapped: it opens the same way again.
    LogWatch again;
    EXPECT_FALSE(record(Effect, "foreign").open());
    EXPECT_TRUE(again.saw("Can't open OGG Sound data [foreign]"));
}

TEST_F(SoundSourceTest, DurationOpensTheSource)
{
    SoundBuffer& mono = record(Effect, "mono");
    EXPECT_NEAR(mono.getDuration(), 0.5, 0.001);
    EXPECT_TRUE(mono.source().isOpen());
    // The size fits half a second of 16-bit mono at 44100 Hz: 22050 samples of 2 bytes make 44100.
    EXPECT_EQ(mono.source().pcmSize(), 44100);
}

TEST_F(SoundSourceTest, StaticVoicesHoldTheDecodedSamples)
{
    struct Case {
        int channel;
        const char* name;
        const Bytes& file;
    };
    for (const Case& c : {Case{Effect, "mono", soundtest::monoTone()}, Case{Ambient, "stereo", soundtest::stereoTone()},
                          Case{Ambient, "tone48", soundtest::tone48k()}}) {
        SCOPED_TRACE(c.name);
        SoundThread* thread = record(c.channel, c.name).acquireThread(false, true, 0.0);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(thread->voice().play(false));
        // The expected bytes come from the test support's own decoding of the same file, not from
        // the code under test.
        const Bytes expected = testsupport::decodeOgg(c.file);
        EXPECT_EQ(services.control->contents(*thread->voice().buffer()), expected);
        // No pass has run since the voice was acquired, so a static voice is filled completely by
        // the time play() returns.
        EXPECT_EQ(thread->voice().written.total(), static_cast<int64_t>(expected.size()));
    }
}

TEST_F(SoundSourceTest, StreamingVoiceGetsEveryByteThenSilence)
{
    SoundBuffer& stream = record(Effect, "long");
    SoundThread* thread = playToEnd(stream, false);
    ASSERT_NE(thread, nullptr);
    SoundVoice& voice = thread->voice();
    // The play cursor passed the last real byte: the voice stopped itself.
    EXPECT_FALSE(voice.is(SoundVoice::Playing));
    const Bytes expected = testsupport::decodeOgg(soundtest::longTone());
    // The comparison needs the whole stream in the order it was written, so it takes the bytes
    // handed over through unlocking and not the buffer's contents at the end.
    const Bytes written = services.control->unlockedBytes(*voice.buffer());
    // The comparison below reads as many bytes as were expected, so a shorter result has to end
    // the test here; there must also be more, for the silence check to have something to look at.
    ASSERT_GT(written.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + static_cast<std::ptrdiff_t>(expected.size()), written.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(SoundSourceTest, LoopingVoiceStartsOverAndNeverStops)
{
    SoundBuffer& stream = record(Effect, "long");
    // 100 passes of 50 ms are 5 seconds, enough for the sound to come round again.
    SoundThread* thread = playToEnd(stream, true, 100);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->voice().is(SoundVoice::Playing));
    const Bytes once = testsupport::decodeOgg(soundtest::longTone());
    const Bytes written = services.control->unlockedBytes(*thread->voice().buffer());
    // Makes sure the second round has the 1000 bytes that the last comparison reads.
    ASSERT_GT(written.size(), once.size() + 1000);
    EXPECT_TRUE(std::equal(once.begin(), once.end(), written.begin()));
    // The start of the sound follows its last byte directly; any silence put between the rounds
    // would shift the bytes and fail.
    EXPECT_TRUE(std::equal(once.begin(), once.begin() + 1000, written.begin() + static_cast<std::ptrdiff_t>(once.size())));
}

TEST_F(SoundSourceTest, DamagedPageFlagsTheVoiceLost)
{
    SoundBuffer& damaged = record(Effect, "damaged");
    LogWatch watch;
    SoundThread* thread = playToEnd(damaged, false, 100);
    ASSERT_NE(thread, nullptr);
    // The damage lies in a middle page, so the file opens and starts normally and the fault only
    // comes up while passes are decoding.
    EXPECT_TRUE(watch.asError("OGG Sound data interrupt for [damaged]"));
}

TEST_F(SoundSourceTest, IdleRecordsCloseAfterThirtySecondsOfWorldTime)
{
    SoundBuffer& mono = record(Effect, "mono");
    mono.getDuration();
    ASSERT_TRUE(mono.source().isOpen());
    services.world = 30.0;
    pass();
    // Exactly 30 seconds is not yet enough; half a second more closes the record.
    EXPECT_TRUE(mono.source().isOpen());
    services.world = 30.5;
    pass();
    EXPECT_FALSE(mono.source().isOpen());

    // A record with a voice stays open and notes its last use.
    SoundThread* thread = mono.acquireThread(false, true, 0.0);
    ASSERT_NE(thread, nullptr);
    services.world = 100.0;
    pass();
    // Acquiring a voice opened the closed source again, and although far more than 30 seconds have
    // gone by, the thread keeps it open.
    EXPECT_TRUE(mono.source().isOpen());
    EXPECT_EQ(mono.lastUse(), 100.0);
    EXPECT_TRUE(mono.releaseThread(*thread));
    services.world = 110.0;
    pass();
    // By the end of this pass the released thread has left the list, so "thread" must not be used
    // any more.
    EXPECT_TRUE(mono.threads().empty());
    // By now more than 30 seconds have passed since both the last noted use at 100 and the pass at
    // 110.
    services.world = 141.0;
    pass();
    EXPECT_FALSE(mono.source().isOpen());
}

TEST_F(SoundSourceTest, CloseRefusesWhileUsed)
{
    SoundBuffer& mono = record(Effect, "mono");
    SoundThread* thread = mono.acquireThread(false, true, 0.0);
    ASSERT_NE(thread, nullptr);
    LogWatch watch;
    EXPECT_FALSE(mono.close());
    EXPECT_TRUE(watch.asError(" Not all sounds threads released. Cant release sound [mono] from alias [direct]"));
    EXPECT_TRUE(mono.source().isOpen());
    EXPECT_TRUE(mono.removeThread(0));
    // The list is empty after the first removal, so index 0 no longer exists.
    EXPECT_FALSE(mono.removeThread(0));

    int stand = 0;
    Sound& sound = *reinterpret_cast<Sound*>(&stand);
    EXPECT_TRUE(mono.pushInstance(sound, "s"));
    LogWatch pushed;
    EXPECT_FALSE(mono.pushInstance(sound, "s"));
    EXPECT_TRUE(pushed.asError("Can't push sound [s] in [mono] from alias [direct]: Already pushed"));
    EXPECT_FALSE(mono.close());
    EXPECT_TRUE(pushed.asError(" Not all sounds instances released. Cant release sound [mono] from alias [direct]"));
    EXPECT_TRUE(mono.popInstance(sound, "s"));
    LogWatch popped;
    // Unlike a second push, a pop of something not pushed returns true: it logs the error, but the
    // state the caller wanted is reached.
    EXPECT_TRUE(mono.popInstance(sound, "s"));
    EXPECT_TRUE(popped.asError("Cannot pop sound [s] from [mono] from alias [direct]: Not pushed now"));
    // Closing works only now that both the thread and the instance are gone; either one alone was
    // enough to refuse it.
    EXPECT_TRUE(mono.close());
}

TEST_F(SoundSourceTest, ReleaseAllKeepsAPackageInUse)
{
    SoundThread* thread = record(Effect, "mono").acquireThread(false, true, 0.0);
    ASSERT_NE(thread, nullptr);
    // This opens the source without making a voice, so the Ambient package holds an open record
    // that nothing uses.
    record(Ambient, "stereo").getDuration();
    LogWatch watch;
    core->cache().releaseAll();
    EXPECT_TRUE(watch.asError("Not all sounds released from sound package effect"));
    // The decision is made per package: the one voice keeps Effect, while Ambient is emptied in
    // the same call.
    EXPECT_FALSE(core->cache().package(Effect).empty());
    EXPECT_TRUE(core->cache().package(Ambient).empty());
    // At release no voice keeps a buffer of the device.
    core->release();
    // The thread object still exists after the release, but its voice has given up its buffer;
    // this matters because the buffers belong to the device.
    EXPECT_FALSE(thread->voice().hasBuffer());
    EXPECT_EQ(services.control->liveBuffers(), 0);
}

TEST_F(SoundSourceTest, SourcesOpenedWithoutDeviceLeaveTheFormat)
{
    core->release();
    SoundBuffer& mono = record(Effect, "mono");
    EXPECT_NEAR(mono.getDuration(), 0.5, 0.001);
    // The length is read from the file itself, but the decoded size depends on the device's format
    // and stays 0 without one.
    EXPECT_EQ(mono.source().pcmSize(), 0);
    // This is the file that Voice refuses when a device is open; without one the mono rule is not
    // applied and the duration can be read.
    EXPECT_EQ(record(Voice, "stereo").getDuration() > 0.0, true);
}

TEST_F(SoundSourceTest, DecodeRefusalsAndErrorNames)
{
    SoundBuffer& mono = record(Effect, "mono");
    SoundThread* thread = mono.acquireThread(false, true, 0.0);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(mono.removeThread(0));
    // With preallocation off and false passed to acquireThread, the new thread has a voice without
    // a buffer, which is the state refill() must refuse. The first thread has already opened the
    // source, so a closed source can't be the cause.
    core->cache().preallocate = false;
    thread = mono.acquireThread(false, false, 0.0);
    ASSERT_NE(thread, nullptr);
    LogWatch watch;
    EXPECT_FALSE(mono.source().refill(thread->voice()));
    EXPECT_TRUE(watch.asError("Can't decode OGG [mono] data: Sound buffer not allocated"));
    EXPECT_STREQ(getOggErrorName(-134), "OV_EVERSION:Vorbis version mismatch");
    EXPECT_STREQ(getOggErrorName(-128), "OV_EREAD:A read from media returned an error.");
    // A code without an entry of its own gets one common text and not a null pointer, so the
    // result can go straight into a log line.
    EXPECT_STREQ(getOggErrorName(-1), "Unknown OGG Error");
}

} // namespace
