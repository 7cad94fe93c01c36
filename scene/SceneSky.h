#pragma once
// A scene's sky: its entry in the sky data, its weather and its light mode. So far
// it only keeps them; pushing, popping and updating it succeed and it draws nothing.

#include <cstdint>

#include "scene/SkyDataManager.h"

class CurrentTime;

class SceneSky {
public:
    // Hidden: the scene context does not draw it.
    static constexpr uint32_t HiddenBit = 1u << 0;

    explicit SceneSky(SkyDataManager::Slot& entry) : entry_(entry) {}

    bool push() { return true; }
    bool pop() { return true; }
    bool update(const CurrentTime&) { return true; }

    SkyDataManager::Slot& entry() const { return entry_; }

    uint32_t flags = 0;
    SkyWeather weather = SkyWeather::Clear;
    SkyLightMode lightMode = SkyLightMode::Day;

private:
    SkyDataManager::Slot& entry_;
};
