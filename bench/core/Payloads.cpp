/*
 * Generates repeatable test contents from a seed: script-like text, settings-like text and binary
 * mesh patches. fileOf is the common path: it seeds one Random, hands it to the generator for the
 * kind, and returns exactly the requested number of bytes. The generators append whole lines,
 * sections or patches until they reach the size, so the surplus is cut off and a file can end in
 * the middle of one. mixedPayload and setFile only choose kinds, sizes and seeds for fileOf. No
 * state outlives a call, so files can be made in any order.
 */
#include "bench/core/Payloads.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace benchpayload {

namespace {

// A linear congruential generator whose state wraps at 32 bits by unsigned arithmetic. Every draw
// advances the state, so adding or removing a single draw changes all the content after it.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    uint32_t next(uint32_t range)
    {
        state_ = state_ * 1103515245u + 12345u;
        // Drops the low eight bits, which repeat with short periods in such a generator. Seed 1
        // steps to 1103527590, which shifts to 4310654, so next(8) returns 6. The range must not
        // be zero.
        return (state_ >> 8) % range;
    }

private:
    uint32_t state_;
};

// The table's length is the range of the draw in word(), so adding or removing an entry changes
// the generated text.
constexpr const char* Words[] = {"world",  "player", "camera", "scene",    "object", "timer", "sound",
                                 "position", "rotation", "velocity", "health", "state", "update", "render",
                                 "name",   "value",  "count",  "index",    "event",  "quest", "item",
                                 "door",   "light",  "actor",  "anim",     "speed"};

std::string word(Random& random)
{
    return Words[random.next(std::size(Words))];
}

// Lua source: functions of assignments, calls, tests and comments.
void appendScript(std::string& text, Random& random, std::size_t size)
{
    // Nesting level of the open functions; each level indents a line by four spaces.
    int depth = 0;
    while (text.size() < size) {
        text.append(static_cast<std::size_t>(depth) * 4, ' ');
        switch (random.next(8)) {
        case 0:
            text += "function " + word(random) + "_" + word(random) + "(" + word(random) + ", " + word(random) + ")\n";
            // Capped at 4, so indentation never exceeds 16 spaces however many functions are
            // opened.
            depth = std::min(depth + 1, 4);
            break;
        case 1:
            if (depth > 0) {
                --depth;
                // The indent for the old depth is already written, so one level is taken back
                // before "end": at depth 2, eight spaces become four.
                text.resize(text.size() - 4);
                text += "end\n";
                break;
            }
            // With no function open there is nothing to end, so an assignment is written instead.
            [[fallthrough]];
        case 2:
            text += "local " + word(random) + " = " + word(random) + "." + word(random) + " + " +
                    std::to_string(random.next(1000)) + "\n";
            break;
        case 3:
            text += "if " + word(random) + "." + word(random) + " == nil then return false end\n";
            break;
        case 4:
            text += word(random) + ":" + word(random) + "(\"" + word(random) + "_" + std::to_string(random.next(100)) +
                    "\", " + std::to_string(random.next(100)) + "." + std::to_string(random.next(100)) + ")\n";
            break;
        case 5:
            text += "-- " + word(random) + " " + word(random) + " of the " + word(random) + "\n";
            break;
        // Takes the draws 5 is not among: 6 and 7 here, two in eight of the lines.
        default:
            text += "self." + word(random) + " = " + word(random) + "(" + word(random) + ", " +
                    std::to_string(random.next(64)) + ")\n";
        }
    }
}

// Settings: sections of "key = value" lines.
void appendSettings(std::string& text, Random& random, std::size_t size)
{
    while (text.size() < size) {
        text += '[';
        text += word(random);
        text += "]\n";
        // Draws the line count once, 3 to 10, before the first line of the section.
        for (uint32_t i = 3 + random.next(8); i > 0; --i)
            text += word(random) + "_" + word(random) + " = " + std::to_string(random.next(5000)) + "\n";
        text += "\n";
    }
}

