// The demo on the null device: the hero's picture is a JPEG of the packages,
// so its material's texture comes from the texture manager's handler of
// packed image pairs, decoded in memory; the frames set that texture on the
// device for the hero.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "model/Model.h"
#include "model/ModelElement.h"
#include "platform/gfx/null/NullGfx.h"
#include "render/Material.h"
#include "render/textures/DXCompressedPackedTextureHandler.h"
#include "tests/app/DemoSteps.h"

namespace {

class DemoPackedTexture : public apptest::DemoSteps {};

TEST_F(DemoPackedTexture, TheHeroDrawsWithItsPictureDecodedFromThePackedJpeg)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    clocks.install();
    frames(2);
    auto* hero = dynamic_cast<Model*>(GameCore::instance().findObject("hero", false).get());
    ASSERT_NE(hero, nullptr);
    ASSERT_FALSE(hero->elements.empty());
    const ModelElement& element = *hero->elements[0];
    const ModelElementLod& level = element.lods[static_cast<std::size_t>(element.lod)];
    ASSERT_FALSE(level.materials.empty());
    const DXTextureHandler* diffuse = level.materials[0]->slots[Material::DiffuseSlot].currentHandler();
    const auto* packed = dynamic_cast<const DXCompressedPackedTextureHandler*>(diffuse);
    ASSERT_NE(packed, nullptr) << "the picture is not the packed image pair";
    EXPECT_STREQ(packed->name(), "hero_skin");
    ASSERT_NE(packed->texture, nullptr) << "not decoded onto the device";

    // The frame sets it on a stage.
    const std::string id = platform::gfx::null::idOf(packed->texture.get());
    const std::vector<std::string> calls = frame();
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [&id](const std::string& call) {
                               return call.rfind("SetTexture(", 0) == 0 && call.find("," + id + ")") != std::string::npos;
                           }),
              calls.end());
}

} // namespace
