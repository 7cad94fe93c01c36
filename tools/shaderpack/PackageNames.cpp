/*
 * Generates shader entry names by counting through feature values, dropping the combinations its
 * rules reject and joining one text piece per feature. The counter hands each combination to a
 * lambda in buildNames, which fills a struct by position, asks exists() and appends the name to
 * its family's list. The result is built once and shared by later calls. packageEntryNames then
 * puts the profile prefix before these names and before the fixed tables.
 */
#include "tools/shaderpack/PackageNames.h"

#include <algorithm>
#include <array>
#include <set>

namespace shaderpack {

namespace {

// Every combination of values below the limits, the last one changing fastest.
template <std::size_t N, typename Visit>
void forEachCombination(const std::array<int, N>& limits, Visit visit)
{
    // Works like an odometer: the last digit is raised, and one that reaches its limit goes back
    // to 0 and carries to the left. Limits {2, 3} give 00, 01, 02, 10, 11, 12. A carry out of
    // digit 0 ends the run. The first visit comes before any limit is tested, so each limit must
    // be at least 1.
    std::array<int, N> v{};
    for (;;) {
        visit(v);
        std::size_t i = N;
        while (i > 0) {
            --i;
            if (++v[i] < limits[i])
                break;
            v[i] = 0;
            if (i == 0)
                return;
        }
    }
}

// These tables are indexed by feature value, so the order of their texts is part of the naming. An
// empty first text means that value 0 leaves no mark in the name; bones and water write something
// even for 0.
const std::vector<std::string> BonesText = {"-", "-1", "-2", "-3", "-4"};
const std::vector<std::string> TerrainText = {"", "-T", "-T2"};
const std::vector<std::string> EnvText = {"", "VE", "VEm", "RE", "REm"};
const std::vector<std::string> LightText = {"", "+P", "+D"};
const std::vector<std::string> MaskText = {"", "+msk"};
const std::vector<std::string> AmbientText = {"", "[B]", "[T]", "[Lm]", "[S]", "[U]"};
const std::vector<std::string> SpecularText = {"", "S", "Sm"};
const std::vector<std::string> NormalText = {"", "N"};
const std::vector<std::string> ParallaxText = {"", "#", "#o", "#r"};
const std::vector<std::string> ModeText = {"", "+A", "+Am"};
const std::vector<std::string> DepthText = {"", "-DoF"};
const std::vector<std::string> WaveText = {"", "-wave1", "-wave2"};
const std::vector<std::string> WaterText = {"-river", "-lake", "-ocean"};
const std::vector<std::string> DebugText = {"-dTangent", "-dBinormal", "-dNormal", "-dLight",
                                            "-dEye",     "-dCT",       "-dCB",     "-dCN"};

// Filled by position from the counter, so the order of the fields must agree with the limits and
// the v[...] lists in buildNames. Each value is an index into the text table its name method pairs
// it with.
struct Dynamic {
    int a, b, d, e, l, m, n, o, p, s, t, w;

