#include "platform/movie/Movie.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

namespace platform::movie {

namespace {

constexpr int kIoBufferSize = 32768;

// The libraries by their file names, of the major versions the decoder was
// built against.
enum FfmpegLibrary { AvUtil, AvCodec, AvFormat, SwScale, FfmpegLibraryCount };
constexpr const char* FfmpegLibraryFiles[FfmpegLibraryCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
};

// Every FFmpeg function the decoder calls, with the library that holds it.
#define MOVIE_FFMPEG_CALLS(X)                                                                                          \
    X(AvUtil, av_malloc)                                                                                               \
    X(AvUtil, av_free)                                                                                                 \
    X(AvUtil, av_freep)                                                                                                \
    X(AvUtil, av_strdup)                                                                                               \
    X(AvUtil, av_frame_alloc)                                                                                          \
    X(AvUtil, av_frame_free)                                                                                           \
    X(AvUtil, av_frame_unref)                                                                                          \
    X(AvUtil, av_pix_fmt_desc_get)                                                                                     \
    X(AvCodec, av_packet_alloc)                                                                                        \
    X(AvCodec, av_packet_free)                                                                                         \
    X(AvCodec, av_packet_unref)                                                                                        \
    X(AvCodec, avcodec_alloc_context3)                                                                                 \
    X(AvCodec, avcodec_free_context)                                                                                   \
    X(AvCodec, avcodec_parameters_to_context)                                                                          \
    X(AvCodec, avcodec_open2)                                                                                          \
    X(AvCodec, avcodec_send_packet)                                                                                    \
    X(AvCodec, avcodec_receive_frame)                                                                                  \
    X(AvFormat, avio_alloc_context)                                                                                    \
    X(AvFormat, avio_context_free)                                                                                     \
    X(AvFormat, avformat_alloc_context)                                                                                \
    X(AvFormat, avformat_open_input)                                                                                   \
    X(AvFormat, avformat_find_stream_info)                                                                             \
    X(AvFormat, avformat_close_input)                                                                                  \
    X(AvFormat, av_find_best_stream)                                                                                   \
    X(AvFormat, av_read_frame)                                                                                         \
    X(SwScale, sws_getCachedContext)                                                                                   \
    X(SwScale, sws_scale)                                                                                              \
    X(SwScale, sws_freeContext)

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

// The functions as found in the loaded libraries.
struct FfmpegCalls {
#define MOVIE_FFMPEG_SLOT(library, name) decltype(&::name) name = nullptr;
    MOVIE_FFMPEG_CALLS(MOVIE_FFMPEG_SLOT)
#undef MOVIE_FFMPEG_SLOT
};

// One load of the libraries, made when a movie first needs it: the calls, or
// why they could not be had. A failed load keeps no library open; a load that
// succeeded is never undone, as decoders may still call into it.
class MovieLibraries {
public:
    explicit MovieLibraries(std::array<std::string, FfmpegLibraryCount> files) : files_(std::move(files)) {}

    const FfmpegCalls* calls(std::string& why)
    {
        std::call_once(loaded_, [this] { load(); });
        if (!ready_)
            why = error_;
        return ready_ ? &calls_ : nullptr;
    }

private:
    void load()
    {
        std::array<void*, FfmpegLibraryCount> handles{};
        for (std::size_t i = 0; i < handles.size() && error_.empty(); ++i) {
            handles[i] = dlopen(files_[i].c_str(), RTLD_LAZY | RTLD_LOCAL);
            if (!handles[i])
                fail();
        }
#define MOVIE_FFMPEG_FIND(library, name)                                                                               \
    if (error_.empty()) {                                                                                              \
        calls_.name = reinterpret_cast<decltype(calls_.name)>(dlsym(handles[library], #name));                         \
        if (!calls_.name)                                                                                              \
            fail();                                                                                                    \
    }
        MOVIE_FFMPEG_CALLS(MOVIE_FFMPEG_FIND)
#undef MOVIE_FFMPEG_FIND
        ready_ = error_.empty();
        if (ready_)
            return;
        for (auto handle = handles.rbegin(); handle != handles.rend(); ++handle) {
            if (*handle)
                dlclose(*handle);
        }
        calls_ = {};
    }

    void fail()
    {
        const char* text = dlerror();
        error_ = std::string("cannot load the movie libraries: ") + (text ? text : "unknown error");
    }

    std::array<std::string, FfmpegLibraryCount> files_;
    std::once_flag loaded_;
    bool ready_ = false;
    std::string error_;
    FfmpegCalls calls_;
};

namespace {

// The libraries of the running game, loaded once.
MovieLibraries& ffmpegLibraries()
{
    static MovieLibraries libraries({FfmpegLibraryFiles[AvUtil], FfmpegLibraryFiles[AvCodec],
                                     FfmpegLibraryFiles[AvFormat], FfmpegLibraryFiles[SwScale]});
    return libraries;
}

// The test's load in force, if any.
std::atomic<MovieLibraries*> replacedLibraries{nullptr};

}  // namespace

std::span<const char* const> libraryFiles()
{
    return FfmpegLibraryFiles;
}

LibraryReplacement::LibraryReplacement(std::string_view file, std::string replacement)
{
    std::array<std::string, FfmpegLibraryCount> files;
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i] = FfmpegLibraryFiles[i] == file ? replacement : FfmpegLibraryFiles[i];
    libraries_ = std::make_unique<MovieLibraries>(std::move(files));
    replacedLibraries.store(libraries_.get());
}

LibraryReplacement::~LibraryReplacement()
{
    replacedLibraries.store(nullptr);
}

struct MovieDecoder::State {
    explicit State(const FfmpegCalls& calls) : ff(calls) {}

