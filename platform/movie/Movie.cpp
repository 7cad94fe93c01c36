/*
 * Decodes a movie held in memory into BGRA pictures and 16-bit PCM, calling FFmpeg through
 * function pointers found at run time. MovieDecoder::open fetches the pointers from MovieLibraries
 * and builds a State that owns the FFmpeg objects and reads the bytes through readInput and
 * seekInput. nextFrame and readAudio share one demuxer: readPacket queues video packets and
 * decodes audio ones into audioPending. Audio packets passed before the first readAudio are
 * dropped, so sound from the start needs readAudio before nextFrame. State has no lock, so calls
 * on one decoder must not overlap.
 */
#include "platform/movie/Movie.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

namespace platform::movie {

// The file in memory as FFmpeg reads it; the decoder's state holds one, so
// it stays outside the unnamed namespace.
struct MemoryInput {
    // A view, not a copy: the caller's bytes must stay in place as long as the decoder lives.
    std::span<const std::uint8_t> data;
    // Stays between 0 and data.size(), both included; readInput's subtraction relies on that.
    std::size_t position = 0;
};

namespace {

constexpr int kIoBufferSize = 32768;
// Video packets read ahead of their frames while the audio track is decoded
// further on; past this many the audio waits for the picture.
constexpr std::size_t kMaxQueuedVideoPackets = 512;
// A decoded audio frame longer than this many samples is passed over.
constexpr int kMaxAudioFrameSamples = 1 << 20;
// The size of one AV_SAMPLE_FMT_S16 sample, the format makeResampler asks for; the two must change
// together.
constexpr int kAudioSampleBytes = 2;

// The libraries by their file names, of the major versions the decoder was
// built against.
enum FfmpegLibrary { AvUtil, AvCodec, AvFormat, SwScale, SwResample, FfmpegLibraryCount };
// Listed in the order of the enum, because both the handles and the lookup by library use it as an
// index.
constexpr const char* FfmpegLibraryFiles[FfmpegLibraryCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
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
    X(AvUtil, av_channel_layout_default)                                                                               \
    X(AvUtil, av_channel_layout_uninit)                                                                                \
    X(AvCodec, av_packet_alloc)                                                                                        \
    X(AvCodec, av_packet_free)                                                                                         \
    X(AvCodec, av_packet_unref)                                                                                        \
    X(AvCodec, av_packet_move_ref)                                                                                     \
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
    X(SwScale, sws_freeContext)                                                                                        \
    X(SwResample, swr_alloc_set_opts2)                                                                                 \
    X(SwResample, swr_init)                                                                                            \
    X(SwResample, swr_convert)                                                                                         \
    X(SwResample, swr_get_out_samples)                                                                                 \
    X(SwResample, swr_free)

int readInput(void* opaque, std::uint8_t* buffer, int size) {
    auto* input = static_cast<MemoryInput*>(opaque);
    const std::size_t left = input->data.size() - input->position;
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
    if (left == 0) return AVERROR_EOF;
    // The last read may be short: with 100 bytes left and 32768 asked for, 100 are copied and the
    // next call reports the end.
    const std::size_t count = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, input->data.data() + input->position, count);
    input->position += count;
    return static_cast<int>(count);
}

std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    auto* input = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<std::int64_t>(input->data.size());
    // A question about the size only; the position must not move.
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t base = 0;
    // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(input->position); break;
    case SEEK_END: base = size; break;
    default: return -1;
    }
    const std::int64_t target = base + offset;
    // Seeking exactly to the end is allowed, and the next read then reports it. In 1000 bytes,
    // SEEK_END with -128 goes to 872, while SEEK_SET with 1001 fails and leaves the position as it
    // was.
    if (target < 0 || target > size) return -1;
    input->position = static_cast<std::size_t>(target);
    return target;
}

}  // namespace

// The functions as found in the loaded libraries.
struct FfmpegCalls {
// Takes each pointer's type from the FFmpeg header, so calls through the table are checked like
// direct ones. The :: is needed because the member has the same name as the function.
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
        // The load runs once even when several threads ask together; the others wait, and later
        // callers get the same outcome, failure included.
        std::call_once(loaded_, [this] { load(); });
        if (!ready_)
            why = error_;
        // The table lies inside this object, so the object must outlive every decoder that was
        // given the pointer.
        return ready_ ? &calls_ : nullptr;
    }

