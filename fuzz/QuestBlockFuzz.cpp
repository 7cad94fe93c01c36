// The quest block of save games: flags, the current quest's name, the quest
// stack and every quest's object states. A block that reads runs its stack as
// the next frame does (no quest function exists here: each command is reported).

#include "core/GameCore.h"
#include "fuzz/FuzzSupport.h"
#include "story/QuestLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    QuestLogic& logic = GameCore::instance().questLogic();
    // No quest file holds the quest read: the read answers 1 once it has taken the
    // whole block, which is then its length.
    auto read = [&logic](DataStream& stream) {
        const int status = logic.read(stream);
        return status == 1 ? stream.tell() : status;
    };
    auto input = fuzzsupport::streamOf(data, size);
    const bool taken = read(*input) >= 0;
    fuzzsupport::checkRoundTrip(data, size, read, [&logic](DataStream& stream) { return logic.write(stream); },
                                "quest block");
    if (taken)
        logic.stack().run(logic.globalFunction());
    logic.release();
    fuzzsupport::endInput();
    return 0;
}
