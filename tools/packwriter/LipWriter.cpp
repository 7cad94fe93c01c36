/*
 * Builds lip-sync fixtures in memory: binary key files, tool text and a voice player's record. A
 * line is normally described from its length and keys first, which yields the timing values, and
 * that description is then serialised field by field. The text and the player's record are
 * independent of that path.
 */
#include "tools/packwriter/LipWriter.h"

#include <bit>
#include <sstream>

namespace packwriter {

Bytes lipFile(const LipFile& lip)
{
    ByteWriter out;
    // Doubles go out as their raw 64-bit patterns, so no precision is lost.
    out.u64(std::bit_cast<uint64_t>(lip.rate)).u64(std::bit_cast<uint64_t>(lip.keyStep));
    out.i32(lip.keyCount.value_or(static_cast<int32_t>(lip.keys.size())));
    for (const LipKey& key : lip.keys) {
        for (float weight : key)
            out.f32(weight);
    }
    return out.take();
}

LipFile lipLine(double length, std::vector<LipKey> keys)
{
    LipFile lip;
    // Both values are reciprocals: a 2-second line with 4 keys gets rate 0.5 and key step 0.25.
    lip.rate = 1.0 / length;
    lip.keyStep = keys.empty() ? 0.0 : 1.0 / static_cast<double>(keys.size());
    // The keys are moved only after their size has been used for the key step.
    lip.keys = std::move(keys);
    return lip;
}

std::string trkText(const TrkText& trk)
{
    std::ostringstream out;
    // Either value alone is enough to open the section, and only the lines that are set are
    // written.
    if (trk.numerator || trk.denominator) {
        out << "[Common]\n";
        if (trk.numerator)
            out << "SamplesPerSecNumerator " << *trk.numerator << "\n";
        if (trk.denominator)
            out << "SamplesPerSecDenominator " << *trk.denominator << "\n";
    }
    out << "[Channels]\n";
    for (const std::string& channel : trk.channels)
        out << channel << "\n";
    out << "[Data]\n";
    for (const auto& row : trk.rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            out << (i ? "\t" : "") << row[i];
        out << "\n";
    }
    return out.str();
}

Bytes morphPlayerSave(const std::string& morph, uint32_t flags, double startOffset)
{
    ByteWriter out;
    out.u8(static_cast<uint8_t>(morph.size())).bytes(std::string_view(morph));
    out.u32(flags).u64(std::bit_cast<uint64_t>(startOffset));
    return out.take();
}

} // namespace packwriter
