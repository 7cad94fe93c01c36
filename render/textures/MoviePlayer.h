#pragma once
// Plays one movie instance into its handler's texture: the first advance
// starts the movie's clock; each advance decodes the frames that are due on
// the movie's clock and writes the latest into level 0 of the texture. The
// clock is the real one; while the movie's sound plays, the picture follows
// the sound whenever the two drift further apart than the sync epsilon. The
// audio track, once opened, is decoded ahead of the clock into the stream the
// sound plays.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/movie/Movie.h"

class DXTextureHandler;
class PcmStream;

class MoviePlayer {
public:
    // None when the data cannot be decoded (`why` says why).
    static std::unique_ptr<MoviePlayer> open(std::span<const uint8_t> data, std::string& why);
    explicit MoviePlayer(std::unique_ptr<platform::movie::MovieDecoder> decoder);

    bool hasAlpha() const { return decoder_->hasAlpha(); }
    uint32_t width() const { return decoder_->width(); }
    uint32_t height() const { return decoder_->height(); }
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Seconds of audio decoded ahead of the movie's clock.
    static constexpr double AudioLead = 1.0;

    bool hasAudio() const { return decoder_->hasAudio(); }
    // A stream of the audio track, already holding its first AudioLead seconds;
    // none without a track. The player feeds it until the movie ends or the
    // player goes, and ends it then.
    std::shared_ptr<PcmStream> openAudio();
    // No sound will play the stream: it ends, and no more audio is decoded.
    void closeAudio();

    // Shows the frames due at `now` (seconds); false once the movie has ended.
    // `soundTime` is the sound's position in seconds, negative when no sound
    // plays; the picture moves to it when the two lie more than `epsilon`
    // seconds apart.
    bool advance(double now, DXTextureHandler& target, double soundTime = -1.0, double epsilon = 0.0);

private:
    // Decodes the audio track up to `until` seconds into the stream.
    void feedAudio(double until);

    std::unique_ptr<platform::movie::MovieDecoder> decoder_;
    std::shared_ptr<PcmStream> audio_;
    // The clock's time at the movie's start; following a sound that runs
    // ahead of a clock that began lately puts it below zero.
    double start_ = 0.0;
    bool started_ = false;
    // The decoded frame not yet shown, when its time has not come.
    std::vector<uint8_t> pending_;
    double pendingTime_ = 0.0;
    uint32_t pendingWidth_ = 0, pendingHeight_ = 0;
    bool ended_ = false;
    // The last frame shows for one frame time after the decoder ran out.
    double lastShown_ = 0.0;
    double endAt_ = 0.0;
};
