// The shader table's slots and sources.

#include "render/ShaderTable.h"

#include <span>

namespace {

// Turns fixed slot lists into the lookup tables that shader loading reads by slot number. The
// constructor spreads the two sparse lists over full-size arrays, so a slot missing from a list
// keeps the default sourceId of -1 and counts as empty, and then builds the list of effect files
// with lower-case names. The prefix lookup is static and works from its own constant arrays, so it
// needs no constructed table.
struct SlotEntry {
    int slot;
    const char* name;
    int profile;
    int sourceId;
};

// Position in the list is free, since the slot number decides where an entry lands; a repeated
// slot would overwrite the earlier one. Slots 25 to 28 lie past LastVertexTableSlot and belong to
// the families.
constexpr SlotEntry VertexEntries[] = {
    {2, "VS_RAINMAP", 0, 201},   {4, "VS_RAINMAP_DROP", 0, 201}, {5, "VS_RAINMAP_RIPPLE", 0, 201},
    {6, "VS_HDR_plain", 0, 255}, {16, "VS_SHADOWD", 0, 201},     {17, "VS_SHADOWCAST", 0, 201},
    {18, "VS_OPSC", 0, 201},     {19, "VS_OPSC1", 0, 201},       {20, "VS_OPS1", 0, 201},
    {21, "VS_OPS2", 0, 201},     {22, "VS_OPS3", 0, 201},        {25, "VS_DYNAMIC20", 0, 240},
    {26, "VS_WATER20", 0, 244},  {27, "VS_WATER20NORM", 0, 245}, {28, "VS_VDEBUG", 0, 210},
};

constexpr SlotEntry PixelEntries[] = {
    {2, "PS_RAINMAP", 0, 201},
    {3, "PS_RAINMAP_RENDER", 0, 201},
    {4, "PS_HDR_downsample", 1, 255},
    {5, "PS_HDR_blur", 1, 255},
    {6, "PS_HDR_blursmall", 1, 255},
    {7, "PS_HDR_tonemap", 1, 255},
    {8, "PS_HDR_bright", 1, 255},
    {9, "PS_HDR_bright2", 1, 255},
    {10, "PS_HDR_PoissonDOF", 1, 255},
    {11, "PS_HDR_PoissonDOF_Debug", 1, 255},
    {12, "PS_HDR_bloom", 1, 255},
    {13, "PS_HDR_hdr", 1, 255},
    {14, "PS_HDR_downluminance", 1, 255},
    {15, "PS_HDR_luminance", 1, 255},
    {16, "PS_SHADOWCAST", 0, 201},
    {17, "PS_SHADOWD", 0, 201},
    {18, "PS_OPS_C", 0, 201},
    {19, "PS_OPS_CRGB", 0, 201},
    {20, "PS_OPS_RGB1", 0, 201},
    {21, "PS_OPS_A1", 0, 201},
    {22, "PS_OPS_RGB1_ADD_A2", 0, 201},
    {23, "PS_OPS_RGB1_LERP_RGB2", 0, 201},
    {24, "PS_OPS_A1_LERP_RGB2", 0, 201},
    {25, "PS_OPS_RGB1_ADD_A2_LERP_RGB3", 0, 201},
    {26, "PS_PP_BLACKWHITE", 0, 201},
    {27, "PS_PP_SEPIA", 0, 201},
    {28, "PS_PP_BLACKWHITE_MASK", 0, 201},
    {29, "PS_PP_SEPIA_MASK", 0, 201},
    {32, "PS_WATER20", 0, 244},
    {33, "PS_WATER20NORM", 0, 245},
    {34, "PS_DYNAMIC20", 0, 240},
    {35, "PS_VDEBUG", 0, 210},
};

// A sourceId used by the slot lists has to appear here as an id. Mixed-case names are fine:
// "hCore.fxh" is stored as "hcore.fxh".
constexpr struct {
    int id;
    const char* fileName;
} Sources[] = {
    {201, "f_misc_11_ops.fx"},  {210, "f_vertex_debug.fx"}, {244, "f_20_water.fx"},   {245, "f_20_water_normal.fx"},
    {240, "f_20_dynamic.fx"},   {225, "f_11_particle.fx"},  {255, "f_20_hdr.fx"},     {801, "hBaseDefs.fxh"},
    {802, "hCore.fxh"},         {803, "hEngine.fxh"},       {804, "hLightDefs.fxh"},  {805, "hLights.fxh"},
    {806, "hSkeleton.fxh"},     {807, "hTime.fxh"},         {808, "hTransforms.fxh"}, {809, "hVertexFormat.fxh"},
    {810, "hParticleDefs.fxh"}, {811, "hDynamic.fxh"},
};

// The position is the profile index, so the order must stay. Index 2 is vs_3_0 here but ps_2_b for
// pixel shaders.
constexpr std::string_view VertexPrefixes[] = {"vs_2_0", "vs_2_a", "vs_3_0"};
constexpr std::string_view PixelPrefixes[] = {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"};

constexpr std::size_t MaxSourceNameLength = 126;

template <std::size_t N>
void fill(std::array<ShaderTable::Entry, N>& table, std::span<const SlotEntry> entries)
{
    // Slots must be below N, because the array index is not checked.
    for (const SlotEntry& e : entries)
        table[static_cast<std::size_t>(e.slot)] = {e.name, e.profile, e.sourceId};
}

} // namespace

std::string lowerCaseName(std::string_view text)
{
    // Works on plain bytes without the locale, so anything outside A to Z passes unchanged.
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

ShaderTable::ShaderTable()
{
    fill(vertex_, VertexEntries);
    fill(pixel_, PixelEntries);
    for (const auto& source : Sources) {
        const std::string_view name(source.fileName);
        sources_.push_back({source.id, lowerCaseName(name.substr(0, MaxSourceNameLength)), false});
    }
}

std::string_view ShaderTable::profilePrefix(int kind, int profile)
{
    if (profile < 0)
        return {};
    // Kind 1 with profile 3 gives "ps_3_0", while kind 0 with profile 3 is past the end and gives
    // an empty view.
    const auto index = static_cast<std::size_t>(profile);
    if (kind == 0)
        return index < std::size(VertexPrefixes) ? VertexPrefixes[index] : std::string_view{};
    if (kind == 1)
        return index < std::size(PixelPrefixes) ? PixelPrefixes[index] : std::string_view{};
    return {};
}
