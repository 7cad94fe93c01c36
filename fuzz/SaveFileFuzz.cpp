// A save-game file as a restore takes it: the footer, the header with its JPEG
// picture, the one block that must fill the bytes before the title, then the
// body by the restore's own check, over a small game on the game core. A file
// that passes must restore into that game, and the game saved again: that body
// passes the check, and restored and saved once more it gives the same bytes.
// The file is then written again around it (picture, stored value, title) and
// must read back with the same values.

#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/SaveGameWorld.h"
#include "story/SaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using fuzzsupport::SaveGameWorld;
    SaveGameWorld::instance();
    const SaveBodyCheck check = [](MemoryStream& body) {
        return SaveGameWorld::checked({body.data(), static_cast<std::size_t>(body.size())});
    };
    const std::vector<uint8_t> file(data, data + size);
    SaveHeader header;
    MemoryStream body;
    if (readSaveFile(file, header, body, check) == SaveFileRead::Ok) {
        fuzzsupport::Bytes state = fuzzsupport::bytesOf(body);
        // What the check passes the restore takes: a restore that failed now
        // would have thrown the running game away. The restored game's own
        // save restores to the same body.
        fuzzsupport::require(SaveGameWorld::restore(state), "checked save restored");
        state = SaveGameWorld::body();
        fuzzsupport::require(SaveGameWorld::checked(state), "restored game's save checked");
        fuzzsupport::require(SaveGameWorld::restore(state), "restored game's save restored");
        fuzzsupport::require(SaveGameWorld::body() == state, "restored game's save body");
        if (!header.title.empty()) {
            std::vector<uint8_t> again;
            fuzzsupport::require(buildSaveFile("fuzz.jpg", header, state, check, again), "save file written");
            SaveHeader reread;
            MemoryStream rebody;
            fuzzsupport::require(readSaveFile(again, reread, rebody, check) == SaveFileRead::Ok,
                                 "save file read again");
            fuzzsupport::require(fuzzsupport::bytesOf(rebody) == state, "save body");
            fuzzsupport::require(reread.title == header.title, "save title");
            fuzzsupport::require(std::memcmp(&reread.storedValue, &header.storedValue, sizeof(double)) == 0,
                                 "save stored value");
            fuzzsupport::require(reread.screenshot.width == header.screenshot.width &&
                                     reread.screenshot.height == header.screenshot.height,
                                 "save picture size");
        }
    }
    fuzzsupport::endInput();
    return 0;
}
