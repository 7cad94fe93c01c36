#pragma once
// The text-entry box of the still frames. It sees every key before the
// screens do; while no text is being edited it declines them all.

#include <cstdint>

class UnicodeInputBox {
public:
    // True when the box used the key; no text is being edited yet.
    bool onKey(int32_t action, bool pressed) { return false; }
};
