// The layer's stream over a data stream.

#include "physics/PhysicsStream.h"

#include <cstring>

#include "core/DataStream.h"

// Passes every typed read through readValue to readBuffer and every typed store to storeBuffer, so
// those two hold all the handling of sizes and short reads, and values travel as raw bytes in the
// machine's own order.
std::uint8_t PhysicsStream::readByte() const
{
    return readValue<std::uint8_t>();
}

std::uint16_t PhysicsStream::readWord() const
{
    return readValue<std::uint16_t>();
}

std::uint32_t PhysicsStream::readDword() const
{
    return readValue<std::uint32_t>();
}

float PhysicsStream::readFloat() const
{
    return readValue<float>();
}

double PhysicsStream::readDouble() const
{
    return readValue<double>();
}

void PhysicsStream::readBuffer(void* buffer, std::uint32_t size) const
{
    if (size == 0)
        return;
    const int read = stream_.read(buffer, static_cast<int>(size));
    // A negative result from the stream counts as zero bytes read. If 4 bytes are asked for and 1
    // arrives, the last 3 are zeroed.
    const std::uint32_t got = read > 0 ? static_cast<std::uint32_t>(read) : 0;
    if (got < size) {
        std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, size - got);
        // Stays set for the life of the object; later full reads do not clear it.
        overrun_ = true;
    }
}

platform::physics::Stream& PhysicsStream::storeByte(std::uint8_t value)
{
    return storeBuffer(&value, sizeof value);
}

platform::physics::Stream& PhysicsStream::storeWord(std::uint16_t value)
{
    return storeBuffer(&value, sizeof value);
}

platform::physics::Stream& PhysicsStream::storeDword(std::uint32_t value)
{
    return storeBuffer(&value, sizeof value);
}

platform::physics::Stream& PhysicsStream::storeFloat(float value)
{
    return storeBuffer(&value, sizeof value);
}

platform::physics::Stream& PhysicsStream::storeDouble(double value)
{
    return storeBuffer(&value, sizeof value);
}

platform::physics::Stream& PhysicsStream::storeBuffer(const void* buffer, std::uint32_t size)
{
    // A zero size makes no stream call, so buffer is not looked at.
    if (size > 0)
        stream_.write(buffer, static_cast<int>(size));
    return *this;
}
