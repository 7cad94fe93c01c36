// The light-set record, its compiled file and the library that loads sets by name.

#include "scene/LightSetLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"

namespace {

// Appended to the file name when the shader level is 0, so a request for "night" then looks for
// "night-ffp".
constexpr const char* LightSetFixedSuffix = "-ffp";

// The record's fields after the name and flags, in stored order: 2 x 18 colour
// floats and the 7 shadow floats.
template <class Set, class Visit>
void visitLightSetFloats(Set& set, Visit&& visit)
{
    // Set is deduced as const for writing and non-const for reading, so one list of fields serves
    // both directions and their order cannot drift apart. Changing the order here changes the
    // stored format.
    for (auto* block : {&set.exterior, &set.interior}) {
        for (auto* color : {&block->global, &block->main, &block->ambient, &block->diffuse, &block->specular,
                            &block->env})
            visit(*color);
    }
    visit(set.shadowPower);
    visit(set.shadowDensity);
    visit(set.shadowLength);
    visit(set.shadowSoft);
    visit(set.shadowColor);
}

// The built-in "lsdefaultsprite": sprites take their colours as they are.
LightEnvironment spriteEnvironment()
{
    LightEnvironment block;
    block.global = {1.0f, 1.0f, 1.0f};
    block.main = {0.0f, 0.0f, 0.0f};
    block.ambient = {1.0f, 1.0f, 1.0f};
    block.diffuse = {0.0f, 0.0f, 0.0f};
    block.specular = {0.0f, 0.0f, 0.0f};
    block.env = {1.0f, 1.0f, 1.0f};
    return block;
}

bool isLightSetNumberEnd(char c)
{
    // A tab is not an end: it is skipped like a letter, so digits on both sides of a tab join into
    // one number.
    return c == ' ' || c == '\r' || c == '\n';
}

// One number from `at` on: digits, '.' and ',' are collected, anything else is
// skipped (so '-' too), and a blank or line end closes a number once begun.
// `at` moves past what was read. False when nothing usable was collected.
bool readLightSetNumber(std::string_view text, std::size_t& at, float& out)
{
    // Since commas are collected too, "10,20,30" without blanks reaches the converter as a single
    // text, while "10 20 30" gives three numbers over three calls.
    std::string collected;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if ((c >= '0' && c <= '9') || c == '.' || c == ',') {
            collected += c;
        } else if (!collected.empty() && isLightSetNumberEnd(c)) {
            break;
        }
    }
    if (collected.empty())
        return false;
    // A text the converter refuses ("1..2") or a value out of range keeps the default.
    const float value = stringToFloat(collected.c_str());
    // at has already moved past the refused text, so a colour that keeps one channel's default
    // still reads its next channel from the following number.
    if (value < 0.0f || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// The position just after the first `key` that follows the first `section`, or npos.
std::size_t findLightSetKey(std::string_view text, std::string_view section, std::string_view key)
{
    // The search is plain text and does not stop at the next section: a key left out of one
    // section is taken from its first occurrence further on. Both words must be in lower case,
    // because readLightSetText lowers the text before searching.
    const std::size_t sectionAt = text.find(section);
    if (sectionAt == std::string_view::npos)
        return std::string_view::npos;
    const std::size_t keyAt = text.find(key, sectionAt + section.size());
    return keyAt == std::string_view::npos ? keyAt : keyAt + key.size();
}

void readLightSetValue(std::string_view text, std::string_view section, std::string_view key, float& value)
{
    std::size_t at = findLightSetKey(text, section, key);
    if (at != std::string_view::npos)
        readLightSetNumber(text, at, value);
}

void readLightSetColor(std::string_view text, std::string_view section, std::string_view key, LightColor& color)
{
    std::size_t at = findLightSetKey(text, section, key);
    if (at == std::string_view::npos)
        return;
    // One position runs through the three channels, so each call continues where the last one
    // stopped. "255 128 0" gives 1.0, about 0.502 and 0.0. Nothing is clamped: 510 gives 2.0. A
    // channel without a usable number keeps the value it had.
    for (float& channel : color) {
        float byte = 0.0f;
        if (readLightSetNumber(text, at, byte))
            channel = byte / 255.0f;
    }
}

void readLightSetEnvironment(std::string_view text, std::string_view section, LightEnvironment& block)
{
    // Each key is searched again from the start of the section, so the order of the keys in the
    // text does not matter.
    readLightSetColor(text, section, "ambient", block.ambient);
    readLightSetColor(text, section, "diffuse", block.diffuse);
    readLightSetColor(text, section, "specular", block.specular);
    readLightSetColor(text, section, "env", block.env);
    readLightSetColor(text, section, "global", block.global);
    readLightSetColor(text, section, "main", block.main);
}

} // namespace

void LightSet::setName(std::string_view text)
{
    // The whole field is cleared because write stores all of it, so no remains of a longer old
    // name get into a record. Longer texts are cut to leave room for the terminator, and text must
    // not point into name, which is wiped before the copy.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name - 1));
}

int LightSet::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::writeAll(stream, name, flags)))
        return total;
    // The visitor cannot be stopped halfway, so after a failed write the remaining calls do
    // nothing and total keeps its negative result.
    visitLightSetFloats(*this, [&](const auto& value) {
        if (total >= 0)
            streamio::accumulate(total, streamio::write(stream, value));
    });
    return total;
}

