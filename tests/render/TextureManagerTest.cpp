// The texture registry: lookups, attach and detach, creation on attach or
// bind, the cache tick, the creation ladder and the allocate and release passes.

#include <algorithm>
#include <cstdio>

#include "core/IniFile.h"
#include "render/textures/DXFileTextureHandler.h"
#include "render/textures/MovieDataManager.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/RecordingProgress.h"

namespace texturetest {
namespace {

// Drives the texture registry through a package of small images and a device whose calls are
// recorded, sharing `textures`, `clock` and `control` with the base fixture. SetUp fills the
// package but makes no device, so tests pick their own moment for useDevice() or setDevice();
// until then an attach counts references without making textures. Tests look handlers up, attach
// them to references, then read the effects back from handler fields, device call counts and the
// captured log. Several build a manager of their own so that handlers, tick cursor and adapter
// limits start fresh.
class TextureManagerTest : public TextureTest {
protected:
    void SetUp() override
    {
        packwriter::Package package;
        add(package, ".dds", "rock", solidDds(DdsFormat::DXT1, 16, 16));
        add(package, ".dds", "sky", solidDds(DdsFormat::A8R8G8B8, 16, 16));
        // Three bytes are no decodable image. That is enough because leaf and wall are looked up
        // but not allocated; a test that allocates them needs real image data.
        add(package, ".png", "leaf", packwriter::Bytes{1, 2, 3});
        add(package, ".jpg", "wall", packwriter::Bytes{1, 2, 3});
        // Wider than the 2048 the engine allows any adapter, yet a strip: reducing it
        // converts few texels.
        add(package, ".dds", "big", solidDds(DdsFormat::DXT1, 4096, 16));
        add(package, ".dds", "grid", solidDds(DdsFormat::DXT1, 256, 256));
        add(package, ".dds", "small", solidDds(DdsFormat::L8, 16, 16));
        usePackage(package);
    }

    // The returned reference stays valid for the whole test: a later call may grow the vector, but
    // that moves the owning pointers and not the objects. Two calls with one name give two
    // references that share a handler once both are attached.
    TextureHandlerRef& reference(const char* name, int32_t kind = 0)
    {
        references.push_back(std::make_unique<TextureHandlerRef>());
        references.back()->set(name, kind, 1, 1);
        return *references.back();
    }

