// Physics surfaces: the sorted register, the ".mat" block and the surface text.

#include "physics/SurfaceDataManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/Logger.h"

namespace {

// The 60 bytes after the name, in file order; the spring pointer slot is 4 bytes on disk.
constexpr int BodySize = 60;

// Succeeds only when all `size` bytes arrive. On failure `total` stops being a count and becomes
// the error itself, the negative result or -1 for a short read, so callers can return `total`
// either way.
bool readField(DataStream& stream, void* field, int size, int& total)
{
    const int result = stream.read(field, size);
    if (result != size) {
        total = result < 0 ? result : -1;
        return false;
    }
    total += result;
    return true;
}

// Writes at the caller's pointer and moves it on by 4. There is no bounds check, so the buffer
// must have room for every put.
void putU32(unsigned char*& out, std::uint32_t value)
{
    std::memcpy(out, &value, 4);
    out += 4;
}

void putFloat(unsigned char*& out, float value)
{
    std::memcpy(out, &value, 4);
    out += 4;
}

// The index in the list is the stored mode, so "multiply" gives 2. The match is exact, case and
// spaces included, and anything else gives -1.
int combineMode(const char* word)
{
    static const char* const words[] = {"average", "min", "multiply", "max"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(word, words[i]) == 0)
            return i;
    }
    return -1;
}

// The source's lines, read once; a missing line reads as absent.
class SurfaceLines {
public:
    // Stops at the end of the source or at the first line for which readTextLine gives no positive
    // result. Lines are numbered from 0.
    explicit SurfaceLines(DataStream& source)
    {
        char buffer[TextLineBufferSize];
        while (source.tell() < source.size() && readTextLine(source, buffer) > 0)
            lines_.emplace_back(buffer);
    }
    bool empty() const { return lines_.empty(); }
    // Gives an empty text rather than null for a missing line, so the result can go straight into
    // a message.
    const char* text(std::size_t line) const { return line < lines_.size() ? lines_[line].c_str() : ""; }
    // Everything after the first "=", or null when the line is missing or has none.
    const char* value(std::size_t line) const
    {
        if (line >= lines_.size())
            return nullptr;
        // Only the first "=" splits the line: "a=b=c" gives "b=c", with nothing trimmed. The
        // pointer leads into `lines_` and is good only while this object lives.
        const char* equals = std::strchr(lines_[line].c_str(), '=');
        return equals ? equals + 1 : nullptr;
    }

private:
    std::vector<std::string> lines_;
};

bool readFloatLine(const SurfaceLines& lines, std::size_t line, const char* key, float& out)
{
    const char* value = lines.value(line);
    if (!value)
        return engineLog().error("Can`t read [%s] from line [%s]", key, lines.text(line));
    // `out` is written before the check, so a refused value stays in it; callers must drop the
    // record on false.
    out = static_cast<float>(std::strtod(value, nullptr));
    // "nan", "inf" and values past the float range are not surface values.
    if (!std::isfinite(out))
        return engineLog().error("Can`t read [%s] from line [%s]", key, lines.text(line));
    return true;
}

// "true" or "false" exactly; anything else fails.
bool readSwitchLine(const SurfaceLines& lines, std::size_t line, bool& on)
{
    const char* value = lines.value(line);
    if (!value)
        return false;
    on = std::strcmp(value, "true") == 0;
    return on || std::strcmp(value, "false") == 0;
}

} // namespace

void SurfaceData::setName(const char* text)
{
    std::strncpy(name, text, sizeof name - 1);
    // strncpy writes no terminator when the text has 127 characters or more; longer names are cut
    // to 127.
    name[sizeof name - 1] = '\0';
}

