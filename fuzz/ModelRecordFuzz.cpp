// A model's saved record, read into a model without model data: names, placement,
// flag words, properties, elements, handles, action items and the voice tag.

#include "fuzz/FuzzSupport.h"
#include "model/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Model* model = new Model("fuzz");
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return model->read(stream); },
        [&](DataStream& stream) { return model->write(stream); }, "model record");
    fuzzsupport::endInput();
    return 0;
}
