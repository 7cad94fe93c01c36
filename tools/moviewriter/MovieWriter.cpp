/*
 * Encodes painted frames, and optionally a generated tone, into a Matroska movie that is built in
 * memory and returned as bytes. paintMovie takes one Encoder through a fixed sequence: set up the
 * streams, write the header, send the frames, flush, write the trailer, then take the buffer. Both
 * tracks go through Encoder::drain, which shares one packet and one muxer between them. A step
 * that reports failure ends the work with an empty vector, and the destructors clean up.
 */
#include "tools/moviewriter/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace moviewriter {

namespace {

// Audio samples per encoded frame.
constexpr int MovieToneChunk = 1024;

// One stream of the file with its encoder.
struct MovieTrack {
    AVCodecContext* codec = nullptr;
    // Owned by the format context and freed with it, so the track's destructor frees the codec
    // context alone.
    AVStream* stream = nullptr;

    ~MovieTrack() { avcodec_free_context(&codec); }
};

struct Encoder {
    AVFormatContext* format = nullptr;
    MovieTrack video;
    MovieTrack audio;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    // This body runs before the members are destroyed, so the format context goes first and the
    // tracks' codec contexts after it. A pb that is still set means the movie was given up before
    // its buffer was taken; closing it hands over memory that has to be released with av_free.
    ~Encoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (format) {
            if (format->pb) {
                uint8_t* buffer = nullptr;
                avio_close_dyn_buf(format->pb, &buffer);
                av_free(buffer);
            }
            avformat_free_context(format);
        }
    }

    // Sends one frame and writes whatever packets the encoder has ready, possibly none. A null
    // input starts the flush: the encoder gives up the packets it held back and takes no more
    // frames.
    bool drain(MovieTrack& track, AVFrame* input)
    {
        if (avcodec_send_frame(track.codec, input) < 0)
            return false;
        while (avcodec_receive_packet(track.codec, packet) == 0) {
            // The encoder counts in its own time base, but avformat_write_header may have changed
            // the stream's. At 25 frames a second, frame 3 becomes 120 if the stream counts
            // milliseconds.
            av_packet_rescale_ts(packet, track.codec->time_base, track.stream->time_base);
            packet->stream_index = track.stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
        return true;
    }

    bool open(MovieTrack& track, const AVCodec* encoder)
    {
        // The flag has to be set before avcodec_open2 to take effect, and the parameters are
        // copied after it so that they include the extradata the encoder makes on opening.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            track.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(track.codec, encoder, nullptr) < 0 ||
            avcodec_parameters_from_context(track.stream->codecpar, track.codec) < 0)
            return false;
        track.stream->time_base = track.codec->time_base;
        return true;
    }

    bool addAudio(const MovieTone& tone)
    {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio.stream = avformat_new_stream(format, nullptr);
        audio.codec = pcm ? avcodec_alloc_context3(pcm) : nullptr;
        if (!audio.stream || !audio.codec)
            return false;
        audio.codec->sample_fmt = AV_SAMPLE_FMT_S16;
        audio.codec->sample_rate = tone.rate;
        av_channel_layout_default(&audio.codec->ch_layout, tone.channels);
        audio.codec->time_base = AVRational{1, tone.rate};
        return open(audio, pcm);
    }

    bool writeAudio(const MovieTone& tone)
    {
        const std::vector<int16_t> samples = toneSamples(tone);
        const auto total = static_cast<int>(samples.size() / static_cast<std::size_t>(tone.channels));
        AVFrame* chunk = av_frame_alloc();
        bool ok = chunk != nullptr;
        // `at` and `total` count samples per channel. The default half second at 44100 gives
        // 22050, so 21 full chunks and a last one of 546.
        for (int at = 0; ok && at < total; at += MovieToneChunk) {
            // The encoder may still hold the previous chunk's buffer, so each round drops it and
            // allocates a new one. Unreferencing also resets the fields, which is why they are all
            // set again.
            av_frame_unref(chunk);
            chunk->format = AV_SAMPLE_FMT_S16;
            chunk->sample_rate = tone.rate;
            chunk->nb_samples = std::min(MovieToneChunk, total - at);
            ok = av_channel_layout_copy(&chunk->ch_layout, &audio.codec->ch_layout) >= 0 &&
                 av_frame_get_buffer(chunk, 0) >= 0;
            if (!ok)
                break;
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at) * tone.channels,
                        chunk->nb_samples * tone.channels, reinterpret_cast<int16_t*>(chunk->data[0]));
            chunk->pts = at;
            ok = drain(audio, chunk);
        }
        av_frame_free(&chunk);
        return ok && drain(audio, nullptr);
    }
};

} // namespace

