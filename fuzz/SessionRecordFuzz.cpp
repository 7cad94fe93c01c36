// The game session's record of a saved game, read and written back.

#include "fuzz/FuzzSupport.h"
#include "story/SessionRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    SessionRecord record;
    fuzzsupport::checkRoundTrip(data, size, record, &SessionRecord::read, &SessionRecord::write, "session record");
    fuzzsupport::endInput();
    return 0;
}
