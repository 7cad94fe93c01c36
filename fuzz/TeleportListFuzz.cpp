// A scene's saved teleport points with their two limits. A list that reads takes
// the frame's upkeep with a main character standing on the walled grid, then
// picks a hidden spot.

#include <memory>

#include "character/TeleportPointList.h"
#include "core/Matrix43.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/NavigationFuzz.h"
#include "tests/core/GameObjectFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static objecttest::TestObject* hero = [] {
        auto* object = new objecttest::TestObject("teleport_fuzz_hero");
        object->world = std::make_unique<Matrix43>(Matrix43::identity());
        object->world->translation() = {1.5f, 0.0f, 1.5f};
        return object;
    }();
    TeleportPointList list;
    fuzzsupport::checkRoundTrip(data, size, list, &TeleportPointList::read, &TeleportPointList::write,
                                "teleport list");
    list.update(1.0, hero, &fuzzsupport::fuzzGridSlot());
    Matrix43 spot;
    list.pickHidden(spot, nullptr);
    fuzzsupport::endInput();
    return 0;
}
