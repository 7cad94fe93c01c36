#pragma once
// Movies for tests, encoded at test time by FFmpeg: lossless FFV1 frames in a
// Matroska container, each frame one solid colour.

#include <cstdint>
#include <vector>

namespace testsupport {

// Frame k has the A8R8G8B8 colour colours[k] (alpha kept when `alpha` is
// set); empty when the encoder fails.
std::vector<uint8_t> makeMovie(int width, int height, int rate, const std::vector<uint32_t>& colours, bool alpha);

} // namespace testsupport
