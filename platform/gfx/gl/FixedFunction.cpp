/*
 * Turns a FixedFunctionKey into the text of a GLSL 3.30 vertex shader and a matching fragment
 * shader, built by appending strings; nothing is compiled here. The vertex side places the vertex,
 * then writes its colours, fog depth and stage coordinates. The fragment side starts from the
 * diffuse colour, runs it through the texture stages, then applies specular, fog, the alpha test
 * and the alpha-only move in that order. The helpers return GLSL fragments that refer to locals
 * and varyings by name, so renaming one such as viewPosition, current or vFogDepth means changing
 * each string that mentions it.
 */
#include "platform/gfx/gl/FixedFunction.h"

namespace platform::gfx::gl {

namespace {

std::string n(unsigned value)
{
    return std::to_string(value);
}

// Inputs and outputs both stages share.
constexpr const char* kHeader = "#version 330 core\n";

// These locations must agree with the attrib constants in the header. inTexCoord is an array of
// eight starting at 4, so it takes locations 4 to 11, which is why attrib::Count is 12. The block
// is the same for each key; the GL linker may drop uniforms that a generated main does not read,
// and their location is then -1.
constexpr const char* kVertexInputs = R"(layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inDiffuse;
layout(location = 3) in vec4 inSpecular;
layout(location = 4) in vec4 inTexCoord[8];
uniform mat4 uWorld;
uniform mat4 uWorldView;
uniform mat4 uProjection;
uniform vec4 uClipPlane;
uniform mat4 uTexMatrix[8];
uniform vec2 uPixelOffset;
uniform vec4 uViewport;
uniform vec2 uDepthRange;
uniform bool uFogFromW;
uniform vec4 uLightPosition[8];
uniform vec4 uLightDirection[8];
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec4 uLightAttenuation[8];
uniform vec4 uLightSpot[8];
uniform vec4 uMaterialDiffuse;
uniform vec4 uMaterialAmbient;
uniform vec4 uMaterialSpecular;
uniform vec4 uMaterialEmissive;
uniform float uMaterialPower;
uniform vec4 uGlobalAmbient;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vStageCoord[8];
out float vFogDepth;
)";

// The material colour a lighting term takes, from the material or a vertex colour.
std::string materialSource(const FixedFunctionKey& key, MaterialColorSource source, const char* material)
{
    // A vertex colour is used where the key says the vertex carries it. A source of COLOR1 with
    // hasDiffuse false therefore falls through to the material uniform.
    if (source == MaterialColorSource::COLOR1 && key.hasDiffuse)
        return "inDiffuse";
    if (source == MaterialColorSource::COLOR2 && key.hasSpecular)
        return "inSpecular";
    return material;
}

// View-space lighting of the vertex into vDiffuse and vSpecular.
std::string lightingCode(const FixedFunctionKey& key)
{
    std::string code;
    // The inverse transpose keeps normals perpendicular to their surface under uneven scaling, but
    // it does not keep their length. A uniform scale of 2 halves the normal, and with it the
    // diffuse term, unless normalizeNormals is set.
    code += "    vec3 normal = inverse(transpose(mat3(uWorldView))) * inNormal;\n";
    // A zero normal is left alone, because normalising it would divide by zero and spread NaN
    // through the lighting sums.
    if (key.normalizeNormals)
        code += "    if (dot(normal, normal) > 0.0) normal = normalize(normal);\n";
    // The eye is the origin of view space, so the way to it from the vertex is the negated
    // position. Without a local viewer one constant direction serves all vertices.
    code += "    vec3 toEye = " + std::string(key.localViewer ? "-normalize(viewPosition.xyz)" : "vec3(0.0, 0.0, -1.0)")
          + ";\n";
    code += "    vec3 ambient = vec3(0.0), diffuse = vec3(0.0), specular = vec3(0.0);\n";
    const std::string diffuseColor = materialSource(key, key.diffuseSource, "uMaterialDiffuse");
    const std::string ambientColor = materialSource(key, key.ambientSource, "uMaterialAmbient");
    const std::string specularColor = materialSource(key, key.specularSource, "uMaterialSpecular");
    const std::string emissiveColor = materialSource(key, key.emissiveSource, "uMaterialEmissive");
    // Light i of the key reads element i of the light uniform arrays, so the upload must use the
    // same order as lightTypes. The braces give each light a scope of its own, which lets toLight,
    // offset and the other locals be declared again for the next one.
    for (unsigned i = 0; i < key.lightCount; ++i) {
        std::string l = "[";
        l += n(i);
        l += ']';
        code += "    {\n        vec3 toLight;\n        float attenuation = 1.0;\n";
        // A directional light has no position, so its attenuation stays at 1. Its direction points
        // the way the light travels and is negated to point back at the light.
        if (key.lightTypes[i] == LightType::DIRECTIONAL) {
            code += "        toLight = -normalize(uLightDirection" + l + ".xyz);\n";
        } else {
            // The attenuation vector holds the constant, linear and quadratic factors in xyz and
            // the range in w. With (1, 0, 0.25) and a distance of 2 the light is scaled by 1 / (1
            // + 0 + 1) = 0.5, and past w it is 0. The 1e-20 floors avoid a division by zero when
            // the vertex sits on the light.
            code += "        vec3 offset = uLightPosition" + l + ".xyz - viewPosition.xyz;\n"
                    "        float distance = length(offset);\n"
                    "        toLight = offset / max(distance, 1e-20);\n"
                    "        vec4 a = uLightAttenuation" + l + ";\n"
                    "        attenuation = distance > a.w ? 0.0 : 1.0 / max(a.x + a.y * distance + a.z * distance * distance, 1e-20);\n";
            // The spot values are cosines, so a larger rho is nearer the axis: x bounds the
            // full-strength inner cone, y the outer edge, and z is the falloff exponent. With x
            // 0.9, y 0.5, z 2 and rho 0.7 the factor is (0.2 / 0.4) squared, or 0.25.
            if (key.lightTypes[i] == LightType::SPOT)
                code += "        vec4 spot = uLightSpot" + l + ";\n"
                        "        float rho = dot(-toLight, normalize(uLightDirection" + l + ".xyz));\n"
                        "        if (rho <= spot.y) attenuation = 0.0;\n"
                        "        else if (rho <= spot.x) attenuation *= pow((rho - spot.y) / max(spot.x - spot.y, 1e-20), spot.z);\n";
        }
        // Ambient light is attenuated but does not depend on the angle, whereas diffuse light
        // falls to zero on surfaces turned away from the light.
        code += "        float lambert = max(dot(normal, toLight), 0.0);\n"
                "        ambient += uLightAmbient" + l + ".rgb * attenuation;\n"
                "        diffuse += uLightDiffuse" + l + ".rgb * lambert * attenuation;\n";
        // The highlight is tied to lambert so that a face turned away from the light cannot shine.
        // With specular off the sum stays zero and vSpecular.rgb comes out black.
        if (key.specular)
            code += "        vec3 halfway = normalize(toEye + toLight);\n"
                    "        float shine = lambert > 0.0 ? pow(max(dot(normal, halfway), 0.0), uMaterialPower) : 0.0;\n"
                    "        specular += uLightSpecular" + l + ".rgb * shine * attenuation;\n";
        code += "    }\n";
    }
    code += "    vDiffuse.rgb = clamp(" + emissiveColor + ".rgb + " + ambientColor + ".rgb * (uGlobalAmbient.rgb + ambient) + "
          + diffuseColor + ".rgb * diffuse, 0.0, 1.0);\n";
    // Alpha comes from the diffuse source alone, so lights do not change how transparent a vertex
    // is.
    code += "    vDiffuse.a = clamp(" + diffuseColor + ".a, 0.0, 1.0);\n";
    code += "    vSpecular = vec4(clamp(" + specularColor + ".rgb * specular, 0.0, 1.0), " +
            (key.hasSpecular ? "inSpecular.a" : "0.0") + ");\n";
    return code;
}

// The coordinate a stage samples with: a vertex set or a generated one, through
// the stage's texture matrix when one is on.
std::string stageCoordCode(const FixedFunctionKey& key, unsigned stage)
{
    const StageKey& s = key.stages[stage];
    std::string source;
    // The key stores the generation flags shifted down by 16 so that they fit its eight-bit field,
    // hence the same shift in the labels. The generated coordinates read viewPosition, which main
    // must have declared before this code.
    switch (s.texCoordGen) {
    case tci::CAMERASPACENORMAL >> 16:
        source = "vec4(normalize(inverse(transpose(mat3(uWorldView))) * inNormal), 1.0)";
        break;
    case tci::CAMERASPACEPOSITION >> 16:
        source = "vec4(viewPosition.xyz, 1.0)";
        break;
    case tci::CAMERASPACEREFLECTIONVECTOR >> 16:
        source = "vec4(reflect(normalize(viewPosition.xyz), normalize(inverse(transpose(mat3(uWorldView))) * inNormal)), 1.0)";
        break;
    case tci::SPHEREMAP >> 16:
        source = "sphereMap(viewPosition.xyz, normalize(inverse(transpose(mat3(uWorldView))) * inNormal))";
        break;
    default: {
        // The mask keeps the index inside the eight-element attribute array.
        const unsigned set = s.texCoordSet & 7u;
        const std::string c = "inTexCoord[" + n(set) + "]";
        // A matrix reads a short set padded with a one after its last component.
        switch (s.transformCount != 0 ? key.texCoordSizes[set] : 4) {
        // OpenGL fills a two-component attribute up to (u, v, 0, 1). Here it becomes (u, v, 1, 0)
        // instead, so that the third column of the texture matrix acts as the translation. Without
        // a transform the switch value is 4 and the attribute is passed on whole.
        case 1:
            source = "vec4(" + c + ".x, 1.0, 0.0, 0.0)";
            break;
        case 2:
            source = "vec4(" + c + ".xy, 1.0, 0.0)";
            break;
        case 3:
            source = "vec4(" + c + ".xyz, 1.0)";
            break;
        default:
            source = c;
            break;
        }
    }
    }
    std::string code = "    vStageCoord[" + n(stage) + "] = ";
    // With no transform there is no projective divide either, even if the key asks for one.
    if (s.transformCount == 0)
        return code + source + ";\n";
    code += "uTexMatrix[" + n(stage) + "] * " + source + ";\n";
    // The divisor is the last component the transform yields, picked by its count: a count of 3
    // divides by z, turning (2, 4, 2, 1) into (1, 2, 1, 0.5). Entry 0 of the table is filler,
    // since a count of 0 has already returned.
    if (s.projected) {
        constexpr std::array<const char*, 5> last = {"x", "x", "y", "z", "w"};
        code += "    vStageCoord[" + n(stage) + "] /= vStageCoord[" + n(stage) + "]." + last[s.transformCount & 7u] + ";\n";
    }
    return code;
}

// Builds the GLSL expression for one stage argument: the masked bits choose the value, the
// remaining flags wrap it. The names it yields are varyings, uniforms and the locals that
// fixedFunctionFragmentShader declares, so the text is valid only inside that main.
std::string argSource(std::uint8_t arg, unsigned stage)
{
    std::string value;
    switch (arg & ta::SELECTMASK) {
    case ta::DIFFUSE:
        value = "vDiffuse";
        break;
    case ta::TEXTURE:
        value = "texel" + n(stage);
        break;
    case ta::TFACTOR:
        value = "uTextureFactor";
        break;
    case ta::SPECULAR:
        value = "vSpecular";
        break;
    case ta::TEMP:
        value = "temp";
        break;
    case ta::CONSTANT:
        value = "uStageConstant[" + n(stage) + "]";
        break;
    default:
        value = "current";
        break;
    }
    // Complement comes before alpha replication, and its parentheses make .aaaa apply to the whole
    // difference: both flags on DIFFUSE give (vec4(1.0) - vDiffuse).aaaa. They also keep the
    // argument a single factor inside products.
    if (arg & ta::COMPLEMENT)
        value = "(vec4(1.0) - " + value + ")";
    if (arg & ta::ALPHAREPLICATE)
        value = value + ".aaaa";
    return value;
}

// One operation on vec4 arguments; the caller takes .rgb or .a of it.
std::string operation(TextureOp op, const std::array<std::uint8_t, 3>& args, unsigned stage)
{
    // Argument 0 is the extra operand of MULTIPLYADD and LERP; the other operations work on
    // arguments 1 and 2.
    const std::string a0 = argSource(args[0], stage), a1 = argSource(args[1], stage), a2 = argSource(args[2], stage);
    // An alpha of 1 selects argument 1 and an alpha of 0 selects argument 2.
    const auto blend = [&](const std::string& alpha) { return "mix(" + a2 + ", " + a1 + ", " + alpha + ")"; };
    switch (op) {
    case TextureOp::SELECTARG1: return a1;
    case TextureOp::SELECTARG2: return a2;
    case TextureOp::MODULATE: return a1 + " * " + a2;
    case TextureOp::MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case TextureOp::MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case TextureOp::ADD: return a1 + " + " + a2;
    case TextureOp::ADDSIGNED: return a1 + " + " + a2 + " - vec4(0.5)";
    case TextureOp::ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
    case TextureOp::SUBTRACT: return a1 + " - " + a2;
    // Equals 1 - (1 - a1) * (1 - a2), so two inputs of 0.5 give 0.75 and inputs within 0 to 1
    // cannot overshoot.
    case TextureOp::ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case TextureOp::BLENDDIFFUSEALPHA: return blend("vDiffuse.a");
    case TextureOp::BLENDTEXTUREALPHA: return blend("texel" + n(stage) + ".a");
    case TextureOp::BLENDFACTORALPHA: return blend("uTextureFactor.a");
    case TextureOp::BLENDCURRENTALPHA: return blend("current.a");
    // Argument 1 is taken as already multiplied by its alpha, so only argument 2 is scaled here.
    case TextureOp::BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - texel" + n(stage) + ".a)";
    case TextureOp::MODULATEALPHA_ADDCOLOR: return a1 + " + " + a1 + ".a * " + a2;
    case TextureOp::MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + " + a1 + ".aaaa";
    case TextureOp::MODULATEINVALPHA_ADDCOLOR: return a1 + " + (1.0 - " + a1 + ".a) * " + a2;
    case TextureOp::MODULATEINVCOLOR_ADDALPHA: return "(vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".aaaa";
    // Colours are unpacked from 0..1 to -1..1 before the dot product: (0.5, 0.5, 1) with itself
    // becomes (0, 0, 1) with itself and gives 1. The vec4 puts the result in alpha too.
    case TextureOp::DOTPRODUCT3:
        return "vec4(clamp(dot(" + a1 + ".rgb * 2.0 - 1.0, " + a2 + ".rgb * 2.0 - 1.0), 0.0, 1.0))";
    case TextureOp::MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case TextureOp::LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return "current";  // DISABLE passes the current value; bump mapping is not emulated
    }
}

