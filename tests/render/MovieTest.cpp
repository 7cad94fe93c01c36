// Movie textures: frames on the real clock, the end of a movie, the fallback
// of a broken one or of one without the movie libraries, and the release of
// movie instances.

#include <algorithm>
#include <string_view>

#include "core/Time.h"
#include "platform/gfx/Pixels.h"
#include "platform/movie/Movie.h"
#include "render/RenderCore.h"
#include "render/textures/DXCompressedPackedTextureHandler.h"
#include "render/textures/MovieDataManager.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/TextureFixture.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/MovieWriter.h"
#include "tests/support/RecordingProgress.h"

namespace texturetest {
namespace {

constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

class MovieTest : public TextureTest {
protected:
    void SetUp() override
    {
        packwriter::Package package;
        const auto intro = testsupport::makeMovie(16, 16, 10, {Red, Green, Blue}, false);
        ASSERT_FALSE(intro.empty());
        add(package, ".bik", "intro", intro);
        add(package, ".bik", "ghost", testsupport::makeMovie(8, 8, 10, {0x80FFFFFFu}, true));
        add(package, ".bik", "broken", packwriter::Bytes(300, 0x5A));
        ImageBuffer still;
        still.setSize(false, 8, 8);
        still.fillColour(0, 0, 200);
        add(package, ".jpg", "broken", testsupport::encodedImage(ImageBuffer::KindJpeg, still, 100));
        add(package, ".bik", "blackout", packwriter::Bytes{1, 2, 3});
        usePackage(package);
        textures.services().movies = &movies;
        useDevice();
    }

    // The handlers give their instances back before the movie manager goes.
    ~MovieTest() override { textures.destroyAll(); }

    DXCompressedPackedTextureHandler& handler(const char* name)
    {
        auto* made = static_cast<DXCompressedPackedTextureHandler*>(textures.lookup(name, 2, false));
        made->kind = 0;
        return *made;
    }

    static uint32_t centre(const DXTextureHandler& handler)
    {
        auto& texture = static_cast<gfx::Texture&>(*handler.texture);
        gfx::SurfaceDesc desc;
        texture.levelDesc(0, desc);
        return gfx::readPixel(*texture.surfaceLevel(0), desc.width / 2, desc.height / 2).value_or(0xDEADBEEF);
    }

