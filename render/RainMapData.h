#pragma once
// A scene's rain map: the rain settings of its ".rain" header and the height
// map of its ".raindata" file, the surfaces open to the sky sampled n times
// per world unit and grouped into cells of 10 x 10 units, each cell of 10 x 10
// subcells whose sampled ones are blocks of n x n heights. On the device it
// holds one 16-bit index buffer that every cell mesh is drawn with, and the
// cached meshes of the cells drawn around the camera.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "render/streams/DXIndexStream.h"
#include "render/streams/Q7MeshStream.h"

class DataStream;
class RainTracer;
class RenderCore;
struct StreamDevice;

// The settings of one rain map; stored whole, field by field, in the header form.
struct RainSettings {
    static constexpr int StoredSize = 372;
    static constexpr int NameSize = 128;
    // 400 n² vertices of a full cell must fit 16-bit indices.
    static constexpr int32_t MaxSamplesPerUnit = 12;
    static constexpr int32_t DefaultSamplesPerUnit = 4;

    RainSettings();

    // Every field in stored order through a streamio Writer or Reader.
    template <class Self, class IO>
    static bool fields(Self& s, IO& io)
    {
        return io.field(s.intensityScale) && io.field(s.speedLow) && io.field(s.speedHigh) &&
               io.field(s.playedFrames) && io.field(s.columnsToPick) && io.field(s.columnsAcross) &&
               io.field(s.samplesPerUnit) && io.field(s.dropWidth) && io.field(s.dropHeight) && io.field(s.reserved) &&
               io.field(s.dropFrameRate) && io.field(s.dropColor) && io.field(s.streakWidth) &&
               io.field(s.streakHeight) && io.field(s.streakFall) && io.field(s.streakFrameRate) &&
               io.field(s.streakColor) && io.field(s.boundsMin) && io.field(s.boundsMax) && io.field(s.dropTexture) &&
               io.field(s.streakTexture);
    }
    // Samples per unit 1 to 12, at least one texture column to pick from and
    // across, every float finite, both texture names terminated.
    bool valid() const;

    float intensityScale = 1.0f;
    float speedLow = 0.2f;
    float speedHigh = 0.5f;
    int32_t playedFrames = 16;
    int32_t columnsToPick = 3;
    int32_t columnsAcross = 4;
    int32_t samplesPerUnit = DefaultSamplesPerUnit;
    float dropWidth = 0.15f;
    float dropHeight = 0.1f;
    float reserved = 0.0f;
    int32_t dropFrameRate = 50;
    std::array<float, 4> dropColor{0.6f, 0.6f, 0.6f, 0.3f};
    float streakWidth = 0.2f;
    float streakHeight = 8.0f;
    float streakFall = 15.0f;
    int32_t streakFrameRate = 4;
    std::array<float, 4> streakColor{0.05f, 0.05f, 0.05f, 2.0f};
    std::array<float, 3> boundsMin{-100.0f, -100.0f, -100.0f};
    std::array<float, 3> boundsMax{100.0f, 100.0f, 100.0f};
    std::array<char, NameSize> dropTexture{};
    std::array<char, NameSize> streakTexture{};
};

// The data form: heights × 32 as i16 by block, the blocks of each cell numbered
// from its first block, and per subcell the 1-based block within its cell.
struct RainHeightMap {
    static constexpr int32_t CellSize = 10;
    static constexpr int32_t SubcellsPerCell = 100;
    static constexpr float HeightScale = 32.0f;
    // A height at or below this has no surface open to the sky.
    static constexpr float NoSurface = -1000.0f;

    int32_t cellCount() const { return cellsX * cellsZ; }
    // The block of subcell (k along x, l along z) of a cell; -1 for none.
    int32_t blockOf(int32_t cell, int32_t k, int32_t l) const;
    // The height of sample (m, e) of a block.
    float height(int32_t block, int32_t m, int32_t e) const
    {
        return static_cast<float>(
                   heights[static_cast<std::size_t>((block * samplesPerUnit + e) * samplesPerUnit + m)]) /
               HeightScale;
    }

