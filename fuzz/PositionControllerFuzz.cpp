// A position controller's saved record: base frame, limits, offset smoother and
// reserved words; the controller then moves its model for one frame.

#include "character/PositionController.h"
#include "core/Matrix43.h"
#include "fuzz/FuzzSupport.h"
#include "model/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Model model("fuzz");
    PositionController controller(model);
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return controller.read(stream); },
        [&](DataStream& stream) { return controller.write(stream); }, "position controller");
    controller.update(fuzzsupport::frameAt());
    Matrix43 orientation;
    controller.getOrientation(orientation);
    fuzzsupport::endInput();
    return 0;
}
