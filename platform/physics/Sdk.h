#pragma once
// The physics layer's entry: the SDK object made with the engine's allocator
// and output stream. It owns the scenes and the meshes made from cooked
// streams, and holds the SDK-wide parameters. One SDK lives at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::physics {

class Scene;
class Stream;
class TriangleMesh;
class ClothMesh;
struct SceneDesc;

constexpr std::uint32_t SdkVersion = 0x02080100;

// The memory the SDK takes: Bullet's allocations go through it while an SDK lives.
class UserAllocator {
public:
    virtual ~UserAllocator() = default;
    virtual void* malloc(std::size_t size) = 0;
    virtual void* realloc(void* memory, std::size_t size) = 0;
    virtual void free(void* memory) = 0;
};

// Codes of reportError.
enum class ErrorCode : std::uint32_t {
    NoError = 0,
    InvalidParameter = 1,
    InvalidOperation = 2,
    OutOfMemory = 3,
    InternalError = 4,
    Assertion = 107,
    DebugInfo = 205,
    DebugWarning = 206,
    DebugPrint = 208,
};

enum class AssertResponse : std::uint32_t { Continue = 0, Ignore = 1, Breakpoint = 2 };

// Where the SDK reports its errors, assertion violations and prints.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void reportError(ErrorCode code, const char* message, const char* file, int line) = 0;
    virtual AssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
};

// Why creation failed; the engine turns these into its texts.
enum class SdkCreateError : std::uint32_t {
    NoError = 0,
    PhysxNotFound = 1,
    WrongVersion = 2,
    DescriptorInvalid = 3,
    ConnectionError = 4,
    ResetError = 5,
    InUse = 6,
    BundleError = 7,
};

struct SdkDesc {
    std::uint32_t hwPageSize = 65536;
    std::uint32_t hwPageMax = 256;
    std::uint32_t hwConvexMax = 2048;
    std::uint32_t cookerThreadMask = 0;
    std::uint32_t flags = 0;

    bool isValid() const { return hwPageSize > 0 && hwPageMax > 0; }
};

// Who creates the SDK: the company, the application and its version, and a
// free text. The SDK keeps them; they change nothing in the simulation.
struct SdkIdentity {
    std::string company;
    std::string application;
    std::string version;
    std::string userText;
};

enum class Parameter : std::uint32_t {
    SkinWidth,
    ContinuousCD,
    MaxAngularVelocity,
    VisualizeCollisionShapes,
    VisualizeClothMesh,
    VisualizeClothValidBounds,
    VisualizeContactPoint,
    VisualizeContactNormal,
    VisualizeActorAxes,
    VisualizeCollisionStatic,
    VisualizeCollisionDynamic,
    Count,
};

class PhysicsSDK {
public:
    PhysicsSDK(UserAllocator* allocator, OutputStream* output);
    ~PhysicsSDK();
    PhysicsSDK(const PhysicsSDK&) = delete;
    PhysicsSDK& operator=(const PhysicsSDK&) = delete;

    bool setParameter(Parameter parameter, float value);
    float getParameter(Parameter parameter) const;

    // A scene from a valid descriptor; null (with an error report) otherwise.
    Scene* createScene(const SceneDesc& desc);
    void releaseScene(Scene& scene);
    std::uint32_t getNbScenes() const { return static_cast<std::uint32_t>(scenes_.size()); }
    Scene* getScene(std::uint32_t index) const;

    // Meshes from cooked streams; a damaged stream gives null and a report.
    TriangleMesh* createTriangleMesh(Stream& stream);
    void releaseTriangleMesh(TriangleMesh& mesh);
    ClothMesh* createClothMesh(Stream& stream);
    void releaseClothMesh(ClothMesh& mesh);
    std::uint32_t getNbTriangleMeshes() const { return static_cast<std::uint32_t>(triangleMeshes_.size()); }
    std::uint32_t getNbClothMeshes() const { return static_cast<std::uint32_t>(clothMeshes_.size()); }

    OutputStream* output() const { return output_; }
    // Given at creation.
    SdkIdentity identity;
    // Reports through the output stream, when there is one.
    void report(ErrorCode code, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    // Meshes and cloth meshes are shared by shapes and cloths; they stay until released.
    std::shared_ptr<TriangleMesh> sharedTriangleMesh(const TriangleMesh* mesh);
    std::shared_ptr<ClothMesh> sharedClothMesh(const ClothMesh* mesh);
    TriangleMesh* adoptTriangleMesh(std::shared_ptr<TriangleMesh> mesh);
    ClothMesh* adoptClothMesh(std::shared_ptr<ClothMesh> mesh);

private:
    OutputStream* output_;
    float parameters_[static_cast<int>(Parameter::Count)] = {};
    std::vector<std::unique_ptr<Scene>> scenes_;
    std::vector<std::shared_ptr<TriangleMesh>> triangleMeshes_;
    std::vector<std::shared_ptr<ClothMesh>> clothMeshes_;
};

// Creates the SDK. error (when given) receives the creation code; a non-zero
// code can come with an SDK that is still usable. Null while another SDK lives.
std::unique_ptr<PhysicsSDK> createPhysicsSDK(std::uint32_t version, UserAllocator* allocator, OutputStream* output,
                                             const SdkDesc& desc, SdkCreateError* error,
                                             const SdkIdentity& identity = {});

// For tests: the next creation answers this code; with giveSdk it still makes one.
void injectSdkCreateError(SdkCreateError code, bool giveSdk);

}  // namespace platform::physics
