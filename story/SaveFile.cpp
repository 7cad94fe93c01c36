/*
 * Builds, checks, writes, reads and deletes save files. Saving goes from writeSaveFile to
 * buildSaveFile, which lays out picture, fields, compressed block, title and footer in memory and
 * reads the result back before the disk is touched. Loading goes from loadSaveFile to
 * readSaveFile, which checks the footer first, then decodes the picture and inflates the block.
 * The header must be written before the footer, because the picture's size is known only after
 * encoding and is passed on in SaveHeader::jpegSize. Both directions find the block by arithmetic
 * on that size and the title length, so a layout change has to be made on both sides.
 */
#include "story/SaveFile.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/FilePath.h"
#include "core/ImageCodecs.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/System.h"

namespace {

// zlib cannot expand a stream by more than about 1032 times.
constexpr uint64_t MaxSaveInflateRatio = 1032;

// Builds the value from single bytes, lowest first, so neither alignment nor the machine's byte
// order matters: 31 DE 70 9A gives 0x9A70DE31.
uint32_t getSaveU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The inverse of getSaveU32: 1000 (0x3E8) is stored as E8 03 00 00. The caller provides room for
// four bytes.
void putSaveU32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The u32 at `position`, read without moving the stream; false when it is not there.
bool readSaveU32At(DataStream& stream, int position, uint32_t& value)
{
    uint8_t bytes[4];
    // A short read near the end counts as absent, and `value` then keeps what the caller put
    // there.
    if (position < 0 || stream.readAt(position, bytes, 4) != 4)
        return false;
    value = getSaveU32(bytes);
    return true;
}

// The title as it is stored: up to its first zero unit, at most 511 units.
std::u16string storedTitle(std::u16string_view title)
{
    // Writer and reader both cut titles here, so the lengths they work with agree. A title that
    // starts with a zero unit becomes empty and counts as missing.
    const std::size_t zero = title.find(u'\0');
    if (zero != std::u16string_view::npos)
        title = title.substr(0, zero);
    return std::u16string(title.substr(0, savefile::MaxTitleUnits));
}

// Turns a partial write into -1, so callers need to test only for a negative result.
int writeSaveBytes(DataStream& stream, const void* data, int length)
{
    const int written = stream.write(data, length);
    return written == length ? written : -1;
}

// The body as a block: zlib level 6, or stored when zlib fails.
std::vector<uint8_t> compressSaveBody(std::span<const uint8_t> body)
{
    const uLong raw = static_cast<uLong>(body.size());
    // compressBound is the most zlib can need for this input, so compress2 has enough room; the
    // block is cut to its real size afterwards.
    std::vector<uint8_t> block(savefile::BlockHeaderSize + compressBound(raw));
    uLongf packed = compressBound(raw);
    // An empty span may have a null data(), so zlib gets a valid address although it reads nothing
    // from it.
    static const uint8_t empty = 0;
    const int code = compress2(block.data() + savefile::BlockHeaderSize, &packed, body.empty() ? &empty : body.data(),
                               raw, savefile::CompressionLevel);
    uint8_t mode = 1;
    if (code != Z_OK) {
        engineLog().systemError("Failed compress memory stream (%i)", code);
        engineLog().systemError("Can't compress memory data");
        mode = 0;
        // A stored block has equal stored and raw sizes, which inflateSaveBody demands of mode 0.
        packed = raw;
        block.resize(savefile::BlockHeaderSize + body.size());
        if (!body.empty())
            std::memcpy(block.data() + savefile::BlockHeaderSize, body.data(), body.size());
    }
    block.resize(savefile::BlockHeaderSize + packed);
    // The mode is at byte 0, the stored size at 1 and the raw size at 5. A 100-byte body packed to
    // 60 gives 1, 60, 100 and a block of 69 bytes.
    block[0] = mode;
    putSaveU32(block.data() + 1, static_cast<uint32_t>(packed));
    putSaveU32(block.data() + 5, static_cast<uint32_t>(raw));
    return block;
}

// The body from the block that fills `block` exactly; false when it does not.
bool inflateSaveBody(std::span<const uint8_t> block, MemoryStream& body)
{
    if (block.size() < savefile::BlockHeaderSize)
        return false;
    const uint8_t mode = block[0];
    const uint32_t stored = getSaveU32(block.data() + 1);
    const uint32_t raw = getSaveU32(block.data() + 5);
    if (mode > 1 || stored != block.size() - savefile::BlockHeaderSize)
        return false;
    const uint8_t* data = block.data() + savefile::BlockHeaderSize;
    if (mode == 0 && raw != stored)
        return false;
    // The raw size comes from the file, so it is bounded before memory is allocated for it: 100
    // stored bytes may claim at most 103200. The ratio is 64-bit, so the product cannot wrap.
    if (raw > INT_MAX / 2 || (mode == 1 && raw > stored * MaxSaveInflateRatio))
        return false;
    std::vector<uint8_t> bytes(raw);
    if (mode == 0) {
        if (raw > 0)
            std::memcpy(bytes.data(), data, raw);
    } else {
        // zlib overwrites both lengths with what it produced and consumed. Both must match the
        // block's header, so a stream that ends early or is followed by extra bytes is refused.
        uLongf produced = raw;
        uLong consumed = stored;
        // With a raw size of 0 the vector may have no storage, so zlib gets this address and an
        // output length of 0.
        static uint8_t spare = 0;
        if (uncompress2(raw ? bytes.data() : &spare, &produced, data, &consumed) != Z_OK || produced != raw ||
            consumed != stored)
            return false;
    }
    // The caller's stream is touched only from here on, once the block has unpacked completely.
    body.clear();
    if (raw > 0 && body.write(bytes.data(), static_cast<int>(raw)) != static_cast<int>(raw))
        return false;
    body.setPosition(0);
    return true;
}

} // namespace

