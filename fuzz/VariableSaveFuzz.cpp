// The save-game block of modified global variables, restored over a fixed tree.
// A block that restores is written from the tree and must restore the same way
// into a fresh tree.

#include "fuzz/FuzzSupport.h"
#include "fuzz/GlobalsTree.h"
#include "script/VariablesCore.h"

namespace {

std::unique_ptr<VariablesCore> freshCore()
{
    static const fuzzsupport::Bytes tree = packwriter::variableTree(fuzzsupport::globalsTree());
    auto core = std::make_unique<VariablesCore>();
    auto stream = fuzzsupport::streamOf(tree);
    fuzzsupport::require(core->globals().readSingleFile(*stream, "globals", 0) > 0, "globals tree");
    return core;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<VariablesCore> core = freshCore();
    auto input = fuzzsupport::streamOf(data, size);
    if (core->read(*input) >= 0) {
        const fuzzsupport::Bytes first = fuzzsupport::written([&](DataStream& s) { return core->write(s); });
        std::unique_ptr<VariablesCore> again = freshCore();
        auto stream = fuzzsupport::streamOf(first);
        fuzzsupport::require(again->read(*stream) == static_cast<int>(first.size()), "saved variables read");
        fuzzsupport::require(fuzzsupport::written([&](DataStream& s) { return again->write(s); }) == first,
                             "saved variables");
    }
    fuzzsupport::endInput();
    return 0;
}
