// The null device's state setters, draw calls and shader constants.

#include <algorithm>
#include <cstring>

#include "platform/gfx/null/NullCall.h"
#include "platform/gfx/null/NullDevice.h"

namespace platform::gfx::null {

namespace {

// Accepts the view, projection and first world matrix and the eight texture matrices. The texture
// range is tested by number, which relies on TEXTURE0 to TEXTURE7 having consecutive values.
bool validTransform(TransformType t) {
    const auto v = static_cast<std::uint32_t>(t);
    return t == TransformType::VIEW || t == TransformType::PROJECTION || t == TransformType::WORLD ||
           (v >= static_cast<std::uint32_t>(TransformType::TEXTURE0) &&
            v <= static_cast<std::uint32_t>(TransformType::TEXTURE7));
}

// Packs two small numbers into one map key: unit 2 with state 5 gives 2 * 256 + 5 = 517. Keys stay
// distinct only while state is below 256, so the callers check their state limits before building
// one.
std::uint32_t stateKey(std::uint32_t unit, std::uint32_t state) { return unit << 8 | state; }

// Writes whole registers of `width` values from start; refused past the last register.
template <class T>
Result writeRegisters(std::vector<T>& registers, std::uint32_t start, std::uint32_t width, std::span<const T> values) {
    // The sum is formed in 64 bits so that a huge start cannot wrap and pass. With width 4,
    // writing 8 values from register 2 needs 2 * 4 + 8 = 16 entries. Six values are refused, as
    // they would leave a register half written.
    if (values.size() % width != 0 || std::uint64_t{start} * width + values.size() > registers.size())
        return Result::InvalidCall;
    // Reached only after the whole range has been checked, so a refused write changes no register.
    std::copy(values.begin(), values.end(), registers.begin() + static_cast<std::ptrdiff_t>(start * width));
    return Result::Ok;
}

// Mirror of writeRegisters with the same limits; on refusal out is left untouched.
template <class T>
Result readRegisters(const std::vector<T>& registers, std::uint32_t start, std::uint32_t width, std::span<T> out) {
    if (out.size() % width != 0 || std::uint64_t{start} * width + out.size() > registers.size())
        return Result::InvalidCall;
    std::copy_n(registers.begin() + static_cast<std::ptrdiff_t>(start * width), out.size(), out.begin());
    return Result::Ok;
}

}  // namespace

Result NullDevice::setTransform(TransformType which, const Matrix& m) {
    Call call(*control_, "SetTransform", which, m);
    if (call.failing()) return call.finish();
    if (!validTransform(which)) return call.finish(Result::InvalidCall);
    // Setting a transform again replaces the earlier matrix.
    transforms_[static_cast<std::uint32_t>(which)] = m;
    return call.finish();
}

Result NullDevice::transform(TransformType which, Matrix& out) {
    Call call(*control_, "GetTransform", which);
    if (call.failing()) return call.finish();
    if (!validTransform(which)) return call.finish(Result::InvalidCall);
    // Uses find rather than the subscript operator, so that reading does not insert an entry that
    // would then hide the default. The state getters below do the same.
    auto it = transforms_.find(static_cast<std::uint32_t>(which));
    out = it == transforms_.end() ? Matrix::identity() : it->second;
    return call.finish();
}

Result NullDevice::setViewport(const Viewport& v) {
    Call call(*control_, "SetViewport", v.x, v.y, v.width, v.height, v.minZ, v.maxZ);
    if (call.failing()) return call.finish();
    // Target 0 can be dereferenced without a test because the constructor binds the back buffer
    // and setRenderTarget refuses null for index 0. The surface bound there must still be alive.
    const SurfaceDesc target = bindings_->renderTargets[0]->desc();
    // The viewport must lie fully inside the target. On one 800 pixels wide, x = 400 with width
    // 400 fits and width 401 does not. The sums are 64-bit so that a large x cannot wrap round to
    // a small value. minZ may equal maxZ.
    if (v.width == 0 || v.height == 0 || std::uint64_t{v.x} + v.width > target.width ||
        std::uint64_t{v.y} + v.height > target.height || v.minZ < 0.0f || v.maxZ > 1.0f || v.minZ > v.maxZ)
        return call.finish(Result::InvalidCall);
    viewport_ = v;
    return call.finish();
}

Result NullDevice::viewport(Viewport& out) {
    Call call(*control_, "GetViewport");
    if (call.failing()) return call.finish();
    // This is the last accepted viewport, or the full size of target 0 if that target was changed
    // since.
    out = viewport_;
    return call.finish();
}

Result NullDevice::setMaterial(const Material& m) {
    // The Call receives only the diffuse colour and the power, but the whole material is stored.
    Call call(*control_, "SetMaterial", m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a, m.power);
    if (call.failing()) return call.finish();
    material_ = m;
    return call.finish();
}

Result NullDevice::material(Material& out) {
    Call call(*control_, "GetMaterial");
    if (call.failing()) return call.finish();
    out = material_;
    return call.finish();
}

Result NullDevice::setLight(std::uint32_t index, const Light& light) {
    Call call(*control_, "SetLight", index, light.type);
    if (call.failing()) return call.finish();
    // Only the type is checked; position, colour and the other fields are stored as given.
    const bool validType = light.type == LightType::POINT || light.type == LightType::SPOT ||
                           light.type == LightType::DIRECTIONAL;
    if (index >= kMaxLights || !validType) return call.finish(Result::InvalidCall);
    lights_[index] = light;
    return call.finish();
}

Result NullDevice::light(std::uint32_t index, Light& out) {
    Call call(*control_, "GetLight", index);
    if (call.failing()) return call.finish();
    if (index >= kMaxLights) return call.finish(Result::InvalidCall);
    // A light that was not set reads back as its initial, value-initialised entry.
    out = lights_[index];
    return call.finish();
}

Result NullDevice::lightEnable(std::uint32_t index, bool enable) {
    Call call(*control_, "LightEnable", index, enable);
    if (call.failing()) return call.finish();
    if (index >= kMaxLights) return call.finish(Result::InvalidCall);
    // Independent of setLight, so an index can be enabled before a light is stored there.
    lightEnabled_[index] = enable;
    return call.finish();
}

Result NullDevice::lightEnabled(std::uint32_t index, bool& out) {
    Call call(*control_, "GetLightEnable", index);
    if (call.failing()) return call.finish();
    if (index >= kMaxLights) return call.finish(Result::InvalidCall);
    out = lightEnabled_[index];
    return call.finish();
}

Result NullDevice::setClipPlane(std::uint32_t index, const Plane& plane) {
    Call call(*control_, "SetClipPlane", index, plane);
    if (call.failing()) return call.finish();
    // Setting is bounded by both the array size and the adapter's own limit, whichever is smaller.
    if (index >= std::min(kMaxClipPlanes, adapter().caps.maxUserClipPlanes)) return call.finish(Result::InvalidCall);
    clipPlanes_[index] = plane;
    return call.finish();
}

Result NullDevice::clipPlane(std::uint32_t index, Plane& out) {
    Call call(*control_, "GetClipPlane", index);
    if (call.failing()) return call.finish();
    // Reading is bounded by the array alone. On an adapter with fewer planes, the extra indices
    // succeed and give their initial values.
    if (index >= kMaxClipPlanes) return call.finish(Result::InvalidCall);
    out = clipPlanes_[index];
    return call.finish();
}

Result NullDevice::setRenderState(RenderState state, std::uint32_t value) {
    Call call(*control_, "SetRenderState", state, value);
    if (call.failing()) return call.finish();
    // The state number is limited but the value is not examined, so a getter returns exactly what
    // was set.
    if (static_cast<std::uint32_t>(state) >= kRenderStateLimit) return call.finish(Result::InvalidCall);
    renderStates_[static_cast<std::uint32_t>(state)] = value;
    return call.finish();
}

Result NullDevice::renderState(RenderState state, std::uint32_t& out) {
    Call call(*control_, "GetRenderState", state);
    if (call.failing()) return call.finish();
    if (static_cast<std::uint32_t>(state) >= kRenderStateLimit) return call.finish(Result::InvalidCall);
    auto it = renderStates_.find(static_cast<std::uint32_t>(state));
    // The fallback depends on whether the device was created with an automatic depth surface,
    // hence the extra argument.
    out = it == renderStates_.end() ? defaultRenderState(state, params_.enableAutoDepthStencil) : it->second;
    return call.finish();
}

Result NullDevice::setTexture(std::uint32_t stage, BaseTexture* texture) {
    Call call(*control_, "SetTexture", stage, texture);
    if (call.failing()) return call.finish();
    // Textures are bounded by the sampler count, whereas setTextureStageState has its own stage
    // limit. Null is accepted and empties the slot.
    if (stage >= kMaxSamplers) return call.finish(Result::InvalidCall);
    bindings_->textures[stage] = texture;
    return call.finish();
}

BaseTexture* NullDevice::texture(std::uint32_t stage) {
    Call(*control_, "GetTexture", stage).finish();
    // Null stands both for an empty slot and for a stage out of range.
    return stage < kMaxSamplers ? bindings_->textures[stage] : nullptr;
}

Result NullDevice::setTextureStageState(std::uint32_t stage, StageState state, std::uint32_t value) {
    Call call(*control_, "SetTextureStageState", stage, state, value);
    if (call.failing()) return call.finish();
    // Both halves of the key are checked here, before stateKey combines them.
    if (stage >= kMaxTextureStages || static_cast<std::uint32_t>(state) >= kStageStateLimit)
        return call.finish(Result::InvalidCall);
    stageStates_[stateKey(stage, static_cast<std::uint32_t>(state))] = value;
    return call.finish();
}

Result NullDevice::textureStageState(std::uint32_t stage, StageState state, std::uint32_t& out) {
    Call call(*control_, "GetTextureStageState", stage, state);
    if (call.failing()) return call.finish();
    if (stage >= kMaxTextureStages || static_cast<std::uint32_t>(state) >= kStageStateLimit)
        return call.finish(Result::InvalidCall);
    auto it = stageStates_.find(stateKey(stage, static_cast<std::uint32_t>(state)));
    // The default depends on the stage as well as the state, unlike sampler defaults, which depend
    // on the state alone.
    out = it == stageStates_.end() ? defaultStageState(stage, state) : it->second;
    return call.finish();
}

Result NullDevice::setSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value) {
    Call call(*control_, "SetSamplerState", sampler, state, value);
    if (call.failing()) return call.finish();
    if (sampler >= kMaxSamplers || static_cast<std::uint32_t>(state) >= kSamplerStateLimit)
        return call.finish(Result::InvalidCall);
    samplerStates_[stateKey(sampler, static_cast<std::uint32_t>(state))] = value;
    return call.finish();
}

