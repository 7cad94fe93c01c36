#pragma once
// Lip-sync lines: the compiled ".lip" (rate, key step, key count, keys of
// eight channel weights), the lip-sync tool's ".trk" text, and a model voice
// player's saved record. Written from plain values exactly as given.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

using LipKey = std::array<float, 8>;

struct LipFile {
    double rate = 1.0;
    double keyStep = 1.0;
    std::vector<LipKey> keys;
    // A stored key count other than the keys', for damaged files.
    std::optional<int32_t> keyCount;
};

Bytes lipFile(const LipFile& lip);
// A line of `length` seconds: the rate and key step its keys give.
LipFile lipLine(double length, std::vector<LipKey> keys);

struct TrkText {
    // Sample rate lines of [common]; none leaves the section out.
    std::optional<int32_t> numerator;
    std::optional<int32_t> denominator;
    // The [channels] lines, in column order.
    std::vector<std::string> channels;
    // The [data] rows, one value per column, joined by TABs.
    std::vector<std::vector<float>> rows;
};

std::string trkText(const TrkText& trk);

// A voice player's record: u8 name length and name, u32 flags, f64 start offset.
Bytes morphPlayerSave(const std::string& morph, uint32_t flags, double startOffset);

} // namespace packwriter
