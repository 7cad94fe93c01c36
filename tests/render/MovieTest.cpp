// Movie textures: frames on the real clock, the end of a movie, the fallback
// of a broken one or of one without the movie libraries, the release of movie
// instances, and a movie's sound: its track played through the sound core,
// the picture following it, and its fade at the release.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "core/Time.h"
#include "platform/gfx/Pixels.h"
#include "platform/movie/Movie.h"
#include "render/RenderCore.h"
#include "render/textures/DXCompressedPackedTextureHandler.h"
#include "render/textures/MovieDataManager.h"
#include "sound/PcmStream.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "sound/SoundVoice.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/TextureFixture.h"
#include "tests/render/VideoFixture.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/RecordingProgress.h"
#include "tools/moviewriter/MovieWriter.h"

namespace texturetest {
namespace {

constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;
// The track of "song": half a second of a mono tone.
const moviewriter::MovieTone SongTone{1, 44100, 441.0, 0.5, 8000.0};

class MovieTest : public TextureTest {
protected:
    void SetUp() override
    {
        packwriter::Package package;
        const auto intro = moviewriter::makeMovie(16, 16, 10, {Red, Green, Blue}, false);
        ASSERT_FALSE(intro.empty());
        add(package, ".bik", "intro", intro);
        add(package, ".bik", "ghost", moviewriter::makeMovie(8, 8, 10, {0x80FFFFFFu}, true));
        const auto song = moviewriter::makeMovie(16, 16, 10, {Red, Green, Blue}, false, SongTone);
        ASSERT_FALSE(song.empty());
        add(package, ".bik", "song", song);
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

// Movies with sound: a sound core over the null audio backend at full
// volumes, driven by the test (no streaming thread).
class MovieSoundTest : public MovieTest {
protected:
    void SetUp() override
    {
        MovieTest::SetUp();
        ASSERT_TRUE(sound.Initialize(platform::audio::level::Exclusive));
        ASSERT_TRUE(sound.SetPrimaryBufferFormat(2, 44100, 16));
        SoundVolumes& volumes = sound.volumes();
        volumes.loaded = 1;
        volumes.masterOption = 1.0f;
        for (SoundChannelVolume& channel : volumes.channels)
            channel.option = 1.0f;
        movies.setSoundCore(&sound);
    }

    // The movies let their sounds go while the sound core lives.
    ~MovieSoundTest() override
    {
        textures.destroyAll();
        sound.release();
    }

    // A frame of the sound core: the audio clock, the world and the game move on
    // by `step` seconds.
    void soundFrame(double step)
    {
        world += step;
        soundServices.world = world;
        soundServices.control->advanceMs(static_cast<uint64_t>(step * 1000.0 + 0.5));
        CurrentTime time;
        time.game = {world, step, 0.0};
        time.world = {world, step, 0.0};
        time.real = {world, step, 0.0};
        sound.update(time, false);
    }

    const std::vector<std::unique_ptr<Sound>>& music() const { return sound.globalSounds(soundtest::Music); }

    static std::vector<uint8_t> toneBytes(const moviewriter::MovieTone& tone)
    {
        const std::vector<int16_t> samples = moviewriter::toneSamples(tone);
        std::vector<uint8_t> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        return bytes;
    }

    // A step of a movie with sound: the device plays `heardMs` more of the
    // track, the movies are updated at `time`, and the picture shows `colour`.
    struct HeardStep {
        uint64_t heardMs;
        double time;
        uint32_t colour;
        bool playing;
    };
    void expectSteps(const DXCompressedPackedTextureHandler& movie, std::initializer_list<HeardStep> steps)
    {
        for (const HeardStep& step : steps) {
            soundServices.control->advanceMs(step.heardMs);
            movies.update(step.time);
            EXPECT_EQ(centre(movie) | 0xFF000000u, step.colour) << step.time;
            EXPECT_EQ(movie.isMoviePlaying(), step.playing) << step.time;
        }
    }

    soundtest::TestSoundServices soundServices;
    SoundCore sound{soundServices};
    double world = 0.0;
};

// The track's samples reach the sound's voice as they are, then silence; the
// picture shows the frame of what the listener hears, not of the real clock,
// until the track has been heard out.
TEST_F(MovieSoundTest, AMovieWithSoundPlaysItsTrackAndThePictureFollowsIt)
{
    DXCompressedPackedTextureHandler& song = handler("song");
    ASSERT_TRUE(song.playMovie());
    ASSERT_EQ(movies.live().size(), 1u);
    Sound* playing = movies.live()[0]->sound;
    ASSERT_NE(playing, nullptr);
    ASSERT_EQ(music().size(), 1u);
    EXPECT_EQ(music()[0].get(), playing);
    EXPECT_TRUE(playing->is(Sound::Playing));
    ASSERT_NE(playing->thread(), nullptr);
    platform::audio::Buffer* buffer = playing->thread()->voice().buffer();
    ASSERT_NE(buffer, nullptr);

    const std::vector<uint8_t> written = soundServices.control->unlockedBytes(*buffer);
    const std::vector<uint8_t> expected = toneBytes(SongTone);
    ASSERT_GT(written.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + static_cast<std::ptrdiff_t>(expected.size()), written.end(),
                            [](uint8_t byte) { return byte == 0; }));

    expectSteps(song, {
                          // 150 ms heard at the first frame: the real clock would show red.
                          {150, 100.0, Green, true},
                          // The sound moved 100 ms, the real clock 20 ms.
                          {100, 100.02, Blue, true},
                          // The track is heard out: the real clock takes over and the movie ends.
                          {400, 100.3, Blue, false},
                      });
}

// The movie's clock may begin at zero: a sound heard ahead of it puts the
// movie's start below zero, and once the track is heard out the picture goes
// on from there and the movie ends on time rather than starting over.
TEST_F(MovieSoundTest, AMovieWhoseSoundLeadsAClockStartedAtZeroEndsOnTime)
{
    DXCompressedPackedTextureHandler& song = handler("song");
    ASSERT_TRUE(song.playMovie());
    ASSERT_NE(movies.live()[0]->sound, nullptr);
    expectSteps(song, {{150, 0.0, Green, true}, {100, 0.02, Blue, true}, {400, 0.3, Blue, false}});
}

// The release fades the sound out over sound_fadein_time: its level falls
// frame by frame, it has flag 0x2000, and once silent the sound core deletes
// it; a fade time of 0 silences it at once. Each play takes the same record.
TEST_F(MovieSoundTest, TheReleaseFadesTheSoundOutAndTheSoundCoreDeletesIt)
{
    const struct {
        float fade;
        int fadingFrames;
    } cases[] = {{1.0f, 4}, {0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fade);
        movies.config().soundFadeInTime = c.fade;
        DXCompressedPackedTextureHandler& song = handler("song");
        ASSERT_TRUE(song.playMovie());
        Sound* playing = movies.live()[0]->sound;
        ASSERT_NE(playing, nullptr);
        const uint64_t serial = playing->serial();
        soundFrame(0.1);
        int32_t level = -1;
        ASSERT_TRUE(platform::audio::succeeded(playing->thread()->voice().buffer()->getVolume(level)));
        EXPECT_EQ(level, 0);

        song.releaseAll();
        EXPECT_TRUE(movies.live().empty());
        ASSERT_TRUE(isStreamSoundListed(sound, playing, serial));
        EXPECT_EQ(Sound::ReleaseWhenFinished, 0x2000);
        EXPECT_TRUE(playing->is(Sound::ReleaseWhenFinished));

        std::vector<int32_t> levels;
        int frames = 0;
        while (frames < 12 && isStreamSoundListed(sound, playing, serial)) {
            soundFrame(0.25);
            ++frames;
            // The level a frame set; the last frame of the fall sets none.
            if (isStreamSoundListed(sound, playing, serial) && playing->thread() &&
                platform::audio::succeeded(playing->thread()->voice().buffer()->getVolume(level)) &&
                (levels.empty() || levels.back() != level))
                levels.push_back(level);
        }
        EXPECT_TRUE(music().empty());
        // Four frames of 0.25 s cover the fade; two more stop and delete the sound.
        EXPECT_LE(frames, c.fadingFrames + 2);
        EXPECT_GE(frames, c.fadingFrames);
        EXPECT_GE(static_cast<int>(levels.size()), c.fadingFrames - 1);
        for (std::size_t i = 1; i < levels.size(); ++i)
            EXPECT_LT(levels[i], levels[i - 1]) << i;
    }
}

// No sound without a track, without a sound core or while the master volume
// is silent; the picture plays all the same, and the release of such a movie
// makes no call into the audio layer.
TEST_F(MovieSoundTest, AMovieWithoutTrackOrOutputHasNoSound)
{
    const struct {
        const char* what;
        const char* movie;
        bool core;
        float master;
    } cases[] = {
        {"no track", "intro", true, 1.0f},
        {"no sound core", "song", false, 1.0f},
        {"silent master volume", "song", true, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        movies.setSoundCore(c.core ? &sound : nullptr);
        sound.volumes().masterOption = c.master;
        soundServices.control->clearCalls();
        DXCompressedPackedTextureHandler& movie = handler(c.movie);
        ASSERT_TRUE(movie.playMovie());
        ASSERT_EQ(movies.live().size(), 1u);
        EXPECT_EQ(movies.live()[0]->sound, nullptr);
        EXPECT_TRUE(music().empty());
        movies.update(100.0);
        movies.update(100.15);
        EXPECT_EQ(centre(movie) | 0xFF000000u, Green);
        movie.releaseAll();
        EXPECT_TRUE(soundServices.control->calls().empty());
    }
}

// While the game's clock stands still (as in the menus) a released sound's
// fade-out never runs: the sound ends once its stream was heard out, and the
// sound core deletes it.
TEST_F(MovieSoundTest, ASoundHeardOutEndsWhileTheGameClockStandsStill)
{
    DXCompressedPackedTextureHandler& song = handler("song");
    ASSERT_TRUE(song.playMovie());
    Sound* playing = movies.live()[0]->sound;
    ASSERT_NE(playing, nullptr);
    const uint64_t serial = playing->serial();
    soundServices.control->advanceMs(700);
    movies.update(100.0);
    movies.update(100.7);
    ASSERT_FALSE(song.isMoviePlaying());
    song.releaseAll();
    ASSERT_TRUE(isStreamSoundListed(sound, playing, serial));
    for (int frame = 0; frame < 3 && isStreamSoundListed(sound, playing, serial); ++frame) {
        world += 0.1;
        soundServices.control->advanceMs(100);
        CurrentTime time;
        time.game = {50.0, 0.0, 0.0};
        time.world = {world, 0.1, 0.0};
        time.real = {world, 0.1, 0.0};
        sound.cache().service(time);
        sound.update(time, false);
    }
    EXPECT_FALSE(isStreamSoundListed(sound, playing, serial));
    EXPECT_TRUE(music().empty());
}

// The sound core may delete the movie's sound on its own (all global sounds
// at a release): the movie plays on by the real clock and its release leaves
// the deleted sound alone.
TEST_F(MovieSoundTest, ASoundDeletedByTheSoundCoreIsLeftAlone)
{
    DXCompressedPackedTextureHandler& song = handler("song");
    ASSERT_TRUE(song.playMovie());
    ASSERT_NE(movies.live()[0]->sound, nullptr);
    ASSERT_TRUE(sound.deleteAllGlobalSounds());
    EXPECT_TRUE(music().empty());
    movies.update(100.0);
    movies.update(100.15);
    EXPECT_EQ(movies.live()[0]->sound, nullptr);
    EXPECT_EQ(centre(song) | 0xFF000000u, Green);
    soundServices.control->clearCalls();
    song.releaseAll();
    EXPECT_TRUE(movies.live().empty());
    EXPECT_TRUE(soundServices.control->calls().empty());
}

} // namespace
} // namespace texturetest
