// A save-game file as a restore checks it: the footer, the header with its
// JPEG picture, then the one block that must fill the bytes before the title.
// A file that passes is saved again from what was read (picture, stored value,
// title, body); that file must pass too and give back the same values.

#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "story/SaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> file(data, data + size);
    SaveHeader header;
    MemoryStream body;
    if (readSaveFile(file, header, body, {}) == SaveFileRead::Ok && !header.title.empty()) {
        const fuzzsupport::Bytes state = fuzzsupport::bytesOf(body);
        std::vector<uint8_t> again;
        fuzzsupport::require(buildSaveFile("fuzz.jpg", header, state, {}, again), "save file written");
        SaveHeader reread;
        MemoryStream rebody;
        fuzzsupport::require(readSaveFile(again, reread, rebody, {}) == SaveFileRead::Ok, "save file read again");
        fuzzsupport::require(fuzzsupport::bytesOf(rebody) == state, "save body");
        fuzzsupport::require(reread.title == header.title, "save title");
        fuzzsupport::require(std::memcmp(&reread.storedValue, &header.storedValue, sizeof(double)) == 0,
                             "save stored value");
        fuzzsupport::require(reread.screenshot.width == header.screenshot.width &&
                                 reread.screenshot.height == header.screenshot.height,
                             "save picture size");
    }
    fuzzsupport::endInput();
    return 0;
}
