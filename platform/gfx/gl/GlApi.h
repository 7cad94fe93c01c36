#pragma once
// The OpenGL backend's entry: one adapter (the GL driver behind SDL's video
// subsystem), its modes and capabilities, and devices on the game's window.

#include <memory>

#include "platform/gfx/Gfx.h"

namespace platform::gfx::gl {

// The context the devices ask SDL for: OpenGL 3.3, core profile.
void setContextAttributes();

// What every GL device offers: the fixed function and shader model 2 (2.x code is accepted too).
Caps deviceCapabilities();

std::unique_ptr<Api> createApi();
// Registers the backend as "gl".
void registerBackend();

}  // namespace platform::gfx::gl
