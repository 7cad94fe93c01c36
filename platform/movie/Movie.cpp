#include "platform/movie/Movie.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::movie {

namespace {

constexpr int kIoBufferSize = 32768;

// The file in memory as FFmpeg reads it.
struct MemoryInput {
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
};

int readInput(void* opaque, std::uint8_t* buffer, int size) {
    auto* input = static_cast<MemoryInput*>(opaque);
    const std::size_t left = input->data.size() - input->position;
    if (left == 0) return AVERROR_EOF;
    const std::size_t count = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, input->data.data() + input->position, count);
    input->position += count;
    return static_cast<int>(count);
}

std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    auto* input = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<std::int64_t>(input->data.size());
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(input->position); break;
    case SEEK_END: base = size; break;
    default: return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > size) return -1;
    input->position = static_cast<std::size_t>(target);
    return target;
}

}  // namespace

struct MovieDecoder::State {
    MemoryInput input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    double timeBase = 0.0;
    double rate = 25.0;
    bool alpha = false;
    bool draining = false;
    int frameIndex = 0;

    ~State() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }

    // Receives the next decoded frame, feeding packets as the decoder asks.
    bool receive() {
        for (;;) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0) return true;
            if (got != AVERROR(EAGAIN)) return false;
            if (draining) return false;
            if (av_read_frame(format, packet) < 0) {
                draining = true;
                if (avcodec_send_packet(codec, nullptr) < 0) return false;
                continue;
            }
            const bool ours = packet->stream_index == stream;
            const int sent = ours ? avcodec_send_packet(codec, packet) : 0;
            av_packet_unref(packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
        }
    }
};

MovieDecoder::MovieDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::open(std::span<const std::uint8_t> data, std::string& why) {
    auto s = std::make_unique<State>();
    s->input.data = data;
    if (data.empty()) {
        why = "empty movie file";
        return nullptr;
    }
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    s->io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, &s->input, readInput, nullptr, seekInput) : nullptr;
    if (!s->io) {
        av_free(buffer);
        why = "out of memory";
        return nullptr;
    }
    s->format = avformat_alloc_context();
    if (!s->format) {
        why = "out of memory";
        return nullptr;
    }
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A movie is all in memory: no demuxer may open a file or address that the
    // movie's bytes name (playlists, concatenation lists). Nested contexts
    // inherit this empty list, which allows no protocol.
    s->format->protocol_whitelist = av_strdup("");
    if (!s->format->protocol_whitelist) {
        why = "out of memory";
        return nullptr;
    }
    if (avformat_open_input(&s->format, nullptr, nullptr, nullptr) < 0) {
        why = "unknown movie format";
        return nullptr;
    }
    if (avformat_find_stream_info(s->format, nullptr) < 0) {
        why = "no stream information";
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder) {
        why = "no video stream";
        return nullptr;
    }
    const AVStream* stream = s->format->streams[s->stream];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > static_cast<int>(MaxSide) ||
        parameters->height > static_cast<int>(MaxSide)) {
        why = "impossible frame size";
        return nullptr;
    }
    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec || avcodec_parameters_to_context(s->codec, parameters) < 0 ||
        avcodec_open2(s->codec, decoder, nullptr) < 0) {
        why = "cannot open the video decoder";
        return nullptr;
    }
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->frame || !s->packet) {
        why = "out of memory";
        return nullptr;
    }
    s->timeBase = av_q2d(stream->time_base);
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) s->rate = av_q2d(stream->avg_frame_rate);
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
    s->alpha = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(s)));
}

std::uint32_t MovieDecoder::width() const {
    return static_cast<std::uint32_t>(state_->format->streams[state_->stream]->codecpar->width);
}
std::uint32_t MovieDecoder::height() const {
    return static_cast<std::uint32_t>(state_->format->streams[state_->stream]->codecpar->height);
}
double MovieDecoder::frameRate() const { return state_->rate; }
bool MovieDecoder::hasAlpha() const { return state_->alpha; }

bool MovieDecoder::nextFrame(std::uint8_t* out, std::uint32_t width, std::uint32_t height, std::size_t pitch,
                             double& time) {
    State& s = *state_;
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide || !s.receive()) return false;
    const AVFrame* frame = s.frame;
    // A frame whose size differs from the stream's is scaled all the same, but never an impossible one.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > static_cast<int>(MaxSide) ||
        frame->height > static_cast<int>(MaxSide))
        return false;
    s.scaler = sws_getCachedContext(s.scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                    static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                    nullptr, nullptr, nullptr);
    if (!s.scaler) return false;
    std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    const int pitches[4] = {static_cast<int>(pitch), 0, 0, 0};
    if (sws_scale(s.scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches) <= 0) return false;
    const std::int64_t stamp = frame->best_effort_timestamp;
    time = stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * s.timeBase : s.frameIndex / s.rate;
    ++s.frameIndex;
    av_frame_unref(s.frame);
    return true;
}

}  // namespace platform::movie