int LightSet::read(DataStream& stream)
{
    // Read into a separate set and copied over at the end, so a failed read leaves this one
    // unchanged.
    LightSet staged;
    int total = 0;
    const int nameRead = stream.read(staged.name, NameSize);
    // The name is a fixed field: a read that brings fewer than NameSize bytes is turned into a
    // failure, not accepted as a shorter name.
    if (!streamio::accumulate(total, nameRead == NameSize ? nameRead : -1) ||
        !streamio::accumulate(total, streamio::read(stream, staged.flags)))
        return total;
    bool finite = true;
    visitLightSetFloats(staged, [&](auto& value) {
        if (total < 0 || !streamio::accumulate(total, streamio::read(stream, value)))
            return;
        // The visitor passes both single floats and colour arrays, and the choice is made at
        // compile time because a float has no begin or end.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, float>)
            finite = finite && std::isfinite(value);
        else
            finite = finite && std::all_of(value.begin(), value.end(), [](float v) { return std::isfinite(v); });
    });
    if (total < 0)
        return total;
    // Colours that are not finite would poison every lit pixel.
    if (!finite)
        return -1;
    // A name field without its terminator is cut to 127 characters.
    staged.name[NameSize - 1] = '\0';
    *this = staged;
    return total;
}

void readLightSetText(std::string_view text, LightSet& set)
{
    // Lowering the text once makes the keywords match in any case. Keys that are not found leave
    // the set's values as they were, so the caller's defaults fill the gaps.
    const std::string lower = asciiLowerCase(text);
    readLightSetEnvironment(lower, "exterior", set.exterior);
    readLightSetEnvironment(lower, "interior", set.interior);
    readLightSetValue(lower, "shadow", "power", set.shadowPower);
    readLightSetValue(lower, "shadow", "density", set.shadowDensity);
    readLightSetValue(lower, "shadow", "length", set.shadowLength);
    readLightSetColor(lower, "shadow", "color", set.shadowColor);
    readLightSetValue(lower, "shadow", "soft", set.shadowSoft);
}

LightSetLibrary::LightSetLibrary(FilePackageSystem& packages, ShaderLevel shaderLevel)
    : packages_(packages), shaderLevel_(std::move(shaderLevel))
{
}

LightSetLibrary::~LightSetLibrary() = default;

int LightSetLibrary::readResource(DataStream&, const char*, int)
{
    // Sets are not read from a resource stream; getLightSet loads each one by name when it is
    // first requested.
    engineLog().error("This resource (LSL) loaded at request base only");
    return -1;
}

void LightSetLibrary::release()
{
    // The records own their sets, so pointers handed out by getLightSet, such as the one a Light
    // keeps, are invalid from here on and must be looked up again before use.
    records_.clear();
}

bool LightSetLibrary::reset()
{
    release();
    for (const char* builtIn : {"selection_default", "default", "lsdefaultsprite"}) {
        // A packaged set of that name loads on its first request instead.
        if (hasCompiled(builtIn))
            continue;
        const std::size_t at = lowerBound(builtIn);
        if (at < records_.size() && records_[at].name == builtIn)
            continue;
        auto set = std::make_unique<LightSet>();
        set->setName(builtIn);
        // The other two built-ins keep the values of a newly made LightSet; only the sprite set
        // replaces both environments.
        if (std::strcmp(builtIn, "lsdefaultsprite") == 0)
            set->exterior = set->interior = spriteEnvironment();
        insert(std::move(set));
    }
    return true;
}

