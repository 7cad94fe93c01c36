// Variable trees: the packed single file (".ptxt4") and the tree of a compiled
// resource (".txt4") are both a stored node with its descendants. The stored value
// of one node alone is the form save games use. A tree that reads is then read
// as scripts read it: every node (of the first few hundred) found again by name
// under its parent and taken as a number, an index, a text and a table.

#include <cstddef>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "script/ScriptVariable.h"

namespace {

constexpr std::size_t VisitedNodes = 256;

void readAsScripts(ScriptVariable& root)
{
    std::vector<ScriptVariable*> pending{&root};
    for (std::size_t visited = 0; !pending.empty() && visited < VisitedNodes; ++visited) {
        ScriptVariable& node = *pending.back();
        pending.pop_back();
        if (ScriptVariable* parent = node.parent())
            parent->getChildIndex(node.name().c_str());
        ScriptVariable::toIndex(node.asFloat());
        node.asBool();
        node.asString();
        node.asWideString();
        node.width();
        node.height();
        for (std::size_t i = 0; i < node.childCount(); ++i)
            pending.push_back(&node.child(i));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ScriptVariable tree;
    fuzzsupport::checkRoundTrip(data, size, tree, &ScriptVariable::read, &ScriptVariable::write, "variable tree");
    readAsScripts(tree);
    ScriptVariable value;
    fuzzsupport::checkRoundTrip(data, size, value, &ScriptVariable::readValue, &ScriptVariable::writeValue,
                                "variable value");
    fuzzsupport::endInput();
    return 0;
}