// Unpacks the block into memory and parses from there. The result counts the bytes inside the
// block, not those taken from `stream`: a record named "default" gives 1 + 7 + 60 = 68.
int readSurface(DataStream& stream, SurfaceData& surface)
{
    MemoryStream block;
    const int blockResult = block.readBlock(-1, false, stream);
    if (blockResult < 0)
        return blockResult;
    block.setPosition(0);
    int total = 0;
    std::uint8_t length = 0;
    if (!readField(block, &length, 1, total))
        return total;
    // The length byte can say up to 255, but the name array needs its last byte for the
    // terminator, which the zero fill below supplies.
    if (length > 127)
        return -1;
    char name[128] = {};
    if (length > 0 && !readField(block, name, length, total))
        return total;
    unsigned char body[BodySize];
    if (!readField(block, body, BodySize, total))
        return total;
    // Every float of the body (the 8 of the material, the 3 of the spring) must be finite; a
    // refused body leaves the record as it was.
    for (std::size_t at : {0, 4, 8, 12, 16, 20, 24, 28, 48, 52, 56}) {
        // The offsets skip what is not a float: flags and the two combine modes at 32, 36 and 40,
        // and the pointer slot at 44.
        float value = 0.0f;
        std::memcpy(&value, body + at, 4);
        if (!std::isfinite(value))
            return -1;
    }
    // Nothing below can fail, so the record changes as a whole or not at all.
    surface.setName(name);
    SurfaceMaterial& m = surface.material;
    // The order of these pointers is the file order and must match writeSurface.
    float* floats[] = {&m.dynamicFriction, &m.staticFriction, &m.restitution, &m.dynamicFrictionV,
                       &m.staticFrictionV, &m.dirOfAnisotropy[0], &m.dirOfAnisotropy[1], &m.dirOfAnisotropy[2]};
    const unsigned char* in = body;
    for (float* f : floats) {
        std::memcpy(f, in, 4);
        in += 4;
    }
    for (std::uint32_t* u : {&m.flags, &m.frictionCombineMode, &m.restitutionCombineMode}) {
        std::memcpy(u, in, 4);
        in += 4;
    }
    in += 4;  // the spring pointer slot
    for (float* f : {&surface.springValues.spring, &surface.springValues.damper, &surface.springValues.targetValue}) {
        std::memcpy(f, in, 4);
        in += 4;
    }
    // The pointer leads into the same record. A plain copy of a SurfaceData would still point into
    // the one it was copied from.
    surface.spring = (m.flags & surfaceflags::Spring) ? &surface.springValues : nullptr;
    return total;
}

// Builds length byte, name and body in memory first, then writes them to `stream` as one block.
int writeSurface(const SurfaceData& surface, DataStream& stream)
{
    MemoryStream memory;
    const std::size_t nameLength = std::strlen(surface.name);
    // The cast loses nothing for names set through setName, which are at most 127 long.
    const auto length = static_cast<std::uint8_t>(nameLength);
    unsigned char body[BodySize];
    unsigned char* out = body;
    const SurfaceMaterial& m = surface.material;
    for (float f : {m.dynamicFriction, m.staticFriction, m.restitution, m.dynamicFrictionV, m.staticFrictionV,
                    m.dirOfAnisotropy[0], m.dirOfAnisotropy[1], m.dirOfAnisotropy[2]})
        putFloat(out, f);
    // The last 0 fills the spring pointer slot, so the spring values start at byte 48: 8 floats, 3
    // numbers and the slot.
    for (std::uint32_t u : {m.flags, m.frictionCombineMode, m.restitutionCombineMode, 0u})
        putU32(out, u);
    for (float f : {surface.springValues.spring, surface.springValues.damper, surface.springValues.targetValue})
        putFloat(out, f);
    if (memory.write(&length, 1) != 1 || memory.write(surface.name, length) != length ||
        memory.write(body, BodySize) != BodySize)
        return -1;
    return memory.writeBlock(true, 6, stream);
}

// Lines are found by position alone; the text before "=" is not compared with a key. Fields are
// stored as they are read, so a failure can leave `surface` partly filled.
bool parseSurfaceText(DataStream& source, const char* sourceName, SurfaceData& surface)
{
    Logger& log = engineLog();
    const SurfaceLines lines(source);
    if (lines.empty())
        return log.error("Can`t import surface [%s]", sourceName);
    SurfaceMaterial& m = surface.material;
    // The line must hold a "=", but its value is not used: the name stays the one the caller set.
    if (!lines.value(1))
        return log.error("Can`t read surface name from line [%s]", lines.text(1));
    struct FloatLine {
        std::size_t line;
        const char* message;
        float* out;
    };
    const FloatLine frictions[] = {
        {2, "Can`t read dynamic friction from line [%s]", &m.dynamicFriction},
        {3, "Can`t read static friction from line [%s]", &m.staticFriction},
        {4, "Can`t restitution from line [%s]", &m.restitution},
    };
    for (const FloatLine& f : frictions) {
        const char* value = lines.value(f.line);
        if (!value)
            return log.error(f.message, lines.text(f.line));
        *f.out = static_cast<float>(std::strtod(value, nullptr));
        if (!std::isfinite(*f.out))
            return log.error(f.message, lines.text(f.line));
    }
    const char* restitutionCombine = lines.value(5);
    if (!restitutionCombine)
        return log.error("Can`t read restitution combine mode from line [%s]", lines.text(5));
    // An unknown word is no error and leaves the mode as it was; only a line without "=" fails.
    if (combineMode(restitutionCombine) >= 0)
        m.restitutionCombineMode = static_cast<std::uint32_t>(combineMode(restitutionCombine));
    const char* frictionCombine = lines.value(6);
    if (!frictionCombine)
        return log.error("Can`t read friction combine mode from line [%s]", lines.text(6));
    if (combineMode(frictionCombine) >= 0)
        m.frictionCombineMode = static_cast<std::uint32_t>(combineMode(frictionCombine));

    bool spring = false;
    if (!readSwitchLine(lines, 7, spring))
        return log.error("Can`t read spring status from line [%s]", lines.text(7));
    if (spring) {
        m.flags |= surfaceflags::Spring;
        if (!readFloatLine(lines, 8, "spring_spring", surface.springValues.spring) ||
            !readFloatLine(lines, 9, "spring_damper", surface.springValues.damper) ||
            !readFloatLine(lines, 10, "spring_value", surface.springValues.targetValue))
            return false;
        surface.spring = &surface.springValues;
    }
    bool anisotropic = false;
    if (!readSwitchLine(lines, 11, anisotropic))
        return log.error("Can`t read [%s] from line [%s]", "Anysotropic", lines.text(11));
    if (anisotropic) {
        m.flags |= surfaceflags::Anisotropic;
        if (!readFloatLine(lines, 14, "dirOfAnysotropyX", m.dirOfAnisotropy[0]) ||
            !readFloatLine(lines, 15, "dirOfAnysotropyY", m.dirOfAnisotropy[1]) ||
            !readFloatLine(lines, 16, "dirOfAnysotropyZ", m.dirOfAnisotropy[2]))
            return false;
    }
    // Both lines are required even when the surface is not anisotropic.
    return readFloatLine(lines, 12, "dynamicFrictionV", m.dynamicFrictionV) &&
           readFloatLine(lines, 13, "staticFrictionV", m.staticFrictionV);
}