    // The data form; bytes moved or the first negative result. A read refuses
    // (-1, the map emptied) samples per unit outside 1 to 12, an origin that is
    // not finite, counts past the bytes left, arrays whose sizes disagree with
    // the cell counts, valid-sample counts a cell cannot hold and subcell
    // entries naming blocks past the heights.
    int write(DataStream& stream) const;
    int read(DataStream& stream);
    // Frees the arrays; no cells.
    void clear();
    // Samples every subcell of the cells (counts and origin set beforehand,
    // arrays sized and zeroed) from the tracer's heights; subcells without a
    // surface get no block. True.
    bool fromTracer(const RainTracer& tracer);

    std::vector<int16_t> heights;
    int32_t cellsX = 0;
    int32_t cellsZ = 0;
    std::vector<uint8_t> subcells;
    std::vector<int32_t> firstBlock;
    std::vector<int32_t> validSamples;
    std::array<float, 3> origin{};
    int32_t samplesPerUnit = 0;

private:
    // The read without the clean-up of a refused one.
    int readArrays(DataStream& stream);
};

// One cached cell mesh of the cells drawn around the camera.
struct RainCellSlot {
    static constexpr uint32_t UsedBit = 0x1;
    static constexpr uint32_t VisibleBit = 0x2;
    static constexpr uint32_t BuildFailedBit = 0x4;

    std::unique_ptr<Q7MeshStream_Q7MS_LM_N> mesh;
    int32_t column = 0;
    int32_t row = 0;
    float ratio = 0.0f;
    uint32_t flags = 0;
};

// A cell of the field around the camera this frame.
struct RainVisibleCell {
    int32_t column = 0;
    int32_t row = 0;
    float ratio = 0.0f;
    bool visible = false;
};

class Q7RainMapData {
public:
    // Entries are made for the render core, whose device the buffers go on.
    using Owner = RenderCore;
    static constexpr uint32_t LoadedBit = 0x2;
    static constexpr uint32_t AllocatedBit = 0x4;
    static constexpr int NameSize = 128;
    // Indices per sample: two triangles of a camera-facing quad.
    static constexpr int32_t IndicesPerQuad = 6;

    explicit Q7RainMapData(std::string_view mapName);
    ~Q7RainMapData();
    Q7RainMapData(const Q7RainMapData&) = delete;
    Q7RainMapData& operator=(const Q7RainMapData&) = delete;

    // The header form when `header`, the data form otherwise; bytes moved or
    // the first negative result. A header read refuses a name over 127 bytes
    // and settings that are not valid.
    int write(DataStream& stream, bool header) const;
    int read(DataStream& stream, bool header);

    // The repository's header reader: the rain map named after the entry, read
    // from its header form; null with `status` negative when the read fails.
    static std::unique_ptr<Q7RainMapData> createFromHeader(DataStream& stream, const char* entryName, int& status,
                                                           RenderCore& render);
    // Reads the height map into the rain map.
    int readData(DataStream& stream, int argument, const char* entryName);

    // The repository's device stage.
    bool allocate(RenderCore& render);
    void deallocate(RenderCore& render);
    void unloadData() { releaseData(); }

    // The shared index buffer of 600 n² indices; false when already allocated
    // (logged), without a device, or when the buffer cannot be made (logged).
    bool allocateDevice(const StreamDevice& device);
    // The cell meshes' vertex buffers and the index buffer; false (logged)
    // when nothing was allocated.
    bool releaseDevice();
    // The device objects, the height map and the cell meshes; the settings,
    // the name and the visible cell list stay.
    void releaseData();

    DXIndexStream indices;
    char name[NameSize] = {};
    uint32_t flags = 0;
    RainSettings settings;
    RainHeightMap map;
    std::vector<RainCellSlot> slots;
    std::vector<RainVisibleCell> visibleCells;
};
