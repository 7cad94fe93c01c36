// Physics model data files (".fx4"): the geometry of the rigits of a fixed
// header (every rigit kind, a cloth among them), read only (the engine writes none).

#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsModels.h"
#include "physics/Q7PhysicsModelData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const fuzzsupport::Bytes header =
        packwriter::physicsModelHeader(fuzzsupport::physicsRigits(), fuzzsupport::physicsJoints());
    auto headerStream = fuzzsupport::streamOf(header);
    Q7PhysicsModelData model;
    fuzzsupport::require(model.readHeader(*headerStream) == 1, "fixed header");
    auto stream = fuzzsupport::streamOf(data, size);
    model.readData(*stream);
    model.release("fuzz");
    fuzzsupport::endInput();
    return 0;
}
