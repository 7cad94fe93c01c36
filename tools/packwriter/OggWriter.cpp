/*
 * Renders a tone into an Ogg Vorbis file held in memory. The encoder is set up first and its three
 * header packets go out, then computed samples are fed in chunks and drained after each one:
 * blocks become packets, packets become pages, and the pages are joined into the returned bytes.
 * Each sample follows from its frame number alone, so chunk borders leave no trace in the sound.
 */
#include "tools/packwriter/OggWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <vorbis/vorbisenc.h>

namespace packwriter {

namespace {

void appendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Sample `frame` of the tone's channel `channel`.
float toneSample(const OggTone& tone, long frame, long frames, int channel)
{
    const double rate = static_cast<double>(tone.rate);
    double frequency = tone.frequency;
    double t = static_cast<double>(frame) / rate;
    double envelope = 1.0;
    if (!tone.notes.empty()) {
        // Each note starts at phase 0 and fades over FadeSeconds at both ends.
        constexpr double FadeSeconds = 0.005;
        const auto count = static_cast<long>(tone.notes.size());
        // Picks the note whose share holds this frame; max avoids dividing by zero and min keeps
        // the index on the last note. With 3 notes in 22050 frames, frame 10000 gives note 1,
        // which spans frames 7350 to 14699.
        const long note = std::min(count - 1, frame * count / std::max(frames, 1L));
        const long first = note * frames / count;
        const long end = (note + 1) * frames / count;
        frequency = tone.notes[static_cast<std::size_t>(note)];
        t = static_cast<double>(frame - first) / rate;
        // Integer division can place a frame just past its note's end: with 7 frames and 3 notes,
        // frame 2 still maps to note 0, which ends at 2. This is then negative, and the clamp
        // below turns it into silence.
        const double left = static_cast<double>(end - 1 - frame) / rate;
        envelope = std::clamp(std::min(t, left) / FadeSeconds, 0.0, 1.0);
    }
    return tone.amplitude *
           static_cast<float>(envelope * std::sin(2.0 * std::numbers::pi * frequency * (channel + 1) * t));
}

} // namespace

std::vector<uint8_t> writeOgg(const OggTone& tone)
{
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, tone.channels, tone.rate, tone.quality);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);

    std::vector<uint8_t> out;
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing forces the headers out at once, because Vorbis audio has to begin on a fresh page.
    while (ogg_stream_flush(&stream, &page))
        appendPage(out, page);

    const auto frames = static_cast<long>(tone.seconds * static_cast<double>(tone.rate));
    constexpr long Chunk = 1024;
    long written = 0;
    bool done = false;
    while (!done) {
        const long count = std::min(Chunk, frames - written);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (long i = 0; i < count; ++i) {
                for (int c = 0; c < tone.channels; ++c)
                    buffer[c][i] = toneSample(tone, written + i, frames, c);
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            written += count;
        } else {
            // Zero samples tells the encoder that the input has ended, so it releases its last
            // blocks and marks the final packet.
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    appendPage(out, page);
                    if (ogg_page_eos(&page))
                        done = true;
                }
            }
        }
        // Writes out what is still waiting in a partly filled page and ends the loop even if no
        // end-of-stream page was seen.
        if (count <= 0 && !done) {
            while (ogg_stream_flush(&stream, &page))
                appendPage(out, page);
            done = true;
        }
    }
    // The block and the encoder state go before the info they were built on.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace packwriter
