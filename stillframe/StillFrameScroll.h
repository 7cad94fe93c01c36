#pragma once
// The scroll state of a still-frame item: its scroll positions (stored negated),
// the items that control them and how far its children overflow it.

class StillFrameScriptDataItem;

class StillFrameScroll {
public:
    void reset() { *this = StillFrameScroll{}; }
    // True when any scroll control item is set.
    bool hasControls() const { return horizontal || vertical || handle; }

    float x = 0.0f;
    float y = 0.0f;
    StillFrameScriptDataItem* horizontal = nullptr;
    StillFrameScriptDataItem* vertical = nullptr;
    StillFrameScriptDataItem* handle = nullptr;
    float overflowX = -1.0f;
    float overflowY = -1.0f;
};