    // The package's rules for which lit model combinations exist.
    bool exists() const
    {
        // A combination exists only if every row holds; most rows read as "feature off, or its
        // conditions met". With only a = 3 and n = 1 set, all rows pass and the pixel name is
        // ps-dyn20[Lm]N. With a = 1 instead, the row for n without e or l fails. The row for d
        // leaves a at 0 or 1 and clears the rest except b and w, so the depth pixel shaders are
        // ps-dyn20-DoF and ps-dyn20[B]-DoF.
        const bool rules[] = {
            !(a == 2 && t != 0),
            p <= 1,
            d != 1 || (a <= 1 && p == 0 && n == 0 && t == 0 && e == 0 && s == 0 && o == 0 && m == 0 && l == 0),
            p != 1 || (e == 0 && !(t != 0 && a > 0 && l != 0)),
            e == 0 || (m == 0 && o != 2 && !(l != 0 && t != 0) && !(s != 0 && t == 2)),
            l != 0 || (m == 0 && o == 0),
            a != 4 && a != 5,
            !(n != 0 && e == 0 && l == 0) || a == 3,
            t == 0 || (m == 0 && o != 2),
            !(l == 0 && s != 0) || a == 3,
        };
        return std::all_of(std::begin(rules), std::end(rules), [](bool r) { return r; });
    }
    std::string vertexName() const
    {
        return "vs-dyn20" + BonesText[b] + TerrainText[t] + EnvText[e] + LightText[l] + MaskText[m] + AmbientText[a] +
               SpecularText[s] + NormalText[n] + ParallaxText[p] + ModeText[o] + DepthText[d] + WaveText[w];
    }
    std::string pixelName() const
    {
        // Leaves out b and w, which only vertex names carry. The caller must hold both at one
        // value, or the same pixel name would come out several times.
        return "ps-dyn20" + TerrainText[t] + EnvText[e] + LightText[l] + MaskText[m] + AmbientText[a] +
               SpecularText[s] + NormalText[n] + ParallaxText[p] + ModeText[o] + DepthText[d];
    }
};

// Also filled by position, and shared by the plain and the normal-mapped water names, vertex and
// pixel.
struct WaterCombination {
    int a, b, l, o, s, water, w;

