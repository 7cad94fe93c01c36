// The demo's lab movie with its soundtrack, on the null graphics device and
// the sound device: while the reel plays, a stream sound of the music channel
// plays its tone, the tone's own samples reach the device's buffer and the
// device plays them on; the picture keeps to what the listener has heard.
// When the reel ends its sound fades out and goes, and the reel's next play
// has a sound of its own; closing the lab lets that one go too.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/GameCore.h"
#include "platform/audio/Audio.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/MovieDataManager.h"
#include "sound/OggSource.h"
#include "sound/PcmStream.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "sound/SoundVoice.h"
#include "tests/app/DemoLab.h"
#include "tests/app/PlayerInput.h"
#include "tools/moviewriter/MovieWriter.h"

namespace {

constexpr int ReelSoundChannel = static_cast<int>(SOUND_CHANNEL::Music);
// The reel: 30 frames at 10 a second, 160 pixels wide, the bar 10 of them;
// its soundtrack a mono tone rising from 330 to 990 Hz over its 3 seconds.
constexpr int ReelFrames = 30;
constexpr double ReelRate = 10.0;
constexpr double ReelWidth = 160.0;
constexpr double ReelBar = 10.0;
const moviewriter::MovieTone ReelTone{1, 44100, 330.0, 3.0, 8000.0, 990.0};

class DemoMovieSound : public apptest::DemoLabScreen {
protected:
    // With the sound device.
    std::string settings() const override { return {}; }

    static SoundCore& sound() { return GameCore::instance().sound(); }

    // The lab movie's instance; null when none plays.
    static MovieInstance* reel()
    {
        for (MovieInstance* instance : GameCore::instance().render().movies()->live())
            if (instance->text == "demo_reel")
                return instance;
        return nullptr;
    }
    // The reel's sound while the sound core lists it.
    static Sound* reelSound()
    {
        MovieInstance* instance = reel();
        return instance && isStreamSoundListed(sound(), instance->sound, instance->soundSerial) ? instance->sound
                                                                                               : nullptr;
    }
    // Seconds of the reel's track heard; negative without a playing sound.
    static double heard()
    {
        Sound* playing = reelSound();
        return playing ? streamSoundPosition(*playing) : -1.0;
    }