    std::vector<std::unique_ptr<TextureHandlerRef>> references;
};

// Kinds 0, 1 and 2 make a handler for a name the package lacks, while kind 6 asks the package
// first: rock.dds gives source kind 1, leaf.png and wall.jpg give 2, and absent6 gives nothing.
// Kinds 3 and 5 make nothing for an unregistered name.
TEST_F(TextureManagerTest, LookupKindsCreateWhatTheyName)
{
    const struct {
        const char* name;
        int32_t kind;
        int32_t sourceKind;  // -1: none
    } cases[] = {
        {"absent0", 0, 1}, {"absent1", 1, 1}, {"absent2", 2, 2}, {"absent6", 6, -1}, {"rock", 6, 1},
        {"leaf", 6, 2},    {"wall", 6, 2},    {"rock5", 5, -1},  {"absent3", 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the probe, so the same number serves twice: unchanged after the probing
        // lookup, one higher after the registering one.
        const int32_t before = textures.count();
        EXPECT_EQ(textures.lookup(c.name, c.kind, true) != nullptr, c.sourceKind >= 0);
        EXPECT_EQ(textures.count(), before);  // a probe never registers
        DXTextureHandler* handler = textures.lookup(c.name, c.kind, false);
        ASSERT_EQ(handler != nullptr, c.sourceKind >= 0);
        if (!handler)
            continue;
        EXPECT_EQ(handler->sourceKind(), c.sourceKind);
        EXPECT_EQ(textures.count(), before + 1);
        // A registered name answers any kind.
        EXPECT_EQ(textures.lookup(c.name, 5, false), handler);
        EXPECT_EQ(textures.lookup(c.name, 0, true), handler);
    }
    // The registry stays sorted by name. Rock is registered before leaf, so plain appending would
    // fail here, and the strict comparison also rules out a name registered twice.
    for (int32_t i = 1; i < textures.count(); ++i)
        EXPECT_LT(std::string(textures.handler(i - 1).name()), textures.handler(i).name());
}

// Follows one reference through its slots. Frame 0 is `ref.handler`, frame n is `ref.frames[n -
// 1]`, and each filled slot adds one to the handler's refCount.
TEST_F(TextureManagerTest, AttachAndDetachCountSlots)
{
    useDevice();
    TextureHandlerRef& ref = reference("rock");
    ASSERT_TRUE(textures.attachByName(ref, 0, 0, "rock"));
    DXTextureHandler* rock = ref.handler;
    ASSERT_TRUE(rock);
    EXPECT_EQ(rock->refCount, 1);
    EXPECT_EQ(rock->kind, 0);
    EXPECT_TRUE(rock->hasTexture());  // caching off: made on attach

    // A second handler into the occupied slot changes nothing.
    LogWatch watch;
    // The lookup registers sky without a reference, so its refCount starts at 0 and must still be
    // 0 after the refused attach.
    DXTextureHandler* sky = textures.lookup("sky", 6, false);
    EXPECT_FALSE(textures.attach(ref, 0, sky, 0));
    EXPECT_TRUE(watch.saw(" Texture [rock] already allocated. Possible reference overload"));
    EXPECT_EQ(ref.handler, rock);
    EXPECT_EQ(sky->refCount, 0);

    // Frames grow the frame array; frame 3 leaves 1 and 2 empty.
    ASSERT_TRUE(textures.attach(ref, 0, sky, 3));
    // Frame 3 lands at index 2, which makes the array three long.
    ASSERT_EQ(ref.frames.size(), 3u);
    EXPECT_EQ(ref.frames[2], sky);
    EXPECT_EQ(ref.frames[0], nullptr);

    // Sky sits in frame 3, so detaching it from frame 1 finds an empty slot. The call must fail
    // before it touches the count, or the later, correct detach would start from the wrong number.
    EXPECT_FALSE(textures.detach(sky, 1, ref, true));
    EXPECT_TRUE(watch.saw("Texture [rock] not attached to [sky]"));
    EXPECT_EQ(sky->refCount, 1);
    EXPECT_TRUE(textures.detach(sky, 3, ref, false));
    EXPECT_TRUE(sky->hasTexture());  // without release it waits for the tick
    EXPECT_EQ(sky->refCount, 0);

    // Forces the count to 0 while the slot still holds rock. The detach then has nothing to
    // subtract, yet it must still empty the slot and, as release is requested, free the texture.
    rock->refCount = 0;
    EXPECT_TRUE(textures.detach(rock, 0, ref, true));
    EXPECT_EQ(rock->refCount, 0);  // never below 0
    EXPECT_FALSE(rock->hasTexture());
    EXPECT_EQ(ref.handler, nullptr);

    // Creation flags come from the first reference only.
    TextureHandlerRef& first = reference("grid");
    TextureHandlerRef& second = reference("grid");
    ASSERT_TRUE(textures.attachByName(first, 0x200, 0, "grid"));
    ASSERT_TRUE(textures.attachByName(second, 0x100, 0, "grid"));
    EXPECT_EQ(first.handler->creationFlags, 0x200u);
    EXPECT_EQ(first.handler->refCount, 2);

    // This reference never went through set(), and the attach is refused although rock is a known
    // name.
    TextureHandlerRef unused;
    EXPECT_FALSE(textures.attachByName(unused, 0, 0, "rock"));
    // With a device present and caching off, an attach has to make the texture at once, so a name
    // without a file fails right here.
    EXPECT_FALSE(textures.attachByName(reference("nothing"), 0, 0, "nothing"));
}

// With caching on, attach counts the reference and leaves creation to bindTexture(). A bind stamps
// `lastUse`, and that stamp later decides whether an attach creates at once.
TEST_F(TextureManagerTest, CachingWaitsForTheFirstBind)
{
    textures.config().caching = true;
    useDevice();
    TextureHandlerRef& ref = reference("rock");
    ASSERT_TRUE(textures.attachByName(ref, 0, 0, "rock"));
    EXPECT_FALSE(ref.handler->hasTexture());
    EXPECT_EQ(control->callCount("CreateTexture"), 0u);

    // A time set by hand shows that `lastUse` is read from the clock service at the moment of the
    // bind.
    clock.time = 123.0;
    EXPECT_NE(ref.bindTexture(textures), nullptr);
    EXPECT_EQ(ref.handler->lastUse, 123.0);
    // Loading is clear after a successful creation. After a failed one it stays set, as the ghost
    // case below shows, and that is what keeps later binds from trying again.
    EXPECT_EQ(ref.handler->stateFlags & texturestate::Loading, 0u);

    // Bound once, a handler is made on attach again after a release.
    ref.handler->releaseTexture();
    // A lastUse of 5.0 stands for an earlier bind. With it the next attach makes the texture
    // although caching is on; the first attach above, on a handler not yet bound, did not.
    ref.handler->lastUse = 5.0;
    TextureHandlerRef& other = reference("rock");
    ASSERT_TRUE(textures.attachByName(other, 0, 0, "rock"));
    EXPECT_TRUE(other.handler->hasTexture());

    // A failed creation on bind is not tried again on bind.
    TextureHandlerRef& missing = reference("ghost");
    // The attach succeeds for a file that does not exist, because with caching on nothing is
    // loaded yet. The failure surfaces at the bind.
    ASSERT_TRUE(textures.attach(missing, 0, textures.lookup("ghost", 0, false), 0));
    EXPECT_EQ(missing.bindTexture(textures), nullptr);
    EXPECT_NE(missing.handler->stateFlags & texturestate::Loading, 0u);
    // The watch starts after the first failed bind, so any line in it could come only from a
    // second attempt.
    LogWatch watch;
    missing.bindTexture(textures);
    EXPECT_TRUE(watch.texts().empty());
}

// update() adds clock.delta to an accumulator and runs a pass once a full second has gathered. A
// pass costs one second; when more than 2.0 had gathered, the rest is dropped instead of being
// carried over.
TEST_F(TextureManagerTest, TickRunsAtMostOnePassPerSecond)
{
    // 1.0 is used up exactly. 2.5 is above 2.0, so the 1.5 left after the pass is thrown away.
    // Both therefore end at 0.0.
    for (double step : {1.0, 2.5}) {
        TextureManager manager;
        manager.services().clock = &clock;
        for (const char* name : {"a", "b", "c"})
            manager.insert(std::make_unique<DXPackedTextureHandler>(manager, name));
        clock.delta = step;
        manager.update();
        EXPECT_EQ(manager.tickAccumulator(), 0.0) << step;
        EXPECT_EQ(manager.cursor(), 0) << step;  // one pass of three steps: 1, 2, 0
        // Half a second is too little for a pass, so it stays in the accumulator and the cursor
        // does not move.
        clock.delta = 0.5;
        manager.update();
        EXPECT_EQ(manager.tickAccumulator(), 0.5) << step;
        EXPECT_EQ(manager.cursor(), 0) << step;
    }
    TextureManager manager;
    manager.services().clock = &clock;
    for (const char* name : {"a", "b", "c", "d"})
        manager.insert(std::make_unique<DXPackedTextureHandler>(manager, name));
    // 1.5 pays for one pass and leaves 0.5, and four handlers bring the cursor round to 0. The
    // second update adds 1.5 again and reaches exactly 2.0, the edge of the dropping rule.
    clock.delta = 1.5;
    manager.update();
    EXPECT_EQ(manager.tickAccumulator(), 0.5);
    EXPECT_EQ(manager.cursor(), 0);
    manager.update();
    EXPECT_EQ(manager.tickAccumulator(), 1.0);  // 2.0 is not above 2.0: one pass, one second kept
}

// A pass visits at most 50 handlers, starting with the one after the cursor and wrapping at the
// end. With 120 handlers the third pass starts at 101, takes 19 up to 119 and then 31 more from 0
// to 30.
TEST_F(TextureManagerTest, TickVisitsHandlersInTurn)
{
    TextureManager manager;
    manager.services().clock = &clock;
    for (int i = 0; i < 120; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "t%03d", i);
        manager.insert(std::make_unique<DXPackedTextureHandler>(manager, name));
    }
    // Exactly one second per update gives one pass per update, so each expected cursor belongs to
    // a single pass.
    clock.delta = 1.0;
    const int cursors[] = {50, 100, 30, 80};  // 1..50, 51..100, 101..119 and 0..30, 31..80
    for (int cursor : cursors) {
        manager.update();
        EXPECT_EQ(manager.cursor(), cursor);
    }
}

// Two separate rules free a texture in the tick: an unreferenced one goes 15 seconds after a pass
// first notices it, a referenced one goes when caching is on and its last bind is longer ago than
// cacheTime.
TEST_F(TextureManagerTest, TickReleasesUnreferencedAndIdleTextures)
{
    textures.config().caching = true;
    textures.config().cacheTime = 30.0f;
    useDevice();
    TextureHandlerRef& kept = reference("rock");
    ASSERT_TRUE(textures.attachByName(kept, 0, 0, "rock"));
    ASSERT_NE(kept.bindTexture(textures), nullptr);
    TextureHandlerRef& dropped = reference("sky");
    ASSERT_TRUE(textures.attachByName(dropped, 0, 0, "sky"));
    ASSERT_NE(dropped.bindTexture(textures), nullptr);
    DXTextureHandler* sky = dropped.handler;
    // Passing false keeps the texture, which leaves sky unreferenced but loaded for the tick to
    // find.
    ASSERT_TRUE(textures.detach(sky, 0, dropped, false));

    // Few handlers: every pass visits all of them.
    auto pass = [&](double time) {
        // Handler ages follow `time`, while `delta` merely triggers the pass. One full second per
        // call gives one pass however far the time jumps.
        clock.time = time;
        clock.delta = 1.0;
        textures.update();
    };
    pass(101.0);
    // The first pass without references only sets the deadline, 101 + 15 = 116. So 115.0 keeps the
    // texture, and 116.5 frees it and resets the deadline to 0.
    EXPECT_EQ(sky->releaseTime, 101.0 + 15.0);
    pass(115.0);
    EXPECT_TRUE(sky->hasTexture());
    pass(116.5);
    EXPECT_FALSE(sky->hasTexture());
    EXPECT_EQ(sky->releaseTime, 0.0);

    DXTextureHandler* rock = kept.handler;
    // Idle time counts from the bind at 100.0. Exactly 30 seconds is not yet longer than the cache
    // time; 30.5 is.
    pass(100.0 + 30.0);
    EXPECT_TRUE(rock->hasTexture());
    pass(100.0 + 30.5);
    EXPECT_FALSE(rock->hasTexture());  // idle longer than the cache time
    EXPECT_EQ(rock->refCount, 1);
    EXPECT_NE(kept.bindTexture(textures), nullptr);  // and made again on its next bind

    // With caching off referenced textures stay.
    textures.config().caching = false;
    // Rock was last bound at 130.5, so it has been idle for 869.5 seconds, far beyond cacheTime,
    // and still stays.
    pass(1000.0);
    EXPECT_TRUE(rock->hasTexture());
}

// When the device refuses a texture, allocate() retries in a fixed order of cheaper variants
// before it gives up. Shader level 0 makes one attempt fewer than level 1 and logs the image size
// where level 1 logs -1x-1.
TEST_F(TextureManagerTest, RefusedCreationsClimbTheLadder)
{
    for (uint32_t shaderLevel : {1u, 0u}) {
        SCOPED_TRACE(shaderLevel);
        TextureManager manager;
        manager.services().packages = &packages.database();
        manager.setDevice(device.get(), TextureAdapter{shaderLevel, 1});
        // Call counts come from this log, so it is emptied to make each shader level count its own
        // attempts.
        control->clearLog();
        // Twenty failures outlast the longest ladder of six, so no attempt can succeed because the
        // failures ran out.
        control->failCall("CreateTexture", 20);
        LogWatch watch;
        DXTextureHandler* grid = manager.lookup("grid", 0, false);
        // allocate() is called directly here, without the attach that would otherwise set the
        // kind.
        grid->kind = 0;
        EXPECT_FALSE(grid->allocate());
        // Default pool: as made, adopted, managed, half, system memory, quarter.
        EXPECT_EQ(control->callCount("CreateTexture"), shaderLevel == 0 ? 5u : 6u);
        EXPECT_TRUE(watch.saw("Cannot allocate texture [grid]. Reason: [An undetermined error occurred inside the "
                              "Direct3D subsystem]"));
        EXPECT_TRUE(watch.saw(shaderLevel == 0 ? "Failed allocate image [grid] 256x256"
                                               : "Failed allocate image [grid] -1x-1"));
        control->failCall("CreateTexture", 0);
    }
}

// Three tries at 16x16, then two at the halved 8x8. The quarter step would need 4x4, below the
// limit of eight, so the ladder ends after five calls with a resource error instead of making a
// sixth.
TEST_F(TextureManagerTest, SmallImagesStopHalvingAtEight)
{
    textures.setDevice(device.get(), TextureAdapter{1, 1});
    control->failCall("CreateTexture", 20);
    LogWatch watch;
    DXTextureHandler* small = textures.lookup("small", 0, false);
    small->kind = 0;
    EXPECT_FALSE(small->allocate());
    EXPECT_EQ(creations(), (std::vector<std::string>{"16,16", "16,16", "16,16", "8,8", "8,8"}));
    EXPECT_TRUE(watch.saw("Can't reduce image [small] more"));
    EXPECT_TRUE(watch.asResourceError("Can't reduce image [small] more"));
    control->failCall("CreateTexture", 0);
}

// Halving happens before the first creation. 4096x16 becomes 2048x8, which fits; shader level 0
// with quality 1 halves once more to 1024x4, while quality 2 does not.
TEST_F(TextureManagerTest, LargeImagesFitTheAdapter)
{
    // The 4096 x 16 strip halves both sides together until the width fits.
    const struct {
        uint32_t shaderLevel, quality, width, height;
    } cases[] = {{1, 1, 2048, 8}, {0, 1, 1024, 4}, {0, 2, 2048, 8}};
    for (const auto& c : cases) {
        TextureManager manager;
        manager.services().packages = &packages.database();
        manager.setDevice(device.get(), TextureAdapter{c.shaderLevel, c.quality});
        LogWatch watch;
        DXTextureHandler* big = manager.lookup("big", 0, false);
        big->kind = 0;
        ASSERT_TRUE(big->allocate());
        EXPECT_EQ(big->width, static_cast<int32_t>(c.width));
        EXPECT_EQ(big->height, static_cast<int32_t>(c.height));
        // The message reports the first reduction alone, so its text is the same even where the
        // texture ends up at 1024x4.
        EXPECT_TRUE(watch.saw("Texture [big] too big (4096x16), current hardware support only (2048x2048). "
                              "Reduce to (2048x8)"));
    }
}

// DXT1 stores a 4x4 block in 8 bytes, so 256x256 takes 64 * 64 * 8 = 32768 bytes. The further 128
// makes 32896, which divided by 1024 is the 32.125 Kb in the log.
TEST_F(TextureManagerTest, MemoryReportCountsEachLevel)
{
    textures.setDevice(device.get(), TextureAdapter{1, 1});
    textures.setResourceLog(true);
    LogWatch watch;
    DXTextureHandler* grid = textures.lookup("grid", 0, false);
    grid->kind = 0;
    ASSERT_TRUE(grid->allocate());
    EXPECT_EQ(grid->size, 128 * 256 + 128);
    EXPECT_EQ(grid->width, 256);
    EXPECT_TRUE(watch.saw("(#) +32.125 Kb [grid] (D3DFMT_DXT1)  256x256 x1 [D3DPOOL_DEFAULT Texture memory]"));
}

// allocateAll(false) makes just the AlwaysAllocate textures; allocateAll(true) makes the
// referenced ones except those flagged Manual. allocated() records that a pass succeeded, not that
// every handler has a texture.
TEST_F(TextureManagerTest, AllocateAllMakesReferencedTexturesWithProgress)
{
    TextureHandlerRef& rock = reference("rock");
    TextureHandlerRef& sky = reference("sky");
    TextureHandlerRef& grid = reference("grid");
    ASSERT_TRUE(textures.attachByName(rock, 0, 0, "rock"));  // not allocated: only counted
    ASSERT_TRUE(textures.attachByName(sky, texturecreate::AlwaysAllocate, 0, "sky"));
    ASSERT_TRUE(textures.attachByName(grid, texturecreate::Manual, 0, "grid"));
    textures.lookup("small", 0, false);  // unreferenced
    EXPECT_FALSE(rock.handler->hasTexture());
    // The device arrives after the attaches. That is why they could only count references,
    // whatever their flags.
    textures.setDevice(device.get(), TextureAdapter{1, 1});

    testsupport::RecordingProgress progress;
    EXPECT_TRUE(textures.allocateAll(false, &progress));
    EXPECT_FALSE(rock.handler->hasTexture());
    EXPECT_TRUE(sky.handler->hasTexture());
    EXPECT_TRUE(textures.allocated());
    using Report = testsupport::RecordingProgress::Report;
    EXPECT_EQ(progress.reports, (std::vector<Report>{{14, 0.0f}, {14, 1.0f}}));

    // Cleared so that the second pass is compared by itself: it must report a start and an end
    // again.
    progress.reports.clear();
    EXPECT_TRUE(textures.allocateAll(true, &progress));
    EXPECT_TRUE(rock.handler->hasTexture());
    EXPECT_FALSE(grid.handler->hasTexture());  // never made by the pass
    EXPECT_EQ(progress.reports, (std::vector<Report>{{14, 0.0f}, {14, 1.0f}}));

    // Device loss: everything goes, attach only counts, the next pass makes them again.
    textures.deallocateAll();
    EXPECT_FALSE(textures.allocated());
    EXPECT_FALSE(rock.handler->hasTexture());
    EXPECT_EQ(rock.handler->lastUse, -1.0);
    TextureHandlerRef& again = reference("rock");
    ASSERT_TRUE(textures.attachByName(again, 0, 0, "rock"));
    EXPECT_FALSE(again.handler->hasTexture());
    // One hundred failures are more than the ladders of all handlers in this pass can use up, so
    // the pass cannot recover halfway.
    control->failCall("CreateTexture", 100);
    LogWatch watch;
    EXPECT_FALSE(textures.allocateAll(true, nullptr));
    EXPECT_TRUE(watch.saw("Can't allocate texture handler [rock]"));
    control->failCall("CreateTexture", 0);
    // The failed pass must leave the handlers able to be made: the same call succeeds as soon as
    // the device accepts textures again.
    EXPECT_TRUE(textures.allocateAll(true, nullptr));
    EXPECT_TRUE(rock.handler->hasTexture());
    EXPECT_TRUE(sky.handler->hasTexture());

    progress.reports.clear();
    textures.releaseUnreferenced(&progress);
    EXPECT_FALSE(textures.allocated());
    EXPECT_EQ(progress.reports.back(), (Report{0, 1.0f}));
}

// restoreMark() undoes by reference count. An unheld handler made since the mark is removed, an
// unheld older one loses the texture it gained, and whatever a reference still holds stays as it
// is.
TEST_F(TextureManagerTest, BackToAMarkOnlyWhatNothingHoldsIsUndone)
{
    useDevice();
    TextureHandlerRef& rockRef = reference("rock");
    ASSERT_TRUE(textures.attachByName(rockRef, 0, 0, "rock"));
    DXTextureHandler* rock = rockRef.handler;
    DXTextureHandler* sky = textures.lookup("sky", 6, false);
    ASSERT_NE(sky, nullptr);
    ASSERT_FALSE(sky->hasTexture());
    const TextureManager::Mark mark = textures.mark();

    // Since the mark: a handler made and let go, one made and still held, a
    // known one given a texture and let go.
    TextureHandlerRef& gridRef = reference("grid");
    ASSERT_TRUE(textures.attachByName(gridRef, 0, 0, "grid"));
    // release() with false empties the reference but leaves the texture loaded, so the cleanup
    // that follows is the work of restoreMark().
    gridRef.release(textures, false);
    TextureHandlerRef& smallRef = reference("small");
    ASSERT_TRUE(textures.attachByName(smallRef, 0, 0, "small"));
    TextureHandlerRef& skyRef = reference("sky");
    ASSERT_TRUE(textures.attachByName(skyRef, 0, 0, "sky"));
    skyRef.release(textures, false);
    ASSERT_TRUE(sky->hasTexture());
    ASSERT_EQ(textures.count(), 4);

    textures.restoreMark(mark);
    std::vector<std::string> names;
    for (int32_t i = 0; i < textures.count(); ++i)
        names.emplace_back(textures.handler(i).name());
    EXPECT_EQ(names, (std::vector<std::string>{"rock", "sky", "small"}));
    // The pointers equal those taken before the mark, so the old handlers survived and were not
    // removed and made anew.
    EXPECT_EQ(textures.lookup("rock", 0, true), rock);
    EXPECT_TRUE(rock->hasTexture());
    EXPECT_EQ(textures.lookup("sky", 0, true), sky);
    EXPECT_FALSE(sky->hasTexture());
    EXPECT_TRUE(smallRef.handler->hasTexture());
    EXPECT_EQ(smallRef.handler->refCount, 1);
    smallRef.release(textures, true);
    rockRef.release(textures, true);
}

// A kind 0 lookup does not check that the file exists; the miss is found when the texture is made.
// The failed attach then takes back its slot and its count, while the handler itself stays
// registered.
TEST_F(TextureManagerTest, MissingPackedFilesAreReportedWhenMade)
{
    useDevice();
    TextureHandlerRef& ref = reference("nowhere");
    LogWatch watch;
    EXPECT_FALSE(textures.attach(ref, 0, textures.lookup("nowhere", 0, false), 0));
    EXPECT_TRUE(watch.saw("Missed texture [nowhere.dds]"));
    EXPECT_EQ(ref.handler, nullptr);
    EXPECT_EQ(textures.lookup("nowhere", 0, true)->refCount, 0);
}

// The data is checked before any texture is requested. Retrying cannot repair a bad file, so the
// ladder is not entered and CreateTexture is not called at all.
TEST_F(TextureManagerTest, BrokenDdsFailsWithoutAttempts)
{
    packwriter::Package package;
    auto cut = solidDds(DdsFormat::DXT1, 64, 64);
    // Half the file keeps the header whole but cuts the pixels short, so the error names the pixel
    // data.
    cut.resize(cut.size() / 2);
    add(package, ".dds", "cut", cut);
    usePackage(package);
    useDevice();
    LogWatch watch;
    DXTextureHandler* handler = textures.lookup("cut", 0, false);
    handler->kind = 0;
    EXPECT_FALSE(handler->allocate());
    EXPECT_EQ(control->callCount("CreateTexture"), 0u);
    EXPECT_TRUE(watch.saw("Cannot allocate texture [cut]. Reason: [DDS pixel data truncated]"));
}

// An import registers a loose file from executableFolder under its name without extension. It
// refuses names the game already has, missing files and paths that lead out of the folder.
TEST_F(TextureManagerTest, ExternalImportsStayInTheExecutableFolder)
{
    useDevice();
    textures.services().executableFolder = dir.path();
    dir.write("splash.dds", solidDds(DdsFormat::X8R8G8B8, 8, 8));
    dir.write("rock.dds", solidDds(DdsFormat::X8R8G8B8, 8, 8));
    LogWatch watch;
    EXPECT_TRUE(textures.importExternal("splash.dds", true));
    EXPECT_TRUE(watch.saw("Import external texture [splash.dds]."));
    // Kind 5 creates nothing by itself, so finding splash proves that the import registered it.
    // Source kind 0 sets it apart from packaged textures.
    DXTextureHandler* splash = textures.lookup("splash", 5, false);
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->sourceKind(), 0);
    splash->kind = 0;
    EXPECT_TRUE(splash->allocate());

