// The image slots of still-frame items on the null device: setting a texture
// once, reloading it under another index, a video that takes its size into the
// item and ends with one onAction, the kind words of the messages, the texel
// test of alpha-tested items and the decoded picture of a slot.

#include <vector>

#include "core/ImageBuffer.h"
#include "render/textures/DXTextureHandler.h"
#include "tests/render/TextureFixture.h"
#include "tests/stillframe/ItemRenderFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/moviewriter/MovieWriter.h"

namespace {

using sftest::ItemRenderTest;
using testsupport::LogWatch;

// Fills a package with small textures and movies, puts them on the image slots of still-frame
// items and checks what each slot then holds. SetUp adds every file before startItems, which
// writes the package and connects the screens to the device and the scripts. The tests create an
// item, choose the kind of slot through image.flags, call image.set, and read back the texture
// handler, its reference count, the item's size, the log and the script calls. Movies advance
// through movies.update, and their end reaches an item only through the updateItems call after it.
class ItemImage : public ItemRenderTest {
protected:
    void SetUp() override
    {
        addTexture("white", 0xFFFFFFFFu);
        // The slot looks for this name when "white" is set with texture index 1; index 0 takes the
        // plain name.
        addTexture("white-m01", 0xFF202020u);
        // Two texels: transparent on the left, opaque on the right.
        packwriter::DdsImage halves{packwriter::DdsFormat::A8R8G8B8, 2, 1};
        // Both texels are white and differ in alpha alone, so a hit test that tells them apart
        // must be reading alpha.
        const std::vector<uint32_t> texels{0x00FFFFFFu, 0xFFFFFFFFu};
        halves.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, texels, 2, 1));
        package.add(".dds", "", "halves", packwriter::ddsFile(halves), packwriter::BlockMode::Raw);
        package.add(".dds", "", "red", texturetest::solidDds(packwriter::DdsFormat::DXT1, 8, 4, 0xFFFF0000u),
                    packwriter::BlockMode::Raw);
        // An empty result means no movie was made; the assertion then ends SetUp, and the test
        // body does not run.
        const auto movie = moviewriter::makeMovie(16, 16, 10, {0xFFFF0000u, 0xFF00FF00u}, false);
        ASSERT_FALSE(movie.empty());
        package.add(".bik", "", "intro", movie, packwriter::BlockMode::Raw);
        package.add(".bik", "", "broken", packwriter::Bytes(300, 0x5A), packwriter::BlockMode::Raw);
        // The package is written here, so a file added after this call would not be in it.
        startItems();
    }

    // A failed create is reported without stopping the test, so the caller goes on with a null
    // pointer.
    StillFrameScriptDataItem* item(const char* name)
    {
        StillFrameScriptDataItem* made = data().create(name);
        EXPECT_NE(made, nullptr);
        return made;
    }
    size_t creations() { return video.control->callCount("CreateTexture"); }
};

} // namespace

TEST_F(ItemImage, TheSameTextureIsLoadedOnceAndAnotherIndexReloadsIt)
{
    StillFrameScriptDataItem* button = item("button");
    ASSERT_TRUE(button->image.set(0, *button, "White"));
    DXTextureHandler* white = button->image.texture.currentHandler();
    ASSERT_NE(white, nullptr);
    EXPECT_TRUE(white->hasTexture());
    EXPECT_EQ(creations(), 1u);

    // The name matches in any case, so the slot keeps its handler: the count stays at 1 and the
    // device makes no second texture.
    ASSERT_TRUE(button->image.set(0, *button, "white"));
    EXPECT_EQ(button->image.texture.currentHandler(), white);
    EXPECT_EQ(white->refCount, 1);
    EXPECT_EQ(creations(), 1u);

    // The name is unchanged, but index 1 turns it into "white-m01". The slot gives back its
    // reference to the first handler, which falls to 0, and a second texture is created.
    ASSERT_TRUE(button->image.set(1, *button, "white"));
    DXTextureHandler* second = button->image.texture.currentHandler();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name(), "white-m01");
    EXPECT_TRUE(second->hasTexture());
    EXPECT_EQ(white->refCount, 0);
    EXPECT_EQ(button->image.textureIndex, 1);
    EXPECT_EQ(creations(), 2u);

    ASSERT_TRUE(button->image.set(1, *button, "WHITE"));
    EXPECT_EQ(button->image.texture.currentHandler(), second);
    EXPECT_EQ(second->refCount, 1);
}

TEST_F(ItemImage, MessagesNameTheKindOfTheSlot)
{
    // Video outranks Animated: with both flags set the message still says "video".
    const struct {
        uint32_t flags;
        const char* word;
    } rows[] = {
        {0, "texture"},
        {StillFrameItemImage::Animated, "animated texture"},
        {StillFrameItemImage::Video, "video"},
        {StillFrameItemImage::Animated | StillFrameItemImage::Video, "video"},
    };
    StillFrameScriptDataItem* panel = item("panel");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        // Assigned, not or-ed in, so no flag of the row before is left over.
        panel->image.flags = row.flags;
        LogWatch watch;
        EXPECT_FALSE(panel->image.set(0, *panel, ""));
        EXPECT_TRUE(watch.saw(std::string("Can't set empty ") + row.word + " name for stillframe [panel]"));
    }
    EXPECT_FALSE(panel->image.set(0, *panel, nullptr));
}

