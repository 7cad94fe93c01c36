// Draw calls: vertex streams to attributes, render states to GL state, and the
// fixed-function state to a generated program with its uniforms (draws with
// shader code: GlShaderDraw.cpp).
#include <algorithm>
#include <bit>
#include <cmath>

#include <SDL.h>

#include "platform/gfx/gl/GlDevice.h"

namespace platform::gfx::gl {

namespace {

// The default covers the triangle list and any value outside the enumeration, so the caller gets a
// mode GL accepts in every case.
GLenum primitiveMode(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::POINTLIST: return GL_POINTS;
    case PrimitiveType::LINELIST: return GL_LINES;
    case PrimitiveType::LINESTRIP: return GL_LINE_STRIP;
    case PrimitiveType::TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// Render states are kept as plain 32-bit numbers, hence the cast. A value outside the enumeration
// falls to GL_ALWAYS, so the test it controls passes instead of raising a GL error.
GLenum compare(std::uint32_t func)
{
    switch (static_cast<CmpFunc>(func)) {
    case CmpFunc::NEVER: return GL_NEVER;
    case CmpFunc::LESS: return GL_LESS;
    case CmpFunc::EQUAL: return GL_EQUAL;
    case CmpFunc::LESSEQUAL: return GL_LEQUAL;
    case CmpFunc::GREATER: return GL_GREATER;
    case CmpFunc::NOTEQUAL: return GL_NOTEQUAL;
    case CmpFunc::GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The default serves the factor one and any value without a case. The two target-specific variants
// below override a few factors and fall back to this table for the rest, so a factor added here
// reaches them as well.
GLenum blendFactor(std::uint32_t blend)
{
    switch (static_cast<Blend>(blend)) {
    case Blend::ZERO: return GL_ZERO;
    case Blend::SRCCOLOR: return GL_SRC_COLOR;
    case Blend::INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SRCALPHA: return GL_SRC_ALPHA;
    case Blend::INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DESTALPHA: return GL_DST_ALPHA;
    case Blend::INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DESTCOLOR: return GL_DST_COLOR;
    case Blend::INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case Blend::BLENDFACTOR: return GL_CONSTANT_COLOR;
    case Blend::INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// A factor of the alpha blend applied to the red channel of an alpha-only
// target, which holds the alpha: the destination's alpha is its red, the blend
// factor's alpha stands for the constant, and saturation is 1 on alpha.
GLenum alphaTargetBlendFactor(std::uint32_t blend)
{
    switch (static_cast<Blend>(blend)) {
    case Blend::DESTALPHA: return GL_DST_COLOR;
    case Blend::INVDESTALPHA: return GL_ONE_MINUS_DST_COLOR;
    case Blend::BLENDFACTOR: return GL_CONSTANT_ALPHA;
    case Blend::INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_ALPHA;
    case Blend::SRCALPHASAT: return GL_ONE;
    default: return blendFactor(blend);
    }
}

// A factor of a blend into a target without alpha, whose destination alpha is one.
GLenum opaqueTargetBlendFactor(std::uint32_t blend)
{
    // With a destination alpha of 1, the saturation factor min(As, 1 - Ad) becomes min(As, 0),
    // which is 0. That is its value for colour; the alpha channel needs no case of its own because
    // applyRenderStates masks alpha writes off for these targets.
    switch (static_cast<Blend>(blend)) {
    case Blend::DESTALPHA: return GL_ONE;
    case Blend::INVDESTALPHA: return GL_ZERO;
    case Blend::SRCALPHASAT: return GL_ZERO;
    default: return blendFactor(blend);
    }
}

GLenum blendEquation(std::uint32_t op)
{
    switch (static_cast<BlendOp>(op)) {
    case BlendOp::SUBTRACT: return GL_FUNC_SUBTRACT;
    case BlendOp::REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::MIN: return GL_MIN;
    case BlendOp::MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// The names cross over between the two APIs: GL_INCR and GL_DECR clamp at the ends of the range,
// so they serve the SAT operations, while the plain INCR and DECR need the _WRAP forms. With 8
// stencil bits, INCRSAT keeps 255 at 255 and INCR turns it into 0.
GLenum stencilOp(std::uint32_t op)
{
    switch (static_cast<StencilOp>(op)) {
    case StencilOp::ZERO: return GL_ZERO;
    case StencilOp::REPLACE: return GL_REPLACE;
    case StencilOp::INCRSAT: return GL_INCR;
    case StencilOp::DECRSAT: return GL_DECR;
    case StencilOp::INVERT: return GL_INVERT;
    case StencilOp::INCR: return GL_INCR_WRAP;
    case StencilOp::DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

void enable(GLenum capability, bool on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// The arguments glVertexAttribPointer needs for one element. A size of 0 marks a type that cannot
// be bound, which both fixedFunctionKey and bindElement test for.
struct AttribFormat {
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
};

// The GL layout of a declaration type; size 0 for types without one.
AttribFormat attribFormat(DeclType type)
{
    switch (type) {
    case DeclType::FLOAT1: return {1, GL_FLOAT};
    case DeclType::FLOAT2: return {2, GL_FLOAT};
    case DeclType::FLOAT3: return {3, GL_FLOAT};
    case DeclType::FLOAT4: return {4, GL_FLOAT};
    // GL_BGRA stands in the place of the component count: it means four components with blue first
    // in memory, and GL accepts it for unsigned bytes only when they are normalized.
    case DeclType::D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    // Without normalization the integers arrive as floats of the same value: a byte of 255 reads
    // as 255.0 here and as 1.0 in the UBYTE4N case below.
    case DeclType::UBYTE4: return {4, GL_UNSIGNED_BYTE};
    case DeclType::UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case DeclType::SHORT2: return {2, GL_SHORT};
    case DeclType::SHORT4: return {4, GL_SHORT};
    case DeclType::SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case DeclType::SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case DeclType::USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case DeclType::USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case DeclType::FLOAT16_2: return {2, GL_HALF_FLOAT};
    case DeclType::FLOAT16_4: return {4, GL_HALF_FLOAT};
    default: return {};
    }
}

// The attribute location an element feeds; none for usages the fixed pipeline ignores.
int attribLocation(const VertexElement& element)
{
    // Transformed and untransformed positions share one location, so the location alone cannot
    // tell them apart; fixedFunctionKey looks at the usage for that. Colour 1 goes to the location
    // right after Diffuse, and indices beyond the ranges tested here yield -1, which callers must
    // check before casting to an unsigned location.
    switch (element.usage) {
    case DeclUsage::POSITION:
    case DeclUsage::POSITIONT:
        return element.usageIndex == 0 ? static_cast<int>(attrib::Position) : -1;
    case DeclUsage::NORMAL:
        return element.usageIndex == 0 ? static_cast<int>(attrib::Normal) : -1;
    case DeclUsage::COLOR:
        return element.usageIndex < 2 ? static_cast<int>(attrib::Diffuse + element.usageIndex) : -1;
    case DeclUsage::TEXCOORD:
        return element.usageIndex < 8 ? static_cast<int>(attrib::TexCoord0 + element.usageIndex) : -1;
    default:
        return -1;
    }
}

// Vectors are rows here, so the product applies a first and b second: multiply(world, view) takes
// a point from object space through the world into view space. Swapping the arguments gives a
// different transform.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.at(row, k) * b.at(k, col);
            r.at(row, col) = sum;
        }
    return r;
}

// A row vector (x, y, z, w) through a matrix.
std::array<float, 4> transformed(const Matrix& m, float x, float y, float z, float w)
{
    std::array<float, 4> r{};
    for (int col = 0; col < 4; ++col)
        r[static_cast<std::size_t>(col)] = x * m.at(0, col) + y * m.at(1, col) + z * m.at(2, col) + w * m.at(3, col);
    return r;
}

std::array<float, 4> floats(const ColorValue& c)
{
    return {c.r, c.g, c.b, c.a};
}

}  // namespace

// Sends the whole set of states to GL on each call without comparing against earlier values, so no
// draw depends on what the previous one left behind. It reads the format of the active target,
// because blending and the colour mask depend on which channels that target stores. prepareDraw
// runs it before the shader path branches off, so that path can still override single settings.
void GlDevice::applyRenderStates()
{
    const auto on = [this](RenderState state) { return rs(state) != 0; };
    enable(GL_DEPTH_TEST, on(RenderState::ZENABLE));
    // The masks set in this method stay in the context after the draw, and glClear obeys the
    // depth, stencil and colour masks too. With the depth test disabled GL writes no depth,
    // whatever this mask says.
    glDepthMask(on(RenderState::ZWRITEENABLE) ? GL_TRUE : GL_FALSE);
    glDepthFunc(compare(rs(RenderState::ZFUNC)));

    enable(GL_BLEND, on(RenderState::ALPHABLENDENABLE));
    // Unless separate alpha blending is on, alpha uses the colour factors and operation: SRCALPHA
    // with INVSRCALPHA then applies to all four channels, and the values in the alpha states have
    // no effect.
    const bool separate = on(RenderState::SEPARATEALPHABLENDENABLE);
    const std::uint32_t sourceAlpha = rs(separate ? RenderState::SRCBLENDALPHA : RenderState::SRCBLEND);
    const std::uint32_t destAlpha = rs(separate ? RenderState::DESTBLENDALPHA : RenderState::DESTBLEND);
    const std::uint32_t opAlpha = rs(separate ? RenderState::BLENDOPALPHA : RenderState::BLENDOP);
    const Format targetFormat = activeTarget()->desc().format;
    const bool alphaTarget = alphaOnlyTarget(targetFormat);
    const bool opaque = opaqueTarget(targetFormat);
    if (alphaTarget) {
        // The alpha blend, with its write mask bit, is the one of the stored red.
        const GLenum source = alphaTargetBlendFactor(sourceAlpha), dest = alphaTargetBlendFactor(destAlpha);
        // The same pair goes to both halves because only red is written on such a target, and red
        // takes the colour half of the GL blend state.
        glBlendFuncSeparate(source, dest, source, dest);
        glBlendEquationSeparate(blendEquation(opAlpha), blendEquation(opAlpha));
    } else {
        const auto factor = opaque ? opaqueTargetBlendFactor : blendFactor;
        glBlendFuncSeparate(factor(rs(RenderState::SRCBLEND)), factor(rs(RenderState::DESTBLEND)), factor(sourceAlpha),
                            factor(destAlpha));
        glBlendEquationSeparate(blendEquation(rs(RenderState::BLENDOP)), blendEquation(opAlpha));
    }
    const auto factor = colorFloats(rs(RenderState::BLENDFACTOR));
    glBlendColor(factor[0], factor[1], factor[2], factor[3]);

    // The cull mode names the winding that is dropped, as seen on screen (clip
    // control keeps facing unchanged under the upper-left origin of render targets).
    const auto cull = static_cast<Cull>(rs(RenderState::CULLMODE));
    // GL can only drop back faces, so the winding to keep is declared as the front: Cull::CW makes
    // counter-clockwise the front, and clockwise triangles become the back faces that are dropped.
    // Any other mode, such as none, leaves culling disabled.
    enable(GL_CULL_FACE, cull == Cull::CW || cull == Cull::CCW);
    glCullFace(GL_BACK);
    glFrontFace(cull == Cull::CW ? GL_CCW : GL_CW);

    const auto fill = static_cast<FillMode>(rs(RenderState::FILLMODE));
    glPolygonMode(GL_FRONT_AND_BACK, fill == FillMode::POINT ? GL_POINT : fill == FillMode::WIREFRAME ? GL_LINE : GL_FILL);

    enable(GL_STENCIL_TEST, on(RenderState::STENCILENABLE));
    glStencilFunc(compare(rs(RenderState::STENCILFUNC)), static_cast<GLint>(rs(RenderState::STENCILREF)),
                  rs(RenderState::STENCILMASK));
    glStencilMask(rs(RenderState::STENCILWRITEMASK));
    glStencilOp(stencilOp(rs(RenderState::STENCILFAIL)), stencilOp(rs(RenderState::STENCILZFAIL)),
                stencilOp(rs(RenderState::STENCILPASS)));

    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha. A mask of 7 therefore writes
    // nothing to an alpha-only target, whose red follows bit 8, and a mask of 15 still leaves
    // alpha unwritten on an opaque target.
    const std::uint32_t mask = rs(RenderState::COLORWRITEENABLE);
    if (alphaTarget)
        glColorMask((mask & 8) ? GL_TRUE : GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    else
        glColorMask((mask & 1) ? GL_TRUE : GL_FALSE, (mask & 2) ? GL_TRUE : GL_FALSE,
                    (mask & 4) ? GL_TRUE : GL_FALSE, (mask & 8) && !opaque ? GL_TRUE : GL_FALSE);

    const float bias = rsFloat(RenderState::DEPTHBIAS), slope = rsFloat(RenderState::SLOPESCALEDEPTHBIAS);
    // Either term alone is enough to need the offset. GL applies this capability to filled
    // polygons only, not to those drawn as lines or points through the fill mode.
    enable(GL_POLYGON_OFFSET_FILL, bias != 0.0f || slope != 0.0f);
    // Depth bias is in depth units; GL counts steps of a 24-bit buffer.
    glPolygonOffset(slope, bias * 16777215.0f);
    glPointSize(std::clamp(rsFloat(RenderState::POINTSIZE), 1.0f, 64.0f));
    // Only a vertex shader writing oPts sizes its points (the shader draw turns this on).
    glDisable(GL_PROGRAM_POINT_SIZE);
    // User clip plane 0; the generated programs write its distance.
    enable(GL_CLIP_DISTANCE0, (rs(RenderState::CLIPPLANEENABLE) & 1) != 0);
    // Samples of a multisampled target are covered one by one, or all alike.
    enable(GL_MULTISAMPLE, on(RenderState::MULTISAMPLEANTIALIAS));
}

// Condenses the current state into what shapes the generated shader code. Values that only feed
// uniforms, such as light colours or the alpha reference, stay out, since each distinct key costs
// a program build. Fields of a feature that is off keep their defaults, so states without effect
// do not split the cache. A new state that changes the shader text must be added here, or draws
// would share the wrong program.
FixedFunctionKey GlDevice::fixedFunctionKey() const
{
    FixedFunctionKey key;
    for (const VertexElement& element : declaration_->elements()) {
        // The same two tests guard the binding in bindVertexStreams and bindElement, so an element
        // that could never be bound is not announced to the shader generator.
        const int location = attribLocation(element);
        if (location < 0 || attribFormat(element.type).size == 0)
            continue;
        // This test has to come first and go by usage, because POSITIONT and POSITION map to the
        // same location.
        if (element.usage == DeclUsage::POSITIONT)
            key.pretransformed = true;
        else if (location == static_cast<int>(attrib::Normal))
            key.hasNormal = true;
        else if (location == static_cast<int>(attrib::Diffuse))
            key.hasDiffuse = true;
        else if (location == static_cast<int>(attrib::Specular))
            key.hasSpecular = true;
        else if (location >= static_cast<int>(attrib::TexCoord0))
            key.texCoordSizes[static_cast<std::size_t>(location - static_cast<int>(attrib::TexCoord0))] =
                static_cast<std::uint8_t>(declTypeSize(element.type) / 4 == 0 ? 1 : std::min(4u, declTypeSize(element.type) / 4));
    }
    // Vertices already in screen space skip lighting even when the state asks for it. The fields
    // inside the block below then keep their defaults.
    key.lighting = rs(RenderState::LIGHTING) != 0 && !key.pretransformed;
    if (key.lighting) {
        for (const auto& [index, light] : lights_) {
            const auto enabled = lightEnabled_.find(index);
            // A light without an entry in lightEnabled_ counts as off. Slots are handed out
            // without gaps, so three lights with the middle one off fill slots 0 and 1, and lights
            // beyond kMaxLights are left out. setUniforms walks the same container with the same
            // filter, so the types here and the values there meet in the same slot; change both
            // loops together.
            if (enabled == lightEnabled_.end() || !enabled->second || key.lightCount == kMaxLights)
                continue;
            key.lightTypes[key.lightCount++] = light.type;
        }
        key.normalizeNormals = rs(RenderState::NORMALIZENORMALS) != 0;
        key.localViewer = rs(RenderState::LOCALVIEWER) != 0;
        // With COLORVERTEX off, the four source states are not read and the key keeps its default
        // sources.
        if (rs(RenderState::COLORVERTEX) != 0) {
            key.diffuseSource = static_cast<MaterialColorSource>(rs(RenderState::DIFFUSEMATERIALSOURCE));
            key.ambientSource = static_cast<MaterialColorSource>(rs(RenderState::AMBIENTMATERIALSOURCE));
            key.specularSource = static_cast<MaterialColorSource>(rs(RenderState::SPECULARMATERIALSOURCE));
            key.emissiveSource = static_cast<MaterialColorSource>(rs(RenderState::EMISSIVEMATERIALSOURCE));
        }
    }
    key.specular = rs(RenderState::SPECULARENABLE) != 0;
    if (rs(RenderState::FOGENABLE) != 0) {
        const auto table = static_cast<FogMode>(rs(RenderState::FOGTABLEMODE));
        const auto vertex = static_cast<FogMode>(rs(RenderState::FOGVERTEXMODE));
        // Table fog wins over vertex fog when both are set. Pretransformed vertices ignore the
        // vertex fog mode: they get LINEAR when they carry a specular colour and no fog when they
        // do not.
        if (table != FogMode::NONE) {
            key.fogMode = table;
            key.pixelFog = true;
        } else if (key.pretransformed ? key.hasSpecular : vertex != FogMode::NONE) {
            // Screen-space vertices bring their own fog factor.
            key.fogMode = key.pretransformed ? FogMode::LINEAR : vertex;
        }
    }
    // With the test off, ALPHAFUNC is not read, so changing it then does not lead to another
    // program.
    if (rs(RenderState::ALPHATESTENABLE) != 0)
        key.alphaFunc = static_cast<CmpFunc>(rs(RenderState::ALPHAFUNC));
    for (unsigned i = 0; i < kMaxTextureStages; ++i) {
        const auto colorOp = static_cast<TextureOp>(tss(i, StageState::COLOROP));
        // The first disabled stage ends the cascade, whatever the later ones hold: with stage 0
        // modulating, stage 1 disabled and stage 2 adding, stageCount is 1 and stage 2 is ignored.
        if (colorOp == TextureOp::DISABLE)
            break;
        StageKey& s = key.stages[i];
        s.colorOp = colorOp;
        s.alphaOp = static_cast<TextureOp>(tss(i, StageState::ALPHAOP));
        s.colorArgs = {static_cast<std::uint8_t>(tss(i, StageState::COLORARG0)),
                       static_cast<std::uint8_t>(tss(i, StageState::COLORARG1)),
                       static_cast<std::uint8_t>(tss(i, StageState::COLORARG2))};
        s.alphaArgs = {static_cast<std::uint8_t>(tss(i, StageState::ALPHAARG0)),
                       static_cast<std::uint8_t>(tss(i, StageState::ALPHAARG1)),
                       static_cast<std::uint8_t>(tss(i, StageState::ALPHAARG2))};
        // The mask strips modifier bits from the argument, so only the selected register is
        // compared with TEMP.
        s.resultTemp = (tss(i, StageState::RESULTARG) & ta::SELECTMASK) == ta::TEMP;
        const GlTextureBase* store = textureStore(textures_[i]);
        // A stage whose texture is of another kind counts as having none. bindStageTextures
        // applies the same test, so the key and the bound textures agree.
        s.hasTexture = store && store->target() == GL_TEXTURE_2D;
        fillStageCoordinates(i, key.pretransformed, s);
        key.stageCount = static_cast<std::uint8_t>(i + 1);
    }
    return key;
}

// Returns the program for a key, building it on first use, or nullptr when the build fails. The
// cache owns each entry through a unique_ptr, so callers get a borrowed pointer that does not move
// when the map grows. A failed build is not stored, so the next draw with that key tries again.
GlDevice::CachedProgram* GlDevice::program(const ProgramKey& key)
{
    auto found = programs_.find(key);
    if (found != programs_.end())
        return found->second.get();
    auto cached = std::make_unique<CachedProgram>();
    std::string error;
    // The two stages are chosen independently: a code of 0 means that stage comes from the
    // fixed-function generator. A translated vertex shader can therefore be paired with a
    // generated fragment shader, and the other way round.
    const std::string vertex = key.vertexCode != 0
                                   ? vertexStageSource(translation(key.vertexCode), key.vertexFogFromDepth)
                                   : fixedFunctionVertexShader(key.fixed);
    const std::string fragment = key.pixelCode != 0
                                     ? pixelStageSource(translation(key.pixelCode), key.fog, key.alphaFunc,
                                                        key.alphaTarget)
                                     : fixedFunctionFragmentShader(key.fixed, key.alphaTarget);
    if (!cached->program.build(vertex, fragment, error)) {
        // The compiler's text stays readable through SDL's error.
        SDL_SetError("%s", error.c_str());
        return nullptr;
    }
    ++programBuilds_;
    const GLuint id = cached->program.id();
    // Block indices differ from program to program, while the binding points are fixed, so
    // constant buffers can stay bound across program changes. A program without one of the blocks
    // reports GL_INVALID_INDEX and is skipped. The assignment is part of the program's state, so
    // doing it once after the build is enough.
    for (const auto& [block, binding] :
         {std::pair{"VertexConstants", kVertexConstantBinding}, std::pair{"PixelConstants", kPixelConstantBinding}}) {
        const GLuint index = glGetUniformBlockIndex(id, block);
        if (index != GL_INVALID_INDEX)
            glUniformBlockBinding(id, index, binding);
    }
    if (key.pixelCode != 0) {
        // Sampler s<n> reads texture unit n.
        glUseProgram(id);
        for (unsigned unit = 0; unit < kMaxSamplers; ++unit) {
            std::string sampler = "s";
            sampler += std::to_string(unit);
            glUniform1i(cached->uniform(sampler), static_cast<GLint>(unit));
        }
    }
    return programs_.emplace(key, std::move(cached)).first->second.get();
}

// Looks a location up once per name and remembers it, including -1 for names the program does not
// use. Callers can pass the result straight to glUniform calls, which ignore -1, so uniforms the
// compiler removed need no special handling.
GLint GlDevice::CachedProgram::uniform(const std::string& name)
{
    const auto found = uniforms.find(name);
    if (found != uniforms.end())
        return found->second;
    const GLint location = glGetUniformLocation(program.id(), name.c_str());
    uniforms.emplace(name, location);
    return location;
}

// The program must already be current, since the glUniform calls act on whichever program is in
// use.
void GlDevice::setCommonUniforms(CachedProgram& p)
{
    // A disabled plane keeps every distance positive as well: some drivers clip
    // by the distances written whatever the enable says.
    const bool clipping = (rs(RenderState::CLIPPLANEENABLE) & 1) != 0;
    // The plane (0, 0, 0, 1) gives a distance of 1 for any point with w equal to 1, so nothing is
    // cut.
    const Plane plane = clipping ? clipPlanes_[0] : Plane{0.0f, 0.0f, 0.0f, 1.0f};
    glUniform4fv(p.uniform("uClipPlane"), 1, plane.data());
    const auto found = transforms_.find(TransformType::PROJECTION);
    const Matrix projection = found != transforms_.end() ? found->second : Matrix::identity();
    // A nonzero element (2, 3) carries z into the resulting w, as a perspective projection does;
    // its (3, 3) is usually 0. An affine matrix, including the identity used when no projection
    // was set, has (3, 3) equal to 1 and yields 0 here.
    glUniform1i(p.uniform("uFogFromW"), projection.at(2, 3) != 0.0f && projection.at(3, 3) != 1.0f ? 1 : 0);
    const auto w = static_cast<float>(viewport_.width), h = static_cast<float>(viewport_.height);
    // Pixel centres sit on whole coordinates here and half-way in GL. A top
    // edge through pixel centres is drawn here and left out by GL's fill rule
    // (on the back buffer and on render targets, whose rows are turned over):
    // a 1/256 pixel lift keeps it in, and leaves out bottom edges as here.
    glUniform2f(p.uniform("uPixelOffset"), 1.0f / w, (-1.0f + 1.0f / 128.0f) / h);
    // Only the low byte counts, and it is passed on the 0 to 255 scale: a reference of 128 arrives
    // as 128.0, not as 0.5.
    glUniform1f(p.uniform("uAlphaRef"), static_cast<float>(rs(RenderState::ALPHAREF) & 0xFFu));
    const auto fogColor = colorFloats(rs(RenderState::FOGCOLOR));
    glUniform4fv(p.uniform("uFogColor"), 1, fogColor.data());
    glUniform3f(p.uniform("uFogParams"), rsFloat(RenderState::FOGSTART), rsFloat(RenderState::FOGEND),
                rsFloat(RenderState::FOGDENSITY));
}

// Uploads the values behind the fixed-function key. The program must be current, and the key must
// be the one it was built from, because stageCount, transformCount and lightCount decide which
// array elements are written.
void GlDevice::setUniforms(CachedProgram& p, const FixedFunctionKey& key)
{
    const auto vec4 = [&p](const std::string& name, const std::array<float, 4>& v) {
        glUniform4fv(p.uniform(name), 1, v.data());
    };
    const auto matrix = [&p](const std::string& name, const Matrix& m) {
        // Row-major rows read as GL's columns: M * v in the shader is v * M here.
        glUniformMatrix4fv(p.uniform(name), 1, GL_FALSE, m.m.data());
    };
    // A transform that was never set counts as the identity, so a draw works before the caller has
    // supplied any matrix.
    const auto at = [this](TransformType which) {
        const auto found = transforms_.find(which);
        return found != transforms_.end() ? found->second : Matrix::identity();
    };
    const Matrix view = at(TransformType::VIEW);
    matrix("uWorld", at(TransformType::WORLD));
    matrix("uWorldView", multiply(at(TransformType::WORLD), view));
    matrix("uProjection", at(TransformType::PROJECTION));
    const auto w = static_cast<float>(viewport_.width), h = static_cast<float>(viewport_.height);
    glUniform4f(p.uniform("uViewport"), static_cast<float>(viewport_.x), static_cast<float>(viewport_.y), w, h);
    glUniform2f(p.uniform("uDepthRange"), viewport_.minZ, viewport_.maxZ);
    for (unsigned i = 0; i < key.stageCount; ++i) {
        // The matrix is sent only for stages that transform their coordinates. The transform types
        // for textures are consecutive, so stage 2 reads TEXTURE0 + 2. Its sampler reads unit 2,
        // where bindStageTextures puts the texture of that stage.
        if (key.stages[i].transformCount != 0)
            matrix("uTexMatrix[" + std::to_string(i) + "]",
                   at(static_cast<TransformType>(static_cast<std::uint32_t>(TransformType::TEXTURE0) + i)));
        glUniform1i(p.uniform("uSampler[" + std::to_string(i) + "]"), static_cast<GLint>(i));
        vec4("uStageConstant[" + std::to_string(i) + "]", colorFloats(tss(i, StageState::CONSTANT)));
    }
    if (key.lighting) {
        unsigned slot = 0;
        for (const auto& [index, light] : lights_) {
            const auto enabled = lightEnabled_.find(index);
            // The same filter as in fixedFunctionKey, with the light count from the key as the
            // limit, so slot n receives the values of the light whose type sits in lightTypes[n].
            if (enabled == lightEnabled_.end() || !enabled->second || slot == key.lightCount)
                continue;
            const std::string l = "[" + std::to_string(slot++) + "]";
            // Lights go through the view matrix alone, since their positions are in world space,
            // and so end up in the space uWorldView takes vertices to. The w of 1 lets the
            // camera's translation move the position; the direction below uses 0 so that it is
            // only rotated.
            vec4("uLightPosition" + l, transformed(view, light.position.x, light.position.y, light.position.z, 1.0f));
            vec4("uLightDirection" + l,
                 transformed(view, light.direction.x, light.direction.y, light.direction.z, 0.0f));
            vec4("uLightDiffuse" + l, floats(light.diffuse));
            vec4("uLightSpecular" + l, floats(light.specular));
            vec4("uLightAmbient" + l, floats(light.ambient));
            vec4("uLightAttenuation" + l, {light.attenuation0, light.attenuation1, light.attenuation2, light.range});
            // The cone angles are full angles in radians, so half of each is measured from the
            // axis: a theta of 60 degrees gives cos(30 degrees), about 0.866. The fourth component
            // is padding.
            vec4("uLightSpot" + l, {std::cos(light.theta / 2), std::cos(light.phi / 2), light.falloff, 0.0f});
        }
        vec4("uMaterialDiffuse", floats(material_.diffuse));
        vec4("uMaterialAmbient", floats(material_.ambient));
        vec4("uMaterialSpecular", floats(material_.specular));
        vec4("uMaterialEmissive", floats(material_.emissive));
        glUniform1f(p.uniform("uMaterialPower"), material_.power);
        vec4("uGlobalAmbient", colorFloats(rs(RenderState::AMBIENT)));
    }
    vec4("uTextureFactor", colorFloats(rs(RenderState::TEXTUREFACTOR)));
}

// Points one attribute at its vertex data and reports whether it did. On false the array stays
// disabled, and the vertex shader reads the constant value that bindVertexStreams set beforehand.
// A nonzero stream0Buffer replaces stream 0 for this draw, which is how the UP draws feed their
// uploaded vertices; other streams still come from the device state.
bool GlDevice::bindElement(const VertexElement& element, GLuint location, GLuint stream0Buffer,
                           std::uint32_t stream0Stride)
{
    const AttribFormat format = attribFormat(element.type);
    // The stream number is checked here because it indexes streams_ further down.
    if (format.size == 0 || element.stream >= streams_.size())
        return false;
    GLuint buffer = 0;
    std::uint32_t stride = 0, offset = 0;
    if (element.stream == 0 && stream0Buffer != 0) {
        buffer = stream0Buffer;
        stride = stream0Stride;
    } else if (const Stream& stream = streams_[element.stream]; stream.buffer) {
        buffer = stream.buffer->store().id();
        stride = stream.stride;
        offset = stream.offset;
    } else {
        return false;
    }
    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the call,
    // so the binding has to come first. That is also why elements from different streams can each
    // bind their own buffer.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // With a buffer bound, the pointer argument is a byte offset into it: a stream offset of 64
    // and an element offset of 12 start the attribute at byte 76.
    const auto where = static_cast<std::uintptr_t>(offset) + element.offset;
    glVertexAttribPointer(location, format.size, format.type, format.normalized, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(where));
    glEnableVertexAttribArray(location);
    return true;
}

void GlDevice::bindVertexStreams(GLuint stream0Buffer, std::uint32_t stream0Stride)
{
    // Arrays enabled for an earlier declaration would otherwise stay on and read buffers that have
    // nothing to do with this draw.
    for (unsigned location = 0; location < kMaxVertexInputs; ++location)
        glDisableVertexAttribArray(location);
    // What a vertex without the element reads: white diffuse, no specular.
    glVertexAttrib4f(attrib::Position, 0, 0, 0, 1);
    glVertexAttrib4f(attrib::Normal, 0, 0, 0, 0);
    glVertexAttrib4f(attrib::Diffuse, 1, 1, 1, 1);
    glVertexAttrib4f(attrib::Specular, 0, 0, 0, 0);
    for (unsigned set = 0; set < 8; ++set)
        glVertexAttrib4f(attrib::TexCoord0 + set, 0, 0, 0, 1);
    // The result of bindElement is not needed: an element that cannot be bound falls back to the
    // constants set above.
    for (const VertexElement& element : declaration_->elements()) {
        const int location = attribLocation(element);
        if (location >= 0)
            bindElement(element, static_cast<GLuint>(location), stream0Buffer, stream0Stride);
    }
}

// Brings GL to the point where only the draw call is left. Zero arguments mean that stream 0 comes
// from the device state. Without a declaration it fails before touching GL. A single shader,
// vertex or pixel, is enough to take the shader path; the code below handles the purely fixed
// pipeline.
Result GlDevice::prepareDraw(GLuint stream0Buffer, std::uint32_t stream0Stride)
{
    if (!declaration_)
        return Result::InvalidCall;
    applyRenderStates();
    if (vertexShader_ || pixelShader_)
        return prepareShaderDraw(stream0Buffer, stream0Stride);
    ProgramKey key;
    key.fixed = fixedFunctionKey();
    key.alphaTarget = alphaOnlyTarget(activeTarget()->desc().format);
    CachedProgram* p = program(key);
    // The reason for the failure has been left in SDL's error text by program().
    if (!p)
        return Result::DriverInternalError;
    // This has to precede both uniform setters, which write to the current program.
    glUseProgram(p->program.id());
    setCommonUniforms(*p);
    setUniforms(*p, key.fixed);
    bindStageTextures();
    bindVertexStreams(stream0Buffer, stream0Stride);
    return Result::Ok;
}

// Visits every stage, not just those in use, so that a texture from an earlier draw does not
// linger on a unit; binding 0 clears it. The last unit stays active afterwards, so code that binds
// textures later has to select its own unit.
void GlDevice::bindStageTextures()
{
    for (unsigned i = 0; i < kMaxTextureStages; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        const GlTextureBase* store = textureStore(textures_[i]);
        glBindTexture(GL_TEXTURE_2D, store && store->target() == GL_TEXTURE_2D ? store->id() : 0);
    }
}

Result GlDevice::drawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t primitiveCount)
{
    const Result prepared = prepareDraw(0, 0);
    if (failed(prepared))
        return prepared;
    glDrawArrays(primitiveMode(type), static_cast<GLint>(startVertex),
                 static_cast<GLsizei>(vertexCountFor(type, primitiveCount)));
    return Result::Ok;
}

// The two unnamed parameters are not used, since glDrawElementsBaseVertex takes no vertex range.
// Index problems are detected before prepareDraw, so a call rejected for them leaves the GL state
// as it was.
Result GlDevice::drawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertexIndex, std::uint32_t,
                                      std::uint32_t, std::uint32_t startIndex, std::uint32_t primitiveCount)
{
    if (!indices_)
        return Result::InvalidCall;
    const BufferDesc desc = indices_->desc();
    // Any format other than INDEX32 is treated as 16-bit.
    const std::uint32_t indexSize = desc.format == Format::INDEX32 ? 4 : 2;
    const std::uint32_t count = vertexCountFor(type, primitiveCount);
    if (static_cast<std::uint64_t>(startIndex + count) * indexSize > desc.size)
        return Result::InvalidCall;
    const Result prepared = prepareDraw(0, 0);
    if (failed(prepared))
        return prepared;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->store().id());
    // The index position is passed as a byte offset into the bound buffer: startIndex 6 with
    // 16-bit indices gives 12. The base vertex is added to each index after it is fetched, so
    // index 4 with a base of 100 reads vertex 104.
    glDrawElementsBaseVertex(primitiveMode(type), static_cast<GLsizei>(count),
                             indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * indexSize),
                             baseVertexIndex);
    return Result::Ok;
}

// Draws from caller memory by copying it into streamBuffer_, so the caller may reuse the memory
// once this returns. The copy starts at the first vertex given, which is why the draw starts at 0.
Result GlDevice::drawPrimitiveUP(PrimitiveType type, std::uint32_t primitiveCount, const void* vertices,
                                 std::uint32_t stride)
{
    if (!vertices || stride == 0)
        return Result::InvalidCall;
    const std::uint32_t count = vertexCountFor(type, primitiveCount);
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    // Specifying the whole store anew lets the driver hand out fresh memory while earlier draws
    // still read the old contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * stride, vertices, GL_STREAM_DRAW);
    const Result prepared = prepareDraw(streamBuffer_, stride);
    // Stream 0 and the indices are unset after the call, even when preparation failed. The
    // attributes already point at streamBuffer_, so this draw is unaffected, but an indexed draw
    // that follows returns InvalidCall until indices are set again.
    streams_[0] = {};
    indices_ = nullptr;
    if (failed(prepared))
        return prepared;
    glDrawArrays(primitiveMode(type), 0, static_cast<GLsizei>(count));
    return Result::Ok;
}

// Indices count from the start of the vertex array, not from minIndex.
Result GlDevice::drawIndexedPrimitiveUP(PrimitiveType type, std::uint32_t minIndex, std::uint32_t numVertices,
                                        std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                        const void* vertices, std::uint32_t stride)
{
    if (!indices || !vertices || stride == 0 || (indexFormat != Format::INDEX16 && indexFormat != Format::INDEX32))
        return Result::InvalidCall;
    const std::uint32_t count = vertexCountFor(type, primitiveCount);
    const std::uint32_t indexSize = indexFormat == Format::INDEX32 ? 4 : 2;
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    // The unused vertices before minIndex are uploaded too, so the indices need no rebasing:
    // minIndex 10 and numVertices 20 with a stride of 24 upload 30 vertices, 720 bytes, and index
    // 10 finds its vertex at byte 240.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(minIndex + numVertices) * stride, vertices, GL_STREAM_DRAW);
    const Result prepared = prepareDraw(streamBuffer_, stride);
    streams_[0] = {};
    indices_ = nullptr;
    if (failed(prepared))
        return prepared;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * indexSize, indices, GL_STREAM_DRAW);
    // The null pointer is an offset of 0 into the index buffer bound just above, not a missing
    // array.
    glDrawElements(primitiveMode(type), static_cast<GLsizei>(count),
                   indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    return Result::Ok;
}

}  // namespace platform::gfx::gl
