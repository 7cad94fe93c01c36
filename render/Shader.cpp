// Loading a shader's code from the package, its bindings and its device object.

#include "render/Shader.h"

#include <cstring>

#include "core/Logger.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/VideoErrors.h"

// Takes a shader from its package entry to a device object in use. load copies the code and builds
// the constant bindings, apply creates the object on first use, uploads constants and places a
// request in the RenderStateCache, whose commit does the binding. The flags carry the state
// between these steps: create needs CodeLoaded, and Bound spares repeating the full upload and the
// request. The code is kept after creation, so a released object can be made again without the
// package.
Shader::~Shader() = default;

// A negative source id means no source, and load then skips the shader unless forced. Names are
// cut to 255 characters, and the cut name is the one looked up in the package.
void Shader::setUp(int32_t kind, int32_t index, int32_t serial, std::string_view name, int32_t sourceId)
{
    kind_ = kind;
    index_ = index;
    serial_ = serial;
    name_ = std::string(name.substr(0, MaxNameLength));
    sourceId_ = sourceId;
    if (sourceId >= 0)
        flags_ |= HasSource;
    else
        flags_ &= ~HasSource;
}

bool Shader::load(ShaderCore& core, bool force)
{
    if (!(flags_ & HasSource) && !force)
        return true;
    // Old code goes with its object and bindings, so a load that fails further down leaves the
    // shader empty instead of half old.
    if (hasCode())
        release(core.stateCache());
    // Zero marks a shader without a serial and stays zero; ShaderCore sets up its table shaders
    // that way.
    if (serial_ != 0)
        serial_ = core.loadCount();

    // Any kind but vertex picks the pixel profile for the moment; the check below refuses unknown
    // kinds before it is used.
    const int profile = kind_ == KindVertex ? core.vertexProfile() : core.pixelProfile();
    if (kind_ != KindVertex && kind_ != KindPixel)
        return engineLog().systemError("Can't generate shader full name");
    const std::string fullName = std::string(ShaderTable::profilePrefix(kind_, profile)) + name_;

    const auto entry = core.package().find(fullName.c_str(), false);
    if (!entry)
        return engineLog().error("Can't find shader [%s]: update you'r shaders DB", name_.c_str());
    // Code is a sequence of 32-bit tokens: anything else cannot be shader code.
    if (entry->size() % sizeof(uint32_t) != 0)
        return engineLog().error("Can't load cached shader [%s]: read failed.", name_.c_str());
    // Bytes become tokens: an entry of 4096 bytes gives 1024 of them.
    code_.resize(entry->size() / sizeof(uint32_t));
    // An empty entry may have a null data pointer, which memcpy must not get even for zero bytes;
    // the check below reports it.
    if (!entry->empty())
        std::memcpy(code_.data(), entry->data(), entry->size());
    if (code_.empty())
        return engineLog().error("Can't load shader [%s]", name_.c_str());

    // The result is not checked: code whose constant table cannot be parsed still counts as loaded
    // and simply has no bindings.
    loadVariables(core);
    flags_ |= CodeLoaded;
    return true;
}

bool Shader::create(ShaderCore& core)
{
    if (!(flags_ & CodeLoaded))
        return false;
    // CodeLoaded returns only on success. After a failure apply stops at its first test, so the
    // error is logged once and not at each draw, until load sets the flag again.
    flags_ &= ~(Bound | CodeLoaded);
    gfx::Device* device = core.device();
    // The bindings were built at load time, when the device may have been another one or none.
    for (auto& variable : variables_) {
        if (variable)
            variable->setDevice(device);
    }
    if (!device || code_.empty())
        return false;

    gfx::Result result;
    if (kind_ == KindVertex)
        result = device->createVertexShader(code_, vertexObject_);
    else
        result = device->createPixelShader(code_, pixelObject_);
    if (gfx::failed(result)) {
        // The device's reason, where it gives one, follows the error's name.
        const std::string reason = device->shaderCreationError();
        return engineLog().error("Cannot create %s shader [%s]: %s%s%s", kind_ == KindVertex ? "vertex" : "pixel",
                                 name_.c_str(), d3dErrorText(result), reason.empty() ? "" : ": ", reason.c_str());
    }
    flags_ |= CodeLoaded | Created;
    return true;
}

bool Shader::loadVariables(ShaderCore& core)
{
    if (!hasCode())
        return engineLog().error("Can't load shader variable: COMPILE FIRST");
    // The old bindings must go before the table they were built from is replaced.
    releaseVariables();
    auto table = gfx::ConstantTable::parse(code_);
    if (!table)
        return engineLog().error("%s", "");
    // Moved into the member before binding, because the context hands out pointers to the table
    // and its constants.
    constantTable_ = std::make_unique<gfx::ConstantTable>(std::move(*table));

    VertexData::Context context;
    context.table = constantTable_.get();
    context.device = core.device();
    context.transforms = &core.transforms();
    context.passState = &core.passState();
    for (const gfx::ShaderConstant& constant : constantTable_->constants) {
        context.handle = &constant;
        bindShaderConstant(variables_, core.mapper(), constant, context, name_);
    }
    return true;
}

void Shader::releaseVariables()
{
    for (auto& variable : variables_)
        variable.reset();
    constantTable_.reset();
}

// Only Created is cleared here. That is enough, as the next apply calls create, which also drops
// Bound and so forces a full upload and a new request.
void Shader::releaseDeviceObject(RenderStateCache& cache)
{
    // The cache must not keep asking for (or believe the device holds) a released object.
    if (vertexObject_) {
        if (cache.requestedVertexShader == vertexObject_.get())
            cache.requestedVertexShader = nullptr;
        // A new object could get the same address; with the old pointer still here, commit would
        // take it for already sent.
        if (cache.sentVertexShader == vertexObject_.get())
            cache.sentVertexShader = nullptr;
        vertexObject_.reset();
    }
    if (pixelObject_) {
        if (cache.requestedPixelShader == pixelObject_.get())
            cache.requestedPixelShader = nullptr;
        if (cache.sentPixelShader == pixelObject_.get())
            cache.sentPixelShader = nullptr;
        pixelObject_.reset();
    }
    flags_ &= ~Created;
}

// HasSource stays set, so the shader can be loaded again without another setUp.
void Shader::release(RenderStateCache& cache)
{
    releaseVariables();
    releaseDeviceObject(cache);
    code_.clear();
    flags_ &= ~(Bound | CodeLoaded);
}

void Shader::apply(ShaderCore& core)
{
    if (!(flags_ & CodeLoaded))
        return;
    if (!(flags_ & Created) && !create(core))
        return;
    // Read after create, which clears the flag, so a new object gets all its constants.
    const bool bound = (flags_ & Bound) != 0;
    for (auto& variable : variables_) {
        if (variable)
            variable->upload(bound);
    }
    // A bound shader relies on its request still being in the cache. Whoever clears that request
    // must see that markUnbound is called before the next use.
    if (bound)
        return;
    RenderStateCache& cache = core.stateCache();
    if (kind_ == KindVertex)
        cache.requestedVertexShader = vertexObject_.get();
    else
        cache.requestedPixelShader = pixelObject_.get();
    flags_ |= Bound;
}
