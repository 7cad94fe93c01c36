#pragma once
// The layer's byte stream over one of the engine's data streams: the cooking
// of triangle and cloth meshes writes into one over a memory stream and the
// SDK reads the cooked mesh back from it. Reads answer the bytes read (zeros
// past the end); writes append; no error reaches the layer.

#include <cstdint>

#include "platform/physics/Cooking.h"

class DataStream;

class PhysicsStream final : public platform::physics::Stream {
public:
    explicit PhysicsStream(DataStream& stream) : stream_(stream) {}

    std::uint8_t readByte() const override;
    std::uint16_t readWord() const override;
    std::uint32_t readDword() const override;
    float readFloat() const override;
    double readDouble() const override;
    void readBuffer(void* buffer, std::uint32_t size) const override;
    Stream& storeByte(std::uint8_t value) override;
    Stream& storeWord(std::uint16_t value) override;
    Stream& storeDword(std::uint32_t value) override;
    Stream& storeFloat(float value) override;
    Stream& storeDouble(double value) override;
    Stream& storeBuffer(const void* buffer, std::uint32_t size) override;
    // True once a read found fewer bytes than it asked for.
    bool overrun() const override { return overrun_; }

private:
    template <class T>
    T readValue() const
    {
        T value{};
        readBuffer(&value, sizeof value);
        return value;
    }

    DataStream& stream_;
    mutable bool overrun_ = false;
};
