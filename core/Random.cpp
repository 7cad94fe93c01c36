/*
 * Draws random numbers from two separate process-wide states. Float draws go through one lazily
 * built Mersenne Twister, whose next hands out its state word by word and calls twist once all 624
 * are used up. Small integers come from one atomic word, which gameRand moves on by one step and
 * gameRandFill by a whole run at once. gameSrand replaces only that word, so the float sequence is
 * unaffected by it.
 */
#include "core/Random.h"

#include <atomic>

void MersenneTwister::seed(uint32_t value)
{
    words_[0] = value;
    for (int i = 1; i < StateSize; ++i)
        words_[i] = words_[i - 1] * 69069u;
    // Marks every word as used, so the first draw after seeding twists before it reads.
    index_ = StateSize;
}

void MersenneTwister::twist()
{
    constexpr int Offset = 397;
    constexpr uint32_t Matrix = 0x9908B0DFu;
    constexpr uint32_t UpperBit = 0x80000000u;
    constexpr uint32_t LowerBits = 0x7FFFFFFFu;
    // Works in place, so the order matters: from k = 227 on, the word 397 places ahead wraps round
    // to one already regenerated in this pass, and the last step reads the new words_[0].
    for (int k = 0; k < StateSize; ++k) {
        const uint32_t following = words_[(k + 1) % StateSize];
        const uint32_t y = (words_[k] & UpperBit) | (following & LowerBits);
        words_[k] = words_[(k + Offset) % StateSize] ^ (y >> 1) ^ ((following & 1u) ? Matrix : 0u);
    }
    index_ = 0;
}

uint32_t MersenneTwister::next()
{
    if (index_ >= StateSize) {
        if (index_ == StateSize + 1)
            seed(DefaultSeed);
        twist();
    }
    uint32_t y = words_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

MersenneTwister& randomGenerator()
{
    static MersenneTwister generator;
    return generator;
}

float randomFloat()
{
    // (2^32 + 1) / 2^64, multiplied in extended precision as the reference does.
    constexpr long double Scale = 2.3283064370807974e-10;
    return static_cast<float>(static_cast<long double>(randomGenerator().next()) * Scale);
}

float randomInRange(float a, float b)
{
    return a + randomFloat() * (b - a);
}

namespace {

// The linear congruential generator of the common C library rand(); atomic so the
// sound thread may draw as well.
std::atomic<uint32_t> gameRandState{1};
constexpr uint32_t GameRandMultiplier = 214013u;
constexpr uint32_t GameRandIncrement = 2531011u;

int gameRandValue(uint32_t state)
{
    return static_cast<int>((state >> 16) & GameRandMax);
}

// The step that advances the generator by `count` draws at once:
// state -> multiplier * state + increment, both modulo 2^32.
struct GameRandJump {
    uint32_t multiplier = 1;
    uint32_t increment = 0;
};

// Builds the jump by repeated squaring: power covers 1, 2, 4... draws and joins total for each set
// bit of count. For 3 draws, total takes the one-draw step, then the two-draw step after it.
GameRandJump gameRandJump(uint64_t count)
{
    GameRandJump total;
    GameRandJump power{GameRandMultiplier, GameRandIncrement};
    for (; count > 0; count >>= 1) {
        if (count & 1u)
            total = {total.multiplier * power.multiplier, total.increment * power.multiplier + power.increment};
        power = {power.multiplier * power.multiplier, power.increment * power.multiplier + power.increment};
    }
    return total;
}

} // namespace

int gameRand()
{
    uint32_t state = gameRandState.load(std::memory_order_relaxed);
    uint32_t next = 0;
    // A failed exchange reloads state, so the step is worked out again from the value another
    // thread left. From state 1 the next state is 2745024, which gives 41.
    do {
        next = state * GameRandMultiplier + GameRandIncrement;
    } while (!gameRandState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return gameRandValue(next);
}

void gameRandFill(std::span<int> out)
{
    if (out.empty())
        return;
    const GameRandJump jump = gameRandJump(out.size());
    uint32_t state = gameRandState.load(std::memory_order_relaxed);
    while (!gameRandState.compare_exchange_weak(state, state * jump.multiplier + jump.increment,
                                                std::memory_order_relaxed)) {
    }
    // The successful exchange leaves state at the value before the jump, so the reserved run is
    // replayed here on a local copy.
    for (int& value : out) {
        state = state * GameRandMultiplier + GameRandIncrement;
        value = gameRandValue(state);
    }
}

void gameSrand(unsigned seed)
{
    gameRandState.store(seed, std::memory_order_relaxed);
}