    ClockSet clocks{PerformanceCounter{[] { return int64_t{0}; }, 1000}};
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    MovieDataManager movies{services};
};

TEST_F(MovieTest, FramesReachTheTextureOnTimeUntilTheEnd)
{
    DXCompressedPackedTextureHandler& intro = handler("intro");
    ASSERT_TRUE(intro.playMovie());
    ASSERT_TRUE(intro.hasMovie());
    EXPECT_TRUE(intro.isMoviePlaying());
    EXPECT_EQ(intro.stateFlags & texturestate::HasAlpha, 0u);
    EXPECT_EQ(levelDesc(intro).format, gfx::Format::X8R8G8B8);

    const struct {
        double time;
        uint32_t colour;
        bool playing;
    } steps[] = {{50.0, Red, true}, {50.05, Red, true}, {50.15, Green, true}, {50.25, Blue, true}, {50.4, Blue, false}};
    for (const auto& step : steps) {
        movies.update(step.time);
        EXPECT_EQ(centre(intro) | 0xFF000000u, step.colour) << step.time;
        EXPECT_EQ(intro.isMoviePlaying(), step.playing) << step.time;
    }
    // The texture keeps the last frame: allocate makes no device call.
    control->clearLog();
    EXPECT_TRUE(intro.allocate());
    EXPECT_EQ(control->callCount("CreateTexture"), 0u);

    DXCompressedPackedTextureHandler& ghost = handler("ghost");
    ASSERT_TRUE(ghost.playMovie());
    EXPECT_NE(ghost.stateFlags & texturestate::HasAlpha, 0u);
    EXPECT_EQ(levelDesc(ghost).format, gfx::Format::A8R8G8B8);
    movies.update(0.0);
    EXPECT_NEAR(static_cast<int>(centre(ghost) >> 24), 0x80, 2);
}

TEST_F(MovieTest, BrokenMoviesFallBackToTheirStillOrBlack)
{
    DXCompressedPackedTextureHandler& broken = handler("broken");
    LogWatch watch;
    EXPECT_FALSE(broken.playMovie());
    bool logged = false;
    for (const std::string& text : watch.texts())
        logged = logged || text.rfind("Can't play movie [broken]: ", 0) == 0;
    EXPECT_TRUE(logged);
    ASSERT_TRUE(broken.hasMovie());
    EXPECT_FALSE(broken.isMoviePlaying());
    ASSERT_TRUE(broken.hasTexture());
    EXPECT_NEAR(static_cast<int>((centre(broken) >> 16) & 0xFF), 200, 12);

    DXCompressedPackedTextureHandler& blackout = handler("blackout");
    EXPECT_FALSE(blackout.playMovie());
    ASSERT_TRUE(blackout.hasTexture());
    EXPECT_EQ(centre(blackout) & 0xFFFFFF, 0u);

    DXCompressedPackedTextureHandler& absent = handler("absent");
    EXPECT_FALSE(absent.playMovie());
    EXPECT_TRUE(watch.saw("Can't play movie [absent]: movie file not found"));
}

// Without the movie libraries (here one of them is replaced by a file that
// does not exist) a movie logs its failure and shows black; the game goes on,
// and movies play again once the libraries are there.
TEST_F(MovieTest, WithoutTheMovieLibrariesAMovieShowsBlackAndTheGameGoesOn)
{
    const auto files = platform::movie::libraryFiles();
    const auto codec = std::find_if(files.begin(), files.end(),
                                    [](const char* file) { return std::string_view(file).starts_with("libavcodec."); });
    ASSERT_NE(codec, files.end());
    {
        platform::movie::LibraryReplacement missing(*codec, "libmissing-avcodec.so.0");
        DXCompressedPackedTextureHandler& intro = handler("intro");
        LogWatch watch;
        EXPECT_FALSE(intro.playMovie());
        EXPECT_TRUE(watch.saw("Can't play movie [intro]: cannot load the movie libraries: libmissing-avcodec.so.0: "
                              "cannot open shared object file: No such file or directory"));
        EXPECT_FALSE(intro.isMoviePlaying());
        ASSERT_TRUE(intro.hasTexture());
        EXPECT_EQ(centre(intro) & 0xFFFFFF, 0u);
    }
    DXCompressedPackedTextureHandler& ghost = handler("ghost");
    EXPECT_TRUE(ghost.playMovie());
    EXPECT_TRUE(ghost.isMoviePlaying());
}

TEST_F(MovieTest, ReleaseFreesTheInstance)
{
    DXCompressedPackedTextureHandler& intro = handler("intro");
    ASSERT_TRUE(intro.playMovie());
    ASSERT_EQ(movies.live().size(), 1u);
    MovieSlot& slot = movies.request("intro", false);
    EXPECT_EQ(slot.references(), 1);
    intro.releaseAll();
    EXPECT_FALSE(intro.hasMovie());
    EXPECT_FALSE(intro.hasTexture());
    EXPECT_TRUE(movies.live().empty());
    EXPECT_EQ(slot.references(), 0);

    // Not in the live list: popped and freed all the same.
    auto stray = std::make_unique<MovieInstance>();
    stray->text = "intro";
    stray->entry = &slot;
    stray->flags = MovieInstance::Pushed | MovieInstance::Playing;
    slot.addReferrer(stray.get());
    LogWatch watch;
    EXPECT_TRUE(movies.releaseInstance(stray.release()));
    EXPECT_TRUE(watch.saw("Can't find movie instance [intro]"));
    EXPECT_EQ(slot.references(), 0);

    // Never pushed: both pop messages, and still freed.
    auto loose = std::make_unique<MovieInstance>();
    loose->text = "loose";
    EXPECT_TRUE(movies.releaseInstance(loose.release()));
    EXPECT_TRUE(watch.saw("Can't pop movie [loose]: push first"));
    EXPECT_TRUE(watch.saw("Can't pop movie [loose] object in resource manager"));
}

TEST_F(MovieTest, TheRenderCoreOwnsTheMoviesAndShowsTheirFramesEachFrame)
{
    videotest::VideoFixture video;
    ASSERT_TRUE(video.start());
    StillFrameSystem stillFrames;
    RenderCore render(video.video, stillFrames, services);
    ASSERT_NE(render.movies(), nullptr);
    TextureManager& owned = render.textures();
    EXPECT_EQ(owned.services().movies, render.movies());
    owned.services().packages = &packages.database();
    owned.services().clock = &clocks.real;
    ASSERT_TRUE(render.initialize());
    ASSERT_TRUE(render.allocate_device());

    auto& intro = *static_cast<DXCompressedPackedTextureHandler*>(owned.lookup("intro", 2, false));
    intro.kind = 0;
    ASSERT_TRUE(intro.playMovie());
    ASSERT_EQ(render.movies()->live().size(), 1u);
    const struct {
        double time;
        uint32_t colour;
        bool playing;
    } frames[] = {{20.0, Red, true}, {20.15, Green, true}, {20.25, Blue, true}, {20.4, Blue, false}};
    for (const auto& frame : frames) {
        clocks.real.time = frame.time;
        render.updateCaches();
        EXPECT_EQ(centre(intro) | 0xFF000000u, frame.colour) << frame.time;
        EXPECT_EQ(intro.isMoviePlaying(), frame.playing) << frame.time;
    }

    // The release gives the instance back before the movie resources go.
    render.release();
    EXPECT_TRUE(render.movies()->live().empty());
    EXPECT_EQ(render.movies()->count(), 0);
    EXPECT_EQ(owned.count(), 0);
}

TEST_F(MovieTest, CheckMovieDropsTheTextureOfAMovieName)
{
    DXCompressedPackedTextureHandler& broken = handler("broken");
    ASSERT_TRUE(broken.allocate());
    EXPECT_FALSE(broken.checkMovie());
    EXPECT_FALSE(broken.hasTexture());
    DXCompressedPackedTextureHandler& still = handler("nomovie");
    EXPECT_FALSE(still.checkMovie());
}

} // namespace
} // namespace texturetest
