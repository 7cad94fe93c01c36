// A scene's saved shadows: a record that reads writes back and reads again
// the same; what it holds keeps its casters and their lights in strictly
// ascending order without cells, every value finite, and each caster is then
// found by bisection and removed.

#include <cmath>
#include <memory>

#include "core/GameObject.h"
#include "fuzz/FuzzSupport.h"
#include "render/RenderCore.h"
#include "scene/SceneShadows.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"

namespace {

class ShadowsFuzzScene final : public InertGameObject {
public:
    ShadowsFuzzScene() : InertGameObject("fuzz") {}
    GameObjectKind kind() const override { return GameObjectKind::Scene; }
    const char* name() const override { return "fuzz"; }
    ObjectHandle ownerHandle() const override { return {}; }
};

// A world without models or camera: nothing casts and nothing is drawn.
class ShadowsFuzzWorld final : public ShadowWorld {
public:
    bool modelFlags(GameObject&, uint32_t&, uint32_t&) override { return false; }
    bool collectShadowLights(GameObject&, std::vector<uint32_t>&) override { return false; }
    bool computeShadowBounds(GameObject&, Vector&, Vector&, const Matrix43&) override { return false; }
    Vector modelExtents(GameObject&) override { return {1.0f, 1.0f, 1.0f}; }
    const char* lightSetName(GameObject&) override { return ""; }
    void drawCaster(GameObject&, const ShadowRecord&) override {}
    void drawReceiver(GameObject&, const ShadowRecord&) override {}
    bool cameraPosition(Vector&) override { return false; }
};

// The render core the shadows draw with, never started: made once per process.
struct ShadowsFuzzWorldCore {
    videotest::VideoFixture video;
    StillFrameSystem stillFrames;
    RenderCore render{video.video, stillFrames};
    ShadowsFuzzScene scene;
};

ShadowsFuzzWorldCore& shadowsFuzzCore()
{
    static ShadowsFuzzWorldCore* core = new ShadowsFuzzWorldCore();
    return *core;
}

bool finite3(const Vector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ShadowsFuzzWorldCore& core = shadowsFuzzCore();
    SceneShadows shadows(core.scene, core.render, std::make_unique<ShadowsFuzzWorld>());
    fuzzsupport::checkRoundTrip(data, size, shadows, &SceneShadows::read, &SceneShadows::write, "scene shadows record");
    uint32_t previous = 0;
    for (const ShadowCaster& caster : shadows.casters()) {
        const uint32_t key = caster.handle & ObjectHandle::IndexMask;
        fuzzsupport::require(&caster == shadows.casters().data() || key > previous, "casters ascending");
        previous = key;
        uint32_t previousLight = 0;
        for (const ShadowProjection& projection : caster.projections) {
            const uint32_t light = projection.lightHandle & ObjectHandle::IndexMask;
            fuzzsupport::require(&projection == caster.projections.data() || light > previousLight, "lights ascending");
            previousLight = light;
            fuzzsupport::require(!projection.hasCell() && finite3(projection.direction) && finite3(projection.eye) &&
                                     std::isfinite(projection.fade.value),
                                 "projection restored without cell, finite");
        }
    }
    while (!shadows.casters().empty())
        fuzzsupport::require(shadows.removeCaster(shadows.casters().back().handle), "caster found by bisection");
    shadows.clear();
    fuzzsupport::endInput();
    return 0;
}
