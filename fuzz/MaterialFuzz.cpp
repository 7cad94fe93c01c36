// Stored materials of model data and the texture-reference slots they hold: the
// input is read as a material and as a lone slot.

#include "fuzz/FuzzSupport.h"
#include "render/MaterialData.h"
#include "render/TextureHandlerRef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    {
        MaterialData material;
        fuzzsupport::checkRoundTrip(data, size, material, &MaterialData::read, &MaterialData::write, "material");
    }
    {
        TextureHandlerRef reference;
        fuzzsupport::checkRoundTrip(data, size, reference, &TextureHandlerRef::read, &TextureHandlerRef::write,
                                    "texture slot");
    }
    fuzzsupport::endInput();
    return 0;
}
