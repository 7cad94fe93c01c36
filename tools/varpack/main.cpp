// varpack: compiles a readable list of script variables into the packed variable
// tree that the engine loads (".ptxt4").

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/packwriter/VariableText.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

// Reads the source text into an in-memory tree of variables, then serialises that tree in one go.
// addVariableText fills the root node and returns its errors as a list, so a single run can report
// several bad lines. Output starts only when that list is empty.
constexpr const char* Usage = R"(Usage: varpack SOURCE OUTPUT

Writes OUTPUT, a packed tree of script variables, from the text file SOURCE.
Each line of SOURCE is empty, a comment starting with '#', or

  PATH TYPE VALUE

PATH is a dotted path below the root ("system.SF_ui_title"); the nodes on the
way are made as arrays. TYPE is one of
  text    VALUE is the rest of the line, as 8-bit text
  wide    VALUE is the rest of the line (UTF-8), stored as UTF-16 text
  number  VALUE is a decimal number
  flag    VALUE is true or false
  table   no VALUE: the node at PATH becomes a table, whose children are
          its columns, each holding one value per row

Exit status: 0 when OUTPUT was written, 1 for a bad line (every error names
its line), 2 for wrong usage.
)";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        // Asking for help counts as success: "varpack --help" prints to stdout and returns 0,
        // while other wrong argument counts print to stderr and return 2. Testing argc first keeps
        // argv[1] from being read when it is absent.
        std::fputs(Usage, argc == 2 && std::string_view(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
    }
    std::ifstream source(argv[1]);
    if (!source) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    packwriter::VariableNode root("root");
    const std::vector<packwriter::VariableTextError> errors = packwriter::addVariableText(root, source);
    for (const packwriter::VariableTextError& error : errors)
        std::cerr << argv[1] << ":" << error.line << ": " << error.what << "\n";
    if (!errors.empty())
        return 1;
    const packwriter::Bytes bytes = packwriter::variableTree(root);
    // Truncates an existing OUTPUT, so it comes after every check on the source.
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream buffers its data, so a full disk may show only on flushing. Left to the
    // destructor, that failure would go unseen and the exit status would be 0.
    if (!output.flush()) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
