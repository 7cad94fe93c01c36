#pragma once
// Light-set writers: the 304-byte light-set record, the ".ls" file (that record
// as one compressed block), the light-set source text, and a scene's saved
// light-set choices (default names per light mode, then the area and camera
// entries with their boxes). Everything is written as given (over-long or
// unterminated names, non-finite values, wrong counts, cut files), so tests can
// build damaged forms as easily as good ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PvsWriter.h"

namespace packwriter {

constexpr std::size_t LightSetRecordSize = 304;

// One kind of surface's colours, in stored order.
struct LightSetEnvironment {
    Floats3 global{0.0f, 0.0f, 0.0f};
    Floats3 main{1.0f, 0.0f, 0.0f};
    Floats3 ambient{0.0f, 0.0f, 0.0f};
    Floats3 diffuse{1.0f, 0.0f, 0.0f};
    Floats3 specular{1.0f, 0.0f, 0.0f};
    Floats3 env{1.0f, 1.0f, 1.0f};
};

struct LightSetSpec {
    // Written into the 128-byte field; with `fullName` the field holds these
    // 128 bytes instead (no terminator need be among them).
    std::string name;
    std::optional<std::array<char, 128>> fullName;
    uint32_t flags = 0;
    LightSetEnvironment exterior;
    LightSetEnvironment interior;
    float shadowPower = 1.0f;
    float shadowDensity = 16.0f;
    float shadowLength = 2.0f;
    float shadowSoft = 0.0f;
    Floats3 shadowColor{0.0f, 0.0f, 0.0f};
};

Bytes lightSetRecord(const LightSetSpec& set);

// The ".ls" file: the record as one block of `mode`; `cutRecord` keeps only the
// first bytes of the record before it is blocked, `cutFile` the first bytes of
// the file.
struct LightSetFileSpec {
    LightSetSpec set;
    BlockMode mode = BlockMode::Zlib;
    std::optional<std::size_t> cutRecord;
    std::optional<std::size_t> cutFile;
};

Bytes lightSetFile(const LightSetFileSpec& file);

// The source text: sections "exterior", "interior" and "shadow" with their key
// lines, colours from 0 to 255 ("ambient 255 128 0"). A section missing from
// `sections` is not written.
struct LightSetTextSection {
    std::string word;
    std::vector<std::string> lines;
};

std::string lightSetText(const std::vector<LightSetTextSection>& sections);
// The sections that set every value of the described set (colours scaled to 0..255).
std::vector<LightSetTextSection> lightSetTextSections(const LightSetSpec& set);

// A scene's saved light-set choices.
struct SceneLightSetArea {
    std::array<std::string, 4> sets;  // per light mode
    std::string name;                 // the trigger pose's or camera's name
    PvsBox box;
};

struct SceneLightSetsSpec {
    std::array<std::string, 4> defaults;
    std::vector<SceneLightSetArea> areas;
    std::optional<uint32_t> countOverride;
    std::optional<std::size_t> cut;
};

Bytes sceneLightSets(const SceneLightSetsSpec& spec);

// The box a camera entry takes: a unit box far away at (-100000, -100000, -100000).
PvsBox farLightSetBox();

} // namespace packwriter
