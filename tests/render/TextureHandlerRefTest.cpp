// Texture references: the stored record and its refusals, the allocation
// ladder of quality and texture-set names, sequences, release, binding with
// address and filter states, and the waves of water materials.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/RenderStateCache.h"
#include "render/VideoSystem.h"
#include "script/ScriptVariable.h"
#include "tests/render/MaterialFixture.h"
#include "tests/support/LogWatch.h"

using namespace materialtest;
using packwriter::TextureRecord;
using testsupport::LogWatch;

namespace {

// Follows a texture reference from its stored record to the textures and sampler states it sets on
// the device, and then reads wave settings for water materials out of a script variable tree. The
// record and name tests need only memory streams. The tests on the material fixture first add
// textures, then call start(), and only then allocate references, since allocation looks names up
// among what was added. References hold counted handlers in the shared texture manager, so they
// have to be released while that manager lives. The wave tests work on a tree of their own and
// need no device.
int readSlot(TextureHandlerRef& reference, const Bytes& bytes)
{
    // The result is the number of bytes consumed when the record is good and a negative code when
    // it is refused, so callers can compare it with the size of the record.
    auto stream = streamOf(bytes);
    return reference.read(*stream);
}

TEST(TextureHandlerRefRecord, ReadsWhatTheWriterWroteAndWritesItBack)
{
    // The numbers are kind 1, address modes 2 and 3, and flag 1. The two address modes differ, so
    // swapping them on reading would show.
    const Bytes bytes = packwriter::textureSlot(packwriter::textureNamed("Rock_Moss", 1, 2, 3, 1));
    TextureHandlerRef reference;
    ASSERT_EQ(readSlot(reference, bytes), static_cast<int>(bytes.size()));
    EXPECT_TRUE(reference.used);
    EXPECT_EQ(reference.kind, 1);
    EXPECT_EQ(reference.addressU, 2);
    EXPECT_EQ(reference.addressV, 3);
    EXPECT_EQ(reference.flag, 1);
    EXPECT_STREQ(reference.name(), "Rock_Moss"); // stored names keep their case
    EXPECT_STREQ(reference.resolvedName(), "Rock_Moss");

    MemoryStream out;
    ASSERT_EQ(reference.write(out), static_cast<int>(bytes.size()));
    EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), bytes);

    // An unused slot takes a single byte: there is no name or mode after it, and the read still
    // counts as a success with result 1.
    TextureHandlerRef unused;
    EXPECT_EQ(readSlot(unused, packwriter::textureSlot(std::nullopt)), 1);
    EXPECT_FALSE(unused.used);

    // 127 characters is the longest name that fits. The stored length also counts the terminator,
    // making 128 here, which is why a 128-character name is refused as length 129 in the broken
    // records below.
    const std::string longest(127, 'a');
    TextureHandlerRef full;
    EXPECT_GT(readSlot(full, packwriter::textureSlot(packwriter::textureNamed(longest))), 0);
    EXPECT_EQ(std::string(full.resolvedName()), longest);
}

