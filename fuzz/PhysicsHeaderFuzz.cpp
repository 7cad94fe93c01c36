// Physics model header files (".fh4"): rigit and joint records, read only (the
// engine writes none). A header that reads is then used as the engine uses it,
// with a data file that fits its rigits (a triangle each, and a cloth triangle
// for each cloth): a model's physics model is made from them in a physics
// scene, takes a sub-step there and is deleted again.

#include <array>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsWorld.h"
#include "physics/Q7PhysicsModelData.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace {

// One triangle for each rigit, and one cloth triangle for each cloth.
fuzzsupport::Bytes fittingData(const Q7PhysicsModelData& model)
{
    constexpr float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    std::array<std::array<uint8_t, 48>, 3> clothVertices{};
    for (std::size_t i = 0; i < 3; ++i)
        std::memcpy(clothVertices[i].data(), corners[i], sizeof corners[i]);
    std::vector<packwriter::PhysicsRigit> rigits;
    for (const auto& read : model.rigits) {
        packwriter::PhysicsRigit& rigit = rigits.emplace_back();
        rigit.flags = read ? read->flags : 0;
        rigit.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
        rigit.triangles = {{0, 2, 1, 0, 0}};
        rigit.clothVertices.assign(clothVertices.begin(), clothVertices.end());
        rigit.clothTriangles = {{0, 2, 1}};
    }
    return packwriter::physicsModelData(rigits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto stream = fuzzsupport::streamOf(data, size);
    Q7PhysicsModelData model;
    if (model.readHeader(*stream) == 1) {
        model.checkBeforeUnload();
        fuzzsupport::stepModelFiles(fuzzsupport::Bytes(data, data + size), fittingData(model));
    }
    model.release("fuzz");
    fuzzsupport::endInput();
    return 0;
}
