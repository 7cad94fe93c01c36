/*
 * Compares the random generators with sequences known beforehand. The twister is held against a
 * plain second implementation, whose own first outputs are pinned to constants. randomFloat and
 * gameRand draw from state shared by the whole program, so the tests seed it before they draw, and
 * the order of the draws decides which value each call gets.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "core/Random.h"

namespace {

// The 1998 reference generator written out plainly: 69069 seeding, the twist in
// its three loops, and the tempering.
std::vector<uint32_t> referenceOutputs(uint32_t seed, int count)
{
    constexpr int N = 624;
    constexpr int M = 397;
    uint32_t mt[N];
    mt[0] = seed;
    // The 64-bit product is cut to its low 32 bits, so the seeding runs modulo 2^32.
    for (int i = 1; i < N; ++i)
        mt[i] = static_cast<uint32_t>(69069ull * mt[i - 1]);
    const uint32_t mag01[2] = {0u, 0x9908B0DFu};
    // Starting at N forces a twist before the first output; the seeded words themselves are never
    // handed out.
    int mti = N;
    std::vector<uint32_t> out;
    while (static_cast<int>(out.size()) < count) {
        if (mti >= N) {
            int kk = 0;
            uint32_t y = 0;
            // For kk below 227, kk + M is still inside the array.
            for (; kk < N - M; ++kk) {
                y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7FFFFFFFu);
                mt[kk] = mt[kk + M] ^ (y >> 1) ^ mag01[y & 1u];
            }
            // From 227 on the index wraps: kk + (M - N) is kk - 227, so these steps read words
            // already renewed in this pass, beginning with mt[0].
            for (; kk < N - 1; ++kk) {
                y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7FFFFFFFu);
                mt[kk] = mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 1u];
            }
            y = (mt[N - 1] & 0x80000000u) | (mt[0] & 0x7FFFFFFFu);
            mt[N - 1] = mt[M - 1] ^ (y >> 1) ^ mag01[y & 1u];
            mti = 0;
        }
        // Tempering changes this copy only; the word in mt must stay raw for the next twist.
        uint32_t y = mt[mti++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        out.push_back(y);
    }
    return out;
}

TEST(MersenneTwister, MatchesTheReferenceSequenceForSeed4357)
{
    // 2000 outputs need four twists of 624 words, so the passage from one block to the next is
    // compared too.
    const auto expected = referenceOutputs(4357, 2000);
    // The first outputs, also computed with an unrelated implementation.
    const uint32_t known[] = {0xD13C8AF5u, 0xFFC27482u, 0x82A6958Bu, 0x21AC240Au, 0x09110BBAu, 0xFE127BC0u};
    for (std::size_t i = 0; i < std::size(known); ++i)
        EXPECT_EQ(expected[i], known[i]) << i;

    MersenneTwister seeded;
    seeded.seed(4357);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(seeded.next(), expected[i]) << i;
}

TEST(MersenneTwister, NeverSeededStartsWithSeed4357)
{
    MersenneTwister fresh;
    const auto expected = referenceOutputs(4357, 700);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(fresh.next(), expected[i]) << i;
}

TEST(MersenneTwister, OtherSeedsAndReseeding)
{
    MersenneTwister generator;
    generator.seed(1);
    const auto one = referenceOutputs(1, 5);
    for (uint32_t value : one)
        EXPECT_EQ(generator.next(), value);
    generator.seed(4357);
    EXPECT_EQ(generator.next(), 0xD13C8AF5u);
}

TEST(RandomFloat, ScalesTheGlobalSequenceIntoZeroToOne)
{
    randomGenerator().seed(4357);
    const auto expected = referenceOutputs(4357, 3);
    constexpr long double Scale = 2.3283064370807974e-10;
    EXPECT_EQ(randomFloat(), static_cast<float>(expected[0] * Scale));
    EXPECT_EQ(randomInRange(2.0f, 4.0f), 2.0f + static_cast<float>(expected[1] * Scale) * 2.0f);
    // With the bounds reversed the span is -4, so results run from 5 down towards 1.
    EXPECT_EQ(randomInRange(5.0f, 1.0f), 5.0f + static_cast<float>(expected[2] * Scale) * -4.0f);
    for (int i = 0; i < 10000; ++i) {
        const float value = randomFloat();
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 1.0f);
    }
}

TEST(GameRand, FollowsTheCLibraryContract)
{
    gameSrand(1);
    const int known[] = {41, 18467, 6334, 26500, 19169};
    for (int value : known)
        EXPECT_EQ(gameRand(), value);

    gameSrand(12345);
    std::vector<int> first;
    std::set<int> seen;
    // 200000 draws over 32768 possible values are about six for each, so few values should be
    // absent; the 32000 below leaves room for those.
    for (int i = 0; i < 200000; ++i) {
        const int value = gameRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, GameRandMax);
        seen.insert(value);
        if (i < 10)
            first.push_back(value);
    }
    EXPECT_EQ(GameRandMax, 32767);
    EXPECT_TRUE(seen.count(0) && seen.count(GameRandMax));
    EXPECT_GT(seen.size(), 32000u);

    gameSrand(12345);
    for (int value : first)
        EXPECT_EQ(gameRand(), value);
}

TEST(GameRand, FillTakesTheSameValuesAsSingleDraws)
{
    // Runs of several lengths (one, odd, a power of two, long) between single
    // draws: the sequence is the one gameRand alone gives.
    const std::size_t runs[] = {1, 7, 64, 5000};
    gameSrand(99);
    // The 5 counts the single draws: one before each of the four runs and one after the last.
    std::vector<int> single(5 + 1 + 7 + 64 + 5000);
    for (int& value : single)
        value = gameRand();
    gameSrand(99);
    std::vector<int> mixed;
    for (std::size_t run : runs) {
        mixed.push_back(gameRand());
        // gameRand gives no negative value, so an element left unfilled would show as -1 in the
        // comparison.
        std::vector<int> values(run, -1);
        gameRandFill(values);
        mixed.insert(mixed.end(), values.begin(), values.end());
    }
    mixed.push_back(gameRand());
    EXPECT_EQ(mixed, single);

    // An empty run draws nothing.
    gameSrand(5);
    const int first = gameRand();
    gameSrand(5);
    gameRandFill({});
    EXPECT_EQ(gameRand(), first);
}

} // namespace
