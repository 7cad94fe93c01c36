// The device-data steps around a scene load: the sound buffers get their
// device data back, and the scene made current starts its randomised
// characters' period anew; the effect slots and the system textures are let
// go; the clips no instance plays are freed and those played allocated; the
// movies are allocated again; a load whose device data cannot be restored
// leaves its new scene current and pushed.

#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "core/Time.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationInstance.h"
#include "render/RenderCore.h"
#include "render/StillFrameRenderer.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "tests/story/SessionFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/AnimationWriter.h"

namespace {

using sessiontest::session;
using sessiontest::SessionScenes;

TEST_F(SessionScenes, ASceneLoadGivesTheSoundBuffersTheirDeviceDataBack)
{
    SoundBufferCache& cache = GameCore::instance().sound().cache();
    // As a device loss leaves it: new buffers would not be given voices.
    cache.preallocate = false;
    ASSERT_NE(session().loadScene("inn"), nullptr);
    EXPECT_TRUE(cache.preallocate);
}

TEST_F(SessionScenes, TheSceneMadeCurrentStartsItsCharactersPeriodAtTheLoad)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    ASSERT_NE(session().loadScene("attic"), nullptr);
    // Coming back to a listed scene does not initialise it again.
    inn->lastNpcRandomize = -7.0;
    ASSERT_EQ(session().loadScene("inn"), inn);
    EXPECT_EQ(inn->lastNpcRandomize, CurrentTime(-1.0).game.time);
}

TEST_F(SessionScenes, ASceneLoadEmptiesTheEffectSlotsAndLetsGoOfTheSystemTextures)
{
    RenderCore& render = GameCore::instance().render();
    ASSERT_NE(render.stillFrameRenderer(), nullptr);
    ASSERT_TRUE(render.stillFrameRenderer()->showImage("glow", "glow_picture", StillFrameItemLook{}));
    RenderEffectSlots& slots = render.effectSlots();
    slots.items[3] = "glow";
    slots.array = {1, 2, 3};
    TextureHandlerRef& loading = render.systemTextures()[1];
    DXTextureHandler* picture = render.textures().lookup("loading", 0, false);
    ASSERT_NE(picture, nullptr);
    // Held as a render target is: its owner makes its texture.
    ASSERT_TRUE(render.textures().attach(loading, texturecreate::Manual, picture, 0));
    ASSERT_EQ(picture->refCount, 1);

    ASSERT_NE(session().loadScene("inn"), nullptr);
    EXPECT_FALSE(render.stillFrameRenderer()->hasItem("glow"));
    for (const std::string& item : slots.items)
        EXPECT_TRUE(item.empty()) << item;
    EXPECT_TRUE(slots.array.empty());
    EXPECT_EQ(slots.colour, RenderEffectSlots::DefaultColour);
    EXPECT_EQ(loading.handler, nullptr);
    EXPECT_EQ(picture->refCount, 0);
    // The movies are allocated again with the textures.
    ASSERT_NE(render.movies(), nullptr);
    EXPECT_TRUE(render.movies()->allAllocated());
}

// The [render-cache] sky caching switched off for one test: the sky sphere is
// then allocated by every scene load.
class SkyCachingOff {
public:
    SkyCachingOff() { set("no"); }
    ~SkyCachingOff() { set("yes"); }
    SkyCachingOff(const SkyCachingOff&) = delete;
    SkyCachingOff& operator=(const SkyCachingOff&) = delete;

private:
    static void set(const char* value)
    {
        IniFile& config = GameCore::instance().config();
        config.category("render-cache").variable("enable_render_caching[CacheRenderTime_SKY]", false).setText(value);
        GameCore::instance().render().readRenderConfig(config);
    }
};

TEST_F(SessionScenes, AFailedRestoreOfTheDeviceDataLeavesTheNewSceneCurrentAndPushed)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    // Without a device the sky sphere cannot be allocated.
    ASSERT_EQ(GameCore::instance().render().streamDevice().device, nullptr);
    const SkyCachingOff uncached;
    testsupport::LogWatch log;
    EXPECT_EQ(session().loadScene("attic"), nullptr);
    EXPECT_TRUE(log.saw(" Can't restore render misc game objects"));
    EXPECT_TRUE(log.saw(" Can't initialize game scene [attic]"));
    EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
    Scene* attic = session().currentScene();
    ASSERT_NE(attic, nullptr);
    EXPECT_STREQ(attic->name(), "attic");
    EXPECT_EQ(session().currentIndex(), 1);
    EXPECT_TRUE(pushed(attic));
    EXPECT_FALSE(pushed(inn));
    EXPECT_EQ(GameCore::instance().sound().scene(), attic);
    EXPECT_FALSE(session().loading());
    EXPECT_EQ(session().flags & SaveGame::ProgressBit, 0u);
    EXPECT_FALSE(GameCore::instance().scripts().eventsBlocked());
}

class SessionClips : public SessionScenes {
protected:
    void addFiles(packwriter::Package& package) override
    {
        packwriter::AnimationFile clip;
        clip.frameCount = 3;
        packwriter::AnimTrack track;
        track.name = "root";
        track.lastFrame = 2;
        clip.tracks.push_back(track);
        for (const char* name : {"idle", "wave", "bow"})
            package.add(".ani4", "", name, packwriter::animationFile(clip));
    }

    void TearDown() override
    {
        AnimationDataManager& clips = GameCore::instance().animation().animations();
        clips.resetAllocations();
        clips.destroyItems();
        SessionScenes::TearDown();
    }
};

TEST_F(SessionClips, ASceneLoadFreesTheClipsNoInstancePlaysAndAllocatesThosePlayed)
{
    AnimationDataManager& clips = GameCore::instance().animation().animations();
    AnimationSlot& idle = clips.findOrCreate("idle", true);
    AnimationSlot& wave = clips.findOrCreate("wave", true);
    AnimationSlot& bow = clips.findOrCreate("bow", true);
    AnimationInstance standing(idle, nullptr, 0u);
    AnimationInstance waving(wave, nullptr, 0u);
    AnimationInstance bowing(bow, nullptr, 0u);
    ASSERT_TRUE(AnimationDataManager::pushInstance(idle, standing));
    ASSERT_TRUE(AnimationDataManager::pushInstance(wave, waving));
    ASSERT_TRUE(clips.reallocateAll());
    // The wave ended; the bow began after the allocation.
    ASSERT_TRUE(AnimationDataManager::popInstance(wave, waving));
    ASSERT_TRUE(AnimationDataManager::pushInstance(bow, bowing));
    const Q7AnimData* idleData = idle.entry.data.get();
    ASSERT_NE(idleData, nullptr);
    ASSERT_NE(wave.entry.data, nullptr);
    ASSERT_FALSE(bow.entry.has(ResourceEntryBase::allocated));

    ASSERT_NE(session().loadScene("inn"), nullptr);
    EXPECT_EQ(wave.entry.data, nullptr);
    EXPECT_FALSE(wave.entry.has(ResourceEntryBase::allocated));
    EXPECT_EQ(idle.entry.data.get(), idleData);
    EXPECT_TRUE(idle.entry.has(ResourceEntryBase::allocated));
    EXPECT_TRUE(bow.entry.has(ResourceEntryBase::allocated));
    EXPECT_NE(bow.entry.data, nullptr);
    EXPECT_TRUE(clips.allAllocated());
    ASSERT_TRUE(AnimationDataManager::popInstance(idle, standing));
    ASSERT_TRUE(AnimationDataManager::popInstance(bow, bowing));
}

} // namespace
