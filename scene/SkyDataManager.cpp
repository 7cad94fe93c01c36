// The sky settings records, their ".sky" form, the repository and its import.

#include "scene/SkyDataManager.h"

#include <cmath>
#include <string>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"

namespace {

// Per light mode (morning, day, evening, nighttime), the values its records take
// before a text is read, fields 3 to 26.
struct SkyDaytimeColumn {
    float depth[5];        // fields 3 to 7
    float bloom[3];        // fields 8 to 10
    float horizon[3];
    float fogStart;
    float fogEnd;
    float skyFog;
    float sky[3];
    float stars[3];
    float clouds[3];
    float cloudsSpeed;
};

// Rows are picked by the numeric value of SkyLightMode, so their order has to follow that enum.
// Each row fills the struct's members in declaration order; moving a member without moving its
// numbers shifts the values behind it.
constexpr SkyDaytimeColumn SkyDaytimeColumns[] = {
    {{0.5f, 0.0f, -0.2f, 4.0f, 5.0f}, {0.6f, 1.0f, 1.0f}, {0.85f, 0.8f, 0.8f}, 80.0f, 1500.0f, 0.003f,
     {0.7f, 0.6f, 0.6f}, {0.4f, 0.4f, 0.4f}, {0.7f, 0.6f, 0.6f}, 0.01f},
    {{0.5f, 0.0f, -0.2f, 4.0f, 5.0f}, {0.6f, 1.0f, 1.0f}, {0.85f, 0.85f, 0.85f}, 100.0f, 1500.0f, 0.003f,
     {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0.01f},
    {{0.5f, 0.0f, -0.2f, 4.0f, 5.0f}, {0.6f, 1.0f, 1.0f}, {0.75f, 0.7f, 0.7f}, 100.0f, 1500.0f, 0.003f,
     {0.4f, 0.3f, 0.3f}, {0.6f, 0.6f, 0.7f}, {0.6f, 0.5f, 0.5f}, 0.01f},
    {{0.5f, 0.0f, -0.2f, 4.0f, 5.0f}, {0.6f, 1.0f, 1.0f}, {0.01f, 0.01f, 0.05f}, 100.0f, 1500.0f, 0.003f,
     {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.2f, 0.2f, 0.22f}, 0.01f},
};

// Writes three consecutive fields starting at `field`: SkyColor (17) fills 17, 18 and 19. The
// array reference makes a column of another length fail to compile.
void setSkyTriple(SkySettings& settings, int field, const float (&values)[3])
{
    for (int index = 0; index < 3; ++index)
        settings[field + index] = values[index];
}

} // namespace

// The initialisers follow the Field order by position: eight depth values, three for bloom, three
// for the horizon, fog start, fog end, sky fog, three triples and the clouds' speed.
SkySettings::SkySettings()
    : fields{0.5f, 6.0f, 50.0f, 0.8f, 0.1f, -2.0f, 4.0f, 4.0f, 0.4f, 1.0f, 0.9f, 0.85f, 0.85f, 0.85f,
             100.0f, 1500.0f, 0.002f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.01f}
{
}

// Starts from the base values and replaces fields 3 to 26, so 0.5, 6 and 50 survive in fields 0 to
// 2. `mode` indexes the table unchecked and must be one of the four enum values. Evening, for
// example, puts 0.75, 0.7, 0.7 into fields 11 to 13.
SkySettings SkySettings::daytimeDefaults(SkyLightMode mode)
{
    const SkyDaytimeColumn& column = SkyDaytimeColumns[static_cast<std::size_t>(mode)];
    SkySettings settings;
    // "depth" sets fields 4, 5, 6, 7 and 3: the column lists them from 3 on.
    for (int index = 0; index < 5; ++index)
        settings[DepthOfField + 3 + index] = column.depth[index];
    setSkyTriple(settings, Bloom, column.bloom);
    setSkyTriple(settings, HorizonColor, column.horizon);
    settings[FogStart] = column.fogStart;
    settings[FogEnd] = column.fogEnd;
    settings[SkyFog] = column.skyFog;
    setSkyTriple(settings, SkyColor, column.sky);
    setSkyTriple(settings, StarsColor, column.stars);
    setSkyTriple(settings, CloudsColor, column.clouds);
    settings[CloudsSpeed] = column.cloudsSpeed;
    return settings;
}

// Gives the four weathers of a mode the same record: mode 2 fills records 8 to 11. All sixteen are
// overwritten, which is why readText calls this before it applies any key.
void Q7SkyDataInstance::setDaytimeDefaults()
{
    for (int mode = 0; mode < 4; ++mode) {
        const SkySettings defaults = SkySettings::daytimeDefaults(static_cast<SkyLightMode>(mode));
        for (int weather = 0; weather < 4; ++weather)
            records[static_cast<std::size_t>(weather + 4 * mode)] = defaults;
    }
}

int Q7SkyDataInstance::write(DataStream& stream) const
{
    int total = 0;
    for (const SkySettings& record : records) {
        if (!streamio::accumulate(total, streamio::write(stream, record.fields)))
            return total;
    }
    return total;
}

// Reads straight into `records`, so a failure midway leaves the earlier ones already replaced.
// Callers should drop the instance then, as createFromHeader does.
int Q7SkyDataInstance::read(DataStream& stream)
{
    int total = 0;
    for (SkySettings& record : records) {
        if (!streamio::accumulate(total, streamio::read(stream, record.fields)))
            return total;
        // Infinities and NaNs would poison the fog and colour sums of every frame.
        for (float value : record.fields) {
            if (!std::isfinite(value))
                return -1;
        }
    }
    return total;
}

// On success `status` holds the byte count and the caller owns the instance. On failure the partly
// read instance is destroyed here.
std::unique_ptr<Q7SkyDataInstance> Q7SkyDataInstance::createFromHeader(DataStream& stream, const char* name,
                                                                       int& status)
{
    auto instance = std::make_unique<Q7SkyDataInstance>();
    status = instance->read(stream);
    if (status < 0) {
        engineLog().error("Can't load sky [%s] data", name);
        return nullptr;
    }
    return instance;
}

SkyDataManager::SkyDataManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::Sky, services)
{
}