// Mesh patches: 32 x 32 vertices (position, normal, texture coordinates) of a
// wavy surface, then the indices of their triangles.
void appendMesh(std::vector<uint8_t>& bytes, Random& random, std::size_t size)
{
    constexpr int Side = 32;
    // The vector may already hold data, so the size is measured from here and earlier bytes are
    // left alone.
    const std::size_t start = bytes.size();
    float originX = static_cast<float>(random.next(100)) * 0.1f;
    const float originZ = static_cast<float>(random.next(100)) * 0.1f;
    auto append = [&bytes](const void* data, std::size_t count) {
        const auto* first = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), first, first + count);
    };
    // Each pass writes a full patch: 1,024 vertices of 32 bytes and 961 cells of 12 bytes, 44,300
    // bytes together. A 1 MiB file therefore takes 24 passes, the last one cut short.
    while (bytes.size() - start < size) {
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                // The jitter stays below 0.01 against a grid step of 0.25, so neighbouring
                // vertices keep their order while their low bits vary.
                const float px = originX + static_cast<float>(x) * 0.25f + static_cast<float>(random.next(1000)) * 1e-5f;
                const float pz = originZ + static_cast<float>(y) * 0.25f + static_cast<float>(random.next(1000)) * 1e-5f;
                // nx and nz are the negated slopes of the height sin(0.7x) * cos(0.5z); with 1 as
                // the upward part, dividing by the length gives a unit normal.
                const float nx = -0.7f * std::cos(px * 0.7f) * std::cos(pz * 0.5f);
                const float nz = 0.5f * std::sin(px * 0.7f) * std::sin(pz * 0.5f);
                const float length = std::sqrt(nx * nx + 1.0f + nz * nz);
                const float vertex[8] = {px, std::sin(px * 0.7f) * std::cos(pz * 0.5f), pz, nx / length,
                                         1.0f / length, nz / length, static_cast<float>(x) / (Side - 1),
                                         static_cast<float>(y) / (Side - 1)};
                append(vertex, sizeof vertex);
            }
        }
        // Stops one short of the edge in both directions, since each cell also uses the next row
        // and column. Corner 0 gives triangles 0, 32, 1 and 1, 32, 33; the highest index is 1023,
        // which fits 16 bits. Indices start again at 0 in every patch.
        for (int y = 0; y + 1 < Side; ++y) {
            for (int x = 0; x + 1 < Side; ++x) {
                const auto corner = static_cast<uint16_t>(y * Side + x);
                const uint16_t triangles[6] = {corner, static_cast<uint16_t>(corner + Side),
                                               static_cast<uint16_t>(corner + 1), static_cast<uint16_t>(corner + 1),
                                               static_cast<uint16_t>(corner + Side),
                                               static_cast<uint16_t>(corner + Side + 1)};
                append(triangles, sizeof triangles);
            }
        }
        originX += 3.0f;
    }
    // Cuts the last patch to the exact size, possibly inside a vertex or an index.
    bytes.resize(start + size);
}

} // namespace

std::vector<uint8_t> fileOf(Content content, std::size_t size, uint32_t seed)
{
    Random random(seed);
    std::vector<uint8_t> bytes;
    if (content == Content::Mesh) {
        appendMesh(bytes, random, size);
        return bytes;
    }
    std::string text;
    if (content == Content::Script)
        appendScript(text, random, size);
    else
        appendSettings(text, random, size);
    // The text loops end only once the size is reached, so there are always enough characters to
    // copy.
    bytes.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    return bytes;
}

// One block holding a third of each kind.
std::vector<uint8_t> mixedPayload(std::size_t size)
{
    std::vector<uint8_t> bytes;
    for (int part = 0; part < 3; ++part) {
        // The last part takes the remainder of the division, so the lengths add up: 4096 splits
        // into 1365, 1365 and 1366.
        const std::size_t length = part < 2 ? size / 3 : size - 2 * (size / 3);
        // The part number doubles as the Content value, so this relies on the order of that enum.
        const std::vector<uint8_t> piece = fileOf(static_cast<Content>(part), length, 12345u + static_cast<uint32_t>(part));
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

int fileCount(FileSet set)
{
    return set == FileSet::Large ? 200 : 2000;
}

std::vector<uint8_t> setFile(FileSet set, int index)
{
    // Small sizes run from 200 to 16,383 bytes in scattered order: indices 0, 1, 2 and 3 give 200,
    // 8119, 15838 and 7773. The multiplier shares no factor with the modulus, so no size repeats
    // within the set.
    const std::size_t size =
        set == FileSet::Large ? (1u << 20) : 200 + (static_cast<std::size_t>(index) * 7919u) % 16184u;
    return fileOf(static_cast<Content>(index % 3), size, static_cast<uint32_t>(index) + 1);
}

} // namespace benchpayload
