// Physics model header files (".fh4"): rigit and joint records, read only (the
// engine writes none).

#include "fuzz/FuzzSupport.h"
#include "physics/Q7PhysicsModelData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto stream = fuzzsupport::streamOf(data, size);
    Q7PhysicsModelData model;
    if (model.readHeader(*stream) == 1)
        model.checkBeforeUnload();
    model.release("fuzz");
    fuzzsupport::endInput();
    return 0;
}