// The entry is requested before the check, so it is looked up or made even when null is returned.
// Without `requireValid` an unavailable entry is handed back like any other.
SkyDataManager::Slot* SkyDataManager::sceneSky(const char* name, bool requireValid)
{
    Slot& slot = request(name, true);
    if (requireValid && slot.entry.has(ResourceEntryBase::unavailable)) {
        slot.entry.reportError("Q7Sky [%s] resource is invalid", slot.entry.name);
        return nullptr;
    }
    return &slot;
}

// The header is loaded on first use and not again once its flag is set. The pointer stays owned by
// the entry, so callers must not delete it.
Q7SkyDataInstance* SkyDataManager::data(Slot& entry)
{
    auto& held = entry.entry;
    if (!held.has(ResourceEntryBase::headerLoaded) && !held.loadHeader())
        return nullptr;
    return held.data.get();
}

bool SkyDataManager::import(const char* sourcePath, const char*, const char* name)
{
    Logger& log = engineLog();
    std::unique_ptr<WinFileStream> file = WinFileStream::openRead(sourcePath);
    if (!file)
        return log.error("Can't open sky source file [%s]", sourcePath);
    // The buffer takes the full file size at once; a read that delivers less counts as a failure
    // and gives the same message as a failed open.
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    if (file->read(text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()))
        return log.error("Can't open sky source file [%s]", sourcePath);

    // The text is parsed and serialised into memory, so a record that cannot be written is
    // reported separately before the final refusal.
    Q7SkyDataInstance instance;
    instance.readText(text, name);
    MemoryStream compiled;
    if (instance.write(compiled) < 0)
        return log.error("Can't write sky %s data to RAM package", name);
    // The game build writes no files: the compiled file stays as it was.
    return log.error("Stream save not possible in release exe");
}