std::vector<int16_t> toneSamples(const MovieTone& tone)
{
    const auto count = static_cast<std::size_t>(std::lround(tone.seconds * tone.rate));
    std::vector<int16_t> samples(count * static_cast<std::size_t>(tone.channels));
    // The frequency rises (or falls) by `glide` hertz a second; the phase is its integral.
    const double glide = tone.finalFrequency > 0.0 && tone.seconds > 0.0
                             ? (tone.finalFrequency - tone.frequency) / tone.seconds
                             : 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / tone.rate;
        // For a glide from 400 to 800 Hz over 2 seconds, `glide` is 200 and one second in gives
        // 400 + 100 = 500 cycles. Multiplying the momentary 600 Hz by t would give 600 and
        // overshoot the final pitch.
        const double phase = 2.0 * std::numbers::pi * (tone.frequency * t + glide * t * t / 2.0);
        const auto value = static_cast<int16_t>(std::lround(tone.amplitude * std::sin(phase)));
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(i) * tone.channels, tone.channels, value);
    }
    return samples;
}

std::vector<uint8_t> paintMovie(int width, int height, int rate, std::size_t frames, const FramePainter& paint,
                                bool alpha, const std::optional<MovieTone>& tone)
{
    Encoder e;
    const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!ffv1 || avformat_alloc_output_context2(&e.format, nullptr, "matroska", nullptr) < 0)
        return {};
    e.video.stream = avformat_new_stream(e.format, nullptr);
    e.video.codec = avcodec_alloc_context3(ffv1);
    if (!e.video.stream || !e.video.codec)
        return {};
    AVCodecContext* codec = e.video.codec;
    codec->width = width;
    codec->height = height;
    codec->time_base = AVRational{1, rate};
    codec->framerate = AVRational{rate, 1};
    // Both formats take four bytes a pixel, so the same row copy serves either; without alpha the
    // top byte is ignored.
    codec->pix_fmt = alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_0RGB32;
    if (!e.open(e.video, ffv1))
        return {};
    e.video.stream->avg_frame_rate = AVRational{rate, 1};
    if (tone && !e.addAudio(*tone))
        return {};
    // The header describes the streams, so the audio track has to be added before this point.
    if (avio_open_dyn_buf(&e.format->pb) < 0 || avformat_write_header(e.format, nullptr) < 0)
        return {};
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    e.frame->format = codec->pix_fmt;
    e.frame->width = width;
    e.frame->height = height;
    if (av_frame_get_buffer(e.frame, 0) < 0)
        return {};
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t k = 0; k < frames; ++k) {
        // The encoder may still refer to the last frame's buffer; this gives the frame its own
        // copy if so.
        if (av_frame_make_writable(e.frame) < 0)
            return {};
        // `pixels` is not cleared between frames, so a painter that sets only some of them keeps
        // the rest from the frame before.
        paint(k, pixels);
        // The painter's rows are packed, while the frame's rows may be padded to linesize, so they
        // are copied one at a time.
        for (int y = 0; y < height; ++y)
            std::copy_n(
                pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                reinterpret_cast<uint32_t*>(e.frame->data[0] + static_cast<std::ptrdiff_t>(y) * e.frame->linesize[0]));
        e.frame->pts = static_cast<int64_t>(k);
        if (!e.drain(e.video, e.frame))
            return {};
    }
    if (!e.drain(e.video, nullptr) || (tone && !e.writeAudio(*tone)) || av_write_trailer(e.format) < 0)
        return {};
    uint8_t* buffer = nullptr;
    const int size = avio_close_dyn_buf(e.format->pb, &buffer);
    // Keeps Encoder's destructor from closing the same buffer again.
    e.format->pb = nullptr;
    std::vector<uint8_t> bytes(buffer, buffer + (size > 0 ? size : 0));
    av_free(buffer);
    return bytes;
}

std::vector<uint8_t> makeMovie(int width, int height, int rate, const std::vector<uint32_t>& colours, bool alpha,
                               const std::optional<MovieTone>& tone)
{
    // Capturing by reference is enough because paintMovie calls the painter only while it runs,
    // with indexes below colours.size().
    const auto solid = [&colours](std::size_t index, std::span<uint32_t> pixels) {
        std::fill(pixels.begin(), pixels.end(), colours[index]);
    };
    return paintMovie(width, height, rate, colours.size(), solid, alpha, tone);
}

} // namespace moviewriter