// Leaves jpegSize, endMagic and storedValue as they are. Clearing a string usually keeps its
// memory, so shrink_to_fit asks for it back.
void SaveHeader::release()
{
    screenshot.clear();
    title.clear();
    title.shrink_to_fit();
}

// "Slot1" in "saves" gives "saves/slot1.jpg". A null name is treated as empty, ".." is refused
// even inside a name such as "a..b", and `path` is assigned only on success.
bool savePathOf(const std::string& folder, const char* name, std::string& path)
{
    const std::string text = name ? name : "";
    bool refused =
        text.empty() || text.find_first_of("/\\") != std::string::npos || text.find("..") != std::string::npos;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    for (const char c : text)
        refused = refused || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    std::string built = folder + "/" + asciiLowerCase(text) + savefile::Extension;
    if (!refused && built.size() <= savefile::MaxPathLength) {
        path = std::move(built);
        return true;
    }
    engineLog().error("Can't use save name [%s]: it must name a file in the save folder", text.c_str());
    return false;
}

// Also sets header.jpegSize, which writeSaveFooter and writeSaveFile rely on. A 3000-byte picture
// gives 3012 bytes: the picture, 4 of magic and 8 of stored value.
int writeSaveHeader(DataStream& stream, SaveHeader& header)
{
    if (!header.screenshot.hasPlainPixels()) {
        engineLog().error("Screen shot is invalid. Need insert invalid image");
        return -1;
    }
    std::vector<uint8_t> jpeg;
    if (!imagecodecs::compressJpeg(header.screenshot, savefile::JpegQuality, jpeg) || jpeg.empty() ||
        jpeg.size() > INT_MAX / 2)
        return -1;
    header.jpegSize = static_cast<uint32_t>(jpeg.size());
    uint8_t fields[savefile::HeaderFieldsSize];
    putSaveU32(fields, header.endMagic);
    // The double is copied in the machine's own byte order, unlike the integers; readSaveHeader
    // copies it back the same way.
    std::memcpy(fields + 4, &header.storedValue, sizeof header.storedValue);
    const int picture = writeSaveBytes(stream, jpeg.data(), static_cast<int>(jpeg.size()));
    if (picture < 0 || writeSaveBytes(stream, fields, sizeof fields) < 0)
        return -1;
    return picture + static_cast<int>(sizeof fields);
}

