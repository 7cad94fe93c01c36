// The rain map's settings, height map and stored forms, and its device objects.

#include "render/RainMapData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "render/RenderCore.h"
#include "render/streams/StreamDevice.h"

namespace {

// Reads, checks and writes the rain map's two stored forms and builds the index buffer for its
// meshes. The header form holds the name and settings, the other the height map; createFromHeader
// reads the first and readData the second. Each read begins by releasing the height map, cell
// slots and device objects, so the header must come before the data and device allocation after
// both. LoadedBit and AllocatedBit record how far an object has come. The stream functions return
// the bytes moved, or a negative value on failure.
void setRainTextureName(std::array<char, RainSettings::NameSize>& field, std::string_view text)
{
    field.fill('\0');
    // Copying at most size - 1 characters keeps the last zero of the fill, so a text that is too
    // long is cut but still terminated.
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size() - 1));
}

// A name read from a stream may fill its whole field; valid() refuses it then, so that later
// string reads stop inside the array.
bool rainNameTerminated(const std::array<char, RainSettings::NameSize>& field)
{
    return std::find(field.begin(), field.end(), '\0') != field.end();
}

template <std::size_t N>
bool rainFloatsFinite(const std::array<float, N>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// A 32-bit count and the items in one block; the bytes moved or -1.
template <class T>
int writeRainArray(DataStream& stream, const std::vector<T>& items)
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(items.size()))))
        return total;
    const int bytes = static_cast<int>(items.size() * sizeof(T));
    // An empty array is stored as its count alone, without a write call for zero bytes.
    if (bytes > 0 && stream.write(items.data(), bytes) != bytes)
        return -1;
    return total + bytes;
}

// Reads a stored count that must be `expected` (any count when negative) and
// fit the bytes left, then the items in one block into the array, resized to
// the count (its storage kept); -1 before resizing when the count is refused.
template <class T>
int readRainArray(DataStream& stream, std::vector<T>& items, int64_t expected)
{
    uint32_t stored = 0;
    if (streamio::read(stream, stored) < 0)
        return -1;
    // The count is checked against the bytes left before the resize, so a damaged count can't ask
    // for a huge allocation.
    if ((expected >= 0 && static_cast<int64_t>(stored) != expected) || !streamio::countFits(stream, stored, sizeof(T)))
        return -1;
    items.resize(stored);
    const int bytes = static_cast<int>(items.size() * sizeof(T));
    if (bytes > 0 && stream.read(items.data(), bytes) != bytes)
        return -1;
    return static_cast<int>(sizeof(uint32_t)) + bytes;
}

} // namespace

RainSettings::RainSettings()
{
    setRainTextureName(dropTexture, "p_liquid_splat");
    setRainTextureName(streakTexture, "p_spark_tail");
}

// Checks settings that came from a stream. The bounds on samplesPerUnit matter most here, because
// allocateDevice sizes the index buffer by its square.
bool RainSettings::valid() const
{
    const std::array<float, 8> scalars{intensityScale, speedLow, speedHigh,   dropWidth,
                                       dropHeight,     reserved, streakWidth, streakHeight};
    return samplesPerUnit >= 1 && samplesPerUnit <= MaxSamplesPerUnit && columnsToPick >= 1 && columnsAcross >= 1 &&
           rainFloatsFinite(scalars) && std::isfinite(streakFall) && rainFloatsFinite(dropColor) &&
           rainFloatsFinite(streakColor) && rainFloatsFinite(boundsMin) && rainFloatsFinite(boundsMax) &&
           rainNameTerminated(dropTexture) && rainNameTerminated(streakTexture);
}

// Finds the height block of subcell (k, l) in a cell's 10 x 10 grid, or -1. An entry of 0 means no
// block, others count from 1 after the cell's first block. Cell 2, k = 3, l = 4 reads entry 243;
// with a first block of 7 and an entry of 5 the answer is 11. Only cell is range checked, so k and
// l must be 0 to 9.
int32_t RainHeightMap::blockOf(int32_t cell, int32_t k, int32_t l) const
{
    if (cell < 0 || cell >= cellCount())
        return -1;
    const int32_t first = firstBlock[static_cast<std::size_t>(cell)];
    const uint8_t entry = subcells[static_cast<std::size_t>((cell * 10 + l) * 10 + k)];
    return first < 0 || entry == 0 ? -1 : first + entry - 1;
}

