// Loading the shader package, the shaders' life cycle with the device, the
// current shaders and the per-pass values.

#include "render/ShaderCore.h"

#include <cmath>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "render/RenderFrameServices.h"
#include "render/RenderStateCache.h"
#include "render/VideoDevice.h"

namespace {

// Runs the shaders' life from package to draw. initialize names the slots, reads the package and
// loads vertex shaders, then pixel shaders; device objects follow later, when applyShaders reaches
// a current shader. Selecting a shader only stores a pointer and clears its Bound flag, and
// applying it only places requests in the shared RenderStateCache, so a commit must follow before
// the draw. Time and camera values are refreshed separately, through refreshCameraValues.
constexpr const char* Vendors[] = {"VENDOR_ATI", "VENDOR_NVIDIA"};
constexpr const char* CardClasses[] = {"CARD_STUFF", "CARD_LOW", "CARD_DEFAULT", "CARD_EXPENSIVE"};

} // namespace

// The four families receive the core while it is still being built, so their constructors must not
// count on its other members.
ShaderCore::ShaderCore(RenderStateCache& cache, VideoDevice& video)
    : cache_(cache), video_(video), package_("render shaders", PackagePathIndex),
      water_(std::make_unique<MultyShaderWater20>(*this)),
      waterNormal_(std::make_unique<MultyShaderWaterNorm20>(*this)),
      dynamic_(std::make_unique<MultyShaderDynamic20>(*this)),
      vertexDebug_(std::make_unique<MultyShaderVertexDebug>(*this)), table_(std::make_unique<ShaderTable>())
{
}

ShaderCore::~ShaderCore()
{
    // The cache outlives the shaders: it must not keep pointers to their objects.
    releaseDeviceObjects();
}

// Asked of the video device each time and not stored, so a replaced device is picked up at once.
gfx::Device* ShaderCore::device()
{
    return video_.device();
}

// Both bounds are inclusive. Slots after the last table slot are named by initialize but are
// neither loaded nor visited here.
template <typename Each>
void ShaderCore::forEachTableShader(Each each)
{
    for (int slot = 0; slot <= ShaderTable::LastPixelTableSlot; ++slot)
        each(pixelShaders_[static_cast<std::size_t>(slot)]);
    for (int slot = 0; slot <= ShaderTable::LastVertexTableSlot; ++slot)
        each(vertexShaders_[static_cast<std::size_t>(slot)]);
}

bool ShaderCore::initialize()
{
    // Made here rather than with the core: the mapper logs, and the core is built
    // while the log's owner is still being constructed.
    if (!mapper_)
        mapper_ = std::make_unique<ShaderVariablesMapper>();
    // With the fixed pipeline this counts as success although no shader is named or loaded, and
    // initialized_ is not set.
    if (video_.isFixedPipeline())
        return true;
    // The limits must be set before rebuildDefines, which writes them out as text, MAX_BONES as
    // 78.
    maxBones_ = 78;
    maxParticles_ = 61;
    rebuildDefines();
    loadCount_ = 0;

    // The serial of 0 makes load leave it alone. All slots are named, also those that loadingPass
    // does not reach.
    for (int slot = 0; slot < ShaderTable::VertexSlots; ++slot) {
        const ShaderTable::Entry& e = table_->vertex(slot);
        vertexShaders_[static_cast<std::size_t>(slot)].setUp(Shader::KindVertex, slot, 0, e.name, e.sourceId);
    }
    for (int slot = 0; slot < ShaderTable::PixelSlots; ++slot) {
        const ShaderTable::Entry& e = table_->pixel(slot);
        pixelShaders_[static_cast<std::size_t>(slot)].setUp(Shader::KindPixel, slot, 0, e.name, e.sourceId);
    }

    char packageName[32];
    // The number is padded to four digits: 7 would give shaders.0007.
    formatText(packageName, sizeof packageName, "shaders.%04d", PackageNumber);
    enginePaths().set(PathTable::ShaderPackageName, packageName);
    // Stays true even if a loading pass fails below, so it tells only that the package was read;
    // initialized_ stands for the whole.
    packageRead_ = package_.load();
    if (!packageRead_)
        return engineLog().systemError("Fail to load shaders data package at [%s]", package_.path().c_str());

    if (!loadingPass(0, 0, 0) || !loadingPass(1, 0, 0))
        return false;
    // Reached only after both passes succeed, so a failed start leaves the changed marks as they
    // were.
    for (ShaderSource& source : table_->sources())
        source.changed = false;
    initialized_ = true;
    return true;
}

