// Snapshots of the physics SDK. A snapshot that loads is made into a fresh SDK's
// scenes, as a saved game's is, each scene takes one step as the running game's
// would, and the snapshot is saved again: the saved bytes must load and save
// the same bytes once more.

#include <cstdint>
#include <span>

#include "fuzz/FuzzSupport.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"
#include "platform/physics/Snapshot.h"

namespace px = platform::physics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::unique_ptr<px::Collection> collection = px::loadCollection({data, size}, nullptr);
    if (collection) {
        {
            auto sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, nullptr);
            fuzzsupport::require(sdk != nullptr, "SDK made");
            if (px::instantiateCollection(*collection, *sdk, nullptr)) {
                for (std::uint32_t index = 0; index < sdk->getNbScenes(); ++index) {
                    px::Scene& scene = *sdk->getScene(index);
                    scene.simulate(0.0125f);
                    scene.flushStream();
                    scene.fetchResults(true);
                }
            }
        }
        const std::vector<uint8_t> first = px::saveCollection(*collection);
        const std::unique_ptr<px::Collection> again = px::loadCollection(first, nullptr);
        fuzzsupport::require(again != nullptr, "saved snapshot loaded");
        fuzzsupport::require(px::saveCollection(*again) == first, "snapshot");
    }
    fuzzsupport::endInput();
    return 0;
}