// The order of the fields and arrays is the stored format, and readArrays must follow it exactly.
int RainHeightMap::write(DataStream& stream) const
{
    int total = 0;
    const int header = streamio::writeAll(stream, static_cast<uint32_t>(samplesPerUnit), origin,
                                          static_cast<uint32_t>(cellsX), static_cast<uint32_t>(cellsZ));
    if (!streamio::accumulate(total, header))
        return total;
    if (!streamio::accumulate(total, writeRainArray(stream, firstBlock)) ||
        !streamio::accumulate(total, writeRainArray(stream, validSamples)) ||
        !streamio::accumulate(total, writeRainArray(stream, subcells)))
        return total;
    streamio::accumulate(total, writeRainArray(stream, heights));
    return total;
}

// A failed read may leave arrays filled in part, so the map is emptied before the error is passed
// on.
int RainHeightMap::read(DataStream& stream)
{
    const int result = readArrays(stream);
    if (result < 0)
        clear();
    return result;
}

int RainHeightMap::readArrays(DataStream& stream)
{
    uint32_t n = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::array<float, 3> corner{};
    int total = streamio::readAll(stream, n, corner, columns, rows);
    if (total < 0)
        return total;
    // Both sides must fit int32_t, which also keeps their product well inside 64 bits.
    if (columns > INT32_MAX || rows > INT32_MAX)
        return -1;
    const int64_t cells = static_cast<int64_t>(columns) * rows;
    // Each cell needs 4 + 4 + 100 = 108 bytes in the first three arrays, so 64 x 64 cells need
    // 442368 bytes still in the stream. This is checked before any array is resized.
    if (n < 1 || n > static_cast<uint32_t>(RainSettings::MaxSamplesPerUnit) || !rainFloatsFinite(corner) ||
        !streamio::countFits(stream, static_cast<uint64_t>(cells), 2 * sizeof(int32_t) + SubcellsPerCell))
        return -1;
    // The first three arrays must match the cell count; the heights may have any length and are
    // checked against the blocks below.
    if (!streamio::accumulate(total, readRainArray(stream, firstBlock, cells)) ||
        !streamio::accumulate(total, readRainArray(stream, validSamples, cells)) ||
        !streamio::accumulate(total, readRainArray(stream, subcells, cells * SubcellsPerCell)) ||
        !streamio::accumulate(total, readRainArray(stream, heights, -1)))
        return -1;
    samplesPerUnit = static_cast<int32_t>(n);
    cellsX = static_cast<int32_t>(columns);
    cellsZ = static_cast<int32_t>(rows);
    origin = corner;
    // Every block a subcell names must lie within the heights, and a cell can
    // hold at most 100 n² quads: the meshes are built from these.
    const int64_t blockSize = static_cast<int64_t>(n) * n;
    // The division counts whole blocks only: for n = 4, 200 heights make 12 blocks of 16 and the
    // last 8 are left out.
    const auto blocks = static_cast<int64_t>(heights.size()) / blockSize;
    for (int64_t cell = 0; cell < cells; ++cell) {
        const int32_t valid = validSamples[static_cast<std::size_t>(cell)];
        if (valid < 0 || valid > SubcellsPerCell * blockSize)
            return -1;
        const int32_t first = firstBlock[static_cast<std::size_t>(cell)];
        // A negative first block marks a cell without heights; blockOf gives -1 for it whatever
        // its entries say.
        if (first < 0)
            continue;
        const auto begin = subcells.begin() + cell * SubcellsPerCell;
        const uint8_t highest = *std::max_element(begin, begin + SubcellsPerCell);
        // The last block used is first + highest - 1: a first of 7 and a highest of 5 need 12
        // blocks. The sum is done in 64 bits because a stored first may be close to the int32_t
        // limit.
        if (highest != 0 && first + static_cast<int64_t>(highest) > blocks)
            return -1;
    }
    return total;
}

// Leaves samplesPerUnit and origin as they were; a successful read sets them again.
void RainHeightMap::clear()
{
    heights = {};
    subcells = {};
    firstBlock = {};
    validSamples = {};
    cellsX = 0;
    cellsZ = 0;
}

Q7RainMapData::Q7RainMapData(std::string_view mapName)
{
    std::memcpy(name, mapName.data(), std::min(mapName.size(), static_cast<std::size_t>(NameSize - 1)));
}

Q7RainMapData::~Q7RainMapData()
{
    releaseData();
}

