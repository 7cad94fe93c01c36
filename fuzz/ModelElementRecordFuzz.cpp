// A model element's saved record: its flag word and current level, read into the
// only element of a model without model data. A record that reads is validated
// as a restore validates it, and the model takes the update phases of one frame.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "model/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Model* model = [] {
        auto* made = new Model("fuzz");
        made->elements.push_back(std::make_unique<ModelElement>(*made, 0));
        return made;
    }();
    ModelElement& element = *model->elements.front();
    fuzzsupport::checkRoundTrip(data, size, element, &ModelElement::read, &ModelElement::write, "model element record");
    const CurrentTime frame = fuzzsupport::frameAt();
    model->validate();
    model->updateSubStep(frame, 0);
    model->updateSubStepLate(frame, 0);
    model->updateFrame(frame, 0);
    model->updateRender(frame, 0);
    fuzzsupport::endInput();
    return 0;
}
