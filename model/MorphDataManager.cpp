/*
 * Turns lip-sync tables between tool text, the stored binary body and the keys in memory. Binary
 * data comes in through a resource load, and the reader checks it fully before replacing what the
 * object held. Text runs line by line through a section state machine: each row uses the channel
 * columns listed before it, and the rate is worked out at the end, once the number of rows is
 * known. The manager loads a slot's table on first demand, while listing and script access work
 * from package file names alone and load no table.
 */
#include "model/MorphDataManager.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "model/MorphPlayer.h"
#include "model/animation/TextFileLines.h"
#include "script/bind/Bind.h"

namespace {

bool finitePositive(double value)
{
    // Both tests are needed: infinity would pass the comparison alone.
    return std::isfinite(value) && value > 0.0;
}

// The decimal integer at the start of the text: leading white space skipped,
// an optional sign, up to the first character that is no digit (0 for none).
int32_t leadingInteger(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

enum class TrkSection { None, Common, Channels, Data };

// The channel a [channels] line names (compared lower-cased), or -1.
int trkChannelOf(std::string_view lowered)
{
    // The index found is also the channel's place in MorphKey::weights, so the order of
    // MorphChannelNames fixes which weight a column fills.
    for (std::size_t c = 0; c < MorphChannelNames.size(); ++c) {
        if (lowered == asciiLowerCase(MorphChannelNames[c]))
            return static_cast<int>(c);
    }
    return -1;
}

// One [data] row: a key of eight zeros whose channels take the fields of their
// columns. False for a field that reads as a number that is not finite.
bool readTrkRow(const std::string& line, const std::array<int, MorphKey::Channels>& columns, MorphKey& key)
{
    int field = 0;
    std::size_t begin = 0;
    // The test is <= so that the text after the last TAB counts as a field even when empty: a row
    // of 0.5 and a closing TAB has two fields, 0.5 and 0.
    while (begin <= line.size()) {
        const std::size_t tab = std::min(line.find('\t', begin), line.size());
        const std::string text = line.substr(begin, tab - begin);
        const double value = std::strtod(text.c_str(), nullptr);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // A channel that was not listed has column -1, which no field number equals, so its
            // weight stays 0. The same holds for a column past the end of a short row.
            if (columns[c] != field)
                continue;
            // Tested again as a float because that is what gets stored: 1e39 is finite as a double
            // but too large for a float. Fields of columns no channel uses are not tested.
            if (!std::isfinite(value) || !std::isfinite(static_cast<float>(value)))
                return false;
            key.weights[c] = static_cast<float>(value);
        }
        ++field;
        begin = tab + 1;
    }
    return true;
}

} // namespace

std::unique_ptr<MorphAnimationData> MorphAnimationData::createFromHeader(DataStream& stream, const char* name,
                                                                         int& status)
{
    auto data = std::make_unique<MorphAnimationData>();
    // The caller sees this result in status either way: zero or more comes with the data, a
    // negative value with a null pointer.
    status = data->read(stream);
    if (status >= 0)
        return data;
    engineLog().resourceError("Can't read morph data [%s]", name ? name : "");
    return nullptr;
}

int MorphAnimationData::read(DataStream& stream)
{
    double storedRate = 0.0;
    double storedStep = 0.0;
    int32_t count = 0;
    int total = streamio::readAll(stream, storedRate, storedStep, count);
    if (total < 0)
        return total;
    // The reciprocal is the line's length, and a tiny rate such as 1e-310 is itself finite while
    // its reciprocal overflows. The count is held against the bytes left before it sizes the
    // vector, so a damaged count cannot cause a huge allocation.
    if (!finitePositive(storedRate) || !finitePositive(1.0 / storedRate) || !finitePositive(storedStep) || count <= 0 ||
        !streamio::countFits(stream, static_cast<uint64_t>(count), sizeof(MorphKey)))
        return -1;
    // Keys are collected in a local vector and moved into the object only after the last one
    // passes, so a failure halfway leaves the old rate, step and keys together.
    std::vector<MorphKey> stored(static_cast<std::size_t>(count));
    for (MorphKey& key : stored) {
        if (!streamio::accumulate(total, streamio::read(stream, key)))
            return total;
        for (const float weight : key.weights) {
            if (!std::isfinite(weight))
                return -1;
        }
    }
    rate = storedRate;
    keyStep = storedStep;
    keys = std::move(stored);
    return total;
}

int MorphAnimationData::write(DataStream& stream) const
{
    // The order of rate, step, count and then keys must match read().
    int total = streamio::writeAll(stream, rate, keyStep, static_cast<int32_t>(keys.size()));
    for (const MorphKey& key : keys) {
        if (!streamio::accumulate(total, streamio::write(stream, key)))
            break;
    }
    return total;
}

