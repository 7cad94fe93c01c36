// A scene sky's saved record: a record that reads writes back the same, never
// restores the registered or pushed bits, and names a weather and light mode
// within the sixteen records; the sky then takes one step: an update and a
// draw through both paths on the null device.

#include <memory>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "render/RenderCore.h"
#include "scene/SceneSky.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

// The sky entry with its records loaded, and a render core on the null device:
// made once per process.
struct SkyRecordWorld {
    SkyRecordWorld()
    {
        packwriter::SkySpec records;
        for (int mode = 0; mode < 4; ++mode)
            for (int weather = 0; weather < 4; ++weather)
                records.at(weather, mode) = packwriter::skyDaytimeRecord(mode);
        auto file = fuzzsupport::streamOf(packwriter::skyFile(records));
        fuzzsupport::require(slot.entry.loadHeader(file.get()), "sky records loaded");
        fuzzsupport::require(video.start() && render.initialize() && render.allocate_device(),
                             "render core on the null device");
    }

    PathTable paths;
    FilePackageSystem packages{paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    SkyDataSlot slot{"fuzz", resourcekinds::Sky, services};
    videotest::VideoFixture video;
    StillFrameSystem stillFrames;
    RenderCore render{video.video, stillFrames};
};

SkyRecordWorld& skyRecordWorld()
{
    static SkyRecordWorld* world = new SkyRecordWorld();
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    SkyRecordWorld& world = skyRecordWorld();
    SceneSky sky(world.slot);
    fuzzsupport::checkRoundTrip(data, size, sky, &SceneSky::read, &SceneSky::write, "sky record");
    auto input = fuzzsupport::streamOf(data, size);
    SceneSky taken(world.slot);
    if (taken.read(*input) >= 0) {
        fuzzsupport::require((taken.flags & (SceneSky::RegisteredBit | SceneSky::PushedBit)) == 0,
                             "registration is not restored");
        const int index = Q7SkyDataInstance::recordIndex(taken.weather(), taken.lightMode());
        fuzzsupport::require(index >= 0 && index < Q7SkyDataInstance::RecordCount, "record within the sixteen");
        fuzzsupport::require(taken.push(), "sky pushed");
        fuzzsupport::require(taken.update(fuzzsupport::frameAt()), "sky updated");
        taken.renderShader(world.render);
        taken.renderFixed(world.render);
        fuzzsupport::require(taken.pop(), "sky popped");
    }
    fuzzsupport::endInput();
    return 0;
}
