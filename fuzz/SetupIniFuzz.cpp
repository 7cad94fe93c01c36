// setup.ini as the options read it: the text is parsed as the player's layer,
// read into an options record (with the key bindings) and written back; that
// file is read into a fresh record and written, twice. From the first written
// file on, reading and writing must give the same record and the same bytes.
// The first pass may differ: values are written at two decimals, and keys
// without a value still widen the alignment of their section until a re-read
// drops them.

#include <cstdio>
#include <string>

#include "core/IniFile.h"
#include "fuzz/FuzzSupport.h"
#include "input/InputCore.h"
#include "story/GameSetup.h"
#include "tests/input/ViewDoubles.h"
#include "tests/support/TempDir.h"

namespace {

std::string setupIniBytes(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// Reads the configuration into a fresh record and the buttons, writes both
// back into it and then to `path`; the bytes written.
std::string setupIniPass(IniFile& config, InputCore& input, GameSetupRecord& record, const std::string& path)
{
    GameSetup setup;
    setup.connect(GameSetupSystems{&config, &input.virtualDevices, nullptr, nullptr});
    setup.read(record);
    setup.write(record);
    fuzzsupport::require(config.write(path.c_str(), 0) > 0, "setup.ini written");
    return setupIniBytes(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static testsupport::TempDir dir;
    static const std::string path = dir.file("setup.ini");
    static viewtest::TestServices services;
    IniFile config;
    auto input = fuzzsupport::streamOf(data, size);
    if (config.parse(*input, false) >= 0) {
        InputCore buttons(services);
        GameSetupRecord first;
        setupIniPass(config, buttons, first, path);

        IniFile second;
        fuzzsupport::require(second.read(path.c_str(), false) >= 0, "written setup.ini read");
        InputCore secondButtons(services);
        GameSetupRecord secondRecord;
        const std::string secondBytes = setupIniPass(second, secondButtons, secondRecord, path);

        IniFile third;
        fuzzsupport::require(third.read(path.c_str(), false) >= 0, "rewritten setup.ini read");
        InputCore thirdButtons(services);
        GameSetupRecord thirdRecord;
        const std::string thirdBytes = setupIniPass(third, thirdButtons, thirdRecord, path);
        fuzzsupport::require(thirdRecord == secondRecord, "setup record read back");
        fuzzsupport::require(thirdBytes == secondBytes, "setup.ini bytes written back");
    }
    fuzzsupport::endInput();
    return 0;
}