// Chooses where the fog factor comes from. The shader-supplied factor is tested first because
// vFogDepth then holds a finished factor and must not go through the distance formula again.
std::string fogCode(const FixedFunctionKey& key)
{
    if (key.fogMode == FogMode::NONE)
        return {};
    // Screen-space vertices with vertex fog carry their factor in the specular
    // alpha; a vertex shader's factor comes as it is.
    if (key.fogFactorInput)
        return fogBlendCode("vFogDepth");
    if (key.pretransformed && !key.pixelFog)
        return fogBlendCode("vSpecular.a");
    return fogBlendCode(fogFactorCode(key.fogMode, "vFogDepth"));
}

}  // namespace

// The distance text is pasted in unparenthesised, so it must be a single term such as a variable
// name; a sum would be torn apart by the minus sign or the product beside it.
std::string fogFactorCode(FogMode mode, const std::string& distance)
{
    switch (mode) {
    // A factor of 1 means no fog. With start 10, end 50 and distance 20 it is (50 - 20) / 40 =
    // 0.75; values outside 0 to 1 are clamped in fogBlendCode.
    case FogMode::LINEAR: return "(uFogParams.y - " + distance + ") / (uFogParams.y - uFogParams.x)";
    case FogMode::EXP: return "exp(-uFogParams.z * " + distance + ")";
    case FogMode::EXP2: return "exp(-(uFogParams.z * " + distance + ") * (uFogParams.z * " + distance + "))";
    default: return "1.0";
    }
}