LightSet* LightSetLibrary::getLightSet(const char* name, bool quiet)
{
    // A null name asks for "default", whereas an empty one is an error. The library owns the
    // returned set, and repeated requests for a name give the same object until release.
    const std::string_view wanted = name ? std::string_view(name) : std::string_view("default");
    if (wanted.empty()) {
        engineLog().gameError("Can't request lightset with empty NAME!! []");
        return nullptr;
    }
    // Names longer than the field compare as they are kept.
    const std::string_view kept = wanted.substr(0, LightSet::NameSize - 1);
    const std::size_t at = lowerBound(kept);
    if (at < records_.size() && kept == records_[at].name)
        return records_[at].set.get();
    auto set = std::make_unique<LightSet>();
    // A failed load leaves no record, so the next request for the same name searches the packages
    // again.
    if (!loadCompiled(*set, kept, quiet))
        return nullptr;
    return &insert(std::move(set));
}

bool LightSetLibrary::loadCompiled(LightSet& set, std::string_view name, bool quiet)
{
    std::string fileName(name);
    // The level is asked at each load, not stored, and without a callback the plain name is used.
    // Sets already in the library are not reloaded when the level changes.
    if (shaderLevel_ && shaderLevel_() == 0)
        fileName += LightSetFixedSuffix;
    // The cut comes after the suffix: a name of 125 characters plus "-ffp" makes 129 and is cut to
    // 127, ending in "-f". The minimum ensures that resize only ever shortens the name.
    fileName.resize(std::min<std::size_t>(fileName.size(), LightSet::NameSize - 1));

    Logger& log = engineLog();
    const uint32_t handle = packages_.database().find(".ls", fileName.c_str(), "");
    if (handle == 0) {
        // quiet silences only the missing file; a file that is found but cannot be read is
        // reported below either way.
        if (!quiet)
            log.warning("Cannot find lightset with name [%s]. Created default lightset with used name",
                        fileName.c_str());
        return false;
    }
    MemoryStream file;
    // The comma operator rewinds the stream between loading and reading, and is reached only when
    // the load succeeded.
    if (!packages_.loadHandle(handle, file) || (file.setPosition(0), !readCompiled(file, set, name)))
        return log.error("Invalid data format in [%s]", fileName.c_str());
    return true;
}

bool LightSetLibrary::readCompiled(DataStream& file, LightSet& set, std::string_view name)
{
    MemoryStream record;
    // The file wraps the record in a block, which is unpacked into its own stream and rewound
    // before the fields are read.
    if (record.readBlock(-1, false, file) < 0)
        return false;
    record.setPosition(0);
    LightSet staged;
    // The byte count must match exactly, which refuses negative results as well as short records.
    // set is not touched until staged is complete.
    if (staged.read(record) != LightSet::RecordSize)
        return false;
    staged.flags |= LightSet::LoadedBit;
    // The requested name replaces the one stored in the file. insert files the set under this
    // name, so a set loaded from "night-ffp" is found again as "night".
    staged.setName(name);
    set = staged;
    return true;
}

bool LightSetLibrary::hasCompiled(const char* fileName) const
{
    return packages_.database().find(".ls", fileName, "") != 0;
}

std::size_t LightSetLibrary::lowerBound(std::string_view name) const
{
    // The records are kept sorted by name, with case significant. The result is the place where
    // name is or would go, and may be one past the end, so callers check the range and then
    // compare the name.
    const auto found = std::lower_bound(records_.begin(), records_.end(), name,
                                        [](const Record& record, std::string_view wanted) {
                                            return std::string_view(record.name) < wanted;
                                        });
    return static_cast<std::size_t>(found - records_.begin());
}

LightSet& LightSetLibrary::insert(std::unique_ptr<LightSet> set)
{
    // The name is copied out before the set is moved into the record. The set lives on the heap,
    // so the returned reference stays valid when later insertions shift the records. Duplicates
    // are not checked here; callers look the name up first.
    std::string name = set->name;
    const std::size_t at = lowerBound(name);
    Record& record =
        *records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), Record{std::move(name), std::move(set)});
    return *record.set;
}

bool LightSetLibrary::import(const char* sourcePath, const char* destinationPath, const char* name)
{
    Logger& log = engineLog();
    std::unique_ptr<WinFileStream> file = WinFileStream::openRead(sourcePath);
    if (!file)
        return log.error("Cannot open lightset source file [%s]", sourcePath);
    // The text is sized to the whole file and filled by one read; a shorter read is reported with
    // the same message as a file that cannot be opened.
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    if (file->read(text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()))
        return log.error("Cannot open lightset source file [%s]", sourcePath);

    // The parsed set is local and is not added to the library, so an import does not change what
    // getLightSet returns.
    LightSet set;
    set.setName(name ? name : "");
    readLightSetText(text, set);
    // The game build writes no files: the destination stays as it was.
    log.error("Stream save not possible in release exe");
    return log.error("Failed while write to file [%s]", destinationPath);
}
