#pragma once
// Writers for the engine's data files, kept apart from the engine's own readers so
// that each side checks the other: compressed blocks, package files, the package
// rules text (data.txt) and container files. The writers put down exactly what they
// are given (over-long names, unsorted entries, wrong counts) so that tests can
// build damaged files as easily as good ones; checkPackage tells what a well-formed
// package would refuse.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace packwriter {

using Bytes = std::vector<uint8_t>;

Bytes toBytes(std::string_view text);

// Little-endian byte builder.
class ByteWriter {
public:
    ByteWriter& u8(uint8_t value);
    ByteWriter& u16(uint16_t value);
    ByteWriter& u32(uint32_t value);
    ByteWriter& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    ByteWriter& u64(uint64_t value);
    // The float's bits, as u32.
    ByteWriter& f32(float value);
    ByteWriter& bytes(std::span<const uint8_t> data);
    ByteWriter& bytes(std::string_view data);
    // An unsigned 16-bit length followed by the bytes, no terminator.
    ByteWriter& string16(std::string_view text);
    void patchU32(std::size_t offset, uint32_t value);

    std::size_t size() const { return bytes_.size(); }
    const Bytes& data() const { return bytes_; }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// How a block is stored: the bare bytes without header, a 9-byte header with the
// bytes stored as they are (mode 0), or a header with a zlib stream (mode 1).
enum class BlockMode { Raw, Stored, Zlib };

// One compressed block holding `raw`. Zlib uses zlib's one-call compression.
Bytes makeBlock(std::span<const uint8_t> raw, BlockMode mode, int level = 6);
Bytes makeBlock(std::string_view raw, BlockMode mode, int level = 6);
// True when the reader would take these bare bytes for a block with a header
// (first byte 0 or 1 and the next four bytes equal to the size minus 9).
bool looksLikeBlockHeader(std::span<const uint8_t> raw);

// A Windows file time (100-ns intervals since 1601-01-01) from nanoseconds since
// the Unix epoch.
uint64_t windowsFileTime(int64_t unixNanoseconds);

// One packaged file.
struct PackageFile {
    std::string name;  // without extension
    Bytes data;        // the file's own bytes, stored as a block of `mode`
    BlockMode mode = BlockMode::Zlib;
    uint64_t time = 0;  // Windows file time
    uint16_t reserved16 = 0;
    uint32_t reserved32 = 0;
    // Exact bytes to place instead of makeBlock(data, mode).
    std::optional<Bytes> block;
    // Values to write into the record instead of the real offset and size.
    std::optional<uint32_t> offsetOverride;
    std::optional<uint32_t> sizeOverride;
};

// One group of a package: its files share an extension and a mask.
struct PackageGroup {
    std::string extension;  // with its leading '.'
    std::string mask;       // may be empty
    std::string extra;
    std::vector<PackageFile> files;
    // The key is extension@mask (just the extension without a mask) unless given.
    std::optional<std::string> keyOverride;
    // Records are written sorted by name (byte order) unless this is set.
    bool keepOrder = false;

    std::string key() const;
};

struct Package {
    uint8_t rulesGroup = 0;  // index of the data.txt group whose pattern names the file
    uint8_t number = 0;      // the value that replaced '#'
    std::vector<PackageGroup> groups;
    std::vector<std::string> strings;  // the package data's strings
    BlockMode headerMode = BlockMode::Zlib;
    BlockMode dataMode = BlockMode::Zlib;
    std::optional<uint32_t> groupCountOverride;

