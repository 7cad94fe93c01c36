#pragma once
// Ogg Vorbis tones written with libvorbisenc: a sine of a given length,
// channel count and rate, or a melody of such sines one after another, for the
// demo's sounds and the tests' fixtures.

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
    // When given, a melody instead of the one frequency: these frequencies in
    // turn, each for an equal share of the length. Each note fades in and out
    // over a few milliseconds, so notes join without clicks and the whole
    // loops cleanly.
    std::vector<double> notes{};
};

std::vector<uint8_t> writeOgg(const OggTone& tone);

} // namespace packwriter
