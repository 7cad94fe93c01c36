// The demo's painted view on the null device, the clocks stepping a twentieth
// of a second a frame: the player's key "2" shows the scene from the view
// point of its painted backdrop, the sprite named like the scene, with the
// crate and the campfire painted in and so not drawn while the torch, not
// painted, burns on in view; the picture's two lamps blink in turn; the key
// again brings back the camera of before and draws the crate and fire again.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "model/Model.h"
#include "platform/window/Window.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/camera/CameraCore.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/PlayerInput.h"

namespace {

class DemoPainting : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
        collect();
    }

    // The window's messages first, as the main loop takes them.
    void step() override
    {
        advanceAfterMessages(0.05);
    }
    apptest::FrameStep stepper()
    {
        return [this] { step(); };
    }

    Particle* particleNamed(const char* name) const
    {
        for (int32_t item : scene->list(Scene::List::Particles).items) {
            auto* particle = dynamic_cast<Particle*>(ObjectHandle(static_cast<uint32_t>(item)).get());
            if (particle && std::string(particle->name()) == name)
                return particle;
        }
        return nullptr;
    }

    static uint32_t elementFlags(const Sprite& sprite, const char* id)
    {
        const int index = sprite.findElement(id);
        EXPECT_GE(index, 0) << id;
        return index < 0 ? 0 : sprite.elements()[static_cast<std::size_t>(index)]->flags;
    }
};

TEST_F(DemoPainting, TheKeyShowsTheSceneAsItsBackdropWasPaintedWithItsLampsBlinking)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    auto* painting = dynamic_cast<Sprite*>(scene->findSprite("demo").get());
    ASSERT_NE(painting, nullptr);
    Model* crate = sceneModel("crate");
    Model* box = sceneModel("box");
    Particle* fire = particleNamed("campfire");
    Particle* torch = particleNamed("torch");
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(fire, nullptr);
    ASSERT_NE(torch, nullptr);
    frames(5);
    EXPECT_TRUE(painting->isHidden());
    EXPECT_TRUE(crate->hasFlag(modelflag::InView));
    const int32_t modeBefore = core.cameraMode();

    apptest::pressKey(SDL_SCANCODE_2, stepper());
    ASSERT_TRUE(saw("log():Demo painting [demo] shown: elements [background, lamp_1, lamp_2], painted in [crate, "
                    "campfire]"));
    frames(3);
    EXPECT_EQ(core.cameraMode(), cameramode::Mode2d);
    EXPECT_NE(core.stateFlags() & stateflags::View2d, 0u);
    EXPECT_FALSE(painting->isHidden());
    // The camera stands where the picture was painted from, looking along +z.
    const Matrix43& view = scene->camera()->matrix;
    EXPECT_NEAR(view.translation().x, 1.0f, 1e-4f);
    EXPECT_NEAR(view.translation().y, 1.2f, 1e-4f);
    EXPECT_NEAR(view.translation().z, -5.0f, 1e-4f);
    EXPECT_NEAR(view.axis(2).z, -1.0f, 1e-4f);
    // What is painted in is not drawn over the picture; the rest is.
    EXPECT_FALSE(crate->hasFlag(modelflag::InView));
    EXPECT_TRUE(box->hasFlag(modelflag::InView));
    EXPECT_FALSE(fire->hasFlag(particleflags::Drawn));
    EXPECT_TRUE(torch->hasFlag(particleflags::Drawn));

    // One lamp lit at a time, in turn, its picture loaded while it is.
    std::vector<std::string> lit;
    for (int i = 0; i < 50; ++i) {
        step();
        const uint32_t first = elementFlags(*painting, "lamp_1");
        const uint32_t second = elementFlags(*painting, "lamp_2");
        ASSERT_NE((first ^ second) & SpriteElementState::Shown, 0u) << i;
        const bool firstLit = (first & SpriteElementState::Shown) != 0;
        EXPECT_NE((firstLit ? first : second) & SpriteElementState::Registered, 0u) << i;
        EXPECT_EQ((firstLit ? second : first) & SpriteElementState::Registered, 0u) << i;
        const std::string now = firstLit ? "lamp_1" : "lamp_2";
        if (lit.empty() || lit.back() != now)
            lit.push_back(now);
    }
    EXPECT_GE(lit.size(), 4u);
    EXPECT_TRUE(saw("log():Demo painting lamp [lamp_2] lit [true]"));

    apptest::pressKey(SDL_SCANCODE_2, stepper());
    ASSERT_TRUE(saw("log():Demo painting [demo] closed: painted in [0]"));
    frames(3);
    EXPECT_EQ(core.cameraMode(), modeBefore);
    EXPECT_EQ(core.stateFlags() & stateflags::View2d, 0u);
    EXPECT_TRUE(painting->isHidden());
    for (const char* lamp : {"lamp_1", "lamp_2"})
        EXPECT_EQ(elementFlags(*painting, lamp) & (SpriteElementState::Shown | SpriteElementState::Displayed), 0u)
            << lamp;
    EXPECT_TRUE(crate->hasFlag(modelflag::InView));
    EXPECT_TRUE(fire->hasFlag(particleflags::Drawn));
    // The blinking has stopped with the picture.
    const std::size_t blinks = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("log():Demo painting lamp");
    });
    frames(20);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("log():Demo painting lamp"); }),
              static_cast<std::ptrdiff_t>(blinks));
}

} // namespace
