// shaderpack: builds the engine's shader package (a container of shader code,
// one entry per table shader and valid permutation) from assembly sources and
// a sources list that says which source each entry's code comes from.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/packwriter/PackWriter.h"
#include "tools/shaderpack/PackageNames.h"
#include "tools/shaderpack/PackageSources.h"

namespace {

// Turns a sources list into one container file in three steps, each running only if the one before
// gave no errors. The list's text is parsed into rules, the rules and the full set of entry names
// go to buildPackage, and the resulting entries are serialised and written. Parse and build errors
// end up in one vector, which decides whether OUTPUT is touched.
constexpr const char* Usage = R"(Usage: shaderpack SOURCES OUTPUT

Writes OUTPUT, the shader package, from the sources list SOURCES. Each line of
SOURCES is empty, a comment starting with '#', or

  ENTRY-PATTERN  SOURCE-FILE

ENTRY-PATTERN is an entry name with its profile prefix ("vs_2_0VS_SHADOWD");
'*' in it stands for any text. SOURCE-FILE is assembly text (see shaderasm),
found beside SOURCES. The first rule that matches an entry gives its code;
every entry must match a rule and every rule an entry.

Exit status: 0 when OUTPUT was written, 1 for errors (each names its file and
line), 2 for wrong usage.
)";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << Usage;
        return 2;
    }
    const std::string listPath = argv[1];
    std::ifstream in(listPath, std::ios::binary);
    if (!in) {
        std::cerr << "shaderpack: cannot read " << listPath << "\n";
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> errors;
    const auto rules = shaderpack::parseSourceRules(text, listPath, errors);
    // Source files are looked up beside the list, so its directory is cut from the path:
    // "packs/list.txt" gives "packs", and a bare "list.txt" gives ".".
    const std::size_t slash = listPath.find_last_of('/');
    const std::string sourceDir = slash == std::string::npos ? "." : listPath.substr(0, slash);
    // A list with errors skips the build, and the empty PackageBuild adds nothing when its errors
    // are appended below.
    const shaderpack::PackageBuild build =
        errors.empty() ? shaderpack::buildPackage(rules, sourceDir, shaderpack::packageEntryNames())
                       : shaderpack::PackageBuild{};
    errors.insert(errors.end(), build.errors.begin(), build.errors.end());
    if (!errors.empty()) {
        for (const std::string& e : errors)
            std::cerr << e << "\n";
        return 1;
    }
    const packwriter::Bytes bytes = packwriter::containerFile(build.entries);
    // Opening truncates OUTPUT, so this must stay after the error check; a failed build then
    // leaves an earlier package as it was.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "shaderpack: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
