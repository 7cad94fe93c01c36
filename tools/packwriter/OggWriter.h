#pragma once
// Ogg Vorbis tones written with libvorbisenc: a sine of a given length,
// channel count and rate, for the demo's sounds and the tests' fixtures.

#include <cstdint>
#include <vector>

namespace packwriter {

struct OggTone {
    int channels = 1;
    long rate = 44100;
    double seconds = 0.5;
    // The tone's frequency; channel c plays frequency × (c + 1).
    double frequency = 440.0;
    float amplitude = 0.5f;
    float quality = 0.4f;
};

std::vector<uint8_t> writeOgg(const OggTone& tone);

} // namespace packwriter
