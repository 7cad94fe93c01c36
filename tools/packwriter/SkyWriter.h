#pragma once
// Sky settings writers: the ".sky" file (sixteen records of 27 floats, light mode
// by light mode, the four weathers of each in order) and the sky text (blocks of
// "[light mode]", "(weather)" and key lines). Values are written as given
// (infinities, NaNs), and a file can be cut short, so tests can build damaged
// files as easily as good ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

constexpr std::size_t SkyFieldCount = 27;
constexpr std::size_t SkyRecordCount = 16;
constexpr std::size_t SkyFileSize = SkyRecordCount * SkyFieldCount * 4;

using SkyRecord = std::array<float, SkyFieldCount>;

// The values of a record nothing has set.
SkyRecord skyBaseRecord();
// The values the text import gives every record of a light mode (0 morning,
// 1 day, 2 evening, 3 nighttime) before reading the text.
SkyRecord skyDaytimeRecord(int lightMode);

struct SkySpec {
    // Index weather + 4 x light mode; all base values unless set.
    std::array<SkyRecord, SkyRecordCount> records;
    // Only the first this many bytes of the file are kept.
    std::optional<std::size_t> cut;

    SkySpec();
    SkyRecord& at(int weather, int lightMode) { return records[static_cast<std::size_t>(weather + 4 * lightMode)]; }
};

Bytes skyFile(const SkySpec& sky);

// One block of the sky text: the light mode and weather words as written (any
// case), and its key lines as written ("skycolor 255, 0, 0").
struct SkyTextBlock {
    std::string lightMode;
    std::string weather;
    std::vector<std::string> lines;
};

std::string skyText(const std::vector<SkyTextBlock>& blocks);
// The key lines that set every field of the record a block reads into, colours
// as numbers from 0 to 255; the first three fields have no key.
std::vector<std::string> skyKeyLines(const SkyRecord& record);
// The text of all sixteen records, every key of every block.
std::string skyTextOf(const SkySpec& sky);

} // namespace packwriter
