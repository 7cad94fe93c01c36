// Light-set records, ".ls" files, light-set source text and saved scene light-set
// choices, written from the formats.

#include "tools/packwriter/LightSetWriter.h"

#include <algorithm>
#include <cstdio>

namespace packwriter {

namespace {

void lightSetFloats(ByteWriter& out, const Floats3& values)
{
    for (float value : values)
        out.f32(value);
}

// Nine significant digits are enough to read the same float back, and the longest such text, like
// -1.17549435e-38, fits well inside the buffer.
std::string lightSetNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// Scales stored colours to the text's range without rounding, so 1, 0.5, 0 becomes "255 127.5 0"
// after the key.
std::string lightSetColorLine(const char* key, const Floats3& color)
{
    std::string line = key;
    for (float value : color)
        line += " " + lightSetNumber(value * 255.0f);
    return line;
}

// Each line carries its key, so the order here need not match the record, which stores global and
// main first.
std::vector<std::string> lightSetEnvironmentLines(const LightSetEnvironment& block)
{
    return {lightSetColorLine("ambient", block.ambient), lightSetColorLine("diffuse", block.diffuse),
            lightSetColorLine("specular", block.specular), lightSetColorLine("env", block.env),
            lightSetColorLine("global", block.global), lightSetColorLine("main", block.main)};
}

} // namespace

// The sizes add up to LightSetRecordSize: 128 name bytes, 4 for the flags, 2 x 6 colours of 12
// bytes (144), four shadow floats (16) and the shadow colour (12) make 304.
Bytes lightSetRecord(const LightSetSpec& set)
{
    ByteWriter out;
    // Starts zeroed, so a short name is padded with zeros. A name of 128 characters or more fills
    // the field and leaves no terminator.
    std::array<char, 128> name{};
    if (set.fullName)
        name = *set.fullName;
    else
        std::copy_n(set.name.begin(), std::min(set.name.size(), name.size()), name.begin());
    out.bytes(std::string_view(name.data(), name.size()));
    out.u32(set.flags);
    // The exterior block comes before the interior one, and the inner list fixes the stored colour
    // order, which the record has no keys to recover.
    for (const LightSetEnvironment* block : {&set.exterior, &set.interior}) {
        for (const Floats3* color :
             {&block->global, &block->main, &block->ambient, &block->diffuse, &block->specular, &block->env})
            lightSetFloats(out, *color);
    }
    out.f32(set.shadowPower).f32(set.shadowDensity).f32(set.shadowLength).f32(set.shadowSoft);
    lightSetFloats(out, set.shadowColor);
    return out.take();
}

// The two cuts act at different stages. cutRecord shortens the data before it is blocked, so the
// block is made from a short record; cutFile then shortens the finished block itself.
Bytes lightSetFile(const LightSetFileSpec& file)
{
    Bytes record = lightSetRecord(file.set);
    if (file.cutRecord && *file.cutRecord < record.size())
        record.resize(*file.cutRecord);
    Bytes bytes = makeBlock(record, file.mode);
    if (file.cutFile && *file.cutFile < bytes.size())
        bytes.resize(*file.cutFile);
    return bytes;
}

// Lines end in CR LF and key lines are indented by two spaces. A section without lines still
// writes its word.
std::string lightSetText(const std::vector<LightSetTextSection>& sections)
{
    std::string text;
    for (const LightSetTextSection& section : sections) {
        text += section.word + "\r\n";
        for (const std::string& line : section.lines)
            text += "  " + line + "\r\n";
    }
    return text;
}

std::vector<LightSetTextSection> lightSetTextSections(const LightSetSpec& set)
{
    // Shadow values use plain numbers and only the shadow colour is scaled by 255. Softness comes
    // last here, although the record stores it before the colour.
    return {{"exterior", lightSetEnvironmentLines(set.exterior)},
            {"interior", lightSetEnvironmentLines(set.interior)},
            {"shadow",
             {"power " + lightSetNumber(set.shadowPower), "density " + lightSetNumber(set.shadowDensity),
              "length " + lightSetNumber(set.shadowLength), lightSetColorLine("color", set.shadowColor),
              "soft " + lightSetNumber(set.shadowSoft)}}};
}

Bytes sceneLightSets(const SceneLightSetsSpec& spec)
{
    ByteWriter out;
    for (const std::string& name : spec.defaults)
        out.string16(name);
    // The override changes only the stored number; the loop below still writes each area in the
    // list, so the two can disagree.
    out.u32(spec.countOverride.value_or(static_cast<uint32_t>(spec.areas.size())));
    for (const SceneLightSetArea& area : spec.areas) {
        // An area's four set names come before its own name, and no count is stored for them or
        // for the defaults.
        for (const std::string& name : area.sets)
            out.string16(name);
        out.string16(area.name);
        writePvsBox(out, area.box);
    }
    Bytes bytes = out.take();
    if (spec.cut && *spec.cut < bytes.size())
        bytes.resize(*spec.cut);
    return bytes;
}

PvsBox farLightSetBox()
{
    return pvsBox({-100000.0f, -100000.0f, -100000.0f}, {1.0f, 1.0f, 1.0f});
}

} // namespace packwriter
