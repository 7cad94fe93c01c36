#pragma once
// The desktop's display mode on the OpenGL backend, for the tests that run the
// game windowed over the whole desktop. The probe's window goes before the
// game starts its own.

#include <optional>
#include <string>

#include "platform/gfx/Gfx.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"

namespace apptest {

// The desktop's mode; none without video or without a mode, `whyNot` then
// saying which.
inline std::optional<platform::gfx::DisplayMode> desktopMode(std::string& whyNot)
{
    platform::window::Window probe;
    if (!probe.startVideo()) {
        whyNot = "no video: " + probe.lastError();
        return std::nullopt;
    }
    platform::gfx::DisplayMode desktop;
    if (platform::gfx::gl::createApi()->adapterDisplayMode(0, desktop) != platform::gfx::Result::Ok) {
        whyNot = "no desktop mode";
        return std::nullopt;
    }
    return desktop;
}

} // namespace apptest