private:
    void load()
    {
        std::array<void*, FfmpegLibraryCount> handles{};
        // Stops at the first library that will not open, so error_ keeps the first cause.
        for (std::size_t i = 0; i < handles.size() && error_.empty(); ++i) {
            handles[i] = dlopen(files_[i].c_str(), RTLD_LAZY | RTLD_LOCAL);
            if (!handles[i])
                fail();
        }
// Does nothing once an error is set. That also keeps dlsym away from handles that were not opened.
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
        // Closed in the reverse of the order of opening; entries after a failed one are still null
        // and are skipped.
        for (auto handle = handles.rbegin(); handle != handles.rend(); ++handle) {
            if (*handle)
                dlclose(*handle);
        }
        // Pointers found before the failure would lead into libraries that are now closed.
        calls_ = {};
    }

    void fail()
    {
        // dlerror gives the message only once and may return null, so it is fetched a single time,
        // straight after the failed call.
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
    // The initialiser follows the enum's order, as load pairs files and handles by position. Being
    // a local static, it is made on first use.
    static MovieLibraries libraries({FfmpegLibraryFiles[AvUtil], FfmpegLibraryFiles[AvCodec],
                                     FfmpegLibraryFiles[AvFormat], FfmpegLibraryFiles[SwScale],
                                     FfmpegLibraryFiles[SwResample]});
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
    // Every other library keeps its usual name; if file matches none of the names, the normal set
    // is loaded.
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i] = FfmpegLibraryFiles[i] == file ? replacement : FfmpegLibraryFiles[i];
    libraries_ = std::make_unique<MovieLibraries>(std::move(files));
    // Only decoders opened from now on use the replacement; those already open keep the table they
    // were given.
    replacedLibraries.store(libraries_.get());
}

LibraryReplacement::~LibraryReplacement()
{
    // Withdrawn before libraries_ is destroyed, so a later open cannot pick up a dangling pointer.
    // Decoders opened under the replacement refer to its table and must be gone by now.
    replacedLibraries.store(nullptr);
}

struct MovieDecoder::State {
    explicit State(const FfmpegCalls& calls) : ff(calls) {}

    // Refers to the table inside a MovieLibraries object; it is not a copy.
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
    // Used for frames without a time stamp when the stream gives no average rate.
    double rate = 25.0;
    bool alpha = false;
    // Set once the video decoder has been told that no more packets come. This can be well after
    // inputEnded, as queued packets still have to be decoded.
    bool draining = false;
    bool inputEnded = false;
    int frameIndex = 0;
    // Video packets read while the audio was decoded ahead, oldest first.
    std::deque<AVPacket*> videoQueue;

    // The audio track: its decoder, the resampler to the output format (made
    // at the first frame, again when the frames' format changes) and the PCM
    // decoded and not yet handed out.
    int audioStream = -1;
    AVCodecContext* audioCodec = nullptr;
    AVFrame* audioFrame = nullptr;
    SwrContext* resampler = nullptr;
    int resampledFormat = -1;
    int resampledRate = 0;
    int resampledChannels = 0;
    int audioChannels = 0;
    double audioDuration = 0.0;
    // Set by the first readAudio and not reset. Until then audio packets are dropped without being
    // decoded.
    bool audioWanted = false;
    bool audioEnded = false;
    // Counts all PCM ever produced and is not lowered when readAudio hands it out, so it marks how
    // far the track has been decoded.
    std::uint64_t audioBytes = 0;
    std::vector<std::uint8_t> audioPending;

    // Also cleans up after an open that stopped halfway: FFmpeg's free functions used here accept
    // null pointers, so members never set do no harm. The format is closed before io because it
    // still refers to it.
    ~State() {
        for (AVPacket* queued : videoQueue)
            ff.av_packet_free(&queued);
        ff.swr_free(&resampler);
        ff.av_frame_free(&audioFrame);
        ff.avcodec_free_context(&audioCodec);
        ff.sws_freeContext(scaler);
        ff.av_packet_free(&packet);
        ff.av_frame_free(&frame);
        ff.avcodec_free_context(&codec);
        ff.avformat_close_input(&format);
        // FFmpeg may have replaced the buffer given in open, so the current one is freed through
        // io. Freeing the context does not free it.
        if (io) ff.av_freep(&io->buffer);
        ff.avio_context_free(&io);
    }

