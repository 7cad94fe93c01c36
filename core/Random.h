#pragma once
// The engine's random numbers: one process-wide MT19937 generator behind
// randomFloat (seeded with 4357 unless seeded otherwise, so every run repeats
// the same sequence), and one process-wide generator with the C library's rand()
// contract for the places that draw small integers.

#include <array>
#include <cstdint>
#include <span>

class MersenneTwister {
public:
    static constexpr int StateSize = 624;
    // The seed used when the generator is drawn from before any seeding.
    static constexpr uint32_t DefaultSeed = 4357;

    void seed(uint32_t value);
    // The next tempered 32-bit output.
    uint32_t next();

private:
    // Regenerates all state words.
    void twist();

    std::array<uint32_t, StateSize> words_{};
    // StateSize + 1 marks a generator never seeded.
    int index_ = StateSize + 1;
};

// The process-wide generator behind randomFloat.
MersenneTwister& randomGenerator();

// The next number of the generator, from 0 to 1 (it can reach 1.0).
float randomFloat();
// a + randomFloat() * (b - a).
float randomInRange(float a, float b);

// Largest value of gameRand.
constexpr int GameRandMax = 0x7FFF;
// The C library's rand() contract: values 0 to GameRandMax, the sequence fixed by
// the last gameSrand (seed 1 before any).
int gameRand();
void gameSrand(unsigned seed);
// Fills `out` with the next out.size() values of gameRand, in order, taken from
// the shared sequence with one atomic update (a long run of draws would
// otherwise pay that update per value).
void gameRandFill(std::span<int> out);
