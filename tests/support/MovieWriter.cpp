/*
 * Encodes solid-colour frames with FFmpeg into a Matroska file held in memory. makeMovie sets up
 * the codec, stream and output buffer, paints one frame per colour and sends it through
 * Encoder::drain, which moves finished packets to the muxer. Encoder owns the FFmpeg objects, so
 * an early return releases whatever was made so far.
 */
#include "tests/support/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace testsupport {

namespace {

struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;

    ~Encoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // Still set only when makeMovie stopped before taking the bytes. The buffer has to go
            // first, since freeing the format context does not release it.
            if (format->pb) {
                uint8_t* buffer = nullptr;
                avio_close_dyn_buf(format->pb, &buffer);
                av_free(buffer);
            }
            avformat_free_context(format);
        }
    }

    // Sends one frame and writes the packets that are ready, which may be none yet. A null frame
    // tells the encoder that the input is over, so the packets it held back come out.
    bool drain(AVFrame* input)
    {
        if (avcodec_send_frame(codec, input) < 0)
            return false;
        while (avcodec_receive_packet(codec, packet) == 0) {
            // Packets count in frames, but the muxer may choose its own time base when the header
            // is written. With milliseconds and 25 frames per second, frame 3 becomes 120.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
        return true;
    }
};

} // namespace

std::vector<uint8_t> makeMovie(int width, int height, int rate, const std::vector<uint32_t>& colours, bool alpha)
{
    Encoder e;
    const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!ffv1 || avformat_alloc_output_context2(&e.format, nullptr, "matroska", nullptr) < 0)
        return {};
    e.stream = avformat_new_stream(e.format, nullptr);
    e.codec = avcodec_alloc_context3(ffv1);
    if (!e.stream || !e.codec)
        return {};
    e.codec->width = width;
    e.codec->height = height;
    e.codec->time_base = AVRational{1, rate};
    e.codec->framerate = AVRational{rate, 1};
    e.codec->pix_fmt = alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_0RGB32;
    // Has to be set before the codec is opened, so that its header data lands in the stream
    // parameters copied below.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.codec, ffv1, nullptr) < 0 || avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0)
        return {};
    e.stream->time_base = e.codec->time_base;
    e.stream->avg_frame_rate = AVRational{rate, 1};
    if (avio_open_dyn_buf(&e.format->pb) < 0 || avformat_write_header(e.format, nullptr) < 0)
        return {};
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    e.frame->format = e.codec->pix_fmt;
    e.frame->width = width;
    e.frame->height = height;
    if (av_frame_get_buffer(e.frame, 0) < 0)
        return {};
    for (std::size_t k = 0; k < colours.size(); ++k) {
        // The encoder may still hold the previous frame's buffer; this gives the frame a fresh one
        // in that case, so painting cannot change a picture already sent.
        if (av_frame_make_writable(e.frame) < 0)
            return {};
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by linesize, which may be larger than width * 4 because of
            // alignment.
            auto* row = reinterpret_cast<uint32_t*>(e.frame->data[0] + static_cast<std::ptrdiff_t>(y) * e.frame->linesize[0]);
            for (int x = 0; x < width; ++x)
                row[x] = colours[k];
        }
        e.frame->pts = static_cast<int64_t>(k);
        if (!e.drain(e.frame))
            return {};
    }
    if (!e.drain(nullptr) || av_write_trailer(e.format) < 0)
        return {};
    uint8_t* buffer = nullptr;
    const int size = avio_close_dyn_buf(e.format->pb, &buffer);
    // The buffer is already closed, and clearing the pointer keeps the destructor from closing it
    // again.
    e.format->pb = nullptr;
    std::vector<uint8_t> bytes(buffer, buffer + (size > 0 ? size : 0));
    av_free(buffer);
    return bytes;
}

} // namespace testsupport