    // The group with this extension and mask, made at the end when missing.
    PackageGroup& group(std::string_view extension, std::string_view mask = {});
    // Adds a file to the group of its extension and mask; returns it for further settings.
    PackageFile& add(std::string_view extension, std::string_view mask, std::string_view name, Bytes data,
                     BlockMode mode = BlockMode::Zlib);
    PackageFile& add(std::string_view extension, std::string_view mask, std::string_view name,
                     std::string_view data, BlockMode mode = BlockMode::Zlib);
};

// Field limits of a well-formed package.
constexpr std::size_t MaxRecordName = 63;
constexpr std::size_t MaxGroupString = 127;
constexpr std::size_t MaxPackageString = 1023;

// What a well-formed package would not contain: over-long names or strings, empty or
// duplicate record names in a group, two groups with one key. Empty when none.
std::vector<std::string> checkPackage(const Package& package);

// The package file's bytes: the files' blocks from offset 0, the header block at F,
// the data block, the trailing u32 F.
Bytes buildPackage(const Package& package);

// A rule line of data.txt, written as
// [-][~]{'+' x prefixPlus}prefix sourceExtension[->targetExtension] >> [{'+' x sourcePlus}source]
struct Rule {
    std::string sourceExtension;  // with its '.'
    std::string targetExtension;  // empty: same as the source extension
    std::string prefix;
    int prefixPlus = 0;
    std::string source;
    int sourcePlus = 0;
    bool bracketed = false;  // the source in square brackets
    bool debugOnly = false;  // leading '-'
    bool tilde = false;      // leading '~'
};

std::string ruleLine(const Rule& rule);

// A package file name from its group pattern: '#' becomes the three-digit number,
// '$' the language code.
std::string expandPattern(std::string_view pattern, int number, std::string_view language = "en");

// Builds a data.txt text line by line; lines end with CR LF.
class RulesText {
public:
    RulesText& comment(std::string_view text);
    RulesText& blank();
    RulesText& group(std::string_view pattern);
    RulesText& rule(const Rule& rule);
    // The common rule: every file of an extension from a source folder.
    RulesText& rule(std::string_view extension, std::string_view source);
    RulesText& line(std::string_view raw);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

struct ContainerEntry {
    std::string name;
    Bytes data;
};

// Sorts entries by name in byte order, the order a container file keeps.
void sortEntries(std::vector<ContainerEntry>& entries);
// The container body: i32 count (the entry count unless given), then each entry as
// u16 name length, name, u32 data size, data, in the given order.
Bytes containerBody(const std::vector<ContainerEntry>& entries, std::optional<int32_t> countOverride = {});
// A container file: the body as one block.
Bytes containerFile(const std::vector<ContainerEntry>& entries, BlockMode mode = BlockMode::Zlib);

// A fade envelope, as records that fade something hold it.
struct EnvelopeSpec {
    float value = 0.0f;
    uint8_t running = 0;
    double fadeInRate = 0.0;
    float fadeInExponent = 1.0f;
    float fadeInFrom = 0.0f;
    float fadeInTo = 0.0f;
    double fadeOutRate = 0.0;
    float fadeOutExponent = 1.0f;
    float fadeOutFrom = 0.0f;
    float fadeOutTo = 0.0f;
    double start = 0.0;
    double end = 0.0;
    double elapsed = 0.0;
    float low = 0.0f;
    float high = 1.0f;
    float coefficient = 1.0f;
};

// Its 81-byte stored form: both fades (rate, exponent, from, to), value,
// running, start, end, elapsed, low, high, coefficient.
Bytes storedEnvelope(const EnvelopeSpec& spec);

// A smoother, as records that smooth a value hold it.
struct SmootherStageSpec {
    float tau = 0.5f;
    std::array<float, 3> value{};
    double time = 0.0;
};

struct SmootherSpec {
    std::array<uint8_t, 8> leading{};
    std::array<float, 3> value{};
    std::vector<SmootherStageSpec> stages;
    std::optional<uint32_t> stageCount;  // written instead of the real count
};

// Its stored form: the 8 leading bytes, the value, the stage count (u32) and
// each stage's tau, value and time (f64).
Bytes storedSmoother(const SmootherSpec& spec);

// Writes bytes to a file, creating its missing folders; false when that fails.
bool writeFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace packwriter
