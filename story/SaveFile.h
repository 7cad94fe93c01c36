#pragma once
// Save-game files: a JPEG screenshot, the end magic, the session's stored value,
// the game state as one compressed block, the UTF-16 title and a 20-byte footer
// that validates the file from its end. A file is written only once everything
// in it is ready and replaces an older save whole; a file is read and checked
// completely (footer, picture, block, body) before anything uses it.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ImageBuffer.h"

class DataStream;
class MemoryStream;
namespace platform::system {
class FileCalls;
FileCalls& systemFileCalls();
} // namespace platform::system

namespace savefile {

constexpr uint32_t EndMagic = 0x9A70DE31u;
constexpr uint32_t TitleMagic = 0x1AE08570u;
constexpr int JpegQuality = 60;
constexpr int CompressionLevel = 6;
// Smaller files are broken whatever they hold.
constexpr int MinFileSize = 1024;
// n, the title magic, the end magic, J, the end magic.
constexpr int FooterSize = 20;
// The end magic and the stored value after the picture.
constexpr int HeaderFieldsSize = 12;
// Block mode, stored size, raw size.
constexpr int BlockHeaderSize = 9;
// The title fits a 512-unit buffer with its terminator.
constexpr std::size_t MaxTitleUnits = 511;
// The longest path of a save file.
constexpr std::size_t MaxPathLength = 1023;
constexpr const char* Extension = ".jpg";

} // namespace savefile

// One file's header in memory: the picture, the fields after it and the title.
struct SaveHeader {
    uint32_t jpegSize = 0;
    ImageBuffer screenshot;
    uint32_t endMagic = savefile::EndMagic;
    double storedValue = 0.0;
    std::u16string title;

    // Frees the pixels and the title.
    void release();
};

// Checks a body before it is written or used: true when it would restore.
using SaveBodyCheck = std::function<bool(MemoryStream& body)>;

// The path of the save `name` in `folder`: the name lower-cased plus ".jpg". A
// name that is empty, holds '/', '\', "..", a control character, or makes a path
// over 1023 characters is refused and logged.
bool savePathOf(const std::string& folder, const char* name, std::string& path);

// Writes the picture as JPEG, the end magic and the stored value; the bytes
// written, or -1 (logged) when the picture is missing or cannot be encoded.
int writeSaveHeader(DataStream& stream, SaveHeader& header);
// Writes the title (cut to 511 units) and the footer; the bytes written, or -1
// (logged) for an empty title.
int writeSaveFooter(DataStream& stream, const SaveHeader& header);
// The footer check; the title (when stored and not empty) goes to `title`.
bool checkSaveFooter(DataStream& stream, std::u16string* title);
// From position 0: the footer check, the picture and the fields after it into
// `header`; the bytes read after the picture, or negative.
int readSaveHeader(DataStream& stream, SaveHeader& header);

// The whole file for a body, built in memory: nothing is created when a part
// fails. An empty title fails first; a body that fails `check` fails the save;
// a body zlib cannot compress is stored (block mode 0).
bool buildSaveFile(const std::string& path, SaveHeader& header, std::span<const uint8_t> body,
                   const SaveBodyCheck& check, std::vector<uint8_t>& file);
// Builds the file and puts it at `path` in place of an older one; on any failure
// (logged) the older file stays as it was and no other file is left.
bool writeSaveFile(const std::string& path, SaveHeader& header, std::span<const uint8_t> body,
                   const SaveBodyCheck& check = {},
                   platform::system::FileCalls& calls = platform::system::systemFileCalls());

// What reading a file found.
enum class SaveFileRead { Ok, BrokenHeader, BrokenData, BodyRefused };
// Checks a whole file in memory: the footer with the title fitting between the
// block and the footer, the picture, exactly one block of mode 0 or 1 filling
// the bytes before the title, then the body by `check`. Nothing is logged.
SaveFileRead readSaveFile(std::span<const uint8_t> file, SaveHeader& header, MemoryStream& body,
                          const SaveBodyCheck& check);
// Opens and reads the file at `path` as a restore does, logging its messages;
// true when the header and body are ready to use.
bool loadSaveFile(const std::string& path, SaveHeader& header, MemoryStream& body, const SaveBodyCheck& check);
// The whole of an existing save file; false when it cannot be opened or read
// (`opened` tells which), or is too large to be a save.
bool readSaveFileBytes(const std::string& path, std::vector<uint8_t>& bytes, bool* opened = nullptr);
// Deletes the save file of a name in `folder`; false (logged) when it is refused,
// missing or cannot be deleted.
bool deleteSaveFile(const std::string& folder, const char* name);
// Removes (logged) the temporary files that writes of save files whose file
// names `ofTarget` accepts left in `folder` when the game ended mid-write.
void removeStaleSaveTemporaries(const std::string& folder, const std::function<bool(std::string_view target)>& ofTarget,
                                platform::system::FileCalls& calls = platform::system::systemFileCalls());