    // The sound device plays in real time while the frames run on the
    // counter clocks: each frame waits (a second at most) until the listener
    // has heard its twentieth of a second more of the track, so that neither
    // a quick nor a slow build leaves the sound behind the pictures.
    void step() override
    {
        const double before = heard();
        DemoLabScreen::step();
        if (before < 0.0)
            return;
        for (int wait = 0; wait < 500; ++wait) {
            const double now = heard();
            if (now < 0.0 || now >= before + 0.05)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Frames until the sound core no longer lists `gone` (with that serial),
    // each waiting a little for the device, which plays in real time: at most
    // some four seconds. Whether it went.
    bool untilGone(const Sound* gone, uint64_t serial)
    {
        for (int i = 0; i < 100; ++i) {
            if (!isStreamSoundListed(sound(), gone, serial))
                return true;
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !isStreamSoundListed(sound(), gone, serial);
    }

    // The reel's frame the item's texture shows, from where its bar stands;
    // -1 when no bar is found.
    static int shownFrame()
    {
        const StillFrameScriptDataItem* movie = item("lab_movie");
        const DXTextureHandler* handler = movie ? movie->image.texture.currentHandler() : nullptr;
        if (!handler || !handler->texture || handler->texture->type() != gfx::ResourceType::TEXTURE)
            return -1;
        auto& texture = static_cast<gfx::Texture&>(*handler->texture);
        gfx::SurfaceDesc desc;
        texture.levelDesc(0, desc);
        // The rainbow is fully saturated: only the bar is light in every channel.
        for (uint32_t x = 0; x < desc.width; ++x) {
            const uint32_t pixel = gfx::readPixel(*texture.surfaceLevel(0), x, desc.height / 2).value_or(0);
            if ((pixel >> 16 & 0xFF) > 0xC0 && (pixel >> 8 & 0xFF) > 0xC0 && (pixel & 0xFF) > 0xC0) {
                const double left = x * ReelWidth / desc.width;
                return static_cast<int>(std::lround(left * (ReelFrames - 1) / (ReelWidth - ReelBar)));
            }
        }
        return -1;
    }

    // The device buffer of the sound's voice as 16-bit samples, and the
    // sample the voice writes next.
    static std::pair<std::vector<int16_t>, std::size_t> ring(Sound& playing)
    {
        SoundLock hold(sound());
        SoundVoice& voice = playing.thread()->voice();
        platform::audio::LockedRegions regions;
        const auto length = static_cast<uint32_t>(voice.played.length);
        if (!platform::audio::succeeded(voice.buffer()->lock(0, length, regions)))
            return {};
        std::vector<int16_t> samples(regions.firstBytes / 2);
        std::memcpy(samples.data(), regions.first, samples.size() * 2);
        voice.buffer()->unlock(regions);
        return {samples, static_cast<std::size_t>(voice.written.position) / 2};
    }
};

// Whether `part` lies in `whole` as it is.
bool holdsRun(const std::vector<int16_t>& whole, const std::vector<int16_t>& part)
{
    return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

TEST_F(DemoMovieSound, TheReelsToneReachesTheSoundDeviceAndThePicturesKeepToIt)
{
    if (IsSkipped())
        return;
    openLab();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(saw("log():Demo lab movie [demo_reel] playing")) << scriptLines();
    ASSERT_NE(reel(), nullptr);
    Sound* playing = reelSound();
    ASSERT_NE(playing, nullptr) << "the reel plays without sound";
    const uint64_t first = playing->serial();
    EXPECT_TRUE(playing->is(Sound::Playing));
    const auto& music = sound().globalSounds(ReelSoundChannel);
    EXPECT_TRUE(std::any_of(music.begin(), music.end(), [&](const auto& s) { return s.get() == playing; }));
    const PcmStream* stream = playing->record().source().stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->format().channels, 1u);
    EXPECT_EQ(stream->format().samplesPerSec, 44100u);
    EXPECT_NEAR(stream->duration(), ReelTone.seconds, 0.05);
    ASSERT_NE(playing->thread(), nullptr);
    ASSERT_NE(playing->thread()->voice().buffer(), nullptr);

    // The listener hears more and more of the track, and each frame the
    // picture shows the reel's frame of what was heard between the frame's
    // start and its end (a slow build's sound runs ahead of the counter
    // clocks: a picture on those clocks would fall behind).
    const std::vector<int16_t> tone = moviewriter::toneSamples(ReelTone);
    std::vector<double> positions;
    double before = heard();
    for (int i = 0; i < 80; ++i) {
        step();
        const double after = heard();
        if (after < 0.0)
            break;
        positions.push_back(after);
        const int frame = shownFrame();
        EXPECT_GE(frame, std::floor(before * ReelRate) - 1.0) << "frame " << i << " heard " << before;
        EXPECT_LE(frame, after * ReelRate + 1.0) << "frame " << i << " heard " << after;
        before = after;
        if (positions.size() == 5) {
            // What the device's buffer holds is the tone, sample for sample.
            EXPECT_GT(stream->taken(), static_cast<uint64_t>(after * 88200.0));
            const auto [held, next] = ring(*playing);
            ASSERT_GE(next, 256u);
            ASSERT_LE(next, held.size());
            const auto last = held.begin() + static_cast<std::ptrdiff_t>(next);
            EXPECT_TRUE(holdsRun(tone, std::vector<int16_t>(held.begin(), held.begin() + 256)));
            EXPECT_TRUE(holdsRun(tone, std::vector<int16_t>(last - 256, last)));
        }
    }
    // Heard (nearly) to its end: the last frame before the sound fell silent
    // may have lasted long on a loaded machine.
    ASSERT_GE(positions.size(), 5u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GE(positions.back(), 2.4) << "the track was not heard out";

    // The reel ends once its track was heard out; the sound core lets its
    // sound go, while the reel's next play has a sound of its own.
    ASSERT_TRUE(runUntil("log():Demo lab movie [lab_movie] ended", 40))
        << scriptLines() << positions.size() << " frames heard, the last at " << positions.back();
    EXPECT_TRUE(!isStreamSoundListed(sound(), playing, first) || playing->is(Sound::ReleaseWhenFinished));
    frames(2);
    Sound* again = reelSound();
    ASSERT_NE(again, nullptr) << scriptLines();
    EXPECT_NE(again->serial(), first);
    // It starts over: what was heard of it lies well before where the last
    // play ended (a loaded machine's frames take long), and so does its picture.
    const double restart = heard();
    EXPECT_GE(restart, 0.0);
    EXPECT_LT(restart, positions.back() - 1.0);
    EXPECT_LE(shownFrame(), restart * ReelRate + 1.0);
    EXPECT_TRUE(untilGone(playing, first)) << "the first play's sound is still listed";

    // Escape closes the lab: the reel goes, its sound is let go and, once the
    // samples already on their way were heard, is gone too.
    const uint64_t second = again->serial();
    apptest::pressKey(SDL_SCANCODE_ESCAPE, stepper());
    ASSERT_TRUE(saw("log():Demo lab closed")) << scriptLines();
    EXPECT_EQ(reel(), nullptr);
    EXPECT_TRUE(!isStreamSoundListed(sound(), again, second) || again->is(Sound::ReleaseWhenFinished));
    EXPECT_TRUE(untilGone(again, second)) << "the sound outlives the lab";
    EXPECT_TRUE(std::none_of(music.begin(), music.end(),
                             [](const auto& s) { return std::string(s->name()).rfind("demo_reel", 0) == 0; }));
}

} // namespace
