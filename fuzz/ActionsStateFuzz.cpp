// A scene's saved state of its screen actions: the selected screen and the
// display fields. The restored state then answers a hit test at the screen's
// centre, as the cursor asks it.

#include "core/GameCore.h"
#include "fuzz/FuzzSupport.h"
#include "scene/Scene.h"
#include "story/ScreenActionsState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Scene scene("fuzz", [](Scene& owner) { return GameCore::instance().createScreenActions(owner); });
    auto& state = dynamic_cast<ScreenActionsState&>(*scene.screenActions());
    fuzzsupport::checkRoundTrip(data, size, state, &ScreenActionsState::read, &ScreenActionsState::write,
                                "screen-actions state");
    state.hitTest(512, 384);
    fuzzsupport::endInput();
    return 0;
}
