// A scene light's saved record: a record that reads writes back the same (but
// for the box of its bounds, whose axes are made unit again on reading), never
// restores its registration, and the light then takes one step: pushed,
// refreshed, updated, shaded through both paths and popped. Each input is
// read into a point light and a direct light.

#include <algorithm>
#include <memory>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "render/LightDataManager.h"
#include "render/RenderCore.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/LightWriter.h"

namespace {

// Where the bounds' box lies in a record with a name of `nameLength` bytes:
// after flags, name, scale, two matrices, three floats and the bounds type.
constexpr std::size_t LightBoxAt = 4 + 2 + 12 + 48 + 48 + 12 + 4;
constexpr std::size_t LightBoxSize = 112;

fuzzsupport::Bytes withoutLightBox(fuzzsupport::Bytes bytes)
{
    if (bytes.size() < LightBoxAt)
        return bytes;
    const std::size_t nameLength = bytes[4] | (static_cast<std::size_t>(bytes[5]) << 8);
    const std::size_t typeAt = LightBoxAt - 4 + nameLength;
    if (bytes.size() >= typeAt + 4 + LightBoxSize && bytes[typeAt] == 0 && bytes[typeAt + 1] == 0 &&
        bytes[typeAt + 2] == 0 && bytes[typeAt + 3] == 0)
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(typeAt + 4), LightBoxSize, 0);
    return bytes;
}

// The light data of one point and one direct light, a scene and a render core
// on the null device: made once per process.
struct LightRecordWorld {
    LightRecordWorld()
    {
        fuzzsupport::require(video.start() && render.initialize() && render.allocate_device(),
                             "render core on the null device");
        store("fuzz.point", packwriter::LightRecord{.name = "point", .radius = 4.0f});
        store("fuzz.direct", packwriter::LightRecord{.kind = 1, .name = "direct", .radius = 2.0f, .distance = 10.0f});
    }

    void store(const char* name, const packwriter::LightRecord& record)
    {
        auto stream = fuzzsupport::streamOf(packwriter::lightRecord(record));
        std::unique_ptr<Q7Light> description;
        fuzzsupport::require(Q7Light::read(*stream, description) > 0 &&
                                 lights.storeCopy(*lights.request(name), *description),
                             "light description stored");
    }

    PathTable paths;
    FilePackageSystem packages{paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    videotest::VideoFixture video;
    StillFrameSystem stillFrames;
    RenderCore render{video.video, stillFrames};
    LightDataManager lights{ResourceServices{packages, clocks, progress}, render.textures()};
    Scene scene{"fuzz"};
};

LightRecordWorld& lightRecordWorld()
{
    static LightRecordWorld* world = new LightRecordWorld();
    return *world;
}

void takeLightRecord(LightRecordWorld& world, const char* entry, const uint8_t* data, std::size_t size)
{
    std::unique_ptr<Light> light = Light::create(false, *world.lights.request(entry), world.scene, "fuzz");
    auto input = fuzzsupport::streamOf(data, size);
    if (light->read(*input) < 0)
        return;
    fuzzsupport::require(!light->hasFlag(lightobject::Registered), "registration is not restored");
    const auto write = [&light](DataStream& stream) { return light->write(stream); };
    const fuzzsupport::Bytes first = fuzzsupport::written(write);
    auto again = fuzzsupport::streamOf(first);
    fuzzsupport::require(light->read(*again) == static_cast<int>(first.size()), "light record read back");
    fuzzsupport::require(withoutLightBox(fuzzsupport::written(write)) == withoutLightBox(first),
                         "light record written again");

    fuzzsupport::require(light->push(), "light pushed");
    light->setupLighting();
    light->updateSubStep(fuzzsupport::frameAt(), 0);
    LightingState state;
    for (int slot = 0; slot < Light::HollywoodSlots; ++slot) {
        addFillLightColor(world.render, *light, state);
        setLightShaderConstants(world.render, *light, state, Matrix43::identity(), nullptr, nullptr, slot);
    }
    setFixedFunctionLight(world.render, *light, state, 0);
    fuzzsupport::require(light->pop(0), "light popped");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    LightRecordWorld& world = lightRecordWorld();
    takeLightRecord(world, "fuzz.point", data, size);
    takeLightRecord(world, "fuzz.direct", data, size);
    fuzzsupport::endInput();
    return 0;
}
