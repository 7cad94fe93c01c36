// Movie frames on the real clock into a texture.

#include "render/textures/MoviePlayer.h"

#include <cmath>
#include <cstring>

#include "render/textures/DXTextureHandler.h"
#include "sound/PcmStream.h"

// Ties the caller's clock to movie time through start_, from which both audio feeding and frame
// choice are derived. Each advance settles that clock first, then tops up the sound stream, then
// decodes pictures until the buffered one lies in the future. The stream is shared with its
// listener, so closing it signals the end before the player drops its own reference.
std::unique_ptr<MoviePlayer> MoviePlayer::open(std::span<const uint8_t> data, std::string& why)
{
    auto decoder = platform::movie::MovieDecoder::open(data, why);
    return decoder ? std::make_unique<MoviePlayer>(std::move(decoder)) : nullptr;
}

MoviePlayer::MoviePlayer(std::unique_ptr<platform::movie::MovieDecoder> decoder) : decoder_(std::move(decoder)) {}

MoviePlayer::~MoviePlayer()
{
    closeAudio();
}

std::shared_ptr<PcmStream> MoviePlayer::openAudio()
{
    if (!decoder_->hasAudio())
        return nullptr;
    using platform::movie::MovieDecoder;
    audio_ = std::make_shared<PcmStream>(
        platform::audio::pcmFormat(decoder_->audioChannels(), MovieDecoder::AudioRate, 16), decoder_->audioDuration());
    feedAudio(AudioLead);
    return audio_;
}

void MoviePlayer::closeAudio()
{
    if (audio_)
        audio_->end();
    audio_.reset();
}

void MoviePlayer::feedAudio(double until)
{
    if (!audio_)
        return;
    std::vector<uint8_t> samples;
    const bool more = decoder_->readAudio(until, samples);
    audio_->push(samples);
    if (!more)
        audio_->end();
}

bool MoviePlayer::advance(double now, DXTextureHandler& target, double soundTime, double epsilon)
{
    if (!started_) {
        start_ = now;
        started_ = true;
    }
    // The picture follows the sound once they drift apart.
    if (soundTime >= 0.0 && std::fabs((now - start_) - soundTime) > epsilon)
        start_ = now - soundTime;
    // Runs even after the last picture, because the sound must stay fed while that picture is
    // still showing.
    feedAudio(now - start_ + AudioLead);
    if (ended_) {
        const bool showing = now - start_ < endAt_;
        if (!showing)
            closeAudio();
        return showing;
    }
    auto* texture = target.texture && target.texture->type() == gfx::ResourceType::TEXTURE
                        ? static_cast<gfx::Texture*>(target.texture.get())
                        : nullptr;
    // Without a texture to write, the clock still runs. The decode loop catches up on overdue
    // frames once a texture exists.
    if (!texture)
        return true;
    gfx::SurfaceDesc desc;
    if (gfx::failed(texture->levelDesc(0, desc)))
        return true;
    const double elapsed = now - start_;
    const std::size_t pitch = std::size_t{desc.width} * 4;
    // Decode until the next frame lies in the future; the last one due is shown.
    while (true) {
        // A waiting frame is kept between calls and decoded once. It only fits the level size it
        // was decoded for, so a change of size forces a new decode.
        if (pending_.empty() || pendingWidth_ != desc.width || pendingHeight_ != desc.height) {
            pending_.assign(pitch * desc.height, 0);
            pendingWidth_ = desc.width;
            pendingHeight_ = desc.height;
            if (!decoder_->nextFrame(pending_.data(), desc.width, desc.height, pitch, pendingTime_)) {
                pending_.clear();
                ended_ = true;
                // With 25 frames per second and the last frame at 3.96, the movie ends at 4.0
                // seconds.
                endAt_ = lastShown_ + 1.0 / decoder_->frameRate();
                break;
            }
        }
        if (pendingTime_ > elapsed)
            break;
        lastShown_ = pendingTime_;
        gfx::LockedRect locked;
        if (gfx::succeeded(texture->lockRect(0, locked, nullptr, 0))) {
            // Copied row by row, because the locked pitch may be wider than the four bytes per
            // pixel of the decoded rows.
            for (uint32_t y = 0; y < desc.height; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.bits) + std::size_t{y} * static_cast<std::size_t>(locked.pitch),
                            pending_.data() + y * pitch, pitch);
            texture->unlockRect(0);
        }
        pending_.clear();
    }
    const bool showing = !ended_ || elapsed < endAt_;
    if (!showing)
        closeAudio();
    return showing;
}
