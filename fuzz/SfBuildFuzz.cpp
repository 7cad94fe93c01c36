// Screen item descriptions: a stored variable tree taken as the node whose
// child "sf" describes items, built into the still frames of a render core on
// the null device. Every element is attempted; each one makes at most its item
// and its text companion. The items go after each input.

#include <cstddef>

#include "fuzz/RenderWorld.h"
#include "script/ScriptVariable.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameItemBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::RenderWorld& world = fuzzsupport::RenderWorld::instance();
    ScriptVariable node;
    const auto stream = fuzzsupport::streamOf(data, size);
    if (node.read(*stream) > 0) {
        StillFrameData& items = world.stillFrames.data();
        items.connect(StillFrameServices{nullptr, nullptr, &world.render, nullptr});
        const ScriptVariable* sf = node.find("sf");
        const std::size_t elements = sf && sf->childCount() > 0 ? sf->child(0).childCount() : 0;
        StillFrameItemBuilder(items, node).createAll();
        fuzzsupport::require(static_cast<std::size_t>(items.count()) <= 2 * elements, "an item and a text an element");
        items.releaseAll();
    }
    world.endInput();
    fuzzsupport::endInput();
    return 0;
}
