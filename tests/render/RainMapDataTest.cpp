// Rain map data: the ".rain" header and ".raindata" height map forms written by
// the rain writer and read back byte for byte, damaged and cut files refused
// before anything is kept, and the shared index buffer on the null device.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "render/RainMapData.h"
#include "render/WeatherRenderer.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/RainWriter.h"

namespace raindata {

using packwriter::Bytes;

// Writing leaves the position at the end, so the stream is rewound for a reader to start at the
// first byte.
void fill(MemoryStream& stream, const Bytes& bytes)
{
    stream.write(bytes.data(), static_cast<int>(bytes.size()));
    stream.setPosition(0);
}

// Returns the whole stream wherever its position stood, which is why it rewinds before reading.
Bytes bytesOf(MemoryStream& stream)
{
    Bytes bytes(static_cast<std::size_t>(stream.size()));
    stream.setPosition(0);
    stream.read(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// Hands back the result of read unchanged: the tests expect the number of bytes in the file on
// success and a negative value on refusal. Each call uses a stream of its own, so no position
// carries over.
int readForm(Q7RainMapData& data, const Bytes& bytes, bool header)
{
    MemoryStream stream;
    fill(stream, bytes);
    return data.read(stream, header);
}

// The expectation is not fatal, so after a failed write the test goes on with whatever bytes
// reached the stream.
Bytes writeForm(const Q7RainMapData& data, bool header)
{
    MemoryStream stream;
    EXPECT_GE(data.write(stream, header), 0);
    return bytesOf(stream);
}

// A slope with a hole: x below 3 has no surface open to the sky.
packwriter::RainDataSpec slope(uint32_t n = 4, uint32_t cellsX = 3, uint32_t cellsZ = 2)
{
    // Cells are 10 units wide, so the default 3 by 2 map covers x from -15 to 15 and z from 5 to
    // 25. The hole is the first three units from the origin, x from -15 to -12, where the function
    // returns -1000 instead of a height.
    return packwriter::rainDataFromFunction(n, {-15.0f, -2.0f, 5.0f}, cellsX, cellsZ,
                                            [](float x, float z) { return x < -12.0f ? -1000.0f : 0.25f * x + z; });
}

packwriter::RainHeaderSpec header(const std::string& name = "town")
{
    packwriter::RainHeaderSpec spec;
    spec.name = name;
    return spec;
}

TEST(RainMapData, ANewMapHasTheDefaultSettingsAndFourSamplesPerUnit)
{
    const Q7RainMapData data("town");
    EXPECT_STREQ(data.name, "town");
    EXPECT_EQ(data.settings.samplesPerUnit, 4);
    EXPECT_STREQ(data.settings.dropTexture.data(), "p_liquid_splat");
    EXPECT_STREQ(data.settings.streakTexture.data(), "p_spark_tail");
    // The defaults are the writer's: the header of a new map is the written one.
    EXPECT_EQ(writeForm(data, true), packwriter::rainHeaderFile(header()));
    // Ties the size of the writer's settings block to the size the reader declares; a field added
    // on one side only would show here.
    EXPECT_EQ(packwriter::rainSettingsBytes({}).size(), static_cast<std::size_t>(RainSettings::StoredSize));
}

TEST(RainMapData, HeaderAndDataFormsWriteBackByteForByte)
{
    packwriter::RainHeaderSpec spec = header("harbour");
    spec.settings.intensityScale = 0.75f;
    spec.settings.samplesPerUnit = 12;
    spec.settings.dropColor = {0.1f, 0.2f, 0.3f, 0.4f};
    spec.settings.boundsMin = {-50.0f, -3.0f, -60.0f};
    spec.settings.streakTexture = "streak";
    const Bytes headerFile = packwriter::rainHeaderFile(spec);
    // Named differently from the file, so finding "harbour" afterwards proves that the name came
    // from the header.
    Q7RainMapData data("entry");
    ASSERT_EQ(readForm(data, headerFile, true), static_cast<int>(headerFile.size()));
    EXPECT_STREQ(data.name, "harbour");
    EXPECT_EQ(data.settings.samplesPerUnit, 12);
    EXPECT_EQ(data.settings.dropColor[2], 0.3f);
    EXPECT_EQ(writeForm(data, true), headerFile);

    // A generated map may end with a block of scratch samples nothing refers to.
    packwriter::RainDataSpec map = slope();
    // Sixteen samples are one block at 4 samples per unit (4 * 4). No subcell points at it, yet it
    // has to survive the round trip for the bytes to match.
    map.heights.insert(map.heights.end(), 16, -32000);
    const Bytes dataFile = packwriter::rainDataFile(map);
    ASSERT_EQ(readForm(data, dataFile, false), static_cast<int>(dataFile.size()));
    EXPECT_EQ(data.map.cellsX, 3);
    EXPECT_EQ(data.map.cellsZ, 2);
    // The height map carries its own sample count: the header read earlier put 12 into the
    // settings of this same object, and the map still says 4.
    EXPECT_EQ(data.map.samplesPerUnit, 4);
    EXPECT_EQ(writeForm(data, false), dataFile);
    EXPECT_TRUE(data.flags & Q7RainMapData::LoadedBit);
}

// Looks samples up by cell, subcell and sample. Cells are numbered along x first, so cell (1, 1)
// of a map 3 cells wide is number 4.
TEST(RainMapData, TheHeightMapAnswersTheSurfaceAtEachSample)
{
    Q7RainMapData data("town");
    ASSERT_GT(readForm(data, packwriter::rainDataFile(slope()), false), 0);
    const RainHeightMap& map = data.map;
    // Cell (1, 1), subcell (2, 3), sample (1, 2): x = -15 + 10 + 2 + 1/4, z = 5 + 10 + 3 + 2/4.
    const int32_t block = map.blockOf(1 * 3 + 1, 2, 3);
    ASSERT_GE(block, 0);
    // Heights are held in whole thirty-seconds of a unit, cut towards zero. Here x = -2.75 and z =
    // 18.5 give 17.8125, which is exactly 570 / 32.
    EXPECT_FLOAT_EQ(map.height(block, 1, 2), std::trunc((0.25f * -2.75f + 18.5f) * 32.0f) / 32.0f);
    // The hole: cell (0, 0) subcells below x = -12 have no block; the first cell keeps 70 of its 100.
    EXPECT_EQ(map.blockOf(0, 2, 0), -1);
    // Subcell 3 starts at x = -12, the first value outside the hole, so it has a block.
    EXPECT_GE(map.blockOf(0, 3, 0), 0);
    // Three of the cell's ten subcell columns lie in the hole, which leaves 7 * 10 subcells of 4 *
    // 4 samples: 1120.
    EXPECT_EQ(map.validSamples[0], 70 * 16);
    // The map has cells 0 to 5; a number past them gets -1, the same answer as a hole.
    EXPECT_EQ(map.blockOf(6, 0, 0), -1);
}

// Tries each length from nothing up to one byte short of the file, so a reader that took an early
// end for a complete form, even between two fields, would fail here.
TEST(RainMapData, EveryCutOfEitherFormIsRefused)
{
    const Bytes headerFile = packwriter::rainHeaderFile(header());
    const Bytes dataFile = packwriter::rainDataFile(slope(2, 2, 1));
    for (const auto& [file, isHeader] : {std::pair{headerFile, true}, std::pair{dataFile, false}}) {
        for (std::size_t cut = 0; cut < file.size(); ++cut) {
            // A new map for each cut, so that the checks below see only what this read left
            // behind.
            Q7RainMapData data("town");
            const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_LT(readForm(data, part, isHeader), 0) << (isHeader ? "header" : "data") << " cut at " << cut;
            EXPECT_FALSE(data.flags & Q7RainMapData::LoadedBit);
            EXPECT_TRUE(data.map.heights.empty() && data.map.firstBlock.empty());
        }
    }
}

// Each case changes one thing in a header that is otherwise valid, so the outcome belongs to that
// change alone. The accepted cases fix the edges of the ranges next to the refused ones.
TEST(RainMapData, HeadersOutsideTheFormAreRefusedAndTheSettingsKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(packwriter::RainHeaderSpec&)> edit;
        bool accepted;
    };
    // The limit on samples per unit comes from the index buffer: a full cell has 400 * n * n
    // vertices. At 12 that is 57600, which 16-bit indices can address; at 13 it is 67600, past the
    // 65536 they reach.
    const std::vector<Case> cases = {
        {"12 samples per unit fit 16-bit indices", [](auto& h) { h.settings.samplesPerUnit = 12; }, true},
        {"1 sample per unit", [](auto& h) { h.settings.samplesPerUnit = 1; }, true},
        {"13 samples per unit", [](auto& h) { h.settings.samplesPerUnit = 13; }, false},
        {"0 samples per unit", [](auto& h) { h.settings.samplesPerUnit = 0; }, false},
        {"negative samples per unit", [](auto& h) { h.settings.samplesPerUnit = -4; }, false},
        {"a name of 127", [](auto& h) { h.name = std::string(127, 'n'); }, true},
        {"a name of 128", [](auto& h) { h.name = std::string(128, 'n'); }, false},
        {"a length past the name", [](auto& h) { h.lengthOverride = 400; }, false},
        {"a NaN intensity", [nan](auto& h) { h.settings.intensityScale = nan; }, false},
        {"an infinite bound", [inf](auto& h) { h.settings.boundsMax[1] = inf; }, false},
        {"a NaN streak colour", [nan](auto& h) { h.settings.streakColor[3] = nan; }, false},
        {"no column to pick", [](auto& h) { h.settings.columnsToPick = 0; }, false},
        {"no column across", [](auto& h) { h.settings.columnsAcross = 0; }, false},
        {"a texture name without terminator", [](auto& h) { h.settings.dropTexture = std::string(128, 't'); }, false},
    };
    for (const Case& c : cases) {
        packwriter::RainHeaderSpec spec = header();
        c.edit(spec);
        Q7RainMapData data("town");
        // Marks the settings held before the read. If it is still there after a refusal, the
        // header was not copied in before its checks had passed.
        data.settings.speedHigh = 0.75f;
        const int result = readForm(data, packwriter::rainHeaderFile(spec), true);
        EXPECT_EQ(result >= 0, c.accepted) << c.what;
        if (!c.accepted)
            EXPECT_EQ(data.settings.speedHigh, 0.75f) << c.what;
    }
}

// Each case damages one field of the sound 3 by 2 slope map, and the refusal has to leave the
// object without any cells, heights or subcells.
TEST(RainMapData, DamagedHeightMapsAreRefusedBeforeAnythingIsKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(packwriter::RainDataSpec&)> edit;
    };
    // The numbers sit just off the valid ones: 6 cells need 6 first blocks and 6 valid counts, and
    // a cell holds at most 100 * 16 = 1600 samples, hence 5, 7 and 1601. Taking 16 heights away
    // removes the last block. The cell counts of 0x10000 each multiply to 2^32, which is 0 in
    // 32-bit arithmetic, so a check on a wrapped product would let them through.
    const std::vector<Case> cases = {
        {"13 samples per unit", [](auto& d) { d.samplesPerUnit = 13; }},
        {"0 samples per unit", [](auto& d) { d.samplesPerUnit = 0; }},
        {"a NaN origin", [nan](auto& d) { d.origin[2] = nan; }},
        {"cell counts past the bytes", [](auto& d) { d.cellsX = d.cellsZ = 0x10000; }},
        {"first blocks short of the cells", [](auto& d) { d.firstBlockCount = 5; }},
        {"valid counts past the cells", [](auto& d) { d.validSamplesCount = 7; }},
        {"a subcell table of another size", [](auto& d) { d.subcellsCount = 500; }},
        {"a height count past the bytes", [](auto& d) { d.heightsCount = 0xFFFFFFF0u; }},
        {"a subcell naming a block past the heights", [](auto& d) { d.heights.resize(d.heights.size() - 16); }},
        {"a first block past the heights", [](auto& d) { d.firstBlock[5] = 0x7FFFFFF0; }},
        {"a negative valid count", [](auto& d) { d.validSamples[1] = -1; }},
        {"more valid samples than a cell holds", [](auto& d) { d.validSamples[1] = 1601; }},
    };
    for (const Case& c : cases) {
        packwriter::RainDataSpec spec = slope();
        c.edit(spec);
        Q7RainMapData data("town");
        EXPECT_LT(readForm(data, packwriter::rainDataFile(spec), false), 0) << c.what;
        EXPECT_EQ(data.map.cellCount(), 0) << c.what;
        EXPECT_TRUE(data.map.heights.empty() && data.map.subcells.empty()) << c.what;
    }
}

// Both ends of the range, 0 and 32, are accepted, while -1 and 33 each leave the default of 3 and
// log one message.
TEST(RainConfig, FieldsOutsideZeroToThirtyTwoAreLoggedByKeyAndKeepTheirDefault)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        int32_t fieldX, fieldZ;
        float power;
        std::vector<std::string> logged;
    };
    // The power is written with a decimal comma, and "0,5" has to be read as 0.5.
    const std::vector<Case> cases = {
        {{}, 3, 3, 1.1f, {}},
        {{{"rainmap_field_x", "0"}, {"rainmap_field_z", "32"}, {"rainmap_min_power", "0,5"}}, 0, 32, 0.5f, {}},
        {{{"rainmap_field_x", "-1"}}, 3, 3, 1.1f, {"Invalid [rain] rainmap_field_x value [-1]: default kept"}},
        {{{"rainmap_field_z", "33"}}, 3, 3, 1.1f, {"Invalid [rain] rainmap_field_z value [33]: default kept"}},
    };
    for (const Case& test : cases) {
        IniFile ini;
        for (const auto& [key, value] : test.keys)
            ini.category("rain").variable(key, false).setText(value);
        RainFieldConfig read;
        read.fieldX = 9; // every read starts from the defaults
        testsupport::LogWatch log;
        readRainConfig(ini, read);
        const std::string name = test.keys.empty() ? "no keys" : test.keys[0].first;
        EXPECT_EQ(read.fieldX, test.fieldX) << name;
        EXPECT_EQ(read.fieldZ, test.fieldZ) << name;
        EXPECT_EQ(read.minPower, test.power) << name;
        // Compares the entire list, so an unexpected extra message fails the case as surely as a
        // lost one.
        EXPECT_EQ(log.texts(), test.logged) << name;
    }
}

