#pragma once
// Plays one movie instance into its handler's texture: the first advance
// starts the movie's clock; each advance decodes the frames that are due on
// the real clock and writes the latest into level 0 of the texture. No sound
// is played yet.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/movie/Movie.h"

class DXTextureHandler;

class MoviePlayer {
public:
    // None when the data cannot be decoded (`why` says why).
    static std::unique_ptr<MoviePlayer> open(std::span<const uint8_t> data, std::string& why);
    explicit MoviePlayer(std::unique_ptr<platform::movie::MovieDecoder> decoder);

    bool hasAlpha() const { return decoder_->hasAlpha(); }
    uint32_t width() const { return decoder_->width(); }
    uint32_t height() const { return decoder_->height(); }
    // Shows the frames due at `now` (seconds); false once the movie has ended.
    bool advance(double now, DXTextureHandler& target);

private:
    std::unique_ptr<platform::movie::MovieDecoder> decoder_;
    double start_ = -1.0;
    // The decoded frame not yet shown, when its time has not come.
    std::vector<uint8_t> pending_;
    double pendingTime_ = 0.0;
    uint32_t pendingWidth_ = 0, pendingHeight_ = 0;
    bool ended_ = false;
    // The last frame shows for one frame time after the decoder ran out.
    double lastShown_ = 0.0;
    double endAt_ = 0.0;
};
