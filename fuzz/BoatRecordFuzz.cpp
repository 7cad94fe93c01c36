// The saved record of a boat, read into the controller of a model: a record
// that reads must write and read back unchanged, then moves the model for one
// frame.

#include "input/ModelController.h"
#include "fuzz/FuzzSupport.h"
#include "model/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    {
        Model model("fuzz");
        model.setController(ModelController::BoatControlType);
        ModelController& controller = *model.controller();
        fuzzsupport::checkRoundTrip(
            data, size, [&controller](DataStream& stream) { return controller.read(stream); },
            [&controller](DataStream& stream) { return controller.write(stream); }, "boat record");
        model.updateController(fuzzsupport::frameAt());
    }
    fuzzsupport::endInput();
    return 0;
}