Result NullDevice::samplerState(std::uint32_t sampler, SamplerState state, std::uint32_t& out) {
    Call call(*control_, "GetSamplerState", sampler, state);
    if (call.failing()) return call.finish();
    if (sampler >= kMaxSamplers || static_cast<std::uint32_t>(state) >= kSamplerStateLimit)
        return call.finish(Result::InvalidCall);
    auto it = samplerStates_.find(stateKey(sampler, static_cast<std::uint32_t>(state)));
    out = it == samplerStates_.end() ? defaultSamplerState(state) : it->second;
    return call.finish();
}

Result NullDevice::setVertexDeclaration(VertexDeclaration* declaration) {
    Call call(*control_, "SetVertexDeclaration", declaration);
    if (call.failing()) return call.finish();
    // Null is accepted here, but validateDraw then refuses every draw until a declaration is set.
    bindings_->declaration = declaration;
    return call.finish();
}

Result NullDevice::setStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t offset,
                                   std::uint32_t stride) {
    Call call(*control_, "SetStreamSource", stream, buffer, offset, stride);
    if (call.failing()) return call.finish();
    // An offset equal to the buffer size is allowed and leaves no vertices to draw. Refusing
    // larger ones keeps the unsigned subtraction in checkStreamRange from wrapping. A stride of 0
    // is accepted here and refused at draw time.
    if (stream >= bindings_->streams.size() || (buffer && offset > buffer->desc().size))
        return call.finish(Result::InvalidCall);
    // Replaces the whole binding, so a null buffer clears the slot but still stores the given
    // offset and stride.
    bindings_->streams[stream] = {buffer, offset, stride};
    return call.finish();
}

