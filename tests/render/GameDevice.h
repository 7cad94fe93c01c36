#pragma once
// The game's own video system and render core on the null graphics device, for
// tests whose objects load textures or draw through them.

#include <cstdint>
#include <memory>

#include "core/GameCore.h"
#include "render/RenderCore.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "tests/render/VideoFixture.h"

namespace videotest {

// Starts the game's video on the null device of `control`, in a window of
// width x height with what `edit` changes in the settings, then its render core
// with its device objects. False when a step fails.
template <typename Edit>
bool startGameDevice(const std::shared_ptr<null::Control>& control, int32_t width, int32_t height, Edit edit)
{
    GameCore& core = GameCore::instance();
    core.video().setConfig(core.config());
    core.video().loadRuntime(null::createApi(control));
    if (!core.video().findResolutions())
        return false;
    VideoSettings& settings = core.video().settingsInForce();
    settings.windowMode = true;
    settings.width = width;
    settings.height = height;
    edit(settings);
    return core.render().initialize() && core.render().allocate_device();
}

inline bool startGameDevice(const std::shared_ptr<null::Control>& control, int32_t width, int32_t height)
{
    return startGameDevice(control, width, height, [](VideoSettings&) {});
}

} // namespace videotest