    std::size_t audioFrameBytes() const { return static_cast<std::size_t>(audioChannels) * kAudioSampleBytes; }
    double audioSeconds() const {
        // In stereo a sample takes 4 bytes, so 4 * AudioRate bytes make one second. Needs
        // audioChannels set, or it would divide by zero; readAudio checks hasAudio first.
        return static_cast<double>(audioBytes) / static_cast<double>(audioFrameBytes() * AudioRate);
    }

    // Reads the next packet of the input: a video packet is queued, an audio
    // one decoded when the track is wanted, any other dropped. False at the end
    // of the input, where the audio decoder gives what it still holds.
    bool readPacket() {
        if (inputEnded) return false;
        // A read error is treated like the end of the input.
        if (ff.av_read_frame(format, packet) < 0) {
            inputEnded = true;
            flushAudio();
            return false;
        }
        if (packet->stream_index == stream) {
            AVPacket* kept = ff.av_packet_alloc();
            if (kept) {
                // Moves the data into the queued packet and leaves the shared one blank, so the
                // unref below does not touch what was queued.
                ff.av_packet_move_ref(kept, packet);
                videoQueue.push_back(kept);
            }
        } else if (packet->stream_index == audioStream && audioWanted && !audioEnded) {
            // A packet the decoder refuses is passed over; the picture goes on.
            if (ff.avcodec_send_packet(audioCodec, packet) >= 0) receiveAudio();
        }
        ff.av_packet_unref(packet);
        return true;
    }

    // Receives the next decoded frame, feeding packets as the decoder asks.
    bool receive() {
        for (;;) {
            const int got = ff.avcodec_receive_frame(codec, frame);
            if (got == 0) return true;
            if (got != AVERROR(EAGAIN)) return false;
            // After the end has been signalled, a decoder that still asks for input can get none;
            // without this check the loop might not end.
            if (draining) return false;
            // Queued packets go first, so the input is read only when the audio has left none
            // behind.
            if (videoQueue.empty() && !readPacket()) {
                draining = true;
                // A null packet starts draining: the decoder then gives out the frames it held
                // back for reordering, before it reports its end.
                if (ff.avcodec_send_packet(codec, nullptr) < 0) return false;
                continue;
            }
            // The packet just read was audio or of another stream, so go round again and read on.
            if (videoQueue.empty()) continue;
            AVPacket* next = videoQueue.front();
            videoQueue.pop_front();
            const int sent = ff.avcodec_send_packet(codec, next);
            ff.av_packet_free(&next);
            if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
        }
    }

    void receiveAudio() {
        while (ff.avcodec_receive_frame(audioCodec, audioFrame) == 0) {
            resample(audioFrame);
            ff.av_frame_unref(audioFrame);
        }
    }

    // The decoder's and the resampler's last samples; the track ends.
    void flushAudio() {
        // Needs no more than one run: readPacket calls it at the end of the input, and readAudio
        // again if the input ended earlier.
        if (!audioWanted || audioEnded || !audioCodec) return;
        if (ff.avcodec_send_packet(audioCodec, nullptr) >= 0) receiveAudio();
        // Comes after the decoder's last frames, because the resampler can hold back samples of
        // those too.
        resample(nullptr);
        audioEnded = true;
    }