    // Loading runs at the lowest profiles, where ambient light and a light do not mix.
    bool exists(bool normalMapped) const
    {
        if (a != 0 && a != 1 && a != 4)
            return false;
        // Keeps o to 0 or 1, and allows ambient a or light l but not both.
        if (o > 1 || (a != 0 && l != 0))
            return false;
        // Without a light, o and s must be 0, and plain water also needs ambient. So a = 0, l = 0
        // exists only when normal mapped, as in ps-waternorm20-river.
        return l != 0 || (o == 0 && s == 0 && (normalMapped || a != 0));
    }
};

PermutationNames buildNames()
{
    PermutationNames names;
    // Dynamic vertex shaders: SPECULAR 0 and 1 only.
    forEachCombination(std::array<int, 12>{6, 5, 2, 5, 3, 2, 2, 3, 4, 2, 3, 3}, [&](const auto& v) {
        // The limits above run in field order: a, b, d, e, l, m, n, o, p, s, t, w. Changing one
        // list means changing the other.
        const Dynamic c{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
        if (c.exists())
            names.dynamicVertex.push_back(c.vertexName());
    });
    forEachCombination(std::array<int, 10>{6, 2, 5, 3, 2, 2, 3, 4, 3, 3}, [&](const auto& v) {
        // b and w stay 0 and have no digit in the counter, so each pixel name is made once.
        const Dynamic c{v[0], 0, v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], 0};
        if (c.exists())
            names.dynamicPixel.push_back(c.pixelName());
    });

    // Water: vertex shaders with SPECULAR 0 and 1; the water-normal vertex names carry LMODE.
    std::set<std::string> normalVertexNames;
    forEachCombination(std::array<int, 7>{6, 5, 3, 3, 2, 3, 3}, [&](const auto& v) {
        const WaterCombination c{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
        // The plain vertex name has no mode text, so only o = 0 is taken; o = 1 would repeat names
        // already added.
        if (c.o == 0 && c.exists(false)) {
            names.waterVertex.push_back("vs-water20" + WaterText[c.water] + BonesText[c.b] + AmbientText[c.a] +
                                        LightText[c.l] + SpecularText[c.s] + WaveText[c.w]);
        }
        if (c.exists(true)) {
            names.waterNormalVertex.push_back("vs-waternorm20" + WaterText[c.water] + BonesText[c.b] +
                                              AmbientText[c.a] + LightText[c.l] + SpecularText[c.s] + ModeText[c.o] +
                                              WaveText[c.w]);
        }
    });
    forEachCombination(std::array<int, 5>{6, 3, 3, 3, 3}, [&](const auto& v) {
        // The five digits are a, l, o, s and water; bones and waves do not enter pixel names.
        const WaterCombination c{v[0], 0, v[1], v[2], v[3], v[4], 0};
        const std::string tail =
            WaterText[c.water] + AmbientText[c.a] + LightText[c.l] + SpecularText[c.s] + ModeText[c.o];
        // The all-zero river shader is in the package although the rule rejects it.
        const bool allZero = c.a == 0 && c.l == 0 && c.o == 0 && c.s == 0 && c.water == 0;
        // For each water type the rule passes 14 plain combinations: 2 with ambient only and 12
        // with a light. Three types give 42, and the river exception makes 43 names.
        if (allZero || c.exists(false))
            names.waterPixel.push_back("ps-water20" + tail);
        if (c.exists(true))
            names.waterNormalPixel.push_back("ps-waternorm20" + tail);
    });

    // Five bone values times eight debug texts give 40 vertex names, which all go with the single
    // pixel name below.
    forEachCombination(std::array<int, 2>{5, 8}, [&](const auto& v) {
        names.vertexDebugVertex.push_back("vs-vd" + BonesText[v[0]] + DebugText[v[1]]);
    });
    names.vertexDebugPixel.push_back("ps-vd-vertexdebug");
    return names;
}

const std::vector<std::string> VertexTableNames = {
    "VS_RAINMAP", "VS_RAINMAP_DROP", "VS_RAINMAP_RIPPLE", "VS_HDR_plain", "VS_SHADOWD", "VS_SHADOWCAST",
    "VS_OPSC",    "VS_OPSC1",        "VS_OPS1",           "VS_OPS2",      "VS_OPS3",
};
const std::vector<std::string> PixelTableNames = {
    "PS_RAINMAP",         "PS_RAINMAP_RENDER",     "PS_SHADOWCAST",         "PS_SHADOWD",
    "PS_OPS_C",           "PS_OPS_CRGB",           "PS_OPS_RGB1",           "PS_OPS_A1",
    "PS_OPS_RGB1_ADD_A2", "PS_OPS_RGB1_LERP_RGB2", "PS_OPS_A1_LERP_RGB2",   "PS_OPS_RGB1_ADD_A2_LERP_RGB3",
    "PS_PP_BLACKWHITE",   "PS_PP_SEPIA",           "PS_PP_BLACKWHITE_MASK", "PS_PP_SEPIA_MASK",
};
// The post-effect pixel shaders, compiled for the 2_a profile.
const std::vector<std::string> HdrPixelNames = {
    "PS_HDR_downsample", "PS_HDR_blur",    "PS_HDR_blursmall",     "PS_HDR_tonemap",
    "PS_HDR_bright",     "PS_HDR_bright2", "PS_HDR_PoissonDOF",    "PS_HDR_PoissonDOF_Debug",
    "PS_HDR_bloom",      "PS_HDR_hdr",     "PS_HDR_downluminance", "PS_HDR_luminance",
};

} // namespace

const PermutationNames& permutationNames()
{
    // Built on the first call; initialization of a local static is thread-safe, and the returned
    // reference stays valid until the program exits.
    static const PermutationNames names = buildNames();
    return names;
}

std::vector<std::string> packageEntryNames()
{
    std::vector<std::string> out;
    // Joins prefix and name with no separator, so "vs_2_0" and "VS_SHADOWD" become
    // "vs_2_0VS_SHADOWD".
    const auto add = [&out](const std::string& prefix, const std::vector<std::string>& names) {
        for (const std::string& name : names)
            out.push_back(prefix + name);
    };
    const PermutationNames& p = permutationNames();
    add("vs_2_0", VertexTableNames);
    add("ps_2_0", PixelTableNames);
    add("ps_2_a", HdrPixelNames);
    // Loops over pointers so that the long name lists are not copied into the initializer list.
    for (const auto* names : {&p.dynamicVertex, &p.waterVertex, &p.waterNormalVertex, &p.vertexDebugVertex})
        add("vs_2_0", *names);
    for (const auto* names : {&p.dynamicPixel, &p.waterPixel, &p.waterNormalPixel, &p.vertexDebugPixel})
        add("ps_2_0", *names);
    return out;
}

} // namespace shaderpack
