#pragma once
// A scene's rain: made when rain is shown or generated, released with the
// scene's pop and release. So far it draws nothing and queues no item; the
// scene marks it for relighting when its lighting changes.

#include <cstdint>

class SceneRain {
public:
    // Set when the scene's lighting changed: the rain relights at its next draw.
    static constexpr uint32_t RelightBit = 0x40;

    // The render queue of the rain item, its key in `key`; negative: no item.
    int32_t queueKey(int32_t& key) const
    {
        key = 0;
        return -1;
    }
    void render() {}
    void release() {}
    bool visible() const { return false; }

    uint32_t flags = 0;
};
