// The physics SDK's lifetime: creation with the engine's parameters, cooking, and
// release with the callback objects.

#include "physics/PhysicsCore.h"

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "physics/PhysicsErrorReporter.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/PhysicsReports.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsUserAllocator.h"
#include "physics/SurfaceDataManager.h"
#include "platform/physics/Cooking.h"

namespace physics = platform::physics;

namespace {

// The process's cooking library: obtained once, kept across SDK re-creations.
physics::Cooking* cookingLib = nullptr;

} // namespace

// The scene register receives a core whose model data and surfaces are not built yet, as members
// are made in declaration order. No SDK is created here.
PhysicsCore::PhysicsCore(const ResourceServices& services)
    : services_(services),
      scenes_(*this),
      modelData_(std::make_unique<PhysicsModelDataManager>(services)),
      surfaces_(std::make_unique<SurfaceDataManager>())
{
}

// After this body the members go in reverse order of declaration: surfaces, model data and scenes
// first, then the SDK, and last the allocator and reports it was given.
PhysicsCore::~PhysicsCore()
{
    // Nothing of the still frames may point into the SDK once it is gone.
    if (stillFramePhysics_)
        stillFramePhysics_->releaseScene();
}

void PhysicsCore::clearModelData()
{
    modelData_->releaseAll();
}

bool PhysicsCore::initialize()
{
    return surfaces_->initialize();
}

const char* PhysicsCore::sdkErrorText(physics::SdkCreateError code)
{
    switch (code) {
    case physics::SdkCreateError::NoError: return "No errors occurred when creating the Physics SDK.";
    case physics::SdkCreateError::PhysxNotFound:
        return "Unable to find the PhysX libraries. The PhysX drivers are not installed correctly.";
    case physics::SdkCreateError::WrongVersion:
        return "The application supplied a version number that does not match with the libraries.";
    case physics::SdkCreateError::DescriptorInvalid: return "The supplied SDK descriptor is invalid.";
    case physics::SdkCreateError::ConnectionError:
        return "A PhysX card was found, but there are problems when communicating with the card.";
    case physics::SdkCreateError::ResetError:
        return "A PhysX card was found, but it did not reset (or initialize) properly.";
    case physics::SdkCreateError::InUse:
        return "A PhysX card was found, but it is already in use by another application.";
    case physics::SdkCreateError::BundleError:
        return "A PhysX card was found, but there are issues with loading the firmware.";
    }
    // Reached by a code that matches none of the cases, so the log always gets a text.
    return "Unknown error";
}

// Objects that already exist are kept, so a call after a failed creation makes only what is
// lacking.
bool PhysicsCore::createSDK()
{
    if (sdk_)
        return true;
    // The SDK receives raw pointers to the allocator and the error reporter, so they are made
    // before it and must outlive it.
    if (!errorReporter_)
        errorReporter_ = std::make_unique<PhysicsErrorReporter>();
    if (!triggerReport_)
        triggerReport_ = std::make_unique<PhysicsReportsTrigger>();
    if (!controllerReport_)
        controllerReport_ = std::make_unique<PhysicsReportsController>();
    if (!contactReport_)
        contactReport_ = std::make_unique<PhysicsContactReportsController>();
    if (!allocator_)
        allocator_ = std::make_unique<PhysicsUserAllocator>();

    IniCategory& game = engineConfig().category("game");
    physics::SdkIdentity identity;
    identity.company = "Tallowick";
    identity.application = game.variable("id", true).getText("undefined");
    identity.version = game.variable("version", true).getText("0.9");
    // Informational only: the folder the game runs from.
    identity.userText = enginePaths()[PathTable::ExecutableFolder];
    // The descriptor's defaults are the engine's: 64 KB pages, 256 pages, 2048 convexes.
    const physics::SdkDesc desc;
    physics::SdkCreateError code = physics::SdkCreateError::NoError;
    sdk_ = physics::createPhysicsSDK(physics::SdkVersion, allocator_.get(), errorReporter_.get(), desc, &code,
                                     identity);
    // An error code alone does not end the creation: it is logged, and work goes on with the SDK
    // that was returned. Only a null SDK fails here.
    if (!sdk_ || code != physics::SdkCreateError::NoError) {
        engineLog().error("Cannot create Physics SDK handler Error[%08X]: [%s]", static_cast<unsigned>(code),
                          sdkErrorText(code));
        if (!sdk_)
            return false;
    }

    // These values belong to the SDK object, so they are set again for each one created. A
    // ContinuousCD of zero leaves continuous collision detection off.
    sdk_->setParameter(physics::Parameter::SkinWidth, 0.0025f);
    sdk_->setParameter(physics::Parameter::ContinuousCD, 0.0f);
    sdk_->setParameter(physics::Parameter::MaxAngularVelocity, 5.0f);
    // The debug-drawing parameters all get the same value.
    for (physics::Parameter scale :
         {physics::Parameter::VisualizeCollisionShapes, physics::Parameter::VisualizeClothMesh,
          physics::Parameter::VisualizeClothValidBounds, physics::Parameter::VisualizeContactPoint,
          physics::Parameter::VisualizeContactNormal, physics::Parameter::VisualizeActorAxes,
          physics::Parameter::VisualizeCollisionStatic, physics::Parameter::VisualizeCollisionDynamic})
        sdk_->setParameter(scale, 1.0f);

    // The library pointer is fetched once, but cooking is initialised for every new SDK, because
    // release() closes it and destroys the allocator and reporter it was using.
    if (!cookingLib)
        cookingLib = physics::getCookingLib(physics::SdkVersion);
    if (!cookingLib || !cookingLib->initCooking(allocator_.get(), errorReporter_.get()))
        return engineLog().error("Physics SDK: fail initialize cooking");
    return true;
}

physics::Cooking* PhysicsCore::cooking() const
{
    // Stays non-null after release(), so a non-null result does not prove that an SDK exists; call
    // getSDK() first when both are needed.
    return cookingLib;
}

physics::PhysicsSDK* PhysicsCore::getSDK()
{
    // Creation is tried again on each call while there is no SDK, so one failure is not
    // remembered.
    if (!sdk_ && !createSDK()) {
        engineLog().error(" Physics SDK not INITIALIZIZED");
        return nullptr;
    }
    return sdk_.get();
}

// Users of the SDK let go first, then the SDK goes, then cooking is closed, and the callback
// objects go last. Leftover scenes make the result false but do not stop the teardown.
bool PhysicsCore::release()
{
    bool result = true;
    if (!scenes_.empty()) {
        // The logger's error() supplies the false result.
        result = engineLog().error(" Not all physics scenes released for scene manager");
        // Nothing may point into the SDK once it is gone.
        for (PhysicsScene* scene : scenes_.scenes())
            scene->detach();
    }
    surfaces_->release();
    if (stillFramePhysics_)
        stillFramePhysics_->releaseScene();
    // Cooking is closed only when there was an SDK, which makes a repeated release() skip this
    // step.
    if (sdk_) {
        sdk_.reset();
        if (cookingLib)
            cookingLib->closeCooking();
    }
    // These may go only now: the SDK and cooking were given the allocator and the error reporter,
    // and could still call them while shutting down.
    errorReporter_.reset();
    triggerReport_.reset();
    controllerReport_.reset();
    contactReport_.reset();
    allocator_.reset();
    return result;
}