    const FfmpegCalls& ff;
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
        ff.sws_freeContext(scaler);
        ff.av_packet_free(&packet);
        ff.av_frame_free(&frame);
        ff.avcodec_free_context(&codec);
        ff.avformat_close_input(&format);
        if (io) ff.av_freep(&io->buffer);
        ff.avio_context_free(&io);
    }

    // Receives the next decoded frame, feeding packets as the decoder asks.
    bool receive() {
        for (;;) {
            const int got = ff.avcodec_receive_frame(codec, frame);
            if (got == 0) return true;
            if (got != AVERROR(EAGAIN)) return false;
            if (draining) return false;
            if (ff.av_read_frame(format, packet) < 0) {
                draining = true;
                if (ff.avcodec_send_packet(codec, nullptr) < 0) return false;
                continue;
            }
            const bool ours = packet->stream_index == stream;
            const int sent = ours ? ff.avcodec_send_packet(codec, packet) : 0;
            ff.av_packet_unref(packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
        }
    }
};

MovieDecoder::MovieDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::open(std::span<const std::uint8_t> data, std::string& why) {
    if (data.empty()) {
        why = "empty movie file";
        return nullptr;
    }
    MovieLibraries* replaced = replacedLibraries.load();
    const FfmpegCalls* calls = (replaced ? *replaced : ffmpegLibraries()).calls(why);
    if (!calls)
        return nullptr;
    const FfmpegCalls& ff = *calls;
    auto s = std::make_unique<State>(ff);
    s->input.data = data;
    auto* buffer = static_cast<std::uint8_t*>(ff.av_malloc(kIoBufferSize));
    s->io = buffer ? ff.avio_alloc_context(buffer, kIoBufferSize, 0, &s->input, readInput, nullptr, seekInput)
                   : nullptr;
    if (!s->io) {
        ff.av_free(buffer);
        why = "out of memory";
        return nullptr;
    }
    s->format = ff.avformat_alloc_context();
    if (!s->format) {
        why = "out of memory";
        return nullptr;
    }
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A movie is all in memory: no demuxer may open a file or address that the
    // movie's bytes name (playlists, concatenation lists). Nested contexts
    // inherit this empty list, which allows no protocol.
    s->format->protocol_whitelist = ff.av_strdup("");
    if (!s->format->protocol_whitelist) {
        why = "out of memory";
        return nullptr;
    }
    if (ff.avformat_open_input(&s->format, nullptr, nullptr, nullptr) < 0) {
        why = "unknown movie format";
        return nullptr;
    }
    if (ff.avformat_find_stream_info(s->format, nullptr) < 0) {
        why = "no stream information";
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    s->stream = ff.av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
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
    s->codec = ff.avcodec_alloc_context3(decoder);
    if (!s->codec || ff.avcodec_parameters_to_context(s->codec, parameters) < 0 ||
        ff.avcodec_open2(s->codec, decoder, nullptr) < 0) {
        why = "cannot open the video decoder";
        return nullptr;
    }
    s->frame = ff.av_frame_alloc();
    s->packet = ff.av_packet_alloc();
    if (!s->frame || !s->packet) {
        why = "out of memory";
        return nullptr;
    }
    s->timeBase = av_q2d(stream->time_base);
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) s->rate = av_q2d(stream->avg_frame_rate);
    const AVPixFmtDescriptor* pixels = ff.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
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
    const FfmpegCalls& ff = s.ff;
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide || !s.receive()) return false;
    const AVFrame* frame = s.frame;
    // A frame whose size differs from the stream's is scaled all the same, but never an impossible one.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > static_cast<int>(MaxSide) ||
        frame->height > static_cast<int>(MaxSide))
        return false;
    s.scaler = ff.sws_getCachedContext(s.scaler, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), static_cast<int>(width),
                                       static_cast<int>(height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr);
    if (!s.scaler) return false;
    std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    const int pitches[4] = {static_cast<int>(pitch), 0, 0, 0};
    if (ff.sws_scale(s.scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches) <= 0) return false;
    const std::int64_t stamp = frame->best_effort_timestamp;
    time = stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * s.timeBase : s.frameIndex / s.rate;
    ++s.frameIndex;
    ff.av_frame_unref(s.frame);
    return true;
}

#undef MOVIE_FFMPEG_CALLS

}  // namespace platform::movie
