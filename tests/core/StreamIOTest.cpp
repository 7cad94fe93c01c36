/*
 * Checks the stream helpers for numbers, length-prefixed strings and running byte totals. Writers
 * return the bytes written and readers the bytes consumed; a negative result means failure, and a
 * failed read leaves its output as it was. accumulate adds such results up and tells the caller
 * when to stop.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/DataStream.h"
#include "core/StreamIO.h"

namespace {

TEST(StreamIO, NumbersAndStringsRoundTripLittleEndian)
{
    MemoryStream stream;
    EXPECT_EQ(streamio::write<uint32_t>(stream, 0x04030201u), 4);
    EXPECT_EQ(streamio::writeString16(stream, "name"), 6);
    EXPECT_EQ(streamio::writeString32(stream, ""), 4);
    // 4 for the number, 2 + 4 for the name and 4 for the empty string, which is only its length.
    ASSERT_EQ(stream.size(), 14);
    const uint8_t expected[] = {1, 2, 3, 4, 4, 0, 'n', 'a', 'm', 'e', 0, 0, 0, 0};
    EXPECT_EQ(std::string(stream.data(), stream.data() + 14), std::string(expected, expected + 14));

    stream.setPosition(0);
    uint32_t number = 0;
    std::string name = "old";
    std::string empty = "old";
    EXPECT_EQ(streamio::read(stream, number), 4);
    EXPECT_EQ(streamio::readString16(stream, name, 127), 6);
    EXPECT_EQ(streamio::readString32(stream, empty, 127), 4);
    EXPECT_EQ(number, 0x04030201u);
    EXPECT_EQ(name, "name");
    EXPECT_EQ(empty, "");
}

TEST(StreamIO, RefusesLengthsOverTheFieldAndShortData)
{
    MemoryStream stream;
    streamio::writeString16(stream, std::string(200, 'x'));
    stream.setPosition(0);
    std::string out = "kept";
    EXPECT_LT(streamio::readString16(stream, out, 127), 0);
    EXPECT_EQ(out, "kept");

    MemoryStream truncated;
    // The length says 10 but two characters follow.
    const uint8_t bytes[] = {10, 0, 'a', 'b'};
    truncated.write(bytes, 4);
    truncated.setPosition(0);
    EXPECT_LT(streamio::readString16(truncated, out, 127), 0);
    EXPECT_EQ(out, "kept");

    uint32_t value = 7;
    MemoryStream shortStream;
    shortStream.write(bytes, 2);
    shortStream.setPosition(0);
    EXPECT_LT(streamio::read(shortStream, value), 0);
    EXPECT_EQ(value, 7u);
    // 70000 does not fit a 16-bit length, whose maximum is 65535.
    EXPECT_LT(streamio::writeString16(stream, std::string(70000, 'y')), 0);
}

TEST(StreamIO, AccumulateStopsAtTheFirstFailure)
{
    int total = 0;
    EXPECT_TRUE(streamio::accumulate(total, 4));
    EXPECT_TRUE(streamio::accumulate(total, 6));
    EXPECT_EQ(total, 10);
    EXPECT_FALSE(streamio::accumulate(total, -3));
    // The error code replaces the sum, so the caller can return the total directly.
    EXPECT_EQ(total, -3);
}

} // namespace
