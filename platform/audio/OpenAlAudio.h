#pragma once
// The OpenAL Soft backend of the audio layer. Every secondary buffer is a byte
// array with an AL source that a pump feeds in chunks queued from the buffer's
// bytes, so the buffer keeps DirectSound's cursors: the play cursor is the
// bytes the source consumed plus its byte offset, the write cursor the end of
// what is queued. Volumes become gains of 10^(mB/2000); 3D buffers use clamped
// inverse distance with z negated (DirectSound's space is left-handed) and
// their sound cones (angles in degrees, the outside volume in hundredths of a
// decibel); the listener's deferred settings go through AL_SOFT_deferred_updates.
// Buffers are never lost here: the sound code's lost-buffer paths run only on
// the null device, which can lose them.
//
// The game opens the default device with a pump thread; tests open a loopback
// device (ALC_SOFT_loopback) and render its mixed output themselves.

#include <cstdint>
#include <memory>

#include "platform/audio/Audio.h"

namespace platform::audio::openal {

struct Options {
    // A loopback device renders only when asked (renderLoopback), with no thread.
    bool loopback = false;
    std::uint32_t loopbackFrequency = 44100;
};

// NoDriver when no device or context can be had.
Result createDevice(const Options& options, std::unique_ptr<Device>& out);

// Mixes `frames` stereo frames of 16-bit samples of a loopback device into
// `out`, feeding the sources as it goes; false for any other device.
bool renderLoopback(Device& device, std::int16_t* out, int frames);

}  // namespace platform::audio::openal