// Stops at the first shader that fails and keeps those loaded before it; release clears them. Pass
// 0 loads vertex shaders, any other value pixel shaders.
bool ShaderCore::loadingPass(int pass, int vertexProfile, int pixelProfile)
{
    loadingPass_ = pass;
    vertexProfile_ = vertexProfile;
    pixelProfile_ = pixelProfile;
    if (pass == 0) {
        for (int slot = 0; slot <= ShaderTable::LastVertexTableSlot; ++slot) {
            if (!vertexShaders_[static_cast<std::size_t>(slot)].load(*this, false))
                return false;
            // Counts shaders skipped for want of a source too, since load returns true for them.
            ++loadCount_;
        }
    } else {
        for (int slot = 0; slot <= ShaderTable::LastPixelTableSlot; ++slot) {
            // Each pixel slot has its own profile, which replaces the argument. Shader::load reads
            // it back from the core to build the full name, so it must be set before the call.
            pixelProfile_ = table_->pixel(slot).profile;
            if (!pixelShaders_[static_cast<std::size_t>(slot)].load(*this, false))
                return false;
            ++loadCount_;
        }
    }
    return true;
}

// Sets both profiles back to 0, because a pixel pass leaves pixelProfile_ at the value of its last
// slot. Without a package there is nothing to load from, and nothing is changed.
bool ShaderCore::preparePermutationLoad(int pass)
{
    if (!packageRead_)
        return false;
    loadingPass_ = pass;
    vertexProfile_ = 0;
    pixelProfile_ = 0;
    return true;
}

// Starts from an empty list, so anything added with addDefine is lost and must be added again
// afterwards.
void ShaderCore::rebuildDefines()
{
    defines_.clear();
    defines_.emplace_back("GAME_ENGINE_COMPILATION", "");
    defines_.emplace_back(Vendors[vendorIndex_], "");
    defines_.emplace_back(CardClasses[cardClassIndex_], "");
    defines_.emplace_back("MAX_BONES", std::to_string(maxBones_));
    defines_.emplace_back("MAX_PARTICLES", std::to_string(maxParticles_));
    defines_.emplace_back("VERTEX_SHADER_SOURCE", "");
    defines_.emplace_back("NUM_DOF_TAPS", "7");
    defines_.emplace_back("GaussianFilterLength", "13");
    defines_.emplace_back("GaussianFilterSmallLength", "5");
}

void ShaderCore::addDefine(std::string name, std::string value)
{
    defines_.emplace_back(std::move(name), std::move(value));
}

void ShaderCore::logDefines() const
{
    for (const auto& [name, value] : defines_) {
        if (value.empty())
            engineLog().info("#define %s", name.c_str());
        else
            engineLog().info("#define %s %s", name.c_str(), value.c_str());
    }
}

// Release and device loss reach every shader whatever the initialisation's
// outcome: after a partial failure the shaders loaded before it hold code and
// may hold device objects of the old device.
void ShaderCore::release()
{
    initialized_ = false;
    packageRead_ = false;
    loadCount_ = 0;
    // Cleared first: the make-current methods accept any shader, so one of these may belong to a
    // family that deletes its shaders below.
    currentPixel_ = currentVertex_ = nullptr;
    forEachTableShader([this](Shader& shader) { shader.release(cache_); });
    for (MultyShader* family :
         std::initializer_list<MultyShader*>{dynamic_.get(), water_.get(), waterNormal_.get(), vertexDebug_.get()})
        family->deleteAll();
    defines_.clear();
    package_.clear();
}

// Code and bindings stay, so the shaders come back by themselves: the next apply finds Created
// missing and creates the object on the device of that time.
void ShaderCore::releaseDeviceObjects()
{
    forEachTableShader([this](Shader& shader) { shader.releaseDeviceObject(cache_); });
    for (MultyShader* family :
         std::initializer_list<MultyShader*>{dynamic_.get(), water_.get(), waterNormal_.get(), vertexDebug_.get()})
        family->releaseDeviceObjects();
}

// For a shader about to go away. The cache's pointers are not touched; Shader::releaseDeviceObject
// takes care of those.
void ShaderCore::forgetCurrent(const Shader* shader)
{
    if (currentPixel_ == shader)
        currentPixel_ = nullptr;
    if (currentVertex_ == shader)
        currentVertex_ = nullptr;
}

// The current shaders go first, since the refresh below also withdraws the cache's vertex shader
// request. Shaders must be selected again before the next draw.
void ShaderCore::resetBindings()
{
    currentPixel_ = currentVertex_ = nullptr;
    passState_.reset();
    refreshCameraValues();
}