Result NullDevice::setIndices(IndexBuffer* buffer) {
    Call call(*control_, "SetIndices", buffer);
    if (call.failing()) return call.finish();
    // Null unbinds; indexed draws from the bound buffer are then refused.
    bindings_->indices = buffer;
    return call.finish();
}

// Run by all four draw methods. Shaders are not required, so a draw without any passes this check.
Result NullDevice::validateDraw(bool indexed) const {
    if (!inScene_ || !bindings_->declaration) return Result::InvalidCall;
    if (indexed) {
        // The cast gives null when no buffer is bound as well as for a buffer of another
        // implementation; both are refused, and so is a locked buffer.
        const auto* indices = dynamic_cast<const NullIndexBuffer*>(bindings_->indices);
        if (!indices || indices->memory().locked()) return Result::InvalidCall;
    }
    return Result::Ok;
}

// The vertices firstVertex .. firstVertex + vertexCount - 1 lie inside stream 0.
Result NullDevice::checkStreamRange(std::uint64_t firstVertex, std::uint64_t vertexCount) const {
    // Only stream 0 is examined; other streams do not influence the result.
    const StreamBinding& stream = bindings_->streams[0];
    const auto* buffer = dynamic_cast<const NullVertexBuffer*>(stream.buffer);
    if (!buffer || buffer->memory().locked() || stream.stride == 0) return Result::InvalidCall;
    // Counts whole vertices after the offset: a buffer of 1000 bytes with offset 40 and stride 32
    // has 960 / 32 = 30, so vertices 0 to 29. A partial vertex at the end is not counted. The
    // stride test above protects this division.
    const std::uint64_t available = (buffer->memory().desc().size - stream.offset) / stream.stride;
    return firstVertex + vertexCount <= available ? Result::Ok : Result::InvalidCall;
}