    // Rock has not been looked up in this test, yet the import is refused: a name in the package
    // counts as taken even before it has a handler.
    EXPECT_FALSE(textures.importExternal("rock.dds", true));
    EXPECT_TRUE(watch.saw("Can't register external texture [rock.dds]: Texture already registered in game DB"));
    EXPECT_FALSE(textures.importExternal("splash.dds", true));
    EXPECT_FALSE(textures.importExternal("missing.dds", true));
    EXPECT_TRUE(watch.saw("Texture import failed: Expected external texture [" + dir.path() + "/missing.dds]"));
    // A fresh watch is needed because the first one already holds messages. The second argument
    // decides whether a failure is logged.
    LogWatch quiet;
    EXPECT_FALSE(textures.importExternal("missing.dds", false));
    EXPECT_TRUE(quiet.texts().empty());
    // Covers a leading "..", an absolute path, a path that enters `a` and then climbs two levels,
    // and the backslash form.
    for (const char* unsafe : {"../outside.dds", "/etc/passwd", "a/../../b.dds", "..\\up.dds"})
        EXPECT_FALSE(textures.importExternal(unsafe, true)) << unsafe;
}

} // namespace
} // namespace texturetest

namespace texturetest {
namespace {

// The readers fill in a default for each absent setting, and overwrite it on a second read into
// the same struct. "Yes" reads as true, and a comma works as the decimal sign, so "12,5" becomes
// 12.5.
TEST(TextureSettings, ReadWithTheirDefaults)
{
    IniFile config;
    TextureConfig textures;
    MovieConfig movies;
    readTextureConfig(config, textures);
    readMovieConfig(config, movies);
    EXPECT_EQ(textures.debugTextureName, "ProcMirror");
    EXPECT_FALSE(textures.caching);
    EXPECT_EQ(textures.cacheTime, 30.0f);
    EXPECT_EQ(movies.soundFadeInTime, 1.0f);
    EXPECT_EQ(movies.soundSyncTimeEpsilon, 5.0f);

    IniFile given;
    given.category("render").variable("enable_texture_caching", false).setText("Yes");
    given.category("render").variable("texture_render_cache_time", false).setText("12,5");
    given.category("debug").variable("debug_texture_name", false).setText("rock");
    given.category("movie").variable("sound_fadein_time", false).setText("2,5");
    readTextureConfig(given, textures);
    readMovieConfig(given, movies);
    EXPECT_TRUE(textures.caching);
    EXPECT_EQ(textures.cacheTime, 12.5f);
    EXPECT_EQ(textures.debugTextureName, "rock");
    EXPECT_EQ(movies.soundFadeInTime, 2.5f);
}

} // namespace
} // namespace texturetest
