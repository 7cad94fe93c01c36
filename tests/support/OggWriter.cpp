/*
 * Damages, fakes and decodes Ogg Vorbis files held in memory. damageMiddlePage finds the pages by
 * walking their headers, and decodeOgg runs vorbisfile over a vector through the memoryRead
 * callback.
 */
#include "tests/support/OggWriter.h"

#include <algorithm>
#include <cstring>

#include <vorbis/vorbisfile.h>

namespace testsupport {

namespace {

// Start offsets of the file's pages.
std::vector<std::size_t> pageOffsets(const std::vector<uint8_t>& file)
{
    // A page has a 27-byte header whose last byte counts the segments, then one length byte per
    // segment, then the body. Segments of 255 and 45 bytes make a page of 27 + 2 + 300 = 329
    // bytes.
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at + 27 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, "OggS", 4) == 0) {
            offsets.push_back(at);
            const std::size_t segments = file[at + 26];
            std::size_t body = 0;
            for (std::size_t s = 0; s < segments && at + 27 + s < file.size(); ++s)
                body += file[at + 27 + s];
            // One less than the page size, as the loop adds the last byte.
            at += 27 + segments + body - 1;
        }
    }
    return offsets;
}

// Only points at the bytes, so the vector must outlive the decoding.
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
    // Counts whole items as fread does; zero at the end of the data tells the decoder that the
    // file is over.
    return size ? bytes / size : 0;
}

}  // namespace

std::vector<uint8_t> damageMiddlePage(std::vector<uint8_t> file)
{
    const std::vector<std::size_t> pages = pageOffsets(file);
    // Pages 0 and 1 hold the headers; the damage goes into an audio page that
    // has another after it, so the decoder notices the gap.
    if (pages.size() < 4)
        return file;
    // Ten pages give index 2 + 7 / 2 = 5, and four give index 2, so a page always follows.
    const std::size_t at = pages[2 + (pages.size() - 3) / 2];
    const std::size_t body = at + 27 + file[at + 26];
    for (std::size_t i = body; i < body + 16 && i < file.size(); ++i)
        file[i] ^= 0x5A;
    return file;
}

std::vector<uint8_t> notVorbis()
{
    const char text[] = "RIFF\x24\0\0\0WAVEfmt this is not an ogg vorbis stream at all, just some bytes";
    // sizeof keeps the bytes after the embedded zeros, where a string length would stop at 5.
    return std::vector<uint8_t>(text, text + sizeof text);
}

std::vector<uint8_t> decodeOgg(const std::vector<uint8_t>& file)
{
    MemoryFile source{&file};
    // Without a seek function the file is read as a stream from front to back, and without a close
    // function ov_clear leaves the source alone.
    ov_callbacks callbacks{memoryRead, nullptr, nullptr, nullptr};
    OggVorbis_File decoder;
    std::vector<uint8_t> out;
    if (ov_open_callbacks(&source, &decoder, nullptr, 0, callbacks) < 0)
        return out;
    char buffer[4096];
    for (;;) {
        const long got = ov_read(&decoder, buffer, sizeof buffer, 0, 2, 1, nullptr);
        // A hole is only a gap in the data, so decoding goes on behind it; other errors end the
        // loop and keep what was decoded.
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
