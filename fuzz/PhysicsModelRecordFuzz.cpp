// A physics model's saved record: scale, handles, flags, the selected rigit,
// each record's flags and pose, and the joint placeholders.

#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsRecords.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsModelDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::PhysicsRecords& records = fuzzsupport::PhysicsRecords::instance();
    static PhysicsModel* model = new PhysicsModel(records.core.modelData().request("fuzz", false), nullptr, nullptr);
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return model->read(stream); },
        [&](DataStream& stream) { return model->write(stream); }, "physics model record");
    fuzzsupport::endInput();
    return 0;
}
