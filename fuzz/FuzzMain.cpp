// libFuzzer's entry points for the one fuzz program: it runs the target named by
// the program's own name, fuzz_<target> (the build links each target's name to
// the program), so every target keeps its own command line, seeds and campaign.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/FuzzTargetTable.h"

namespace {

const FuzzTarget* selected = nullptr;

std::string_view targetNameOf(const char* program)
{
    std::string_view name(program);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    constexpr std::string_view Prefix = "fuzz_";
    if (name.starts_with(Prefix))
        name.remove_prefix(Prefix.size());
    return name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string_view name = *argc > 0 ? targetNameOf((*argv)[0]) : std::string_view();
    for (const FuzzTarget& target : fuzzTargets()) {
        if (name == target.name) {
            selected = &target;
            return 0;
        }
    }
    std::fprintf(stderr, "No fuzz target named \"%.*s\"; start the program as fuzz_<target>, one of:\n",
                 static_cast<int>(name.size()), name.data());
    for (const FuzzTarget& target : fuzzTargets())
        std::fprintf(stderr, "  fuzz_%s\n", target.name);
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return selected->run(data, size);
}
