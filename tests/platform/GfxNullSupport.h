/*
 * Gives tests small 64x32 windowed parameters and a fixture that builds an Api over a control
 * object it keeps, then makes devices from that Api.
 */
#pragma once
// A null-backend Api and device for the graphics layer tests.

#include <gtest/gtest.h>

#include <memory>

#include "platform/gfx/null/NullGfx.h"

namespace gfxtest {

using namespace platform::gfx;

inline PresentParameters windowedParams(bool autoDepth = true) {
    PresentParameters p;
    p.backBufferWidth = 64;
    p.backBufferHeight = 32;
    p.backBufferFormat = Format::X8R8G8B8;
    p.swapEffect = SwapEffect::COPY;
    p.windowed = true;
    p.enableAutoDepthStencil = autoDepth;
    p.autoDepthStencilFormat = Format::D24S8;
    p.flags = present::FLAG_LOCKABLE_BACKBUFFER;
    return p;
}

struct NullFixture : ::testing::Test {
    std::shared_ptr<null::Control> control = std::make_shared<null::Control>();
    // Must stay below control: members are initialised in declaration order and this one is built
    // from it.
    std::unique_ptr<Api> api = null::createApi(control);

    std::unique_ptr<Device> makeDevice(PresentParameters params = windowedParams()) {
        std::unique_ptr<Device> device;
        // EXPECT, because ASSERT needs a function returning void.
        EXPECT_EQ(api->createDevice(0, DeviceType::HAL, nullptr, create::HARDWARE_VERTEXPROCESSING, params, device),
                  Result::Ok);
        return device;
    }
};

}  // namespace gfxtest
