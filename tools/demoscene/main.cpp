// demoscene: writes the files of the demo game's scene into a folder.

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/demoscene/DemoScene.h"

// Writes what demoscene::files() returns into the given folder, replacing files of the same names,
// and stops at the first that fails.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: demoscene OUTPUT_FOLDER\n\nWrites the demo scene's files into OUTPUT_FOLDER, which must exist.\n",
                   stderr);
        return 2;
    }
    for (const demoscene::File& file : demoscene::files()) {
        const std::string path = std::string(argv[1]) + "/" + file.name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        // Also true when the file could not be opened, as the write leaves the stream failed.
        if (!out) {
            std::fprintf(stderr, "demoscene: can't write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
