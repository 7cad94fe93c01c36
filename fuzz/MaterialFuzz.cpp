// Stored materials of model data and the texture-reference slots they hold: the
// input is read as a material and as a lone slot. A material that reads is set
// up on a render core over the null device, at the fixed-pipeline details and
// at the highest, its textures allocated, its passes and its depth pass drawn on
// a stand-in element lit by a point and a directional light, and released.

#include "fuzz/FuzzSupport.h"
#include "fuzz/RenderWorld.h"
#include "render/MaterialData.h"
#include "render/TextureHandlerRef.h"
#include "tests/render/QuadElement.h"

namespace {

void drawStoredMaterial(const MaterialData& stored)
{
    fuzzsupport::RenderWorld& world = fuzzsupport::RenderWorld::instance();
    static materialtest::QuadElement* element = [&world] {
        auto* made = new materialtest::QuadElement(world.render);
        made->addLight(materialtest::PointLight);
        made->addLight(materialtest::DirectionalLight);
        return made;
    }();
    for (uint32_t details : {0u, 2u}) {
        world.settings().details = details;
        Material material;
        material.setup(world.render, stored);
        material.allocate(world.render);
        material.inView = true;
        renderElementMaterial(world.render, *element, material);
        renderElementDepth(world.render, *element, material);
        element->draws.clear();
        material.release(world.render, true);
    }
    world.endInput();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    {
        MaterialData material;
        fuzzsupport::checkRoundTrip(data, size, material, &MaterialData::read, &MaterialData::write, "material");
        MaterialData stored;
        if (stored.read(*fuzzsupport::streamOf(data, size)) >= 0)
            drawStoredMaterial(stored);
    }
    {
        TextureHandlerRef reference;
        fuzzsupport::checkRoundTrip(data, size, reference, &TextureHandlerRef::read, &TextureHandlerRef::write,
                                    "texture slot");
    }
    fuzzsupport::endInput();
    return 0;
}
