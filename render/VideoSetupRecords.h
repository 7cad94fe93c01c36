#pragma once
// The options object as the video device sees it: two copies of the player's
// settings, the committed one (kept for cancel) and the one being edited. The
// device compares their video settings, previews the gamma of each and asks
// the options object to hand each copy's sound options to the sound core.

#include <cstdint>

#include "render/VideoSettings.h"

// Bits of the edited copy's change flags.
namespace videochange {
// A setting that only a new device can take changed.
constexpr uint32_t DeviceReset = 1u << 0;
// The device's resources must be made again.
constexpr uint32_t ReloadResources = 1u << 1;
} // namespace videochange

class VideoSetupRecords {
public:
    static constexpr int Committed = 0;
    static constexpr int Edited = 1;

    virtual ~VideoSetupRecords() = default;
    // The video settings of a copy (Committed or Edited).
    virtual const VideoSettings& videoSettings(int copy) const = 0;
    // Stores the result of the comparison into the edited copy.
    virtual void setEditedChangeFlags(uint32_t flags) = 0;
    // Hands the copy's sound options to the sound core.
    virtual void pushSoundOptions(int copy) = 0;
};

// The change flags of going from `committed` to `edited`: DeviceReset for a new
// size, adapter, window mode, depth bits, anti-aliasing or vertical sync, or
// details moving between minimum and above; ReloadResources for any of those
// or a new normal-map, water, reflection, texture quality, shadow, depth of
// field or bloom setting.
uint32_t videoChangeFlags(const VideoSettings& committed, const VideoSettings& edited);
