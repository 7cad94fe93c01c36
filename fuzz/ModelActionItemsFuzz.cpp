// A model's saved action items: the count, then each item's flags and ranges.

#include "fuzz/FuzzSupport.h"
#include "model/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Model* model = new Model("fuzz");
    fuzzsupport::checkRoundTrip(data, size, model->actions, &ModelActionItems::read, &ModelActionItems::write,
                                "model action items");
    fuzzsupport::endInput();
    return 0;
}