struct RainDevice : ::testing::Test, shadertest::ShaderFixture {
    // A fatal failure here keeps the test body from running without a started render core.
    void SetUp() override { ASSERT_TRUE(start()); }
    // Runs after the test body has ended and its local maps are destroyed, so the render core
    // outlives them.
    void TearDown() override { render.release(); }

    // The indices the buffer holds, read back through a lock.
    std::vector<uint16_t> indices(Q7RainMapData& data)
    {
        // The pointer is good only until unlock, so the indices are copied out first.
        uint16_t* at = data.indices.lock(0);
        std::vector<uint16_t> out(at, at + data.indices.indexCount);
        data.indices.unlock();
        return out;
    }
};

// No height map is read here: the sample count in the settings alone decides the size of the
// buffer.
TEST_F(RainDevice, TheIndexBufferHoldsTwoTrianglesPerQuadOfAFullCell)
{
    for (int32_t n : {4, 12}) {
        Q7RainMapData data("town");
        data.settings.samplesPerUnit = n;
        ASSERT_TRUE(data.allocateDevice(render.streamDevice())) << n;
        EXPECT_TRUE(data.flags & Q7RainMapData::AllocatedBit);
        const std::vector<uint16_t> held = indices(data);
        // A cell has 100 * n * n quads of six indices each, which makes 9600 for n = 4 and 86400
        // for n = 12.
        ASSERT_EQ(held.size(), static_cast<std::size_t>(600 * n * n)) << n;
        // Each quad has four vertices of its own and is split along the diagonal from its first to
        // its third: 0, 1, 2 and 3, 0, 2, then the same again from vertex 4.
        EXPECT_EQ((std::vector<uint16_t>(held.begin(), held.begin() + 12)),
                  (std::vector<uint16_t>{0, 1, 2, 3, 0, 2, 4, 5, 6, 7, 4, 6}));
        // The last quad's highest vertex: 400 n² - 1, within 16 bits at n = 12.
        const auto last = static_cast<uint16_t>(400 * n * n - 4);
        // For n = 12 the last quad starts at 57600 - 4 = 57596, so the buffer ends with 57596,
        // 57597, 57598, 57599, 57596, 57598.
        EXPECT_EQ((std::vector<uint16_t>(held.end() - 6, held.end())),
                  (std::vector<uint16_t>{last, static_cast<uint16_t>(last + 1), static_cast<uint16_t>(last + 2),
                                         static_cast<uint16_t>(last + 3), last, static_cast<uint16_t>(last + 2)}));
        EXPECT_TRUE(data.releaseDevice());
        EXPECT_EQ(data.indices.buffer, nullptr);
    }
}

