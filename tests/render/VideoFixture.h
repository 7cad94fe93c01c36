#pragma once
// A video system on the null graphics backend with adapters a test describes,
// and its own configuration.

#include <memory>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "platform/gfx/null/NullGfx.h"
#include "render/VideoSystem.h"

namespace videotest {

namespace null = platform::gfx::null;

inline gfx::DisplayMode mode(uint32_t width, uint32_t height, uint32_t refresh = 60)
{
    return {width, height, refresh, gfx::Format::X8R8G8B8};
}

// An adapter with these modes; with shader model 2 when `shaders` is set.
inline null::AdapterConfig adapter(std::string description, std::vector<gfx::DisplayMode> modes, bool shaders = true)
{
    null::AdapterConfig config = null::standardAdapter(std::move(description));
    config.modes = std::move(modes);
    config.desktop = config.modes.empty() ? mode(1024, 768) : config.modes.back();
    config.caps.devCaps |= gfx::caps::DEVCAPS_HWTRANSFORMANDLIGHT | gfx::caps::DEVCAPS_PUREDEVICE;
    config.caps.presentationIntervals = gfx::present::INTERVAL_ONE | gfx::present::INTERVAL_IMMEDIATE |
                                        gfx::present::INTERVAL_TWO;
    if (shaders) {
        config.caps.vertexShaderVersion = gfx::vertexShaderVersion(2, 0);
        config.caps.pixelShaderVersion = gfx::pixelShaderVersion(2, 0);
    } else {
        config.caps.vertexShaderVersion = 0;
        config.caps.pixelShaderVersion = 0;
    }
    config.caps.maxTextureWidth = config.caps.maxTextureHeight = 4096;
    return config;
}

inline std::vector<gfx::DisplayMode> commonModes()
{
    return {mode(640, 480), mode(800, 600), mode(1024, 768), mode(1024, 768, 75), mode(1280, 1024)};
}

struct VideoFixture {
    explicit VideoFixture(null::Config config = null::Config{{adapter("Null Graphics Adapter", commonModes())}})
        : control(std::make_shared<null::Control>(std::move(config)))
    {
        video.setConfig(ini);
    }

    // Loads the backend; the desktop is read from the first adapter.
    void load() { video.loadRuntime(null::createApi(control)); }
    // Loads, selects the adapter and builds the resolution list.
    bool start()
    {
        load();
        return video.findResolutions();
    }
    // The requested settings record in force, changed by `edit`.
    template <typename Edit>
    void requested(Edit edit)
    {
        edit(video.settings(1));
    }

    // Shadow targets of 256 texels for tests that read nothing of them: the null
    // device fills every surface it makes, texel by texel under the sanitizers.
    void useSmallShadowTargets()
    {
        IniCategory& shadow = ini.category("shadow");
        shadow.variable("shadow_texture_max_width", false).setText("256");
        shadow.variable("shadow_texture_max_height", false).setText("256");
    }

    std::shared_ptr<null::Control> control;
    IniFile ini;
    VideoSystem video;
};

} // namespace videotest
