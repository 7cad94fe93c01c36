#pragma once
// Ogg Vorbis fixtures, independent of the engine's reader: tones of a given
// length, channel count and rate, a copy with a damaged page in the middle, and
// bytes that are no Vorbis stream at all.

#include <cstdint>
#include <vector>

#include "tools/packwriter/OggWriter.h"

namespace testsupport {

using packwriter::OggTone;
using packwriter::writeOgg;

// The file with the body of its middle page altered, so that its checksum fails
// and the decoder meets a hole there.
std::vector<uint8_t> damageMiddlePage(std::vector<uint8_t> file);

// Bytes that start like no Ogg stream.
std::vector<uint8_t> notVorbis();

// The file decoded whole as the engine's decoder delivers it: 16-bit signed
// little-endian samples, interleaved.
std::vector<uint8_t> decodeOgg(const std::vector<uint8_t>& file);

} // namespace testsupport
