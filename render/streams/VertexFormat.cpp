// Names and declaration elements of the vertex formats.

#include "render/streams/VertexFormat.h"

#include <array>
#include <vector>

namespace vertexformat {

namespace {

namespace gfx = platform::gfx;

// Derives names and device declaration elements from a format's index alone. partsOf() splits the
// index into the pieces that displayName() and className() join in their own orders, while
// buildElements() turns the offsets of layoutOf() into elements. elementsOf() builds the lists for
// all formats on its first call and hands out views of them.
struct NameParts {
    bool base2;
    const char* base;
    int surface;
    bool blend;
};

NameParts partsOf(int index)
{
    static constexpr const char* Bases[2][2] = {{"D", "DC"}, {"LM", "LMC"}};
    const int inGroup = index % 24;
    // Index 47 is 23 within its group: base LMC (23 / 12 = 1, 3 / 2 = 1), surface 11 / 4 = 2, odd
    // so blended, which displayName() spells "2+LMC+Bump+Weights".
    return {index >= 24, Bases[inGroup / 12][(inGroup % 4) / 2], (inGroup % 12) / 4, (inGroup % 2) != 0};
}

std::vector<gfx::VertexElement> buildElements(int index)
{
    using gfx::DeclType;
    using gfx::DeclUsage;
    const VertexLayout layout = layoutOf(index);
    std::vector<gfx::VertexElement> elements;
    auto add = [&](int offset, DeclType type, DeclUsage usage, std::uint8_t usageIndex) {
        // Absent attributes yield no element, so the list's length varies and only the end marker
        // closes it.
        if (offset != Absent)
            elements.push_back({0, static_cast<std::uint16_t>(offset), type, gfx::DeclMethod::DEFAULT, usage,
                                usageIndex});
    };
    add(0, DeclType::FLOAT3, DeclUsage::POSITION, 0);
    add(layout.normal, DeclType::FLOAT3, DeclUsage::NORMAL, 0);
    add(layout.colour, DeclType::D3DCOLOR, DeclUsage::COLOR, 0);
    add(layout.baseUv, DeclType::FLOAT2, DeclUsage::TEXCOORD, 0);
    add(layout.lightmapUv, DeclType::FLOAT2, DeclUsage::TEXCOORD, 1);
    // The second base UV takes the first free texture coordinate set: 1 in format 24 (offset 20),
    // but 2 in format 36 (offset 28), where the lightmap holds set 1.
    add(layout.base2Uv, DeclType::FLOAT2, DeclUsage::TEXCOORD, layout.lightmapUv != Absent ? 2 : 1);
    add(layout.binormal, DeclType::FLOAT3, DeclUsage::BINORMAL, 0);
    add(layout.blendIndices, DeclType::UBYTE4, DeclUsage::BLENDINDICES, 0);
    add(layout.blendWeights, DeclType::FLOAT4, DeclUsage::BLENDWEIGHT, 0);
    elements.push_back(gfx::kDeclEnd);
    return elements;
}

} // namespace

std::string displayName(int index)
{
    if (index == Temp)
        return "TEMP";
    if (!valid(index))
        return {};
    static constexpr const char* Surfaces[] = {"", "+Normal", "+Bump"};
    const NameParts parts = partsOf(index);
    std::string name = parts.base2 ? "2+" : "";
    name += parts.base;
    name += Surfaces[parts.surface];
    if (parts.blend)
        name += "+Weights";
    return name;
}

std::string className(int index)
{
    if (index == Temp)
        return "Q7MeshStream_Q7MS_TEMP";
    if (!valid(index))
        return {};
    static constexpr const char* Surfaces[] = {"", "_N", "_BUMP"};
    const NameParts parts = partsOf(index);
    std::string name = parts.base2 ? "Q7MeshStream_Q7MS2" : "Q7MeshStream_Q7MS";
    // Here the weights mark comes before the base name, whereas displayName() puts it last.
    if (parts.blend)
        name += "_W";
    name += "_";
    name += parts.base;
    name += Surfaces[parts.surface];
    return name;
}

std::span<const gfx::VertexElement> elementsOf(int index)
{
    // Format 48 carries the 24-byte layout of DC, so it takes DC's elements.
    static const std::array<std::vector<gfx::VertexElement>, Count> lists = [] {
        // Built once and kept until the program ends, so the returned spans stay valid and can be
        // stored, as the declaration table does.
        std::array<std::vector<gfx::VertexElement>, Count> built;
        for (int i = 0; i < Count; ++i)
            built[static_cast<std::size_t>(i)] = buildElements(i);
        return built;
    }();
    if (!valid(index))
        return {};
    return lists[static_cast<std::size_t>(index)];
}

} // namespace vertexformat
