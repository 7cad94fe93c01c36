// A scene trigger set's saved handle list, then searched by name as scripts do.

#include "character/TriggersCore.h"
#include "fuzz/FuzzSupport.h"
#include "scene/Scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Kept for the run: the handles read name no triggers to release.
    static Scene* scene = new Scene("fuzz");
    TriggersCore& set = scene->triggers;
    fuzzsupport::checkRoundTrip(data, size, set, &TriggersCore::read, &TriggersCore::write, "trigger set");
    set.find("fuzz");
    set.handles.items.clear();
    fuzzsupport::endInput();
    return 0;
}
