// Event handler tables as objects store them: 24 handler names.

#include "fuzz/FuzzSupport.h"
#include "script/ScriptEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ScriptEventHandlerTable table;
    fuzzsupport::checkRoundTrip(data, size, table, &ScriptEventHandlerTable::read, &ScriptEventHandlerTable::write,
                                "handler table");
    fuzzsupport::endInput();
    return 0;
}
