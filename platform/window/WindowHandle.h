#pragma once
// The opaque handle by which the engine names the game's window: the layers
// above keep and pass it on, only the platform layers see what stands behind it.

namespace platform::window {

// Never defined: a pointer to it is a handle, not an object.
struct NativeWindow;

} // namespace platform::window