    bool makeResampler(const AVFrame& decoded) {
        // The usual case: the frame has the same format as the last one, and the resampler must be
        // kept, as it carries samples over from frame to frame.
        if (resampler && decoded.format == resampledFormat && decoded.sample_rate == resampledRate &&
            decoded.ch_layout.nb_channels == resampledChannels)
            return true;
        ff.swr_free(&resampler);
        if (decoded.sample_rate <= 0 || decoded.ch_layout.nb_channels <= 0) return false;
        AVChannelLayout layout;
        ff.av_channel_layout_default(&layout, audioChannels);
        const int made = ff.swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(AudioRate),
                                                const_cast<AVChannelLayout*>(&decoded.ch_layout),
                                                static_cast<AVSampleFormat>(decoded.format),
                                                decoded.sample_rate, 0, nullptr);
        ff.av_channel_layout_uninit(&layout);
        if (made < 0 || ff.swr_init(resampler) < 0) {
            ff.swr_free(&resampler);
            return false;
        }
        // Recorded only after success. After a failure resampler is null, so the next frame tries
        // again.
        resampledFormat = decoded.format;
        resampledRate = decoded.sample_rate;
        resampledChannels = decoded.ch_layout.nb_channels;
        return true;
    }

    // Appends a frame (or, for none, what the resampler holds back) to the
    // pending PCM in the output format.
    void resample(const AVFrame* decoded) {
        // Without a frame there is something to fetch only if a resampler was ever made.
        if (decoded ? !makeResampler(*decoded) : !resampler) return;
        const int samplesIn = decoded ? decoded->nb_samples : 0;
        if (samplesIn < 0 || samplesIn > kMaxAudioFrameSamples) return;
        // An upper bound, not the exact count, since it includes samples the resampler still
        // holds.
        const int room = ff.swr_get_out_samples(resampler, samplesIn);
        // Bounds the growth by one frame to 2097152 samples, which is 8 MiB in stereo.
        if (room <= 0 || room > 2 * kMaxAudioFrameSamples) return;
        const std::size_t start = audioPending.size();
        audioPending.resize(start + static_cast<std::size_t>(room) * audioFrameBytes());
        // Taken after the resize, which may have moved the data.
        std::uint8_t* out = audioPending.data() + start;
        const int made = ff.swr_convert(resampler, &out, room,
                                        decoded ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr,
                                        samplesIn);
        const std::size_t bytes = made > 0 ? static_cast<std::size_t>(made) * audioFrameBytes() : 0;
        // Cuts off the unused room. In stereo, room for 1100 samples adds 4400 bytes; if 1024 are
        // made, 4096 stay. A failed conversion leaves the vector as long as it was.
        audioPending.resize(start + bytes);
        audioBytes += bytes;
    }

    // Opens the decoder of the movie's best audio track; a track that cannot be
    // decoded leaves the movie without sound.
    void openAudio() {
        const AVCodec* decoder = nullptr;
        // Passing the video stream makes FFmpeg prefer an audio track that belongs to the same
        // programme.
        const int found = ff.av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, stream, &decoder, 0);
        if (found < 0 || !decoder) return;
        const AVStream* track = format->streams[found];
        const AVCodecParameters* parameters = track->codecpar;
        if (parameters->ch_layout.nb_channels <= 0 || parameters->sample_rate <= 0) return;
        audioCodec = ff.avcodec_alloc_context3(decoder);
        audioFrame = ff.av_frame_alloc();
        if (!audioCodec || !audioFrame || ff.avcodec_parameters_to_context(audioCodec, parameters) < 0) return;
        audioCodec->pkt_timebase = track->time_base;
        if (ff.avcodec_open2(audioCodec, decoder, nullptr) < 0) {
            ff.avcodec_free_context(&audioCodec);
            return;
        }
        // Set only now that the decoder is open. hasAudio tests this field, so every earlier
        // return leaves a movie without sound.
        audioStream = found;
        // Mono stays mono and anything else is mixed to stereo, so a track of 6 channels comes out
        // as 2.
        audioChannels = parameters->ch_layout.nb_channels == 1 ? 1 : 2;
        // The track counts in its own time base: 450000 ticks of 1/90000 are 5 seconds. The
        // container's duration, the second choice, counts in AV_TIME_BASE units: 2500000 are 2.5
        // seconds. With neither, the duration stays 0.
        if (track->duration != AV_NOPTS_VALUE && track->duration > 0)
            audioDuration = static_cast<double>(track->duration) * av_q2d(track->time_base);
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            audioDuration = static_cast<double>(format->duration) / AV_TIME_BASE;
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
    // Owns everything from here on, so each early return below frees what has been made so far. It
    // is on the heap, and the address of its input given to FFmpeg stays valid when the pointer is
    // moved into the decoder.
    auto s = std::make_unique<State>(ff);
    s->input.data = data;
    auto* buffer = static_cast<std::uint8_t*>(ff.av_malloc(kIoBufferSize));
    s->io = buffer ? ff.avio_alloc_context(buffer, kIoBufferSize, 0, &s->input, readInput, nullptr, seekInput)
                   : nullptr;
    if (!s->io) {
        // Without an io context State does not know the buffer, so it must be freed by hand.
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
    // Tells FFmpeg that pb belongs to the caller, so closing the format leaves it to State's
    // destructor.
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A movie is all in memory: no demuxer may open a file or address that the
    // movie's bytes name (playlists, concatenation lists). Nested contexts
    // inherit this empty list, which allows no protocol.
    s->format->protocol_whitelist = ff.av_strdup("");
    if (!s->format->protocol_whitelist) {
        why = "out of memory";
        return nullptr;
    }
    // On failure FFmpeg frees the context and sets the pointer to null, which the destructor then
    // passes over.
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
    // The stream's size is checked before the video decoder is opened; nextFrame checks each frame
    // again, as a frame can differ from its stream.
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
    // The descriptor is null for an unknown pixel format, which then counts as having no alpha.
    s->alpha = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
    // Comes last because the track search needs the chosen video stream. Its failure does not fail
    // the open.
    s->openAudio();
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(s)));
}

