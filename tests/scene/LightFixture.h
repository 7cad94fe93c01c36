#pragma once
// Light descriptions written by packwriter, read back and stored in a light
// data repository under "<scene>.<light>", for the scene light tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/DataStream.h"
#include "render/LightDataManager.h"
#include "render/Q7Light.h"
#include "tools/packwriter/LightWriter.h"

namespace lighttest {

inline std::unique_ptr<Q7Light> readDescription(const packwriter::LightRecord& record)
{
    const packwriter::Bytes bytes = packwriter::lightRecord(record);
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int>(bytes.size()));
    stream.setPosition(0);
    std::unique_ptr<Q7Light> light;
    EXPECT_GT(Q7Light::read(stream, light), 0);
    return light;
}

// The entry `name` holding a copy of the written description.
inline LightDataManager::Slot& describedEntry(LightDataManager& lights, const std::string& name,
                                              const packwriter::LightRecord& record)
{
    LightDataManager::Slot* slot = lights.request(name);
    EXPECT_NE(slot, nullptr);
    std::unique_ptr<Q7Light> description = readDescription(record);
    EXPECT_TRUE(description && lights.storeCopy(*slot, *description));
    return *slot;
}

// A direct light of radius 2 and distance 10 looking along +z from the origin.
inline packwriter::LightRecord directRecord()
{
    packwriter::LightRecord record;
    record.kind = 1;
    record.name = "sun";
    record.radius = 2.0f;
    record.distance = 10.0f;
    return record;
}

inline packwriter::LightRecord pointRecord(float radius = 4.0f)
{
    packwriter::LightRecord record;
    record.name = "lamp";
    record.radius = radius;
    return record;
}

} // namespace lighttest