// The stored count is the length after the cut, because readers use it to find where the title
// starts. A 10-unit title gives 20 + 20 = 40 bytes.
int writeSaveFooter(DataStream& stream, const SaveHeader& header)
{
    const std::u16string title = storedTitle(header.title);
    if (title.empty()) {
        engineLog().error("Can't write save game footer: localized name empty");
        return -1;
    }
    std::vector<uint8_t> bytes(title.size() * 2 + savefile::FooterSize);
    for (std::size_t i = 0; i < title.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(title[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(title[i] >> 8);
    }
    uint8_t* footer = bytes.data() + title.size() * 2;
    // Counted from the end of the file these fields stand at -20, -16, -12, -8 and -4, where
    // checkSaveFooter looks for them.
    putSaveU32(footer, static_cast<uint32_t>(title.size()));
    putSaveU32(footer + 4, savefile::TitleMagic);
    putSaveU32(footer + 8, savefile::EndMagic);
    putSaveU32(footer + 12, header.jpegSize);
    putSaveU32(footer + 16, savefile::EndMagic);
    return writeSaveBytes(stream, bytes.data(), static_cast<int>(bytes.size()));
}

// Reads by position only, so the stream stays where it was. `title` may be null, and it is
// assigned only when the whole check passes.
bool checkSaveFooter(DataStream& stream, std::u16string* title)
{
    // The cast turns a negative size into one above INT_MAX, which the next check refuses. The
    // minimum size keeps all offsets counted from the end positive.
    const int64_t size = static_cast<uint32_t>(stream.size());
    if (size < savefile::MinFileSize || size > INT_MAX)
        return false;
    const int end = static_cast<int>(size);
    uint32_t magic = 0;
    uint32_t units = 0;
    if (!readSaveU32At(stream, end - 16, magic))
        return false;
    // Without the title magic the file holds no title.
    const bool titled = magic == savefile::TitleMagic;
    if (titled && !readSaveU32At(stream, end - 20, units))
        return false;
    uint32_t jpegSize = 0;
    uint32_t magics[3] = {};
    // jpegSize is compared with the file size before it serves as an offset. The magic read at
    // that offset follows the picture directly, which ties the size in the footer to the picture's
    // real end.
    if (!readSaveU32At(stream, end - 8, jpegSize) || static_cast<int64_t>(jpegSize) + 4 > size ||
        !readSaveU32At(stream, end - 4, magics[0]) || !readSaveU32At(stream, end - 12, magics[1]) ||
        !readSaveU32At(stream, static_cast<int>(jpegSize), magics[2]))
        return false;
    for (const uint32_t value : magics)
        if (value != savefile::EndMagic)
            return false;
    // The title stands between the block's header and the footer.
    const int64_t titleStart = size - savefile::FooterSize - 2 * static_cast<int64_t>(units);
    // In a 5000-byte file with a 3000-byte picture and a 10-unit title, the title starts at 4960
    // and may not start before 3021. The 64-bit sum lets a huge unit count go negative and fail
    // here.
    if (titleStart < static_cast<int64_t>(jpegSize) + savefile::HeaderFieldsSize + savefile::BlockHeaderSize)
        return false;
    // The title's position uses the full count from the file, but no more than 511 units are
    // loaded.
    const std::size_t kept = std::min<std::size_t>(units, savefile::MaxTitleUnits);
    std::vector<uint8_t> bytes(kept * 2);
    if (kept > 0 && stream.readAt(static_cast<int>(titleStart), bytes.data(), static_cast<int>(bytes.size())) !=
                        static_cast<int>(bytes.size()))
        return false;
    std::u16string text;
    for (std::size_t i = 0; i < kept; ++i)
        text.push_back(static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    text = storedTitle(text);
    if (title && !text.empty())
        *title = std::move(text);
    return true;
}

// Picture and fields are read in sequence, so the stream must stand at its start. `header` may be
// partly filled when this fails.
int readSaveHeader(DataStream& stream, SaveHeader& header)
{
    if (!checkSaveFooter(stream, &header.title))
        return -1;
    uint32_t jpegSize = 0;
    if (!readSaveU32At(stream, stream.size() - 8, jpegSize))
        return -1;
    header.jpegSize = jpegSize;
    // The footer check has bounded jpegSize by the file size, so this allocation is never larger
    // than the file.
    std::vector<uint8_t> jpeg(jpegSize);
    const int got = stream.read(jpeg.data(), static_cast<int>(jpegSize));
    if (got < 0)
        return got;
    // The file starts with a whole JPEG picture.
    if (got != static_cast<int>(jpegSize) || jpegSize < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 ||
        !ImageBuffer::loadFromMemory(static_cast<int>(jpegSize), header.screenshot, jpeg.data(), false))
        return -1;
    uint8_t fields[savefile::HeaderFieldsSize];
    const int read = stream.read(fields, sizeof fields);
    if (read < 0)
        return read;
    if (read != static_cast<int>(sizeof fields))
        return -1;
    header.endMagic = getSaveU32(fields);
    std::memcpy(&header.storedValue, fields + 4, sizeof header.storedValue);
    return read;
}

SaveFileRead readSaveFile(std::span<const uint8_t> file, SaveHeader& header, MemoryStream& body,
                          const SaveBodyCheck& check)
{
    if (file.size() > INT_MAX)
        return SaveFileRead::BrokenHeader;
    // The stream takes a mutable pointer, but it is only read from here, so the caller's bytes do
    // not change.
    MemoryStream stream(const_cast<uint8_t*>(file.data()), static_cast<int>(file.size()));
    if (readSaveHeader(stream, header) < 0)
        return SaveFileRead::BrokenHeader;
    // The block fills exactly the bytes between the header and the title.
    const std::size_t blockStart = header.jpegSize + savefile::HeaderFieldsSize;
    uint32_t units = 0;
    // These direct reads depend on readSaveHeader having passed: it proved the minimum size and
    // that the title leaves room for a block header. Otherwise the unsigned subtractions could
    // wrap.
    if (getSaveU32(file.data() + file.size() - 16) == savefile::TitleMagic)
        units = getSaveU32(file.data() + file.size() - 20);
    // With 5000 bytes, a 3000-byte picture and a 10-unit title the block runs from 3012 to 4960,
    // which is 1948 bytes.
    const std::size_t blockEnd = file.size() - savefile::FooterSize - 2 * static_cast<std::size_t>(units);
    if (!inflateSaveBody(file.subspan(blockStart, blockEnd - blockStart), body))
        return SaveFileRead::BrokenData;
    // An empty `check` accepts the body. A check may move the stream, hence the rewind after it.
    if (check && !check(body))
        return SaveFileRead::BodyRefused;
    body.setPosition(0);
    return SaveFileRead::Ok;
}

// Sets header.jpegSize on the way. `file` is already filled when the final check fails, so use it
// only after success.
bool buildSaveFile(const std::string& path, SaveHeader& header, std::span<const uint8_t> body,
                   const SaveBodyCheck& check, std::vector<uint8_t>& file)
{
    Logger& log = engineLog();
    // The title is known before anything else is made.
    if (storedTitle(header.title).empty()) {
        log.error("Can't write save game footer: localized name empty");
        return log.error("Can't save game footer to file [%s]", path.c_str());
    }
    if (body.size() > INT_MAX / 2)
        return log.error("Fail to save game data");
    MemoryStream image;
    if (writeSaveHeader(image, header) < 0)
        return log.error("Can't save game header to file [%s]", path.c_str());
    const std::vector<uint8_t> block = compressSaveBody(body);
    if (writeSaveBytes(image, block.data(), static_cast<int>(block.size())) < 0)
        return log.error("Can't save game data to file [%s]", path.c_str());
    if (writeSaveFooter(image, header) < 0)
        return log.error("Can't save game footer to file [%s]", path.c_str());
    file.assign(image.data(), image.data() + image.size());
    // What is written must restore: the same reading a restore does, on scratch state.
    SaveHeader scratch;
    MemoryStream restored;
    // A file below the minimum size also fails here, so it is never written.
    if (readSaveFile(file, scratch, restored, check) != SaveFileRead::Ok)
        return log.error("Fail to save game data");
    return true;
}

// Nothing on disk changes until buildSaveFile has succeeded.
bool writeSaveFile(const std::string& path, SaveHeader& header, std::span<const uint8_t> body,
                   const SaveBodyCheck& check, platform::system::FileCalls& calls)
{
    std::vector<uint8_t> file;
    if (!buildSaveFile(path, header, body, check, file))
        return false;
    createDirectoriesFor(path.c_str());
    // What an interrupted save of this file left goes before the new one is written.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    // Runs before the new file is opened, so it cannot remove that file's own temporary. The exact
    // name match leaves the leftovers of other saves alone.
    removeStaleSaveTemporaries(folder, [&fileName](std::string_view target) { return target == fileName; }, calls);
    platform::system::AtomicFile target(path, calls);
    const std::span<const uint8_t> bytes(file);
    const std::size_t blockStart = header.jpegSize + savefile::HeaderFieldsSize;
    // The title is cut exactly as writeSaveFooter cut it; the raw length would put the boundary in
    // the wrong place for a long title.
    const std::size_t footerStart = file.size() - savefile::FooterSize - 2 * storedTitle(header.title).size();
    const char* failure = nullptr;
    // The chain stops at the first failing step, so commit is reached only after all three parts
    // are written. Writing in parts lets the message name the one that failed.
    if (!target.open())
        failure = "Fail to create file [%s]";
    else if (!target.write(bytes.first(blockStart)))
        failure = "Can't save game header to file [%s]";
    else if (!target.write(bytes.subspan(blockStart, footerStart - blockStart)))
        failure = "Can't save game data to file [%s]";
    else if (!target.write(bytes.subspan(footerStart)))
        failure = "Can't save game footer to file [%s]";
    else if (!target.commit())
        failure = "Fail to create file [%s]";
    if (!target.describeFailure().empty())
        engineLog().systemError("Save file [%s]: %s", path.c_str(), target.describeFailure().c_str());
    if (failure)
        return engineLog().error(failure, path.c_str());
    return true;
}

// An empty file counts as read and gives an empty vector; readSaveFile then refuses it for its
// size.
bool readSaveFileBytes(const std::string& path, std::vector<uint8_t>& bytes, bool* opened)
{
    auto stream = platform::system::isFile(path) ? WinFileStream::openRead(path.c_str()) : nullptr;
    if (opened)
        *opened = stream != nullptr;
    if (!stream)
        return false;
    const int64_t length = stream->length();
    if (length < 0 || length > INT_MAX)
        return false;
    bytes.resize(static_cast<std::size_t>(length));
    return length == 0 || stream->read(bytes.data(), static_cast<int>(length)) == static_cast<int>(length);
}

// `header` and `body` may be partly changed when this fails, so use them only after success.
bool loadSaveFile(const std::string& path, SaveHeader& header, MemoryStream& body, const SaveBodyCheck& check)
{
    Logger& log = engineLog();
    std::vector<uint8_t> file;
    bool opened = false;
    if (!readSaveFileBytes(path, file, &opened)) {
        if (!opened)
            return log.error("Fail to open save file [%s]", path.c_str());
        return log.error("Can't load game header [%s]: Save file is broken", path.c_str());
    }
    switch (readSaveFile(file, header, body, check)) {
    case SaveFileRead::Ok:
        return true;
    case SaveFileRead::BrokenHeader:
        return log.error("Can't load game header [%s]: Save file is broken", path.c_str());
    case SaveFileRead::BrokenData:
        return log.error("Can't read save data");
    case SaveFileRead::BodyRefused:
        break;
    }
    return log.error("Fail to load game from file [%s]", path.c_str());
}

// The name passes through savePathOf, so it follows the same rules as in saving: "Slot1" deletes
// "slot1.jpg".
bool deleteSaveFile(const std::string& folder, const char* name)
{
    std::string path;
    if (!savePathOf(folder, name, path))
        return false;
    if (!platform::system::isFile(path))
        return engineLog().error("Can't find save file [%s]", path.c_str());
    if (!platform::system::removeFile(path))
        return engineLog().error("Can't delete save file [%s]: IO error", path.c_str());
    return true;
}

void removeStaleSaveTemporaries(const std::string& folder, const std::function<bool(std::string_view target)>& ofTarget,
                                platform::system::FileCalls& calls)
{
    for (const std::string& path : platform::system::removeStaleTemporaries(folder, ofTarget, calls))
        engineLog().systemInfo("Removed the temporary file of an unfinished save [%s]", path.c_str());
}
