#pragma once
// The physics core: the one way to the physics SDK. The SDK and the objects
// handed to it (allocator, error reporter, reports) exist from the first
// getSDK or createSDK until release; the next user creates them anew. The
// cooking library is the process's and stays across re-creations. It owns
// the register of physics scenes, the physics model data and the surfaces,
// and holds the physics settings.

#include <cstdint>
#include <memory>
#include <span>

#include "core/ResourceEntry.h"
#include "physics/PhysicsSceneManager.h"
#include "physics/PhysicsSettings.h"
#include "platform/physics/Sdk.h"

class DataStream;
class IniFile;
class PhysicsContactReportsController;
class PhysicsErrorReporter;
class PhysicsModelDataManager;
class PhysicsReportsController;
class PhysicsReportsTrigger;
class PhysicsUserAllocator;
class SurfaceDataManager;
namespace platform::physics {
class Cooking;
class Scene;
}

// The still frames' physics world, which takes a restored scene of user data 0.
class StillFramePhysicsLink {
public:
    virtual ~StillFramePhysicsLink() = default;
    virtual bool hasScene() const = 0;
    // Takes the scene in place of any it holds.
    virtual void takeScene(platform::physics::Scene& scene) = 0;
    // Releases its scene and the actors in it; the SDK goes next.
    virtual void releaseScene() {}
};

class PhysicsCore {
public:
    explicit PhysicsCore(const ResourceServices& services);
    ~PhysicsCore();
    PhysicsCore(const PhysicsCore&) = delete;
    PhysicsCore& operator=(const PhysicsCore&) = delete;

    // The surface manager's start-up step; it does not create the SDK.
    bool initialize();
    // Creates the SDK when there is none; true when it exists and cooking is ready.
    bool createSDK();
    // The SDK, created first when needed; null (logged) when creation fails.
    platform::physics::PhysicsSDK* getSDK();
    // Tears the SDK and its callback objects down; false when physics scenes
    // were still registered (they are detached from the SDK first). The still
    // frames' world is released first. The caller clears the model data first.
    bool release();
    // Unloads and deletes every physics model data item.
    void clearModelData();
    // The SDK when it exists; never creates it.
    platform::physics::PhysicsSDK* sdkIfCreated() const { return sdk_.get(); }
    // The cooking library, once an SDK was created.
    platform::physics::Cooking* cooking() const;

    // Takes the physics settings from the engine's configuration.
    void readSettings(const IniFile& config) { settings = readPhysicsSettings(config); }
    PhysicsSettings settings;

    PhysicsSceneManager& scenes() { return scenes_; }

    // The packages, clocks and load-progress display the physics loads use.
    const ResourceServices& services() const { return services_; }
    PhysicsModelDataManager& modelData() { return *modelData_; }
    SurfaceDataManager& surfaces() { return *surfaces_; }
    // The objects handed to the SDK, its scenes and controllers; null while there is none.
    PhysicsUserAllocator* allocator() const { return allocator_.get(); }
    PhysicsErrorReporter* errorReporter() const { return errorReporter_.get(); }
    PhysicsReportsTrigger* triggerReport() const { return triggerReport_.get(); }
    PhysicsReportsController* controllerReport() const { return controllerReport_.get(); }
    PhysicsContactReportsController* contactReport() const { return contactReport_.get(); }

    // The SDK's state for a saved game: u32 n and n bytes of snapshot, the
    // still-frame world left out; n = 0 when there is no SDK. Bytes written or the
    // first negative result; -1 (logged) when the state cannot be extracted.
    int saveSnapshot(DataStream& stream);
    // Makes a saved snapshot into the SDK and hands each object back to its game
    // object; n = 0 restores nothing. Bytes read, -1 (logged) when the snapshot
    // cannot be restored, or the stream's negative result.
    int loadSnapshot(DataStream& stream);
    // True when the bytes are exactly one saved snapshot that would load.
    static bool checkSnapshot(std::span<const uint8_t> snapshot);
    // The still frames' physics world (not owned; null for none).
    void setStillFramePhysics(StillFramePhysicsLink* link) { stillFramePhysics_ = link; }
    StillFramePhysicsLink* stillFramePhysics() const { return stillFramePhysics_; }

    // The creation error's text.
    static const char* sdkErrorText(platform::physics::SdkCreateError code);

private:
    ResourceServices services_;
    std::unique_ptr<PhysicsErrorReporter> errorReporter_;
    std::unique_ptr<PhysicsReportsTrigger> triggerReport_;
    std::unique_ptr<PhysicsReportsController> controllerReport_;
    std::unique_ptr<PhysicsContactReportsController> contactReport_;
    std::unique_ptr<PhysicsUserAllocator> allocator_;
    // After the objects it uses, so that it goes first.
    std::unique_ptr<platform::physics::PhysicsSDK> sdk_;
    PhysicsSceneManager scenes_;
    std::unique_ptr<PhysicsModelDataManager> modelData_;
    std::unique_ptr<SurfaceDataManager> surfaces_;
    StillFramePhysicsLink* stillFramePhysics_ = nullptr;
};