void ShaderCore::refreshCameraValues()
{
    cache_.requestedVertexShader = nullptr;
    const double t = realClock_ ? realClock_->wrappedTime : 0.0;
    // Time, its square and its inverse, worked out in double before narrowing: 4 seconds give 4,
    // 16 and 0.25.
    shaderTime_ = {static_cast<float>(t), static_cast<float>(t * t), static_cast<float>(1.0 / t)};
    // The current scene's camera, unless still frames are shown or scenes load
    // (no camera then); otherwise the matrices stay as they were.
    if (frameServices_ && frameServices_->effectiveCameraMode() != cameramode::Stillframe) {
        if (const RenderCamera* camera = frameServices_->currentCamera())
            camera->copyViewMatrices(transforms_);
    }
    // Passed on even when no camera was read, so the cache gets the last known matrices; if they
    // are unchanged, commit sends nothing.
    cache_.setTransform(RenderStateCache::View, transforms_.view);
    cache_.setTransform(RenderStateCache::Projection, transforms_.projection);
    // The camera's frames follow it in every camera mode, still frames included.
    if (frameServices_) {
        if (const RenderCamera* camera = frameServices_->currentCamera())
            takeCameraFrames(camera->worldMatrix());
    }
}

void ShaderCore::takeCameraFrames(const Matrix43& world)
{
    // Keeps the camera's rotation and drops its position.
    environmentRotation_ = world;
    environmentRotation_.translation() = {};
    axisMatrix_ = {};
    axisMatrix_.axis(0) = {1.0f, 0.0f, 0.0f};
    axisMatrix_.axis(1) = {0.0f, 0.0f, 1.0f};
    // The camera looks along its third row negated: the first row is the
    // horizontal right of that direction d, (-dz, 0, dx). Straight up or down
    // it has no length; the camera's own right row, made level, stands in, and
    // a matrix without one leaves the frame as it was.
    const auto usable = [](const Vector& v) {
        // The finite test is needed besides the length: an infinite vector would pass the second
        // check and could not be normalized.
        const float length = v.length();
        return std::isfinite(length) && length > 1e-6f;
    };
    // With a third row of (0, 0, 1), d is (0, 0, -1) and right is (1, 0, 0). With (0, 1, 0) the
    // camera looks straight down, right has no length, and the camera's first row without its y
    // takes over.
    const Vector d = -world.axis(2);
    Vector right{-d.z, 0.0f, d.x};
    if (!usable(right))
        right = {world.axis(0).x, 0.0f, world.axis(0).z};
    // Only the horizontal frame keeps its old value; the two matrices above have already changed.
    if (!usable(right))
        return;
    horizontalFrame_ = {};
    horizontalFrame_.axis(0) = right.normalized();
    horizontalFrame_.axis(1) = {0.0f, 1.0f, 0.0f};
}

// Also marks all eight stages dirty, which makes the next commit look at them and apply its shader
// override.
void ShaderCore::resetTexCoordIndices()
{
    for (int stage = 0; stage < RenderStateCache::StageCount; ++stage)
        cache_.setStageState(stage, RenderStateCache::TexCoordIndex, static_cast<uint32_t>(stage));
}

// An index out of range gives null and leaves the current shader in place. Selecting the same
// shader again still unbinds it, so all its constants are uploaded anew.
Shader* ShaderCore::selectShader(int index)
{
    if (index < 0 || index >= ShaderTable::PixelSlots)
        return nullptr;
    // Needed only when going from no pixel shader to one; between two shaders the indices are
    // already in place.
    if (!currentPixel_)
        resetTexCoordIndices();
    currentPixel_ = &pixelShaders_[static_cast<std::size_t>(index)];
    currentPixel_->markUnbound();
    return currentPixel_;
}

Shader* ShaderCore::selectVertexShader(int index)
{
    if (index < 0 || index >= ShaderTable::VertexSlots)
        return nullptr;
    currentVertex_ = &vertexShaders_[static_cast<std::size_t>(index)];
    currentVertex_->markUnbound();
    return currentVertex_;
}

// Unlike selectVertexShader, this leaves an already current shader bound, which saves the full
// upload. Null only empties the slot; the cache's request stays until clearCurrentShaders or
// another shader changes it.
void ShaderCore::makeVertexShaderCurrent(Shader* shader)
{
    if (shader == currentVertex_)
        return;
    currentVertex_ = shader;
    if (shader)
        shader->markUnbound();
}

void ShaderCore::makePixelShaderCurrent(Shader* shader)
{
    // Must come before currentPixel_ changes, as it tests for the step from none to some.
    if (!currentPixel_ && shader)
        resetTexCoordIndices();
    if (shader == currentPixel_)
        return;
    currentPixel_ = shader;
    if (shader)
        shader->markUnbound();
}

// Clears the requests as well, so the next commit unbinds both shaders on the device.
void ShaderCore::clearCurrentShaders()
{
    currentPixel_ = currentVertex_ = nullptr;
    cache_.requestedPixelShader = nullptr;
    cache_.requestedVertexShader = nullptr;
}

// Without a pixel shader the vertex shader is skipped too, unless forced. Force does not override
// a shader's own flags: one without loaded code still does nothing.
void ShaderCore::applyShaders(bool force)
{
    if (!currentPixel_ && !force)
        return;
    if (currentPixel_)
        currentPixel_->apply(*this);
    if (currentVertex_)
        currentVertex_->apply(*this);
}