// Nothing is rasterised; the result only tells whether the draw would read valid data. A draw that
// needs no vertices is refused.
Result NullDevice::drawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t primitiveCount) {
    Call call(*control_, "DrawPrimitive", type, startVertex, primitiveCount);
    if (call.failing()) return call.finish();
    const unsigned count = vertexCountFor(type, primitiveCount);
    if (count == 0 || failed(validateDraw(false)) || failed(checkStreamRange(startVertex, count)))
        return call.finish(Result::InvalidCall);
    return call.finish();
}

// Checks the draw by reading the real indices from the bound buffer. minIndex and numVertices are
// recorded, but the range is taken from the indices themselves.
Result NullDevice::drawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertexIndex, std::uint32_t minIndex,
                                        std::uint32_t numVertices, std::uint32_t startIndex,
                                        std::uint32_t primitiveCount) {
    Call call(*control_, "DrawIndexedPrimitive", type, baseVertexIndex, minIndex, numVertices, startIndex,
              primitiveCount);
    if (call.failing()) return call.finish();
    const unsigned count = vertexCountFor(type, primitiveCount);
    if (count == 0 || failed(validateDraw(true))) return call.finish(Result::InvalidCall);
    // The reference cast cannot throw, because validateDraw(true) has just made the same cast on
    // the same pointer and found it good.
    const auto& memory = dynamic_cast<const NullIndexBuffer&>(*bindings_->indices).memory();
    const unsigned size = memory.desc().format == Format::INDEX32 ? 4 : 2;
    // Bounds the reads of the loop below: start 6 with 36 indices of two bytes needs (6 + 36) * 2
    // = 84 bytes.
    if ((std::uint64_t{startIndex} + count) * size > memory.bytes().size()) return call.finish(Result::InvalidCall);
    // Every index, moved by the base vertex, must name a vertex of stream 0.
    std::int64_t lowest = INT64_MAX, highest = INT64_MIN;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t* p = memory.bytes().data() + (std::size_t{startIndex} + i) * size;
        // Indices are put together byte by byte, low byte first, which makes the result
        // independent of alignment and of the host's byte order.
        std::uint32_t index = p[0] | (p[1] << 8);
        if (size == 4) index |= static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        // Signed 64-bit arithmetic allows a negative base: -10 with index 12 names vertex 2, and
        // with index 5 gives -5, which is refused below.
        const std::int64_t vertex = std::int64_t{baseVertexIndex} + index;
        lowest = std::min(lowest, vertex);
        highest = std::max(highest, vertex);
    }
    // count is at least 1 here, so both bounds hold real values. lowest is tested first, which
    // ensures that highest is not negative when it is cast. Adding 1 turns the highest vertex
    // number into a count.
    if (lowest < 0 || failed(checkStreamRange(0, static_cast<std::uint64_t>(highest) + 1)))
        return call.finish(Result::InvalidCall);
    return call.finish();
}