// The size the stream declares, independent of the size nextFrame is asked to scale to.
std::uint32_t MovieDecoder::width() const {
    return static_cast<std::uint32_t>(state_->format->streams[state_->stream]->codecpar->width);
}
std::uint32_t MovieDecoder::height() const {
    return static_cast<std::uint32_t>(state_->format->streams[state_->stream]->codecpar->height);
}
double MovieDecoder::frameRate() const { return state_->rate; }
bool MovieDecoder::hasAlpha() const { return state_->alpha; }

// Writes height rows, pitch bytes apart, with 4 bytes per pixel, so out must have room for them.
// False means no picture was delivered, be it the end, a bad size or an error, and time is then
// left alone.
bool MovieDecoder::nextFrame(std::uint8_t* out, std::uint32_t width, std::uint32_t height, std::size_t pitch,
                             double& time) {
    State& s = *state_;
    const FfmpegCalls& ff = s.ff;
    // The size is tested before receive, so a call with a bad size does not use up a frame.
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide || !s.receive()) return false;
    const AVFrame* frame = s.frame;
    // A frame whose size differs from the stream's is scaled all the same, but never an impossible one.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > static_cast<int>(MaxSide) ||
        frame->height > static_cast<int>(MaxSide))
        return false;
    // Returns the same scaler while sizes and format stay the same; otherwise it frees the old one
    // and makes another, so the result must replace s.scaler.
    s.scaler = ff.sws_getCachedContext(s.scaler, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), static_cast<int>(width),
                                       static_cast<int>(height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr);
    if (!s.scaler) return false;
    std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    const int pitches[4] = {static_cast<int>(pitch), 0, 0, 0};
    if (ff.sws_scale(s.scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches) <= 0) return false;
    const std::int64_t stamp = frame->best_effort_timestamp;
    // Stamp 75 in a time base of 1/25 is 3 seconds. Without a stamp the count of delivered frames
    // is used: after 50 frames at rate 25, the next is at 2 seconds.
    time = stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * s.timeBase : s.frameIndex / s.rate;
    ++s.frameIndex;
    ff.av_frame_unref(s.frame);
    return true;
}

bool MovieDecoder::hasAudio() const { return state_->audioStream >= 0; }
std::uint16_t MovieDecoder::audioChannels() const { return static_cast<std::uint16_t>(state_->audioChannels); }
double MovieDecoder::audioDuration() const { return state_->audioDuration; }

// Decodes until the track has reached the given time, in seconds from where decoding began, and
// appends all pending PCM to out. That may be more than asked for, as packets are decoded whole.
// True means that the track has not ended, even if nothing was added.
bool MovieDecoder::readAudio(double until, std::vector<std::uint8_t>& out) {
    State& s = *state_;
    if (!hasAudio()) return false;
    s.audioWanted = true;
    // If nextFrame reached the end of the input before sound was wanted, readPacket no longer
    // flushes; without this call the track would never be reported as ended.
    if (s.inputEnded) s.flushAudio();
    // Stops early when the video queue is full. The caller then has to take pictures with
    // nextFrame, which empties the queue, before more sound can come.
    while (!s.audioEnded && s.audioSeconds() < until && s.videoQueue.size() < kMaxQueuedVideoPackets &&
           s.readPacket()) {
    }
    // Runs after the end too, so the call that returns false can still deliver the last samples.
    out.insert(out.end(), s.audioPending.begin(), s.audioPending.end());
    s.audioPending.clear();
    return !s.audioEnded;
}

#undef MOVIE_FFMPEG_CALLS

}  // namespace platform::movie
