// Quest files (".quest"): read whole or refused.

#include "fuzz/FuzzSupport.h"
#include "story/QuestData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    int status = 0;
    Q7QuestData::createFromHeader(*input, "fuzz", status);
    fuzzsupport::endInput();
    return 0;
}
