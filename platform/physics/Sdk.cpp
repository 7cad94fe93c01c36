// The SDK object, the one-SDK rule, Bullet's allocations routed through the
// engine's allocator, and the meshes made from cooked streams.

#include "platform/physics/Sdk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <LinearMath/btAlignedAllocator.h>

#include "platform/physics/Cooking.h"
#include "platform/physics/Owned.h"
#include "platform/physics/Scene.h"

namespace platform::physics {

namespace {

// Set together by createPhysicsSDK once the object exists, and cleared together by the destructor
// of that same SDK. A null liveSdk is what lets the next creation through.
PhysicsSDK* liveSdk = nullptr;
UserAllocator* liveAllocator = nullptr;
SdkCreateError injectedError = SdkCreateError::NoError;
bool injectedGivesSdk = false;

// Every block carries which heap it came from, so a block made before the SDK
// (or after it) goes back to the C heap whatever allocator is live when it is freed.
struct alignas(16) BlockTag {
    // The 16-byte alignment also pads the tag to 16 bytes, so the memory after it is aligned as
    // well as the block the heap returned.
    UserAllocator* allocator;
};

void* allocate(size_t size)
{
    // Read once, so that the heap that gives the block and the heap named in its tag are the same.
    // Null, with no SDK live or none passed at creation, means the C heap.
    UserAllocator* allocator = liveAllocator;
    void* memory = allocator ? allocator->malloc(size + sizeof(BlockTag)) : std::malloc(size + sizeof(BlockTag));
    if (!memory)
        return nullptr;
    static_cast<BlockTag*>(memory)->allocator = allocator;
    // The caller gets the address just past the tag: a request for 100 bytes takes 116 and returns
    // the block's start plus 16.
    return static_cast<BlockTag*>(memory) + 1;
}

void release(void* memory)
{
    if (!memory)
        return;
    // Steps back over the tag to the address the heap really gave; only that one may be freed. The
    // call goes to the allocator in the tag even after its SDK is gone, so an allocator must
    // outlive the blocks it handed out.
    BlockTag* tag = static_cast<BlockTag*>(memory) - 1;
    if (tag->allocator)
        tag->allocator->free(tag);
    else
        std::free(tag);
}

// Texts are cut to this many characters, as the engine's own buffers are.
constexpr std::size_t MessageSize = 1024;

}  // namespace

// Bullet allocates through its own allocator: the caller's is not used.
PhysicsSDK::PhysicsSDK(UserAllocator*, OutputStream* output) : output_(output)
{
    // The SDK's own defaults.
    parameters_[static_cast<int>(Parameter::SkinWidth)] = 0.025f;
    parameters_[static_cast<int>(Parameter::MaxAngularVelocity)] = 7.0f;
    parameters_[static_cast<int>(Parameter::ContinuousCD)] = 0.0f;
}

PhysicsSDK::~PhysicsSDK()
{
    // Scenes go first because they hold a reference to this SDK and their shapes and cloths share
    // the meshes. The live allocator stays set until they are down, so Bullet allocations made
    // during teardown still reach it.
    scenes_.clear();
    triangleMeshes_.clear();
    clothMeshes_.clear();
    // An SDK that never became the live one must not clear the entry of the one that is.
    if (liveSdk == this) {
        liveSdk = nullptr;
        liveAllocator = nullptr;
    }
}

void PhysicsSDK::report(ErrorCode code, const char* format, ...) const
{
    if (!output_)
        return;
    char text[MessageSize];
    va_list args;
    va_start(args, format);
    // Writes at most 1023 characters and the terminator; longer texts are cut, not overrun.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    output_->reportError(code, text, __FILE__, __LINE__);
}

bool PhysicsSDK::setParameter(Parameter parameter, float value)
{
    // NaN compares false with everything, so the sign test alone would let it in. A refused call
    // leaves the old value in place.
    if (parameter >= Parameter::Count || !std::isfinite(value) || value < 0) {
        report(ErrorCode::InvalidParameter, "setParameter: invalid parameter %u or value", static_cast<unsigned>(parameter));
        return false;
    }
    parameters_[static_cast<int>(parameter)] = value;
    return true;
}

float PhysicsSDK::getParameter(Parameter parameter) const
{
    return parameter < Parameter::Count ? parameters_[static_cast<int>(parameter)] : 0.0f;
}

Scene* PhysicsSDK::createScene(const SceneDesc& desc)
{
    if (!desc.isValid()) {
        report(ErrorCode::InvalidParameter, "createScene: invalid scene descriptor");
        return nullptr;
    }
    // The list holds pointers, so the address handed out stays good when the list grows.
    scenes_.push_back(std::make_unique<Scene>(*this, desc));
    return scenes_.back().get();
}

void PhysicsSDK::releaseScene(Scene& scene)
{
    if (!eraseOwned(scenes_, &scene))
        report(ErrorCode::InvalidOperation, "releaseScene: the scene is not one of this SDK's");
}

Scene* PhysicsSDK::getScene(std::uint32_t index) const { return index < scenes_.size() ? scenes_[index].get() : nullptr; }

TriangleMesh* PhysicsSDK::createTriangleMesh(Stream& stream)
{
    // The mesh is filled before it is adopted, so a damaged stream leaves the SDK's list as it
    // was.
    auto mesh = std::make_shared<TriangleMesh>();
    if (!readCookedTriangleMesh(stream, *mesh)) {
        report(ErrorCode::InvalidParameter, "createTriangleMesh: the cooked stream is damaged");
        return nullptr;
    }
    return adoptTriangleMesh(std::move(mesh));
}

ClothMesh* PhysicsSDK::createClothMesh(Stream& stream)
{
    auto mesh = std::make_shared<ClothMesh>();
    if (!readCookedClothMesh(stream, *mesh)) {
        report(ErrorCode::InvalidParameter, "createClothMesh: the cooked stream is damaged");
        return nullptr;
    }
    return adoptClothMesh(std::move(mesh));
}

TriangleMesh* PhysicsSDK::adoptTriangleMesh(std::shared_ptr<TriangleMesh> mesh)
{
    triangleMeshes_.push_back(std::move(mesh));
    return triangleMeshes_.back().get();
}

ClothMesh* PhysicsSDK::adoptClothMesh(std::shared_ptr<ClothMesh> mesh)
{
    clothMeshes_.push_back(std::move(mesh));
    return clothMeshes_.back().get();
}

// Shapes and cloths share the mesh, so releasing it while in use only drops the SDK's hold.
void PhysicsSDK::releaseTriangleMesh(TriangleMesh& mesh)
{
    eraseOwned(triangleMeshes_, &mesh);
}

void PhysicsSDK::releaseClothMesh(ClothMesh& mesh)
{
    eraseOwned(clothMeshes_, &mesh);
}

std::shared_ptr<TriangleMesh> PhysicsSDK::sharedTriangleMesh(const TriangleMesh* mesh) { return findShared(triangleMeshes_, mesh); }

std::shared_ptr<ClothMesh> PhysicsSDK::sharedClothMesh(const ClothMesh* mesh) { return findShared(clothMeshes_, mesh); }

std::unique_ptr<PhysicsSDK> createPhysicsSDK(std::uint32_t version, UserAllocator* allocator, OutputStream* output,
                                             const SdkDesc& desc, SdkCreateError* error, const SdkIdentity& identity)
{
    SdkCreateError code = SdkCreateError::NoError;
    bool give = true;
    // An injected code comes before the real checks and is used up by this one call. After it the
    // first failing check decides: a wrong version with an invalid descriptor answers
    // WrongVersion.
    if (injectedError != SdkCreateError::NoError) {
        code = injectedError;
        give = injectedGivesSdk;
        injectedError = SdkCreateError::NoError;
    } else if (version != SdkVersion) {
        code = SdkCreateError::WrongVersion;
        give = false;
    } else if (!desc.isValid()) {
        code = SdkCreateError::DescriptorInvalid;
        give = false;
    } else if (liveSdk) {
        code = SdkCreateError::InUse;
        give = false;
    }
    if (error)
        *error = code;
    if (!give)
        return nullptr;
    auto sdk = std::make_unique<PhysicsSDK>(allocator, output);
    sdk->identity = identity;
    // A static initialiser runs once per process, so later SDKs do not install the hooks again.
    // They stay in place between SDKs, when allocate falls back to the C heap.
    static const bool routed = (btAlignedAllocSetCustom(allocate, release), true);
    (void)routed;
    liveSdk = sdk.get();
    liveAllocator = allocator;
    return sdk;
}

void injectSdkCreateError(SdkCreateError code, bool giveSdk)
{
    // Holds until the next creation; NoError here cancels a pending injection.
    injectedError = code;
    injectedGivesSdk = giveSdk;
}

}  // namespace platform::physics
