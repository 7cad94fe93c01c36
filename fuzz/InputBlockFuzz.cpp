// The saved input block: the virtual devices' state and the views. A block that
// reads takes the input's update of one frame, and each view gives the camera
// its matrix.

#include "core/Matrix43.h"
#include "fuzz/FuzzSupport.h"
#include "input/InputCore.h"
#include "tests/input/ViewDoubles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static viewtest::TestServices services;
    InputCore input(services);
    fuzzsupport::checkRoundTrip(data, size, input, &InputCore::read, &InputCore::write, "input block");
    const CurrentTime frame = fuzzsupport::frameAt();
    input.update(frame);
    Matrix43 view;
    input.observerView.getViewMatrix(frame, view);
    input.fixedView.getViewMatrix(frame, view);
    input.fpsView.getViewMatrix(frame, view, services.mainCharacter());
    input.release();
    fuzzsupport::endInput();
    return 0;
}
