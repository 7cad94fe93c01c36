// Variable trees: the packed single file (".ptxt4") and the tree of a compiled
// resource (".txt4") are both a stored node with its descendants. The stored value
// of one node alone is the form save games use.

#include "fuzz/FuzzSupport.h"
#include "script/ScriptVariable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ScriptVariable tree;
    fuzzsupport::checkRoundTrip(data, size, tree, &ScriptVariable::read, &ScriptVariable::write, "variable tree");
    ScriptVariable value;
    fuzzsupport::checkRoundTrip(data, size, value, &ScriptVariable::readValue, &ScriptVariable::writeValue,
                                "variable value");
    fuzzsupport::endInput();
    return 0;
}
