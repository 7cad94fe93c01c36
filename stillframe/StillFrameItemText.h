#pragma once
// The laid-out text of a still-frame item: one glyph piece per entry. An item
// holding at least one entry has text, and a text item attached to another
// passes its events on to it.

#include <vector>

#include "render/TextLayout.h"

class StillFrameItemText {
public:
    bool hasText() const { return !entries.empty(); }
    void clear() { entries.clear(); }

    std::vector<StillFramePiece> entries;
};