// The vertices come from the caller's memory, so no stream range is checked. The pointer is only
// tested for null and its data is not read.
Result NullDevice::drawPrimitiveUP(PrimitiveType type, std::uint32_t primitiveCount, const void* vertices,
                                   std::uint32_t stride) {
    Call call(*control_, "DrawPrimitiveUP", type, primitiveCount, stride);
    if (call.failing()) return call.finish();
    if (vertexCountFor(type, primitiveCount) == 0 || !vertices || stride == 0 || failed(validateDraw(false)))
        return call.finish(Result::InvalidCall);
    // An accepted call leaves stream 0 empty, so a following drawPrimitive needs a new
    // setStreamSource. A refused call keeps the old binding.
    bindings_->streams[0] = {};
    return call.finish();
}

Result NullDevice::drawIndexedPrimitiveUP(PrimitiveType type, std::uint32_t minIndex, std::uint32_t numVertices,
                                          std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                          const void* vertices, std::uint32_t stride) {
    Call call(*control_, "DrawIndexedPrimitiveUP", type, minIndex, numVertices, primitiveCount, indexFormat, stride);
    if (call.failing()) return call.finish();
    const unsigned count = vertexCountFor(type, primitiveCount);
    // validateDraw gets false even though the draw is indexed, because the indices come from the
    // caller and not from the bound index buffer.
    if (count == 0 || !indices || !vertices || stride == 0 ||
        (indexFormat != Format::INDEX16 && indexFormat != Format::INDEX32) || failed(validateDraw(false)))
        return call.finish(Result::InvalidCall);
    const auto* bytes = static_cast<const std::uint8_t*>(indices);
    for (unsigned i = 0; i < count; ++i) {
        // Must start at zero, since for 16-bit indices the copy fills only two of the four bytes.
        // memcpy also allows the caller's data to be unaligned.
        std::uint32_t index = 0;
        std::memcpy(&index, bytes + i * (indexFormat == Format::INDEX32 ? 4 : 2),
                    indexFormat == Format::INDEX32 ? 4 : 2);
        // Here, unlike in drawIndexedPrimitive, the declared range is enforced: minIndex 4 with 8
        // vertices accepts 4 to 11. The 64-bit sum cannot wrap.
        if (index < minIndex || index >= std::uint64_t{minIndex} + numVertices) return call.finish(Result::InvalidCall);
    }
    // Both stream 0 and the index buffer are dropped once every index has passed; a refusal inside
    // the loop leaves them bound.
    bindings_->streams[0] = {};
    bindings_->indices = nullptr;
    return call.finish();
}