TEST(TextureHandlerRefRecord, BrokenRecordsFailTheReadAndChangeNothing)
{
    struct Case {
        const char* what;
        TextureRecord record;
        int result;
        const char* message;
    };
    // Builds a record that can lie about itself: the length override lets the stored length
    // disagree with the name, and the last argument drops the terminator.
    const auto named = [](std::string name, int32_t kind, std::optional<uint32_t> length = {},
                          bool unterminated = false) {
        TextureRecord record = packwriter::textureNamed(std::move(name), kind);
        record.lengthOverride = length;
        record.unterminated = unterminated;
        return record;
    };
    // Two results are told apart: -1 for a malformed record and -777 for a well-formed one whose
    // name is empty. The huge length 0xFFFFFFF0 is -16 when taken as a signed 32-bit number, so
    // the bound has to hold for a signed and for an unsigned reading alike.
    const std::vector<Case> cases = {
        {"kind 3", named("rock", 3), -1, "Texture handler format broken"},
        {"kind -1", named("rock", -1), -1, "Texture handler format broken"},
        {"length 0", named("", 0, 0u), -1, "Texture handler format broken"},
        {"length 129", named(std::string(128, 'b'), 0), -1, "Texture handler format broken"},
        {"huge length", named("rock", 0, 0xFFFFFFF0u), -1, "Texture handler format broken"},
        {"no terminator", named("rock", 0, std::nullopt, true), -1, "Texture handler format broken"},
        {"empty name", named("", 0), -777, " Found empty texture handler!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureHandlerRef reference;
        // Gives the reference a known name first, so that a refused read can be seen to leave it
        // in place.
        reference.set("before", 0, 1, 1);
        // A new watch for each case keeps a message logged by an earlier case from satisfying this
        // one.
        LogWatch log;
        EXPECT_EQ(readSlot(reference, packwriter::textureSlot(c.record)), c.result);
        EXPECT_TRUE(log.saw(c.message));
        // Only the malformed records are held to keeping the old name; for the empty name just the
        // result and the message are checked.
        if (c.result == -1)
            EXPECT_STREQ(reference.name(), "before");
    }

    // A record cut short is a stream failure.
    Bytes cut = packwriter::textureSlot(packwriter::textureNamed("rock"));
    // Two bytes short, the record ends before it is complete. Only the sign of the result is
    // checked, as the exact code belongs to the stream.
    cut.resize(cut.size() - 2);
    TextureHandlerRef reference;
    EXPECT_LT(readSlot(reference, cut), 0);
}

TEST(TextureHandlerRef, AssignGivesTheCopyItsOwnFrames)
{
    TextureHandlerRef source;
    source.set("water", 0, 1, 1, 1);
    // Null frames are enough here: the test looks at how many frames each side holds, so no
    // textures or manager are needed.
    source.frames = {nullptr, nullptr};
    source.currentFrame = 2;
    TextureHandlerRef copy;
    copy.assign(source);
    EXPECT_STREQ(copy.name(), "water");
    EXPECT_EQ(copy.frames.size(), 2u);
    EXPECT_EQ(copy.currentFrame, 2);
    // Emptying the copy's list must leave the source with its two frames, which would fail if both
    // shared one list.
    copy.frames.clear();
    EXPECT_EQ(source.frames.size(), 2u);
}

TEST(TextureHandlerRef, NamesAreCutLoweredAndKeptApart)
{
    struct Case {
        const char* what;
        std::string given;
        std::string kept;
    };
    // Names given through set are lower-cased, end at the first terminator and are cut to 127
    // characters. The lava case passes its length of 9 explicitly, because a string built from the
    // bare literal would already stop after four characters.
    const std::vector<Case> cases = {
        {"lower-cased", "Rock_MOSS", "rock_moss"},
        {"longest", std::string(127, 'A'), std::string(127, 'a')},
        {"cut to 127", std::string(200, 'B'), std::string(127, 'b')},
        {"ends at a terminator", std::string("lava\0rest", 9), "lava"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureHandlerRef reference;
        // Without an earlier name the empty case would prove nothing, since a new reference starts
        // out empty.
        reference.set("before", 0, 0, 0);
        reference.set(c.given, 0, 0, 0);
        EXPECT_EQ(std::string(reference.name()), c.kept);
        EXPECT_EQ(std::string(reference.resolvedName()), c.kept);
    }

    // Each name changes alone, also from the other's own text.
    TextureHandlerRef reference;
    // Sets both names to water; the steps after it change one at a time and check that the other
    // stays.
    reference.set("water", 0, 0, 0);
    reference.setResolvedName(std::string(reference.resolvedName()) + "-low");
    EXPECT_STREQ(reference.name(), "water");
    EXPECT_STREQ(reference.resolvedName(), "water-low");
    // The argument is the reference's own resolved name, so setting one name must not disturb the
    // text it is reading from.
    reference.setName(reference.resolvedName());
    EXPECT_STREQ(reference.name(), "water-low");
    reference.setName("");
    EXPECT_STREQ(reference.name(), "");
    EXPECT_STREQ(reference.resolvedName(), "water-low");
    // The cut to 127 characters holds for a name set alone too: 130 characters go in and 127
    // remain.
    reference.setResolvedName(std::string(130, 'c'));
    EXPECT_EQ(std::string(reference.resolvedName()), std::string(127, 'c'));

    // A copy keeps its own names; copying onto itself changes nothing.
    TextureHandlerRef copy;
    copy.assign(reference);
    reference.set("other", 0, 0, 0);
    EXPECT_STREQ(copy.name(), "");
    EXPECT_EQ(std::string(copy.resolvedName()), std::string(127, 'c'));
    // Copying onto itself would lose the names if the target were emptied before the source was
    // read.
    copy.assign(copy);
    EXPECT_EQ(std::string(copy.resolvedName()), std::string(127, 'c'));
    copy.clear();
    EXPECT_STREQ(copy.name(), "");
    EXPECT_STREQ(copy.resolvedName(), "");
}

// A reference made on memory that still holds earlier bytes starts with empty
// names, and its set, copy, read and write deal in the names up to their end:
// the records it writes are the writer's, byte for byte.
TEST(TextureHandlerRef, NamesEndAtTheirTerminatorOnReusedMemory)
{
    // Raw storage filled with 'x' in which make builds a reference in place. A name the
    // constructor left unset would show up as a run of x instead of an empty string. The storage
    // does not destroy what was built in it, so the test has to do that itself.
    struct Dirty {
        Dirty() { std::memset(bytes, 'x', sizeof bytes); }
        TextureHandlerRef& make() { return *std::construct_at(reinterpret_cast<TextureHandlerRef*>(bytes)); }
        alignas(TextureHandlerRef) unsigned char bytes[sizeof(TextureHandlerRef)];
    };
    // Returns the record as written, for comparison with the packer's bytes. Any stale byte that
    // slipped into the record would make the two differ.
    const auto written = [](const TextureHandlerRef& reference) {
        MemoryStream out;
        EXPECT_GT(reference.write(out), 0);
        return Bytes(out.data(), out.data() + out.size());
    };
    Dirty first;
    TextureHandlerRef& set = first.make();
    EXPECT_STREQ(set.name(), "");
    EXPECT_STREQ(set.resolvedName(), "");
    // set lower-cases, so the record is expected to hold stone, unlike a name read from a stream,
    // which keeps its capitals.
    set.set("Stone", 0, 2, 3, 1);
    EXPECT_STREQ(set.resolvedName(), "stone");
    EXPECT_EQ(written(set), packwriter::textureSlot(packwriter::textureNamed("stone", 0, 2, 3, 1)));

    Dirty second;
    TextureHandlerRef& copy = second.make();
    // The target also sits on dirty memory, so a copy that carried over the letters without their
    // terminator would run on into the x bytes.
    copy.assign(set);
    EXPECT_STREQ(copy.resolvedName(), "stone");
    EXPECT_EQ(written(copy), written(set));

    // A shorter name read over a longer one keeps nothing of the longer.
    copy.set("a_much_longer_name", 0, 2, 3, 1);
    // The modes and flag equal those set just before, so the name is the only thing this read
    // changes.
    const Bytes shorter = packwriter::textureSlot(packwriter::textureNamed("ab", 0, 2, 3, 1));
    ASSERT_EQ(readSlot(copy, shorter), static_cast<int>(shorter.size()));
    EXPECT_STREQ(copy.resolvedName(), "ab");
    EXPECT_EQ(written(copy), shorter);
    // Dirty holds plain bytes, so neither destructor would run without these explicit calls.
    std::destroy_at(&set);
    std::destroy_at(&copy);
}

// Fixture for the tests that need real textures. It keeps the references its tests make and gives
// them back to the manager after each test.
class TextureHandlerRefTest : public ::testing::Test, protected MaterialFixture {
protected:
    // Small shadow targets: no test here reads them, and the device fills every
    // surface it makes.
    TextureHandlerRefTest()
    {
        video.useSmallShadowTargets();
    }

    // Each reference has its own heap allocation, so the returned address stays valid while the
    // list grows. That matters because handlers are attached to and detached from a particular
    // reference.
    TextureHandlerRef& reference(const char* name, int32_t kind = 0, int32_t u = 1, int32_t v = 1)
    {
        references.push_back(std::make_unique<TextureHandlerRef>());
        references.back()->set(name, kind, u, v);
        return *references.back();
    }
    // Runs after the test body, even when an assertion ended it early, and while the manager still
    // exists. A reference left holding a handler would otherwise release it from its destructor
    // and log a complaint; one that holds nothing is unaffected.
    void TearDown() override
    {
        for (auto& r : references)
            r->release(textures(), false);
    }

    std::vector<std::unique_ptr<TextureHandlerRef>> references;
};

// Quality 2 adds -high and texture set 3 adds -m03. The name with both is tried first, then the
// set alone, then the quality alone, then the plain name.
TEST_F(TextureHandlerRefTest, QualityAndTextureSetNamesAreTriedInOrder)
{
    // Each set of present names against the one a reference named rock at
    // quality 2 and texture set 3 takes.
    struct Case {
        std::vector<std::string> present;
        const char* taken;
    };
    // Each row drops the name the row before it took, so the next choice must win. In the last row
    // only -low variants stand beside the plain name, and quality 2 passes them over.
    const std::vector<Case> cases = {
        {{"rock-m03-high", "rock-m03", "rock-high", "rock"}, "rock-m03-high"},
        {{"rock-m03", "rock-high", "rock"}, "rock-m03"},
        {{"rock-high", "rock"}, "rock-high"},
        {{"rock", "rock-low", "rock-m03-low"}, "rock"},
    };
    // The prefixes c0 to c3 keep the rows apart, because the textures for the whole table have to
    // be in place before start().
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (const std::string& name : cases[i].present)
            addTexture("c" + std::to_string(i) + name);
    ASSERT_TRUE(start());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string prefix = "c" + std::to_string(i);
        TextureHandlerRef& ref = reference((prefix + "rock").c_str());
        ASSERT_TRUE(ref.allocateWithQuality(textures(), 2, 3, 0, true, false));
        EXPECT_EQ(std::string(ref.handler->name()), prefix + cases[i].taken);
    }

    // The settings' quality: 0 below a width of 800.
    settings().width = 640;
    // The fourth row already supplied c3rock-low. At width 640 the settings give quality 0, which
    // takes that name ahead of the plain c3rock.
    TextureHandlerRef& low = reference("c3rock");
    ASSERT_TRUE(low.allocate(textures(), settings(), 0, false));
    EXPECT_STREQ(low.handler->name(), "c3rock-low");

    LogWatch log;
    TextureHandlerRef& missing = reference("nothing");
    EXPECT_FALSE(missing.allocateWithQuality(textures(), 1, 0, 0, true, false));
    EXPECT_TRUE(log.saw(" Cannot allocate  texture [nothing]: Not found"));
    // The texture c3rock exists, so this failure can only come from the quality value: 3 lies
    // outside the accepted range.
    EXPECT_FALSE(reference("c3rock").allocateWithQuality(textures(), 3, 0, 0, true, false));
    EXPECT_TRUE(log.saw("Invalid texture quality value"));
    // A reference not in use has nothing to allocate, and that counts as success rather than
    // failure.
    TextureHandlerRef unused;
    EXPECT_TRUE(unused.allocateWithQuality(textures(), 1, 0, 0, true, false));
}

TEST_F(TextureHandlerRefTest, OverLongNamesFindNothingAndNeverOverrun)
{
    const std::string longest(127, 'r');
    addTexture("r");
    ASSERT_TRUE(start());
    // Every suffix would pass 127 characters: no name is tried, nothing is cut.
    TextureHandlerRef& variant = reference(longest.c_str());
    // Even the shortest additions, a set suffix such as -m99 or four frame digits, would make 131
    // characters. The resolved name must also come out of the failed attempt unchanged.
    EXPECT_FALSE(variant.allocateWithQuality(textures(), 2, 99, texturecreate::AnimatedSequence, true, true));
    EXPECT_EQ(variant.handler, nullptr);
    EXPECT_EQ(std::string(variant.resolvedName()), longest);
}

TEST_F(TextureHandlerRefTest, SequencesKeepTheFramesUpToTheFirstGap)
{
    // Frame 0003 is missing, so 0004 is not reached although it exists. foam has no frame 0000 and
    // therefore no sequence at all.
    for (const char* name : {"water0000", "water0001", "water0002", "water0004", "foam0001"})
        addTexture(name);
    ASSERT_TRUE(start());
    TextureHandlerRef& water = reference("water");
    ASSERT_TRUE(water.allocateWithQuality(textures(), 1, 0, texturecreate::AnimatedSequence, true, false));
    EXPECT_STREQ(water.handler->name(), "water0000");
    // The first frame is the handler itself and the list holds only those after it: water0001 at
    // index 0 and water0002 at index 1.
    ASSERT_EQ(water.frames.size(), 2u);
    EXPECT_STREQ(water.frames[1]->name(), "water0002");
    // The sequence flag tells the allocation how to search for names and is not passed on to the
    // handler.
    EXPECT_EQ(water.handler->creationFlags & texturecreate::AnimatedSequence, 0u);
    // Frame 0 stands for the handler and frame n for list entry n - 1, so 2 gives frames[1], while
    // 3 is past the end and gives null.
    water.currentFrame = 2;
    EXPECT_EQ(water.currentHandler(), water.frames[1]);
    water.currentFrame = 3;
    EXPECT_EQ(water.currentHandler(), nullptr);

    LogWatch log;
    TextureHandlerRef& foam = reference("foam");
    EXPECT_FALSE(foam.allocateWithQuality(textures(), 1, 0, texturecreate::AnimatedSequence, true, false));
    EXPECT_TRUE(log.saw(" Cannot allocate animated texture [foam]: Not found"));
}

TEST_F(TextureHandlerRefTest, ReleaseDetachesEveryFrameAndSkipsGaps)
{
    for (const char* name : {"lava0000", "lava0001", "lava0002"})
        addTexture(name);
    ASSERT_TRUE(start());
    TextureHandlerRef& lava = reference("lava");
    ASSERT_TRUE(lava.allocateWithQuality(textures(), 1, 0, texturecreate::AnimatedSequence, true, false));
    // Both pointers are taken now because release empties the list. The manager owns the handlers,
    // so they can still be inspected afterwards.
    DXTextureHandler* first = lava.frames[0];
    DXTextureHandler* last = lava.frames[1];
    // A gap in the frames (a frame lost by its owner) leaves nothing behind.
    ASSERT_TRUE(textures().detach(first, 1, lava, false));
    // Watching starts after the detach, so the empty log speaks for release alone: it passes the
    // gap without complaint.
    LogWatch log;
    lava.release(textures(), true);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(lava.handler, nullptr);
    EXPECT_TRUE(lava.frames.empty());
    EXPECT_EQ(last->refCount, 0);
    EXPECT_FALSE(last->hasTexture());  // freed with its last reference
    EXPECT_EQ(lava.currentFrame, 0);

    // Nothing held: nothing happens.
    lava.release(textures(), true);
    // A second release must be harmless, since TearDown will release this same reference once
    // more.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(TextureHandlerRefTest, DestructorReleasesWhatIsStillHeld)
{
    addTexture("rock");
    ASSERT_TRUE(start());
    DXTextureHandler* handler = nullptr;
    // The watch and the handler pointer live outside the inner block, because the message and the
    // drop in the count come from the destructor at its end.
    LogWatch log;
    {
        // Made directly rather than through the fixture's helper, so that TearDown does not hold
        // it and its own destructor has to let go.
        TextureHandlerRef held;
        held.set("rock", 0, 1, 1);
        ASSERT_TRUE(held.allocateWithQuality(textures(), 1, 0, 0, true, false));
        handler = held.handler;
        EXPECT_EQ(handler->refCount, 1);
    }
    EXPECT_TRUE(log.saw("Unreleased texture handler to [rock]. re-Call release from destructor"));
    EXPECT_EQ(handler->refCount, 0);
}

TEST_F(TextureHandlerRefTest, BindSetsTheTextureAddressModesAndFilters)
{
    addTexture("rock");
    addCube("sky");
    ASSERT_TRUE(start());
    VideoDevice& device = video.video.device();
    // These are recognisable numbers, not real modes, so each result shows which table entry was
    // used: stored mode 2 gives 13 and stored mode 3 gives 14.
    device.addressModes = {11, 12, 13, 14};
    // Each sampler kind gets its own mip, min and mag values in both tables. Kind 5 has 5, 105 and
    // 205 in the normal one; kind 7 has a min filter of 107 there and 407 in the best one.
    for (int kind = 0; kind < SamplerKindCount; ++kind) {
        device.filters[static_cast<std::size_t>(kind)] = {static_cast<uint32_t>(kind), 100u + kind, 200u + kind};
        device.maxFilters[static_cast<std::size_t>(kind)] = {300u + kind, 400u + kind, 500u + kind};
    }
    device.anisotropy = 4;
    device.maxAnisotropy = 16;
    RenderStateCache& cache = render.stateCache();
    // Reads the value requested from the state cache for one sampler and one state, so the checks
    // do not depend on when the cache passes it on.
    const auto sampler = [&cache](int s, int state) {
        return cache.samplers.requested[static_cast<std::size_t>(s)][static_cast<std::size_t>(state)];
    };

    TextureHandlerRef& rock = reference("rock", 0, 2, 3);
    ASSERT_TRUE(rock.allocate(textures(), settings(), 0, false));
    // Binds with sampler kind 5 on stage 3 and without asking for the best filters, so the normal
    // table and the normal anisotropy of 4 apply.
    rock.bind(render, 5, 3, false);
    EXPECT_EQ(render.shaders().passState().texture(3), rock.handler->texture.get());
    EXPECT_EQ(sampler(3, RenderStateCache::AddressU), 13u);
    EXPECT_EQ(sampler(3, RenderStateCache::AddressV), 14u);
    EXPECT_EQ(sampler(3, RenderStateCache::MipFilter), 5u);
    EXPECT_EQ(sampler(3, RenderStateCache::MinFilter), 105u);
    EXPECT_EQ(sampler(3, RenderStateCache::MagFilter), 205u);
    EXPECT_EQ(sampler(3, RenderStateCache::MaxAnisotropy), 4u);
    EXPECT_EQ(sampler(3, RenderStateCache::BorderColor), 0u);

    // The best filters when asked for and shaders run.
    rock.bind(render, 7, 3, true);
    EXPECT_EQ(sampler(3, RenderStateCache::MinFilter), 407u);
    EXPECT_EQ(sampler(3, RenderStateCache::MaxAnisotropy), 16u);
    // With details at 0 the request for the best filters is ignored, and the min filter falls back
    // from 407 to 107.
    settings().details = 0;
    rock.bind(render, 7, 3, true);
    EXPECT_EQ(sampler(3, RenderStateCache::MinFilter), 107u);

    // A cube wraps in all three directions whatever it stores.
    TextureHandlerRef& sky = reference("sky", 1, 0, 3);
    ASSERT_TRUE(sky.allocate(textures(), settings(), 0, false));
    sky.bind(render, 2, 4, false);
    for (int state : {RenderStateCache::AddressU, RenderStateCache::AddressV, RenderStateCache::AddressW})
        EXPECT_EQ(sampler(4, state), static_cast<uint32_t>(gfx::TextureAddress::WRAP));

    // Nothing for an unused reference or one without a handler.
    TextureHandlerRef unused;
    // Stage 6 has not been bound before, so a null texture there means the call set nothing.
    unused.bind(render, 0, 6, false);
    EXPECT_EQ(render.shaders().passState().texture(6), nullptr);
    // Another reference already holds rock, but this one has no handler of its own yet, so a plain
    // bind does nothing. bindAllocating obtains the handler first and then binds it.
    TextureHandlerRef& later = reference("rock");
    later.bind(render, 0, 6, false);
    EXPECT_EQ(render.shaders().passState().texture(6), nullptr);
    later.bindAllocating(render, 0, 6, false);
    EXPECT_NE(render.shaders().passState().texture(6), nullptr);
}

TEST_F(TextureHandlerRefTest, AFailedCreationOnBindWaitsForTheNextPass)
{
    addTexture("rock");
    ASSERT_TRUE(start());
    textures().config().caching = true;
    // A handler whose file is gone cannot be made.
    TextureHandlerRef& ghost = reference("ghost");
    // Attaches a handler directly, because allocating by name would refuse ghost as not found
    // before any creation was tried.
    ASSERT_TRUE(textures().attach(ghost, 0, textures().lookup("ghost", 0, false), 0));
    EXPECT_EQ(ghost.bindTexture(textures()), nullptr);
    EXPECT_NE(ghost.handler->stateFlags & texturestate::Loading, 0u);
    // Counted after the first failed attempt. The Loading flag is still set, so the second bind
    // must not ask the device again.
    const std::size_t creations = video.control->callCount("CreateTexture");
    ghost.bindTexture(textures());
    EXPECT_EQ(video.control->callCount("CreateTexture"), creations);

    // The manager's pass over its textures clears the Loading flag, which is what held back
    // further attempts.
    textures().allocateAll(true, nullptr);
    EXPECT_EQ(ghost.handler->stateFlags & texturestate::Loading, 0u);
}

// A global tree with the wave entries of group "lake".
class WaveVariables : public ::testing::Test {
protected:
    // Builds materials, mat_lake, wave and below it one node per field. An entry is not a node of
    // its own: it is a child of the same name under each of the 15 fields, like a row across
    // columns.
    void SetUp() override
    {
        ScriptVariable& wave = root.appendChild("materials").appendChild("mat_lake").appendChild("wave");
        const char* fields[] = {"offset_x", "offset_y", "offset_z", "wave1_x", "wave1_y", "wave1_z",
                                "wave1_scale", "wave1_freq", "wave1_amp", "wave2_x", "wave2_y", "wave2_z",
                                "wave2_scale", "wave2_freq", "wave2_amp"};
        for (std::size_t f = 0; f < std::size(fields); ++f)
            columns.push_back(&wave.appendChild(fields[f]));
    }

    // One entry: 15 values in the order of the fields.
    void entry(const char* name, std::vector<float> values)
    {
        // Indexes values by column, so the caller has to give at least 15 of them.
        for (std::size_t f = 0; f < columns.size(); ++f)
            columns[f]->appendChild(name).setNumber(values[f]);
    }

    ScriptVariable root{"root"};
    // Borrowed pointers in field order; the nodes belong to the tree under root.
    std::vector<ScriptVariable*> columns;
};

// An entry named with a colon needs both parts to match, while one without a colon matches its key
// whatever the subkey is.
TEST_F(WaveVariables, EntriesMatchTheKeyAndTheSubKey)
{
    // Both wave directions have length, so this entry counts two waves. The second direction of
    // raft is all zeros, so raft counts one.
    entry("boat:hull", {1, 2, 3, 1, 0, 0, 5, 6, 7, 0, 0, 1, 8, 9, 10});
    entry("raft", {0, 0, 0, 0, 1, 0, 11, 12, 13, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* key;
        const char* subKey;
        bool found;
        int count;
    };
    const Case cases[] = {
        {"boat", "hull", true, 2}, {"boat", "deck", false, 0}, {"boat", nullptr, false, 0},
        {"raft", "mast", true, 1}, {"raft", nullptr, true, 1}, {"hull", nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + ":" + (c.subKey ? c.subKey : "-"));
        MaterialWaves waves;
        // Starts from a count no read would give, so a count that was not filled in shows.
        waves.count = -1;
        EXPECT_EQ(Material::readWaveVariables(waves, &root, c.key, c.subKey, "lake"), c.found);
        if (c.found)
            EXPECT_EQ(waves.count, c.count);
    }

    MaterialWaves boat;
    ASSERT_TRUE(Material::readWaveVariables(boat, &root, "boat", "hull", "lake"));
    EXPECT_EQ(boat.offset, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(boat.waves[0].direction, (std::array<float, 3>{1, 0, 0}));
    // The columns hold scale, frequency and amplitude in that order, here 5, 6 and 7. They are
    // stored as power, frequency, amplitude and scale, with power 0.
    EXPECT_EQ(boat.waves[0].powerFreqAmpScale, (std::array<float, 4>{0, 6, 7, 5}));
    EXPECT_EQ(boat.waves[1].powerFreqAmpScale, (std::array<float, 4>{0, 9, 10, 8}));

    // Another group has no waves; without the repository the path is logged.
    MaterialWaves none;
    EXPECT_FALSE(Material::readWaveVariables(none, &root, "boat", "hull", "sea"));
    LogWatch log;
    // Without a tree the read fails at its first lookup, and the logged path is that of the
    // wave1_x column.
    EXPECT_FALSE(Material::readWaveVariables(none, nullptr, "boat", "hull", "lake"));
    EXPECT_TRUE(log.saw("\n\nCan't find script variable [globals.materials.mat_lake.wave.wave1_x]"));
}

TEST_F(WaveVariables, AShortFirstDirectionGivesNoWaves)
{
    // The first direction is zero and the second has length 5. The entry is still found, but a
    // first wave without direction ends the matter: the count is 0 and the second wave is not
    // used.
    entry("buoy", {4, 4, 4, 0, 0, 0, 1, 1, 1, 0, 5, 0, 1, 1, 1});
    MaterialWaves waves;
    // Values unlike the entry's 4, 4, 4 show that the offset is left untouched when there are no
    // waves.
    waves.offset = {9, 9, 9};
    EXPECT_TRUE(Material::readWaveVariables(waves, &root, "buoy", nullptr, "lake"));
    EXPECT_EQ(waves.count, 0);
    EXPECT_EQ(waves.offset, (std::array<float, 3>{9, 9, 9}));
}

TEST_F(WaveVariables, AMissingValueColumnFailsAndStoresNothing)
{
    // The entry has to be added before the column is released, because entry writes through the
    // saved column pointers.
    entry("boat", {1, 2, 3, 1, 0, 0, 5, 6, 7, 0, 0, 1, 8, 9, 10});
    // Removes wave2_amp, the last of the 15 fields. The values before it are present, so the
    // untouched count and offset show that nothing is stored until the read has succeeded.
    columns.back()->releaseTree();
    MaterialWaves waves;
    LogWatch log;
    EXPECT_FALSE(Material::readWaveVariables(waves, &root, "boat", nullptr, "lake"));
    EXPECT_TRUE(log.saw("Script variable child has NULL PTR"));
    EXPECT_EQ(waves.count, 0);
    EXPECT_EQ(waves.offset, (std::array<float, 3>{0, 0, 0}));
}

} // namespace