std::string fogBlendCode(const std::string& factor)
{
    // Alpha is left as it was. The text declares a local named fog, so it can be appended just
    // once to a given scope.
    return "    float fog = clamp(" + factor + ", 0.0, 1.0);\n"
           "    fragColor.rgb = mix(uFogColor.rgb, fragColor.rgb, fog);\n";
}

std::string alphaTestCode(CmpFunc func)
{
    // The emitted test discards when the comparison fails. Alpha is rounded to a whole number from
    // 0 to 255, so uAlphaRef must use that scale: 0.5 becomes 128 and passes GREATEREQUAL against
    // 128, while 0.498 becomes 127 and is discarded.
    const char* pass = nullptr;
    switch (func) {
    case CmpFunc::NEVER: return "    discard;\n";
    case CmpFunc::LESS: pass = "<"; break;
    case CmpFunc::EQUAL: pass = "=="; break;
    case CmpFunc::LESSEQUAL: pass = "<="; break;
    case CmpFunc::GREATER: pass = ">"; break;
    case CmpFunc::NOTEQUAL: pass = "!="; break;
    case CmpFunc::GREATEREQUAL: pass = ">="; break;
    default: return {};
    }
    // Compared in eight bits, as the reference value is.
    return "    if (!(floor(clamp(fragColor.a, 0.0, 1.0) * 255.0 + 0.5) " + std::string(pass) + " uAlphaRef)) discard;\n";
}

