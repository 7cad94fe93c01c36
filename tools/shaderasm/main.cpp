// shaderasm: assembles one shader model 2 program from its text into the binary
// code (32-bit little-endian tokens) the engine's shader package holds.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/shaderasm/ShaderAssembler.h"

namespace {

constexpr const char* Usage = R"(Usage: shaderasm SOURCE OUTPUT

Assembles SOURCE, vs_2_0, ps_2_0 or ps_2_a assembly text, into OUTPUT, the
program's tokens with a constant table of the constants SOURCE declares.

Exit status: 0 when OUTPUT was written, 1 for an error in SOURCE (the message
names the line) or a file that cannot be read or written, 2 for wrong usage.
)";

} // namespace

int main(int argc, char** argv)
{
    // argc counts the program name, so 3 means exactly two paths.
    if (argc != 3) {
        std::cerr << Usage;
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "shaderasm: cannot read " << argv[1] << "\n";
        return 1;
    }
    // The braces make this an object; with parentheses the line could be read as a function
    // declaration.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const shaderasm::AssemblyResult result = shaderasm::assemble(text);
    if (!result.ok()) {
        // error holds a value here because ok() returned false.
        std::cerr << argv[1] << ":" << result.error->line << ": " << result.error->reason << "\n";
        return 1;
    }
    const auto bytes = shaderasm::tokenBytes(result.code);
    // Opened only after assembly succeeded, so an error in the source leaves an existing output
    // file untouched. Binary mode keeps a token byte of 0x0A from being expanded to two bytes on
    // Windows.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "shaderasm: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
