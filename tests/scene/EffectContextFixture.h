#pragma once
// Particles and sprites of written data in the game's repositories, pushed into
// the game's render context under the current scene's camera (at z = 10 looking
// down -z), and the game's render core on the null device when a test draws.
// Particles are restored from written records, which place their points.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/EffectContext.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"
#include "tests/render/GameDevice.h"
#include "tests/render/TextureFixture.h"
#include "tests/render/VideoFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace effecttest {

// A point of a saved layer at `at`, of half size 0.5 each way.
inline packwriter::ParticlePointSpec pointAt(const Vector& at)
{
    packwriter::ParticlePointSpec point;
    point.position = {at.x, at.y, at.z};
    point.boundsPosition = point.position;
    point.width = 0.5f;
    point.height = 0.5f;
    return point;
}

// A saved particle whose layers hold these points (one list per layer).
inline packwriter::ParticleSaveSpec recordOf(const std::vector<std::vector<Vector>>& layers)
{
    packwriter::ParticleSaveSpec record;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        packwriter::ParticleLayerSaveSpec layer;
        layer.index = static_cast<int32_t>(i);
        for (const Vector& at : layers[i])
            layer.points.push_back(pointAt(at));
        record.layers.push_back(layer);
    }
    return record;
}

class EffectContextTest : public cameratest::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        releaseData();
        camera().setMatrix(cameratest::looking({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}), at(1.0));
    }

    void TearDown() override
    {
        particles.clear();
        sprites.clear();
        releaseData();
        GameCore& core = GameCore::instance();
        core.render().context().setLocked(false);
        if (started) {
            core.render().release();
            core.video().release();
        }
        CameraTest::TearDown();
    }

    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        particleDataManager(render)->releaseAll();
        render.spriteData()->releaseAll();
    }

    // Writes the package of ".effect", ".sprite" and ".dds" files into the game's packages.
    void writePackage(const packwriter::Package& package)
    {
        root.writeRules("[pak/e#.pak]\r\n.effect >> effects\r\n.sprite >> sprite\r\n.dds >> textures\r\n");
        root.writePackage("pak/e#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
    }

    // The game's render core on the null device, with its device objects.
    void startDevice()
    {
        started = true;
        ASSERT_TRUE(videotest::startGameDevice(control, 1024, 768, [](VideoSettings& settings) {
            settings.details = 0;
            settings.shadows = 0;
            settings.ppBloom = 0;
            settings.ppDepth = 0;
        }));
    }

    static ParticleDataSlot& effectSlot(const char* name)
    {
        return particleDataManager(GameCore::instance().render())->request(name, true);
    }
    static SpriteDataSlot& spriteSlot(const char* name)
    {
        auto* manager = dynamic_cast<SpriteDataManager*>(GameCore::instance().render().spriteData());
        EXPECT_NE(manager, nullptr);
        return manager->request(name, true);
    }
    static RenderContext& context() { return GameCore::instance().render().context(); }

    // A particle of the effect restored from the record, named `name`, not pushed.
    Particle& restored(const char* effect, const char* name, packwriter::ParticleSaveSpec record)
    {
        record.name = name;
        particles.push_back(std::make_unique<Particle>(name, &effectSlot(effect)));
        Particle& particle = *particles.back();
        auto stream = scenetest::streamOf(packwriter::particleSave(record));
        EXPECT_GT(particle.read(*stream), 0) << name;
        return particle;
    }

    // A shown (pushed) sprite of the data without shown elements.
    Sprite& shownSprite(const char* data, const char* name)
    {
        sprites.push_back(Sprite::create(false, name, {}, spriteSlot(data)));
        Sprite& sprite = *sprites.back();
        sprite.initialize(Matrix43::identity());
        sprite.setVisible(true);
        return sprite;
    }

    std::shared_ptr<videotest::null::Control> control = std::make_shared<videotest::null::Control>(
        videotest::null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes())}});
    bool started = false;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::vector<std::unique_ptr<Particle>> particles;
    std::vector<std::unique_ptr<Sprite>> sprites;
};

} // namespace effecttest