std::string fixedFunctionVertexShader(const FixedFunctionKey& key)
{
    std::string code = kHeader;
    code += kVertexInputs;
    code += R"(vec4 sphereMap(vec3 position, vec3 normal)
{
    vec3 r = reflect(normalize(position), normal);
    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z - 1.0) * (r.z - 1.0));
    return vec4(r.x / m + 0.5, -r.y / m + 0.5, 0.0, 1.0);
}
void main()
{
)";
    // Screen-space positions are mapped back to clip space by undoing the viewport: in one 800
    // wide starting at 0, x = 400 gives 0. The w input is a reciprocal, so it is inverted and
    // multiplied in, which lets the hardware divide restore the position while interpolation stays
    // perspective-correct. The clip distance of 1 keeps these vertices clear of the user plane,
    // and lighting is skipped.
    if (key.pretransformed) {
        code += R"(    vec4 viewPosition = vec4(0.0, 0.0, 0.0, 1.0);
    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;
    vec2 ndc = vec2((inPosition.x - uViewport.x) / uViewport.z * 2.0 - 1.0,
                    1.0 - (inPosition.y - uViewport.y) / uViewport.w * 2.0);
    float depth = uDepthRange.y > uDepthRange.x ? (inPosition.z - uDepthRange.x) / (uDepthRange.y - uDepthRange.x) : inPosition.z;
    gl_Position = vec4(ndc * w, depth * w, w);
    vFogDepth = w;
    vDiffuse = inDiffuse;
    vSpecular = inSpecular;
    gl_ClipDistance[0] = 1.0;
)";
    } else {
        code += "    vec4 viewPosition = uWorldView * vec4(inPosition.xyz, 1.0);\n"
                "    gl_Position = uProjection * viewPosition;\n"
                // The fixed pipeline's user clip plane is given in world space.
                "    gl_ClipDistance[0] = dot(uClipPlane, uWorld * vec4(inPosition.xyz, 1.0));\n";
        // Pixel fog reads the eye distance under a perspective projection, the depth under others.
        code += key.pixelFog ? "    vFogDepth = uFogFromW ? gl_Position.w : gl_Position.z / gl_Position.w;\n"
                             : "    vFogDepth = abs(viewPosition.z);\n";
        if (key.lighting)
            code += lightingCode(key);
        else
            code += "    vDiffuse = inDiffuse;\n    vSpecular = inSpecular;\n";
    }
    // The offset is scaled by w so that the later divide by w cancels it, shifting near and far
    // vertices by the same amount on screen.
    code += "    gl_Position.xy += uPixelOffset * gl_Position.w;\n";
    for (unsigned i = 0; i < key.stageCount; ++i)
        code += stageCoordCode(key, i);
    code += "}\n";
    return code;
}

