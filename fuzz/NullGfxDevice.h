#pragma once
// A device of the null graphics backend, made once per program: what the targets
// draw on when a format's use is a device resource.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/null/NullGfx.h"

namespace fuzzsupport {

inline platform::gfx::Device& nullGfxDevice()
{
    namespace gfx = platform::gfx;
    static gfx::Device* device = [] {
        static std::unique_ptr<gfx::Api> api = gfx::null::createApi(std::make_shared<gfx::null::Control>());
        gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = gfx::Format::X8R8G8B8;
        std::unique_ptr<gfx::Device> made;
        require(gfx::succeeded(api->createDevice(0, gfx::DeviceType::HAL, nullptr,
                                                 gfx::create::HARDWARE_VERTEXPROCESSING, params, made)),
                "null device");
        return made.release();
    }();
    return *device;
}

} // namespace fuzzsupport