// With header set, stores a 16-bit name length, the name without its terminator and the settings;
// otherwise the height map alone.
int Q7RainMapData::write(DataStream& stream, bool header) const
{
    if (!header)
        return map.write(stream);
    const auto length = static_cast<uint16_t>(strnlen(name, NameSize - 1));
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, length)))
        return total;
    if (length > 0 && stream.write(name, length) != length)
        return -1;
    total += length;
    streamio::Writer writer(stream);
    // Writing and reading both go through RainSettings::fields, which keeps the order of the
    // settings the same in both directions.
    RainSettings::fields(settings, writer);
    streamio::accumulate(total, writer.total());
    return total;
}

// Old data goes first, so after a failure LoadedBit stays clear. A data read leaves the name and
// settings from the header in place.
int Q7RainMapData::read(DataStream& stream, bool header)
{
    releaseData();
    if (!header) {
        const int result = map.read(stream);
        if (result >= 0)
            flags |= LoadedBit;
        return result;
    }
    std::memset(name, 0, sizeof name);
    uint16_t length = 0;
    int total = streamio::read(stream, length);
    if (total < 0)
        return total;
    // Checked before the characters are read into the name; the spare byte keeps the zero set
    // above as terminator.
    if (length > NameSize - 1)
        return -1;
    if (length > 0 && stream.read(name, length) != length)
        return -1;
    total += length;
    // Read into a local copy, so settings that are cut short or refused never replace the current
    // ones.
    RainSettings loaded;
    streamio::Reader reader(stream);
    RainSettings::fields(loaded, reader);
    if (reader.total() < 0)
        return reader.total();
    if (!loaded.valid())
        return -1;
    settings = loaded;
    flags |= LoadedBit;
    return total + reader.total();
}

// The entry name serves until the stored name replaces it. On failure the result is null and
// status holds the negative code.
std::unique_ptr<Q7RainMapData> Q7RainMapData::createFromHeader(DataStream& stream, const char* entryName, int& status,
                                                               RenderCore&)
{
    auto data = std::make_unique<Q7RainMapData>(entryName);
    status = data->read(stream, true);
    if (status < 0)
        return nullptr;
    return data;
}

int Q7RainMapData::readData(DataStream& stream, int, const char*)
{
    return read(stream, false);
}

bool Q7RainMapData::allocate(RenderCore& render)
{
    return allocateDevice(render.streamDevice());
}

void Q7RainMapData::deallocate(RenderCore&)
{
    releaseDevice();
}

bool Q7RainMapData::allocateDevice(const StreamDevice& device)
{
    if (flags & AllocatedBit)
        return engineLog().error("Can't twice allocate rain map [%s] buffer.", name);
    if (!device.device)
        return false;
    // Set before the buffer is made, because releaseDevice refuses to run without it and the
    // failure path below relies on it.
    flags |= AllocatedBit;
    const int32_t n = settings.samplesPerUnit;
    // Enough quads for the fullest cell: n = 4 gives 1600 quads and 9600 indices.
    const int32_t quads = RainHeightMap::SubcellsPerCell * n * n;
    uint16_t* at = indices.allocate(device, IndicesPerQuad * quads) ? indices.lock(0) : nullptr;
    if (!at) {
        releaseDevice();
        return engineLog().error("Can't allocate rain map index buffer");
    }
    for (int32_t q = 0; q < quads; ++q) {
        // Quad 2 gives 8, 9, 10 and 11, 8, 10, two triangles with the same winding. Vertex numbers
        // must fit 16 bits: n = 12 needs 57600 vertices, but n = 13 would need 67600 and wrap.
        const auto first = static_cast<uint16_t>(4 * q);
        const std::array<uint16_t, IndicesPerQuad> quad{
            first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3),
            first, static_cast<uint16_t>(first + 2)};
        at = std::copy(quad.begin(), quad.end(), at);
    }
    indices.unlock();
    return true;
}

bool Q7RainMapData::releaseDevice()
{
    if (!(flags & AllocatedBit))
        return engineLog().error("Can't deallocate rain map [%s]: Allocate first", name);
    // The slots and their meshes stay; only their device objects are released, along with the
    // shared indices.
    for (RainCellSlot& slot : slots) {
        if (slot.mesh)
            slot.mesh->releaseDevice();
    }
    indices.release();
    flags &= ~AllocatedBit;
    return true;
}

void Q7RainMapData::releaseData()
{
    // Tested here because releaseDevice logs an error when nothing is allocated, and this also
    // runs from the destructor and at the start of each read.
    if (flags & AllocatedBit)
        releaseDevice();
    map.clear();
    // Must follow releaseDevice, which walks the slots. Swapping with an empty vector also gives
    // back the storage, which clear() would keep.
    std::vector<RainCellSlot>().swap(slots);
    flags &= ~LoadedBit;
}
