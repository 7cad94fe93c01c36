/*
 * Builds package files, container files, rules text and small stored records in memory, and can
 * write bytes to disk. Nearly all binary output goes through ByteWriter, whose wider integers are
 * built from its narrower ones, and makeBlock wraps finished bytes for both packages and
 * containers. buildPackage fills the file and its header side by side, so that records can name
 * the offsets where blocks really landed. It does not call checkPackage; a caller who wants the
 * limits checked does that separately.
 */
#include "tools/packwriter/PackWriter.h"

#include <cstdio>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <stdexcept>

namespace packwriter {

namespace {

// Byte-wise comparison of names as unsigned characters.
bool byteLess(std::string_view a, std::string_view b)
{
    // memcmp compares unsigned bytes, so bytes above 0x7F sort after ASCII. When the shared part
    // is equal the shorter name comes first: "ab" before "abc".
    const std::size_t common = std::min(a.size(), b.size());
    const int order = common ? std::memcmp(a.data(), b.data(), common) : 0;
    return order != 0 ? order < 0 : a.size() < b.size();
}

// Throws rather than let a size wrap when it is narrowed to a 32-bit field.
uint32_t checkedSize(std::size_t size)
{
    if (size > UINT32_MAX)
        throw std::length_error("block larger than 4 GB");
    return static_cast<uint32_t>(size);
}

// The order in which a group's records are written.
std::vector<std::size_t> recordOrder(const PackageGroup& group)
{
    // Sorting indices leaves the const group untouched: files "b", "a" give {1, 0}. The sort is
    // stable, so files with equal names keep the order they were added in.
    std::vector<std::size_t> order(group.files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (!group.keepOrder) {
        std::stable_sort(order.begin(), order.end(), [&group](std::size_t a, std::size_t b) {
            return byteLess(group.files[a].name, group.files[b].name);
        });
    }
    return order;
}

} // namespace

Bytes toBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

ByteWriter& ByteWriter::u8(uint8_t value)
{
    bytes_.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::u16(uint16_t value)
{
    // Low byte first: 0x1234 is stored as 34 12. u32 and u64 split their values the same way.
    u8(static_cast<uint8_t>(value));
    return u8(static_cast<uint8_t>(value >> 8));
}

ByteWriter& ByteWriter::u32(uint32_t value)
{
    u16(static_cast<uint16_t>(value));
    return u16(static_cast<uint16_t>(value >> 16));
}

ByteWriter& ByteWriter::f32(float value)
{
    uint32_t bits = 0;
    // Copies the bit pattern without converting the number, so 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
}

ByteWriter& ByteWriter::u64(uint64_t value)
{
    u32(static_cast<uint32_t>(value));
    return u32(static_cast<uint32_t>(value >> 32));
}

ByteWriter& ByteWriter::bytes(std::span<const uint8_t> data)
{
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

ByteWriter& ByteWriter::bytes(std::string_view data)
{
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

ByteWriter& ByteWriter::string16(std::string_view text)
{
    // Checked before anything is appended, so a throw leaves the buffer as it was.
    if (text.size() > UINT16_MAX)
        throw std::length_error("string longer than 65535 bytes");
    u16(static_cast<uint16_t>(text.size()));
    return bytes(text);
}

void ByteWriter::patchU32(std::size_t offset, uint32_t value)
{
    // Overwrites four bytes that must already be there; at() throws when the offset runs past the
    // end.
    for (int i = 0; i < 4; ++i)
        bytes_.at(offset + static_cast<std::size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
}

Bytes makeBlock(std::span<const uint8_t> raw, BlockMode mode, int level)
{
    if (mode == BlockMode::Raw)
        return Bytes(raw.begin(), raw.end());

    const uint32_t rawSize = checkedSize(raw.size());
    Bytes stored;
    if (mode == BlockMode::Stored) {
        stored.assign(raw.begin(), raw.end());
    } else {
        // length goes in as the buffer's capacity, the worst case for this input, and comes back
        // as the size really used, to which the buffer is then cut.
        uLongf length = compressBound(static_cast<uLong>(raw.size()));
        stored.resize(length);
        if (compress2(stored.data(), &length, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
            throw std::runtime_error("zlib compression failed");
        stored.resize(length);
    }

    ByteWriter out;
    // One byte and two u32 sizes make the 9-byte header. Five bytes in Stored mode give 0, 5, 5
    // and then the bytes.
    out.u8(mode == BlockMode::Zlib ? 1 : 0).u32(checkedSize(stored.size())).u32(rawSize).bytes(stored);
    return out.take();
}

Bytes makeBlock(std::string_view raw, BlockMode mode, int level)
{
    return makeBlock(std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()), mode, level);
}

bool looksLikeBlockHeader(std::span<const uint8_t> raw)
{
    // Nine bytes or fewer never match, so a bare header with an empty payload counts as no block.
    if (raw.size() <= 9 || raw[0] > 1)
        return false;
    // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
    // sign bit.
    const uint32_t stored = raw[1] | raw[2] << 8 | raw[3] << 16 | static_cast<uint32_t>(raw[4]) << 24;
    return stored == raw.size() - 9;
}

uint64_t windowsFileTime(int64_t unixNanoseconds)
{
    constexpr int64_t epochDifference = 116444736000000000;  // 1601 to 1970 in 100-ns intervals
    // Division drops anything finer than 100 ns. One second after the epoch adds 10000000 to the
    // constant.
    return static_cast<uint64_t>(unixNanoseconds / 100 + epochDifference);
}

std::string PackageGroup::key() const
{
    if (keyOverride)
        return *keyOverride;
    return mask.empty() ? extension : extension + "@" + mask;
}

PackageGroup& Package::group(std::string_view extension, std::string_view mask)
{
    // Matches on extension and mask and ignores keyOverride. The returned reference stays valid
    // until another group is added, as growth may move the vector's elements.
    for (PackageGroup& existing : groups) {
        if (existing.extension == extension && existing.mask == mask)
            return existing;
    }
    PackageGroup& made = groups.emplace_back();
    made.extension = extension;
    made.mask = mask;
    return made;
}

PackageFile& Package::add(std::string_view extension, std::string_view mask, std::string_view name, Bytes data,
                          BlockMode mode)
{
    // Adding another file to the same group may likewise invalidate this reference, so finish the
    // settings before the next add.
    PackageFile& file = group(extension, mask).files.emplace_back();
    file.name = name;
    file.data = std::move(data);
    file.mode = mode;
    return file;
}

PackageFile& Package::add(std::string_view extension, std::string_view mask, std::string_view name,
                          std::string_view data, BlockMode mode)
{
    return add(extension, mask, name, toBytes(data), mode);
}

std::vector<std::string> checkPackage(const Package& package)
{
    std::vector<std::string> problems;
    std::set<std::string> keys;
    for (const PackageGroup& group : package.groups) {
        const std::string key = group.key();
        // Compares the final keys, so clashes caused by an override are found too.
        if (!keys.insert(key).second)
            problems.push_back("two groups with the key [" + key + "]");
        // The key is measured as well as its parts: an extension of 100 bytes and a mask of 30
        // each fit, but their key has 131.
        for (const std::string& text : {key, group.extension, group.mask, group.extra}) {
            if (text.size() > MaxGroupString)
                problems.push_back("group text longer than 127 bytes [" + text + "]");
        }
        std::set<std::string> names;
        for (const PackageFile& file : group.files) {
            if (file.name.empty())
                problems.push_back("a file without a name in group [" + key + "]");
            else if (file.name.size() > MaxRecordName)
                problems.push_back("file name longer than 63 bytes [" + file.name + "]");
            // Names are compared within one group. Empty names are entered too, so a second
            // unnamed file is reported both as nameless and as a duplicate.
            if (!names.insert(file.name).second)
                problems.push_back("two files named [" + file.name + "] in group [" + key + "]");
        }
    }
    for (const std::string& text : package.strings) {
        if (text.size() > MaxPackageString)
            problems.push_back("package string longer than 1023 bytes");
    }
    return problems;
}

Bytes buildPackage(const Package& package)
{
    ByteWriter file;
    ByteWriter header;
    for (const PackageGroup& group : package.groups) {
        header.u32(checkedSize(group.files.size()));
        for (std::size_t index : recordOrder(group)) {
            const PackageFile& packaged = group.files[index];
            // The offset is taken before the block is appended and the size after it. Blocks of 20
            // and 30 bytes get offsets 0 and 20.
            const uint32_t offset = checkedSize(file.size());
            file.bytes(packaged.block ? *packaged.block : makeBlock(packaged.data, packaged.mode));
            const uint32_t size = checkedSize(file.size()) - offset;

            header.u8(package.rulesGroup).u8(package.number).u16(packaged.reserved16);
            header.string16(packaged.name);
            // Overrides change what the record says, not where blocks are placed, so later offsets
            // stay true.
            header.u32(packaged.offsetOverride.value_or(offset));
            header.u32(packaged.sizeOverride.value_or(size));
            header.u32(packaged.reserved32);
            header.u64(packaged.time);
        }
        // The group's strings follow its records, while its file count comes before them.
        header.string16(group.key()).string16(group.extension).string16(group.mask).string16(group.extra);
    }

    ByteWriter data;
    data.u32(package.groupCountOverride.value_or(checkedSize(package.groups.size())));
    data.u32(checkedSize(package.strings.size()));
    for (const std::string& text : package.strings)
        data.string16(text);

    // Must be taken before the header block is appended: the file's last four bytes then lead to
    // that block.
    const uint32_t footer = checkedSize(file.size());
    file.bytes(makeBlock(header.data(), package.headerMode));
    file.bytes(makeBlock(data.data(), package.dataMode));
    file.u32(footer);
    return file.take();
}

std::string expandPattern(std::string_view pattern, int number, std::string_view language)
{
    char digits[16] = {};
    // Three digits is a minimum width: 7 gives "007" and 1234 stays "1234".
    std::snprintf(digits, sizeof digits, "%03i", number);
    std::string expanded;
    for (char c : pattern) {
        if (c == '#')
            expanded += digits;
        else if (c == '$')
            expanded += language;
        else
            expanded += c;
    }
    return expanded;
}

std::string ruleLine(const Rule& rule)
{
    std::string line;
    if (rule.debugOnly)
        line += '-';
    if (rule.tilde)
        line += '~';
    // A negative count becomes zero; cast straight to size_t it would ask for a huge string.
    line.append(static_cast<std::size_t>(std::max(rule.prefixPlus, 0)), '+');
    line += rule.prefix;
    line += rule.sourceExtension;
    if (!rule.targetExtension.empty() && rule.targetExtension != rule.sourceExtension)
        line += "->" + rule.targetExtension;
    line += " >> ";
    std::string source(static_cast<std::size_t>(std::max(rule.sourcePlus, 0)), '+');
    source += rule.source;
    // The pluses go inside the brackets: source "art" with sourcePlus 1 gives "[+art]".
    line += rule.bracketed ? "[" + source + "]" : source;
    return line;
}

RulesText& RulesText::comment(std::string_view text)
{
    return line("# " + std::string(text));
}

RulesText& RulesText::blank()
{
    return line({});
}

RulesText& RulesText::group(std::string_view pattern)
{
    return line("[" + std::string(pattern) + "]");
}

RulesText& RulesText::rule(const Rule& rule)
{
    return line(ruleLine(rule));
}

RulesText& RulesText::rule(std::string_view extension, std::string_view source)
{
    // The remaining fields keep their defaults, so ".ogg" and "sounds" give ".ogg >> sounds".
    Rule made;
    made.sourceExtension = extension;
    made.source = source;
    return rule(made);
}

RulesText& RulesText::line(std::string_view raw)
{
    // The other RulesText builders end here. The text is not scanned, so a line break inside it
    // starts another line in the result.
    text_.append(raw);
    text_ += "\r\n";
    return *this;
}

void sortEntries(std::vector<ContainerEntry>& entries)
{
    // Uses the same comparison as package records; entries with equal names keep their order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ContainerEntry& a, const ContainerEntry& b) { return byteLess(a.name, b.name); });
}

Bytes storedEnvelope(const EnvelopeSpec& spec)
{
    ByteWriter out;
    // The stored order differs from the struct's: both fades come before value and running.
    // Doubles are written as their 64-bit patterns.
    out.u64(std::bit_cast<uint64_t>(spec.fadeInRate));
    out.f32(spec.fadeInExponent).f32(spec.fadeInFrom).f32(spec.fadeInTo);
    out.u64(std::bit_cast<uint64_t>(spec.fadeOutRate));
    out.f32(spec.fadeOutExponent).f32(spec.fadeOutFrom).f32(spec.fadeOutTo);
    out.f32(spec.value).u8(spec.running);
    out.u64(std::bit_cast<uint64_t>(spec.start));
    out.u64(std::bit_cast<uint64_t>(spec.end));
    out.u64(std::bit_cast<uint64_t>(spec.elapsed));
    out.f32(spec.low).f32(spec.high).f32(spec.coefficient);
    return out.take();
}

Bytes storedSmoother(const SmootherSpec& spec)
{
    ByteWriter out;
    out.bytes(spec.leading);
    for (float v : spec.value)
        out.f32(v);
    // An override changes the count alone; all the stages still follow. Without one, two stages
    // take 24 + 2 × 24 = 72 bytes.
    out.u32(spec.stageCount.value_or(static_cast<uint32_t>(spec.stages.size())));
    for (const SmootherStageSpec& stage : spec.stages) {
        out.f32(stage.tau);
        for (float v : stage.value)
            out.f32(v);
        out.u64(std::bit_cast<uint64_t>(stage.time));
    }
    return out.take();
}

Bytes containerBody(const std::vector<ContainerEntry>& entries, std::optional<int32_t> countOverride)
{
    ByteWriter body;
    body.i32(countOverride.value_or(static_cast<int32_t>(entries.size())));
    // Entries are not sorted here, so call sortEntries first when order matters. One entry "ab"
    // with 3 data bytes makes a body of 4 + 2 + 2 + 4 + 3 = 15 bytes.
    for (const ContainerEntry& entry : entries) {
        body.string16(entry.name);
        body.u32(checkedSize(entry.data.size()));
        body.bytes(entry.data);
    }
    return body.take();
}

Bytes containerFile(const std::vector<ContainerEntry>& entries, BlockMode mode)
{
    return makeBlock(containerBody(entries), mode);
}

bool writeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    std::error_code error;
    const std::filesystem::path target(path);
    // A bare file name has no parent to create. A folder error is not examined here; it shows up
    // when the file fails to open.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so a late write error is caught by the check that follows.
    out.close();
    return !out.fail();
}

} // namespace packwriter
