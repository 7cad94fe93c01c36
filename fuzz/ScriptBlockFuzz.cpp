// The script block of save games: the trigger handler names and the World's
// handler table.

#include "fuzz/FuzzSupport.h"
#include "script/ScriptCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static ScriptCore scripts;
    fuzzsupport::checkRoundTrip(data, size, scripts, &ScriptCore::read, &ScriptCore::write, "script block");
    fuzzsupport::endInput();
    return 0;
}