Result NullDevice::setVertexShader(VertexShader* shader) {
    Call call(*control_, "SetVertexShader", shader);
    if (call.failing()) return call.finish();
    // Null is accepted and unbinds the shader. The device does not own it, so the caller must keep
    // it alive while it is bound.
    bindings_->vertexShader = shader;
    return call.finish();
}

Result NullDevice::setPixelShader(PixelShader* shader) {
    Call call(*control_, "SetPixelShader", shader);
    if (call.failing()) return call.finish();
    bindings_->pixelShader = shader;
    return call.finish();
}

Result NullDevice::setVertexShaderConstantF(std::uint32_t start, std::span<const float> values) {
    // The recorded count is in registers, not floats: 8 values are shown as 2. writeRegisters
    // below then decides whether the range is accepted, and its result becomes that of the call.
    Call call(*control_, "SetVertexShaderConstantF", start, values.size() / 4);
    if (call.failing()) return call.finish();
    return call.finish(writeRegisters(vertexConstants_.floats, start, 4, values));
}

Result NullDevice::setPixelShaderConstantF(std::uint32_t start, std::span<const float> values) {
    Call call(*control_, "SetPixelShaderConstantF", start, values.size() / 4);
    if (call.failing()) return call.finish();
    // Same steps as the vertex version, but on the pixel bank, so the vertex constants stay
    // unchanged.
    return call.finish(writeRegisters(pixelConstants_.floats, start, 4, values));
}

Result NullDevice::setVertexShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) {
    Call call(*control_, "SetVertexShaderConstantI", start, values.size() / 4);
    if (call.failing()) return call.finish();
    // Integer registers also hold four values each, so the width is again 4.
    return call.finish(writeRegisters(vertexConstants_.ints, start, 4, values));
}

Result NullDevice::setVertexShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) {
    Call call(*control_, "SetVertexShaderConstantB", start, values.size());
    if (call.failing()) return call.finish();
    // A width of 1 makes each value its own register, so any count divides evenly and only the end
    // of the bank can refuse the write.
    return call.finish(writeRegisters(vertexConstants_.bools, start, 1, values));
}

Result NullDevice::setPixelShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values) {
    Call call(*control_, "SetPixelShaderConstantI", start, values.size() / 4);
    if (call.failing()) return call.finish();
    return call.finish(writeRegisters(pixelConstants_.ints, start, 4, values));
}

Result NullDevice::setPixelShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values) {
    Call call(*control_, "SetPixelShaderConstantB", start, values.size());
    if (call.failing()) return call.finish();
    return call.finish(writeRegisters(pixelConstants_.bools, start, 1, values));
}

Result NullDevice::vertexShaderConstantF(std::uint32_t start, std::span<float> out) {
    Call call(*control_, "GetVertexShaderConstantF", start, out.size() / 4);
    if (call.failing()) return call.finish();
    // The length of out decides how many registers are read; it must be a multiple of four.
    // Registers that were not written read as 0.
    return call.finish(readRegisters(vertexConstants_.floats, start, 4, out));
}

Result NullDevice::pixelShaderConstantF(std::uint32_t start, std::span<float> out) {
    Call call(*control_, "GetPixelShaderConstantF", start, out.size() / 4);
    if (call.failing()) return call.finish();
    return call.finish(readRegisters(pixelConstants_.floats, start, 4, out));
}

}  // namespace platform::gfx::null
