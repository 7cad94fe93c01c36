// demodata: writes the files of the demo game's data into a folder.

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/demodata/DemoBanner.h"
#include "tools/demodata/DemoBeam.h"
#include "tools/demodata/DemoData.h"
#include "tools/demodata/DemoGate.h"
#include "tools/demodata/DemoHarbour.h"
#include "tools/demodata/DemoLab.h"
#include "tools/demodata/DemoPainting.h"
#include "tools/demodata/DemoProps.h"
#include "tools/demodata/DemoShed.h"
#include "tools/demodata/DemoTorch.h"
#include "tools/demodata/DemoWatch.h"
#include "tools/demodata/DemoYard.h"

// Gathers the demo's files as names with bytes and writes each under the given folder. The parts
// are written in the listed order, so a later file of the same name would replace an earlier one.
// The first failed write ends the run with 1 and leaves the files before it in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: demodata OUTPUT_FOLDER\n\nWrites the demo game's data files into OUTPUT_FOLDER, which must exist.\n",
                   stderr);
        return 2;
    }
    // The braced list is built in full before the first pass, so all the parts are in memory
    // before a file is opened.
    for (const auto& part : {demodata::sceneFiles(), demodata::characterFiles(), demodata::storyFiles(),
                             demodata::screenFiles(), demodata::screenActionFiles(),
                             demodata::animationFiles(), demodata::gateFiles(), demodata::harbourFiles(),
                             demodata::bannerFiles(), demodata::labFiles(), demodata::watchFiles(), demodata::torchFiles(), demodata::paintingFiles(), demodata::yardFiles(), demodata::propsFiles(), demodata::beamFiles(),
                             demodata::shedFiles()}) {
        for (const demodata::File& file : part) {
            const std::string path = std::string(argv[1]) + "/" + file.name;
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
            // A file that could not be opened ends here too, since its stream stays failed through
            // the write.
            if (!out) {
                std::fprintf(stderr, "demodata: can't write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