SurfaceDataManager::SurfaceDataManager()
{
    addDefault();
}

// Appends without searching for a place, which keeps the sorted order only because the register is
// empty whenever this is called.
void SurfaceDataManager::addDefault()
{
    auto surface = std::make_unique<SurfaceData>();
    surface->setName("default");
    surfaces_.push_back(std::move(surface));
}

SurfaceDataManager::~SurfaceDataManager() = default;

// "default" has no file: it comes back at once, so the next game finds it as the first did.
void SurfaceDataManager::release()
{
    // Destroys every record, "default" included, so pointers handed out by get are dead after
    // this.
    surfaces_.clear();
    addDefault();
}

// The manager owns the result. Later insertions move only the unique_ptrs, not the records, so the
// pointer holds until release.
SurfaceData* SurfaceDataManager::get(const char* name, bool quiet)
{
    if (!name)
        name = "default";
    if (!*name) {
        engineLog().error("Can't assign empty physics surface []");
        return nullptr;
    }
    // Finds the first name not below the one asked for. That is either the match or the place
    // where a new record keeps the order.
    auto place = std::lower_bound(surfaces_.begin(), surfaces_.end(), name,
                                  [](const std::unique_ptr<SurfaceData>& s, const char* n) {
                                      return std::strcmp(s->name, n) < 0;
                                  });
    if (place != surfaces_.end() && std::strcmp((*place)->name, name) == 0)
        return place->get();

    auto surface = std::make_unique<SurfaceData>();
    surface->setName(name);
    MemoryStream file;
    // A failed load is not fatal: the new record keeps its defaults and is filed all the same, so
    // later requests find it without loading again. `quiet` silences only this warning, not the
    // format error below.
    if (!packages_ || !packages_->load(compiledExtension(), name, "", file)) {
        if (!quiet)
            engineLog().warning("Can't find physics surface with name [%s]. Create missed surface with default "
                                "properties",
                                name);
    } else {
        file.setPosition(0);
        if (readSurface(file, *surface) < 0)
            engineLog().error("Can't read physics surface [%s]: File format is invalid", name);
    }
    // The record is filed under the name asked for, whatever the file says.
    surface->setName(name);
    // `place` is still valid because `surfaces_` has not changed since the search.
    return surfaces_.insert(place, std::move(surface))->get();
}

// Works on a local record that never enters the register, so a half-parsed text harms nothing.
// Text that parses and serialises still ends in the write error below.
bool SurfaceDataManager::compile(DataStream& source, const char* outputPath, const char* surfaceName)
{
    Logger& log = engineLog();
    SurfaceData surface;
    surface.setName(surfaceName);
    if (!parseSurfaceText(source, surfaceName, surface))
        return log.error("Can't compile physics surface [%s]: Internal structure error", surfaceName);
    MemoryStream memory;
    if (writeSurface(surface, memory) < 0)
        return log.error("Can't save physics surface [%s] data to RAM file", surfaceName);
    // The game build writes no files; an existing compiled file is left as it is.
    log.error("Stream save not possible in release exe");
    return log.error("Can't save physics surface to [%s]: IO write error", outputPath);
}
