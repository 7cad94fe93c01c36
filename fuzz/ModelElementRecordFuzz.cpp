// A model element's saved record: its flag word and current level.

#include "fuzz/FuzzSupport.h"
#include "model/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Model* model = new Model("fuzz");
    static ModelElement* element = new ModelElement(*model, 0);
    fuzzsupport::checkRoundTrip(data, size, *element, &ModelElement::read, &ModelElement::write,
                                "model element record");
    fuzzsupport::endInput();
    return 0;
}