TEST_F(ItemImage, AVideoTakesItsSizeAndEndsWithOneActionAfterWhichTheItemIsNotDrawn)
{
    StillFrameScriptDataItem* film = item("film");
    film->setHandler(S_EVENT::onAction, "action");
    // The flag must be set before image.set, which then takes "intro" for a movie and not for a
    // texture name.
    film->image.flags |= StillFrameItemImage::Video;
    ASSERT_TRUE(film->image.set(0, *film, "intro"));
    DXTextureHandler* handler = film->image.texture.currentHandler();
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(handler->isMoviePlaying());
    ASSERT_TRUE(handler->hasTexture());
    // The item shows the movie texture pixel for pixel.
    gfx::SurfaceDesc desc;
    // The expected size is read from the texture itself, so the check does not depend on how the
    // handler sizes a texture for a 16 x 16 movie.
    static_cast<gfx::Texture&>(*handler->texture).levelDesc(0, desc);
    EXPECT_EQ(film->rect.width, static_cast<float>(desc.width));
    EXPECT_EQ(film->rect.height, static_cast<float>(desc.height));

    // The movie is still playing after this step, so the item update calls no handler and the item
    // is drawn as one quad.
    movies.update(10.0);
    data().updateItems(CurrentTime{});
    EXPECT_EQ(calls(), "");
    ASSERT_TRUE(data().render(false));
    EXPECT_EQ(corners().size(), 1u);

    // The movie stops inside movies.update, but the slot lets go of its texture and onAction runs
    // only in updateItems. The second updateItems finds no ended movie and adds no call.
    movies.update(20.0);
    ASSERT_FALSE(handler->isMoviePlaying());
    data().updateItems(CurrentTime{});
    EXPECT_EQ(calls(), "action film;");
    EXPECT_EQ(film->image.texture.currentHandler(), nullptr);
    data().updateItems(CurrentTime{});
    EXPECT_EQ(calls(), "action film;");
    // Nor does the restore after a device reset bring it back.
    stillFrames.releaseDevice();
    ASSERT_TRUE(stillFrames.restoreTextures());
    EXPECT_EQ(film->image.texture.currentHandler(), nullptr);
    EXPECT_EQ(movies.live().size(), 0u);
    // The quad of the earlier pass would still be in the ring. Releasing the batch drops the
    // buffer, and corners() gives an empty list when there is none.
    render.quadBatch().release();
    ASSERT_TRUE(data().render(false));
    EXPECT_TRUE(corners().empty());

    // A new texture shows again.
    film->image.flags &= ~StillFrameItemImage::Video;
    ASSERT_TRUE(film->image.set(0, *film, "white"));
    ASSERT_TRUE(data().render(false));
    EXPECT_EQ(corners().size(), 1u);
}

TEST_F(ItemImage, AVideoThatCannotPlayFailsTheSet)
{
    StillFrameScriptDataItem* film = item("film");
    film->image.flags |= StillFrameItemImage::Video;
    LogWatch watch;
    EXPECT_FALSE(film->image.set(0, *film, "broken"));
    EXPECT_TRUE(watch.saw("Can't play video [broken] on stillframe [film]"));
    // Nothing in this test sets a width, so 64 is what the new item had; the failed set leaves it
    // alone.
    EXPECT_EQ(film->rect.width, 64.0f);
}

TEST_F(ItemImage, AlphaTestedItemsHitWhereTheTexelHasAlphaAndEverywhereWithoutATexture)
{
    StillFrameScriptDataItem* bare = item("bare");
    bare->rect = StillFrameRect{0, 0, 0, 0, 100, 50, 0};
    bare->flags |= StillFrameScriptDataItem::AlphaTest;
    StillFrameScriptDataItem* halves = item("halves");
    halves->rect = StillFrameRect{200, 0, 0, 0, 100, 50, 0};
    halves->flags |= StillFrameScriptDataItem::AlphaTest;
    ASSERT_TRUE(halves->image.set(0, *halves, "halves"));
    // The textured item spans x 200 to 300. At x 210 the texture coordinate is 0.1, in the
    // transparent left texel; at 290 it is 0.9, in the opaque right one; 310 is outside. The bare
    // item has no texel to ask, so its rectangle alone decides.
    const struct {
        StillFrameScriptDataItem* item;
        int32_t x, y;
        bool hit;
    } rows[] = {
        {bare, 10, 10, true},    {bare, 90, 40, true},     {bare, 110, 10, false},
        {halves, 210, 25, false}, {halves, 290, 25, true}, {halves, 310, 25, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.item->hitTest(row.x, row.y), row.hit) << row.item->name() << " " << row.x;

    // Moving texture coordinates are read as the next draw shows them: half a
    // texture to the right puts the opaque texel on the left.
    halves->image.uvVelocity[0] = 0.5f;
    // One second at velocity 0.5 shifts the coordinate by 0.5, so x 210 reads 0.1 + 0.5 = 0.6, the
    // opaque texel. The hit test must leave uvTime as it was, or testing would move the picture.
    halves->image.uvTime = 1.0;
    EXPECT_TRUE(halves->hitTest(210, 25));
    EXPECT_DOUBLE_EQ(halves->image.uvTime, 1.0);
}

TEST_F(ItemImage, TheCurrentImageIsTheDecodedTexture)
{
    StillFrameScriptDataItem* mask = item("mask");
    EXPECT_EQ(mask->image.currentImage(), nullptr);
    ASSERT_TRUE(mask->image.set(0, *mask, "red"));
    const ImageBuffer* image = mask->image.currentImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 4);
    // Asserted because the loop below steps four bytes for each of the 8 x 4 = 32 pixels.
    ASSERT_EQ(image->bytesPerPixel, 4);
    for (int k = 0; k < 32; ++k) {
        const uint8_t* p = image->pixels() + 4 * k;
        // The bytes lie in the order blue, green, red, alpha, so opaque red is 0, 0, 255, 255 in
        // memory and 0xFFFF0000 once put together.
        EXPECT_EQ((p[0] << 0) | (p[1] << 8) | (p[2] << 16) | (p[3] << 24), 0xFFFF0000) << k;
    }
}
