// Physics model data files (".fx4"): the geometry of the rigits of a fixed
// header (every rigit kind, a cloth among them), read only (the engine writes
// none). Data that reads is then used as the engine uses it: a model's
// physics model is made from the header and the data in a physics scene,
// takes a sub-step there and is deleted again.

#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsModels.h"
#include "fuzz/PhysicsWorld.h"
#include "physics/Q7PhysicsModelData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const fuzzsupport::Bytes header =
        packwriter::physicsModelHeader(fuzzsupport::physicsRigits(), fuzzsupport::physicsJoints());
    auto headerStream = fuzzsupport::streamOf(header);
    Q7PhysicsModelData model;
    fuzzsupport::require(model.readHeader(*headerStream) == 1, "fixed header");
    auto stream = fuzzsupport::streamOf(data, size);
    const bool taken = model.readData(*stream) >= 0;
    model.release("fuzz");
    if (taken)
        fuzzsupport::stepModelFiles(header, fuzzsupport::Bytes(data, data + size));
    fuzzsupport::endInput();
    return 0;
}
