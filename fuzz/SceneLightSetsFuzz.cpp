// A scene's saved light-set choices: what reads writes back and reads again;
// written again, the names and counts are the same bytes and each box the same
// values (its axes are made unit again on reading, which may move the last
// bit). The scene then follows its trigger poses and chooses a set for each
// entry's centre and a far point at every time of day.

#include <cmath>
#include <cstring>

#include "core/GameCore.h"
#include "fuzz/FuzzSupport.h"
#include "scene/LightSetLibrary.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"

namespace {

// A scene with the trigger pose "cellar" (the seeds name it) and the library's
// built-in sets, so that their names resolve.
Scene& lightSetFuzzScene()
{
    static Scene* scene = [] {
        GameCore::instance().lightSets().reset();
        auto* made = new Scene("lightset_fuzz");
        made->waypointData = std::make_unique<WaypointDataInstance>();
        auto cellar = std::make_unique<Q7Pose_Trigger>();
        cellar->setName("cellar");
        cellar->matrix = Matrix43::identity();
        cellar->matrix.translation() = {5.0f, 0.0f, 0.0f};
        made->waypointData->add(std::move(cellar));
        return made;
    }();
    return *scene;
}

// Compares two written forms: names and counts exactly, box floats closely.
bool sameLightSetChoices(const fuzzsupport::Bytes& a, const fuzzsupport::Bytes& b)
{
    if (a.size() != b.size())
        return false;
    std::size_t at = 0;
    const auto names = [&](int count) {
        for (int i = 0; i < count; ++i) {
            uint16_t length = 0;
            std::memcpy(&length, a.data() + at, 2);
            const std::size_t end = at + 2 + length;
            if (std::memcmp(a.data() + at, b.data() + at, end - at) != 0)
                return false;
            at = end;
        }
        return true;
    };
    uint32_t count = 0;
    if (!names(4))
        return false;
    std::memcpy(&count, a.data() + at, 4);
    if (std::memcmp(a.data() + at, b.data() + at, 4) != 0)
        return false;
    at += 4;
    for (uint32_t entry = 0; entry < count; ++entry) {
        if (!names(5))
            return false;
        for (int i = 0; i < IntersectionOBBox::StoredSize / 4; ++i, at += 4) {
            float x = 0.0f, y = 0.0f;
            std::memcpy(&x, a.data() + at, 4);
            std::memcpy(&y, b.data() + at, 4);
            if (std::fabs(x - y) > 1e-4f * std::fmax(1.0f, std::fabs(x)))
                return false;
        }
    }
    return at == a.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Scene& scene = lightSetFuzzScene();
    SceneLightSets& sets = scene.lightSets;
    auto input = fuzzsupport::streamOf(data, size);
    if (sets.read(*input) >= 0) {
        const auto write = [&sets](DataStream& stream) { return sets.write(stream); };
        const fuzzsupport::Bytes first = fuzzsupport::written(write);
        auto again = fuzzsupport::streamOf(first);
        fuzzsupport::require(sets.read(*again) == static_cast<int>(first.size()), "scene light sets read back");
        fuzzsupport::require(sameLightSetChoices(first, fuzzsupport::written(write)), "scene light sets written again");
    }
    sets.updateTriggerAreas();
    BoundingSphere place;
    for (int32_t mode = 0; mode < SceneLightSets::ModeCount; ++mode) {
        for (const auto& area : sets.areas()) {
            buildSphereAt(place, area->box().box.frame.translation(), 1.0f);
            scene.selectModelLightSet(mode, place);
        }
        buildSphereAt(place, {1.0e6f, 0.0f, 0.0f}, 1.0f);
        scene.selectModelLightSet(mode, place);
    }
    sets.clear();
    fuzzsupport::endInput();
    return 0;
}