bool parseTrkFile(MorphAnimationData& out, const LineList& lines)
{
    out.keys.clear();
    // These stand when [common] leaves a key out: 22050 / 256 gives about 86.13 keys a second.
    int32_t numerator = 22050;
    int32_t denominator = 256;
    std::array<int, MorphKey::Channels> columns;
    columns.fill(-1);
    int column = -1;
    TrkSection section = TrkSection::None;
    // The section carries over from line to line and a header may come up again. A [channels] list
    // placed after [data] affects only the rows that follow it.
    for (std::size_t number = 0; number < lines.size(); ++number) {
        const std::string line = asciiLowerCase(lines[number]);
        if (line == "[common]") {
            section = TrkSection::Common;
            continue;
        }
        if (line == "[channels]") {
            section = TrkSection::Channels;
            continue;
        }
        if (line == "[data]") {
            section = TrkSection::Data;
            continue;
        }
        switch (section) {
        case TrkSection::None:
            if (!line.empty()) {
                out.keys.clear();
                return engineLog().error("Unexpected line [%i] value [%s] Expected paragraph", static_cast<int>(number),
                                         lines[number].c_str());
            }
            break;
        case TrkSection::Common: {
            constexpr std::string_view NumeratorKey = "samplespersecnumerator";
            constexpr std::string_view DenominatorKey = "samplespersecdenominator";
            if (line.starts_with(NumeratorKey))
                numerator = leadingInteger(line.substr(NumeratorKey.size()));
            else if (line.starts_with(DenominatorKey))
                denominator = leadingInteger(line.substr(DenominatorKey.size()));
            break;
        }
        case TrkSection::Channels: {
            if (line.empty())
                break;
            // Counted before the name is looked up, because a channel unknown here still takes up
            // a column in the rows. If an unknown name comes first and A second, A reads field 1.
            ++column;
            const int channel = trkChannelOf(line);
            if (channel < 0)
                break;
            auto& slot = columns[static_cast<std::size_t>(channel)];
            // A second listing would silently replace the first column, so the whole text is
            // refused.
            if (slot >= 0) {
                out.keys.clear();
                return engineLog().error("Channel [%s] defined twice at line %i",
                                         MorphChannelNames[static_cast<std::size_t>(channel)],
                                         static_cast<int>(number));
            }
            slot = column;
            break;
        }
        case TrkSection::Data:
            if (line.empty())
                break;
            // The row is added first and filled in place. If it is refused, all rows are cleared,
            // so the caller never gets a partial table.
            out.keys.emplace_back();
            if (!readTrkRow(line, columns, out.keys.back())) {
                out.keys.clear();
                return false;
            }
            break;
        }
    }
    // The rate divides by the key count and the sample rate: a text without
    // keys or with a rate of 0 gives no line.
    const double count = static_cast<double>(out.keys.size());
    out.keyStep = count > 0.0 ? 1.0 / count : 0.0;
    // Keys per second divided by the number of keys. With 22050, 256 and 441 keys this is 22050 /
    // 112896 = 0.1953125, a line of 5.12 seconds, and the key step is 1 / 441.
    out.rate = static_cast<double>(numerator) / (static_cast<double>(denominator) * count);
    // Also catches a denominator of 0, which makes the rate infinite or NaN.
    if (out.keys.empty() || !finitePositive(out.rate)) {
        out.keys.clear();
        return false;
    }
    return true;
}

MorphDataManager::MorphDataManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::LipMorph, services), services_(services)
{
}

MorphDataManager::~MorphDataManager() = default;

void MorphDataManager::release()
{
    releaseAll();
}

int MorphDataManager::readResource(DataStream& stream, const char* name, int)
{
    // Goes through the same request by name that the model uses, so the data lands in the slot its
    // players hold.
    return request(name, true).entry.loadHeader(&stream) ? 0 : -1;
}

const MorphAnimationData* MorphDataManager::data(MorphSlot& slot)
{
    auto& entry = slot.entry;
    // Tested before loading, so a line marked unavailable costs no load attempt here, although
    // players ask for the data at every update.
    if (entry.has(ResourceEntryBase::unavailable))
        return nullptr;
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
        return nullptr;
    return entry.data.get();
}

bool MorphDataManager::import(const char* sourcePath, const char* outputPath)
{
    const char* source = sourcePath ? sourcePath : "";
    TextFileLines text;
    if (!text.load(source))
        return engineLog().error("Morph: Can't open file [%s]", source);
    MorphAnimationData parsed;
    if (!parseTrkFile(parsed, text.lines))
        return engineLog().error("Fail to import morph data from file [%s]", source);
    MemoryStream memory;
    // Even a text that parses well ends in failure: the body is built in memory only, and both
    // paths from here return false.
    if (parsed.write(memory) < 0)
        return engineLog().error("Can't save Morph %s data to RAM file", source);
    engineLog().error("Stream save not possible in release exe");
    return engineLog().error("Fail to save imported morph data to file [%s]", outputPath ? outputPath : "");
}

std::vector<std::string> MorphDataManager::packagedNames() const
{
    const ResourceDescriptor& kind = resourcekinds::LipMorph;
    const FilePackageDBData& database = services_.packages.database();
    std::vector<std::string> names;
    const int total = database.count(kind.headerExtension, kind.folder);
    for (int i = 0; i < total; ++i) {
        const char* fileName = services_.packages.fileName(database.nth(kind.headerExtension, i, kind.folder));
        // A file without a name still takes an entry, which keeps positions in step with the
        // database and the total equal to its count.
        names.emplace_back(fileName ? fileName : "");
    }
    return names;
}

void registerMorphScript(lua_State* state, MorphDataManager& morphs)
{
    bind::Class<MorphDataManager>(state, "Morph")
        .method("classof", [](const MorphDataManager&) { return "Morph"; })
        .method("count", [](const MorphDataManager& self) { return static_cast<int>(self.packagedNames().size()); })
        .method("name", [](const MorphDataManager& self, int index) -> std::string {
            // The list is built anew for each call, so a script loop over all names walks the
            // database once per name.
            const std::vector<std::string> names = self.packagedNames();
            // Scripts count from 1: index 1 is names[0], and with three files 0 and 4 are both
            // refused. A bad index gives a text instead of an error.
            if (index < 1 || index > static_cast<int>(names.size()))
                return "Invalid INDEX";
            const std::string& name = names[static_cast<std::size_t>(index - 1)];
            return name.empty() ? "Invalid index" : name;
        });
    bind::setGlobal(state, "morphs", &morphs);
}