// Must come after fog and the alpha test, since it overwrites the colour they work on.
std::string alphaTargetCode(bool alphaTarget)
{
    return alphaTarget ? "    fragColor = vec4(fragColor.a, 0.0, 0.0, fragColor.a);\n" : "";
}

std::string fixedFunctionFragmentShader(const FixedFunctionKey& key, bool alphaTarget)
{
    std::string code = kHeader;
    code += R"(in vec4 vDiffuse;
in vec4 vSpecular;
in vec4 vStageCoord[8];
in float vFogDepth;
uniform sampler2D uSampler[8];
uniform vec4 uTextureFactor;
uniform vec4 uStageConstant[8];
uniform float uAlphaRef;
uniform vec4 uFogColor;
uniform vec3 uFogParams;
out vec4 fragColor;
void main()
{
    vec4 current = vDiffuse;
    vec4 temp = vec4(0.0);
)";
    // Stages are chained through current, which begins as the diffuse colour. A stage that writes
    // temp leaves current unchanged for the next one.
    for (unsigned i = 0; i < key.stageCount; ++i) {
        const StageKey& s = key.stages[i];
        const std::string texel = "texel" + n(i);
        code += "    vec4 " + texel + " = ";
        // The fixed vertex shader writes coordinates by stage number. With coordsBySet they are
        // laid out by set, so stage 1 naming set 0 samples vStageCoord[0].
        const unsigned coord = key.coordsBySet ? s.texCoordSet & 7u : i;
        // A stage without a texture reads opaque white, which leaves a modulate unchanged.
        code += s.hasTexture ? "texture(uSampler[" + n(i) + "], vStageCoord[" + n(coord) + "].xy);\n" : "vec4(1.0);\n";
        const std::string target = s.resultTemp ? "temp" : "current";
        code += "    {\n        vec4 result;\n";
        // The parentheses make .rgb cover the whole operation and not just its last operand.
        // Colour and alpha both go into result first, so the alpha operation still sees the value
        // of current from before this stage.
        code += "        result.rgb = (" + operation(s.colorOp, s.colorArgs, i) + ").rgb;\n";
        code += "        result.a = (" + operation(s.alphaOp, s.alphaArgs, i) + ").a;\n";
        // Clamping between stages keeps an overshoot from carrying on: MODULATE2X of 0.8 and 0.9
        // gives 1.44 and is stored as 1.
        code += "        " + target + " = clamp(result, 0.0, 1.0);\n    }\n";
    }
    code += "    fragColor = current;\n";
    // Specular is added after the stages, so textures do not tint it, and before fog, so that
    // highlights fade with distance too.
    if (key.specular)
        code += "    fragColor.rgb = clamp(fragColor.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    code += fogCode(key);
    code += alphaTestCode(key.alphaFunc);
    code += alphaTargetCode(alphaTarget);
    code += "}\n";
    return code;
}

}  // namespace platform::gfx::gl
