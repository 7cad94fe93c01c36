// Sky settings files and sky text, written from the formats.

#include "tools/packwriter/SkyWriter.h"

#include <cstdio>

namespace packwriter {

namespace {

constexpr const char* SkyModeNames[] = {"morning", "day", "evening", "nighttime"};
constexpr const char* SkyWeatherNames[] = {"clear", "clouds", "rain", "fog"};

std::string skyNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// Writes the key, then the chosen fields in the order listed, which need not be the record's
// order. The separator starts as a space and turns into a comma and space after the first value,
// so fields 14 and 15 of the base record give "fogtime 100, 1500".
std::string skyKeyLine(const char* key, const SkyRecord& record, std::initializer_list<std::size_t> fields,
                       float scale = 1.0f)
{
    std::string line = key;
    const char* separator = " ";
    for (std::size_t field : fields) {
        line += separator + skyNumber(record[field] * scale);
        separator = ", ";
    }
    return line;
}

} // namespace

SkyRecord skyBaseRecord()
{
    return {0.5f,  6.0f,    50.0f,  0.8f, 0.1f, -2.0f, 4.0f, 4.0f, 0.4f, 1.0f, 0.9f, 0.85f, 0.85f, 0.85f,
            100.0f, 1500.0f, 0.002f, 1.0f, 1.0f, 1.0f,  0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f,  0.01f};
}

// The mode indexes the table directly, so it must be from 0 to 3.
SkyRecord skyDaytimeRecord(int lightMode)
{
    // Fields 3 to 26 per light mode; 0 to 2 keep the base values.
    static constexpr float Columns[4][24] = {
        {0.5f, 0, -0.2f, 4, 5, 0.6f, 1, 1, 0.85f, 0.8f, 0.8f, 80, 1500, 0.003f,
         0.7f, 0.6f, 0.6f, 0.4f, 0.4f, 0.4f, 0.7f, 0.6f, 0.6f, 0.01f},
        {0.5f, 0, -0.2f, 4, 5, 0.6f, 1, 1, 0.85f, 0.85f, 0.85f, 100, 1500, 0.003f,
         1, 1, 1, 0, 0, 0, 1, 1, 1, 0.01f},
        {0.5f, 0, -0.2f, 4, 5, 0.6f, 1, 1, 0.75f, 0.7f, 0.7f, 100, 1500, 0.003f,
         0.4f, 0.3f, 0.3f, 0.6f, 0.6f, 0.7f, 0.6f, 0.5f, 0.5f, 0.01f},
        {0.5f, 0, -0.2f, 4, 5, 0.6f, 1, 1, 0.01f, 0.01f, 0.05f, 100, 1500, 0.003f,
         0, 0, 0, 1, 1, 1, 0.2f, 0.2f, 0.22f, 0.01f},
    };
    SkyRecord record = skyBaseRecord();
    // The table starts at field 3, hence the offset: field 14 is column 11, which is 80 for mode 0
    // and 100 for the other three.
    for (std::size_t field = 3; field < SkyFieldCount; ++field)
        record[field] = Columns[lightMode][field - 3];
    return record;
}

SkySpec::SkySpec()
{
    // The array has no initial values of its own, so it is filled here to keep untouched records
    // from holding indeterminate floats.
    records.fill(skyBaseRecord());
}

Bytes skyFile(const SkySpec& sky)
{
    ByteWriter out;
    // The file has no header or count, so a record's place alone tells its weather and mode.
    // Weather 2 of mode 1 is record 6 and starts at byte 6 * 27 * 4 = 648.
    for (const SkyRecord& record : sky.records) {
        for (float value : record)
            out.f32(value);
    }
    Bytes bytes = out.take();
    // A cut at or past the end changes nothing; the test keeps resize from growing the file.
    if (sky.cut && *sky.cut < bytes.size())
        bytes.resize(*sky.cut);
    return bytes;
}

std::string skyText(const std::vector<SkyTextBlock>& blocks)
{
    std::string text;
    for (const SkyTextBlock& block : blocks) {
        // Neither word is checked against the known names, so a block can carry an unknown mode or
        // weather.
        text += "[" + block.lightMode + "]\r\n(" + block.weather + ")\r\n";
        for (const std::string& line : block.lines)
            text += line + "\r\n";
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> skyKeyLines(const SkyRecord& record)
{
    // Colours are held as fractions and written on the 0 to 255 scale, so 0.85 becomes 216.75.
    // Bloom, depth and the other values are written unscaled. The depth line takes field 3 last,
    // after 4 to 7.
    constexpr float Byte = 255.0f;
    return {skyKeyLine("fogtime", record, {14, 15}),
            skyKeyLine("depth", record, {4, 5, 6, 7, 3}),
            skyKeyLine("bloom", record, {8, 9, 10}),
            skyKeyLine("horizontcolor", record, {11, 12, 13}, Byte),
            skyKeyLine("skyfog", record, {16}),
            skyKeyLine("skycolor", record, {17, 18, 19}, Byte),
            skyKeyLine("starscolor", record, {20, 21, 22}, Byte),
            skyKeyLine("cloudscolor", record, {23, 24, 25}, Byte),
            skyKeyLine("cloudsspeed", record, {26})};
}

std::string skyTextOf(const SkySpec& sky)
{
    std::vector<SkyTextBlock> blocks;
    for (int mode = 0; mode < 4; ++mode) {
        for (int weather = 0; weather < 4; ++weather) {
            // This is the same index as SkySpec::at, which can't be called here because it is not
            // const and the spec is.
            const SkyRecord& record = sky.records[static_cast<std::size_t>(weather + 4 * mode)];
            blocks.push_back({SkyModeNames[mode], SkyWeatherNames[weather], skyKeyLines(record)});
        }
    }
    return skyText(blocks);
}

} // namespace packwriter