// The order matters: the release is tried while nothing is allocated yet, and the second
// allocation while the first still stands.
TEST_F(RainDevice, AllocatingTwiceAndReleasingUnallocatedAreRefused)
{
    Q7RainMapData data("town");
    testsupport::LogWatch log;
    EXPECT_FALSE(data.releaseDevice());
    EXPECT_TRUE(log.saw("Can't deallocate rain map [town]: Allocate first"));
    ASSERT_TRUE(data.allocateDevice(render.streamDevice()));
    EXPECT_FALSE(data.allocateDevice(render.streamDevice()));
    EXPECT_TRUE(log.saw("Can't twice allocate rain map [town] buffer."));
    // The refused second call must leave the buffer of the first one in place.
    EXPECT_NE(data.indices.buffer, nullptr);
}

// An absent device is a quiet refusal: the call returns false without a message, unlike a failed
// buffer creation, which is logged.
TEST_F(RainDevice, WithoutADeviceNothingIsAllocatedOrLogged)
{
    Q7RainMapData data("town");
    testsupport::LogWatch log;
    EXPECT_FALSE(data.allocateDevice(StreamDevice{}));
    EXPECT_FALSE(data.flags & Q7RainMapData::AllocatedBit);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(RainDevice, AFailedIndexBufferReleasesWhatWasMade)
{
    Q7RainMapData data("town");
    // Set only after the fixture has started the render core, so the failure meets the map's own
    // index buffer.
    video.control->failCall("CreateIndexBuffer", 8);
    testsupport::LogWatch log;
    EXPECT_FALSE(data.allocateDevice(render.streamDevice()));
    EXPECT_TRUE(log.saw("Can't allocate rain map index buffer"));
    EXPECT_FALSE(data.flags & Q7RainMapData::AllocatedBit);
    EXPECT_EQ(data.indices.buffer, nullptr);
}

// Builds up everything a map can hold here, from the height map and index buffer to a slot with an
// allocated mesh, and then checks which parts a single releaseData call clears.
TEST_F(RainDevice, ReleasingTheDataFreesTheMapAndMeshesButKeepsSettingsAndName)
{
    Q7RainMapData data("town");
    data.settings.intensityScale = 0.5f;
    ASSERT_GT(readForm(data, packwriter::rainDataFile(slope()), false), 0);
    ASSERT_TRUE(data.allocateDevice(render.streamDevice()));
    data.slots.resize(2);
    // Only the first of the two slots gets a mesh, so the release has to deal with a slot left as
    // resize made it.
    data.slots[0].mesh = std::make_unique<Q7MeshStream_Q7MS_LM_N>(4);
    ASSERT_TRUE(data.slots[0].mesh->allocateDevice(render.streamDevice(), 0));
    data.visibleCells.push_back({1, 1, 0.0f, true});
    data.releaseData();
    // Both the loaded and the allocated bit must be gone, although only releaseData was called and
    // not releaseDevice.
    EXPECT_EQ(data.flags, 0u);
    EXPECT_EQ(data.indices.buffer, nullptr);
    EXPECT_TRUE(data.slots.empty());
    EXPECT_EQ(data.map.cellCount(), 0);
    EXPECT_TRUE(data.map.heights.empty());
    EXPECT_EQ(data.settings.intensityScale, 0.5f);
    EXPECT_STREQ(data.name, "town");
    // The list of visible cells is not part of what gets released: its one entry is still there.
    EXPECT_EQ(data.visibleCells.size(), 1u);
}

} // namespace raindata
