// A model's saved record, read into a model without model data: names, placement,
// flag words, properties, elements, handles, action items and the voice. A
// record that reads is validated as a restore validates it, and the model takes
// the update phases of one frame.

#include "fuzz/FuzzSupport.h"
#include "model/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Model* model = new Model("fuzz");
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return model->read(stream); },
        [&](DataStream& stream) { return model->write(stream); }, "model record");
    const CurrentTime frame = fuzzsupport::frameAt();
    model->validate();
    model->updateSubStep(frame, 0);
    model->updateSubStepLate(frame, 0);
    model->updateFrame(frame, 0);
    model->updateRender(frame, 0);
    fuzzsupport::endInput();
    return 0;
}
