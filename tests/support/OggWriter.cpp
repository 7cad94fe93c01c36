#include "tests/support/OggWriter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace testsupport {

namespace {

void appendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Start offsets of the file's pages.
std::vector<std::size_t> pageOffsets(const std::vector<uint8_t>& file)
{
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at + 27 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, "OggS", 4) == 0) {
            offsets.push_back(at);
            const std::size_t segments = file[at + 26];
            std::size_t body = 0;
            for (std::size_t s = 0; s < segments && at + 27 + s < file.size(); ++s)
                body += file[at + 27 + s];
            at += 27 + segments + body - 1;
        }
    }
    return offsets;
}

struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    std::size_t position = 0;
};

size_t memoryRead(void* out, size_t size, size_t count, void* source)
{
    auto& file = *static_cast<MemoryFile*>(source);
    const std::size_t left = file.bytes->size() - file.position;
    const std::size_t bytes = std::min(size * count, left);
    std::memcpy(out, file.bytes->data() + file.position, bytes);
    file.position += bytes;
    return size ? bytes / size : 0;
}

}  // namespace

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
                const double t = static_cast<double>(written + i) / static_cast<double>(tone.rate);
                for (int c = 0; c < tone.channels; ++c)
                    buffer[c][i] = tone.amplitude *
                                   static_cast<float>(std::sin(2.0 * std::numbers::pi * tone.frequency * (c + 1) * t));
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            written += count;
        } else {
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
        if (count <= 0 && !done) {
            while (ogg_stream_flush(&stream, &page))
                appendPage(out, page);
            done = true;
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<uint8_t> damageMiddlePage(std::vector<uint8_t> file)
{
    const std::vector<std::size_t> pages = pageOffsets(file);
    // Pages 0 and 1 hold the headers; the damage goes into an audio page that
    // has another after it, so the decoder notices the gap.
    if (pages.size() < 4)
        return file;
    const std::size_t at = pages[2 + (pages.size() - 3) / 2];
    const std::size_t body = at + 27 + file[at + 26];
    for (std::size_t i = body; i < body + 16 && i < file.size(); ++i)
        file[i] ^= 0x5A;
    return file;
}

std::vector<uint8_t> notVorbis()
{
    const char text[] = "RIFF\x24\0\0\0WAVEfmt this is not an ogg vorbis stream at all, just some bytes";
    return std::vector<uint8_t>(text, text + sizeof text);
}

std::vector<uint8_t> decodeOgg(const std::vector<uint8_t>& file)
{
    MemoryFile source{&file};
    ov_callbacks callbacks{memoryRead, nullptr, nullptr, nullptr};
    OggVorbis_File decoder;
    std::vector<uint8_t> out;
    if (ov_open_callbacks(&source, &decoder, nullptr, 0, callbacks) < 0)
        return out;
    char buffer[4096];
    for (;;) {
        const long got = ov_read(&decoder, buffer, sizeof buffer, 0, 2, 1, nullptr);
        if (got == OV_HOLE)
            continue;
        if (got <= 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    ov_clear(&decoder);
    return out;
}

} // namespace testsupport
