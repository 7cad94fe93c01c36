// The render core's still-frame items over the game's still-frame system: an
// item made on first show with the look the core asks for, kept and restyled
// by later shows, and deleted by name.

#include <gtest/gtest.h>

#include "app/GameStillFrameRenderer.h"
#include "render/RenderCore.h"
#include "render/StillFrameDrawRecord.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"

TEST(GameStillFrameRenderer, ShowsTheCoresItemsWithTheirLookAndDeletesThem)
{
    videotest::VideoFixture video;
    ASSERT_TRUE(video.start());
    StillFrameSystem system;
    RenderCore render(video.video, system);
    ASSERT_TRUE(render.initialize());
    ASSERT_TRUE(render.allocate_device());
    system.connect(StillFrameServices{nullptr, nullptr, &render});
    GameStillFrameRenderer frames(system, render);

    StillFrameItemLook look;
    look.colour[0] = look.colour[1] = look.colour[2] = 0.5f;
    look.order = -1;
    look.effectLayer = true;
    look.additive = true;
    ASSERT_TRUE(frames.showImage("hdr_effect_bloom", "prochdr5", look));
    StillFrameScriptDataItem* item = system.data().find("hdr_effect_bloom");
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->image.texture.name(), "prochdr5");
    EXPECT_EQ(item->order, -1);
    EXPECT_EQ(item->rect.width, 1024.0f);
    EXPECT_EQ(item->rect.height, 768.0f);
    EXPECT_EQ(item->colour[0], 0.5f);
    EXPECT_TRUE(item->image.flags & StillFrameItemImage::EffectLayer);
    EXPECT_TRUE(item->image.flags & BatchState::Additive);

    // A later show restyles the same item.
    look.additive = false;
    look.effectLayer = false;
    ASSERT_TRUE(frames.showImage("hdr_effect_bloom", "prochdr5", look));
    EXPECT_EQ(system.data().count(), 1);
    EXPECT_FALSE(item->image.flags & (StillFrameItemImage::EffectLayer | BatchState::Additive));

    EXPECT_TRUE(frames.hasItem("hdr_effect_bloom"));
    frames.deleteItem("hdr_effect_bloom");
    EXPECT_FALSE(frames.hasItem("hdr_effect_bloom"));
    system.releaseAll();
    render.release();
}
