// The 49 vertex formats on the CPU: layouts against the format table, attribute
// access, growth, equality rules, stored streams and damaged record arrays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/DataStream.h"
#include "render/streams/Q7MeshStream.h"
#include "render/streams/RecordArray.h"
#include "tools/packwriter/MeshStreamWriter.h"

namespace {

namespace gfx = platform::gfx;

// Checks the CPU side of mesh streams against a hand-written table of layouts. Each row gives the
// stride and attribute offsets that a stream made by createMeshStream, its accessors and its
// declaration elements must agree on. For stored data, packwriter builds the bytes from known
// vertices, a MemoryStream carries them to the readers, and the result is compared by attribute
// and by written bytes. Damaged input, growth, equality rules and the copy into a fallback format
// are covered as well.
struct FormatRow {
    int index;
    const char* className;
    const char* displayName;
    // All in bytes from the start of a record, with -1 for an attribute the format lacks. Row 1
    // shows the sizes: position takes 0 to 12, base UV 12 to 20, blend indices 20 to 24 and blend
    // weights 24 to 40, which is the stride.
    int stride, normal, colour, baseUv, lightmapUv, base2Uv, binormal, blendIndices, blendWeights;
};

// The format table as documented for the stored mesh data.
constexpr FormatRow Formats[] = {
    {0, "Q7MeshStream_Q7MS_D", "D", 20, -1, -1, 12, -1, -1, -1, -1, -1},
    {1, "Q7MeshStream_Q7MS_W_D", "D+Weights", 40, -1, -1, 12, -1, -1, -1, 20, 24},
    {2, "Q7MeshStream_Q7MS_DC", "DC", 24, -1, 12, 16, -1, -1, -1, -1, -1},
    {3, "Q7MeshStream_Q7MS_W_DC", "DC+Weights", 44, -1, 12, 16, -1, -1, -1, 24, 28},
    {4, "Q7MeshStream_Q7MS_D_N", "D+Normal", 32, 12, -1, 24, -1, -1, -1, -1, -1},
    {5, "Q7MeshStream_Q7MS_W_D_N", "D+Normal+Weights", 52, 12, -1, 24, -1, -1, -1, 32, 36},
    {6, "Q7MeshStream_Q7MS_DC_N", "DC+Normal", 36, 12, 24, 28, -1, -1, -1, -1, -1},
    {7, "Q7MeshStream_Q7MS_W_DC_N", "DC+Normal+Weights", 56, 12, 24, 28, -1, -1, -1, 36, 40},
    {8, "Q7MeshStream_Q7MS_D_BUMP", "D+Bump", 44, 12, -1, 24, -1, -1, 32, -1, -1},
    {9, "Q7MeshStream_Q7MS_W_D_BUMP", "D+Bump+Weights", 64, 12, -1, 24, -1, -1, 32, 44, 48},
    {10, "Q7MeshStream_Q7MS_DC_BUMP", "DC+Bump", 48, 12, 24, 28, -1, -1, 36, -1, -1},
    {11, "Q7MeshStream_Q7MS_W_DC_BUMP", "DC+Bump+Weights", 68, 12, 24, 28, -1, -1, 36, 48, 52},
    {12, "Q7MeshStream_Q7MS_LM", "LM", 28, -1, -1, 12, 20, -1, -1, -1, -1},
    {13, "Q7MeshStream_Q7MS_W_LM", "LM+Weights", 48, -1, -1, 12, 20, -1, -1, 28, 32},
    {14, "Q7MeshStream_Q7MS_LMC", "LMC", 32, -1, 12, 16, 24, -1, -1, -1, -1},
    {15, "Q7MeshStream_Q7MS_W_LMC", "LMC+Weights", 52, -1, 12, 16, 24, -1, -1, 32, 36},
    {16, "Q7MeshStream_Q7MS_LM_N", "LM+Normal", 40, 12, -1, 24, 32, -1, -1, -1, -1},
    {17, "Q7MeshStream_Q7MS_W_LM_N", "LM+Normal+Weights", 60, 12, -1, 24, 32, -1, -1, 40, 44},
    {18, "Q7MeshStream_Q7MS_LMC_N", "LMC+Normal", 44, 12, 24, 28, 36, -1, -1, -1, -1},
    {19, "Q7MeshStream_Q7MS_W_LMC_N", "LMC+Normal+Weights", 64, 12, 24, 28, 36, -1, -1, 44, 48},
    {20, "Q7MeshStream_Q7MS_LM_BUMP", "LM+Bump", 52, 12, -1, 24, 32, -1, 40, -1, -1},
    {21, "Q7MeshStream_Q7MS_W_LM_BUMP", "LM+Bump+Weights", 72, 12, -1, 24, 32, -1, 40, 52, 56},
    {22, "Q7MeshStream_Q7MS_LMC_BUMP", "LMC+Bump", 56, 12, 24, 28, 36, -1, 44, -1, -1},
    {23, "Q7MeshStream_Q7MS_W_LMC_BUMP", "LMC+Bump+Weights", 76, 12, 24, 28, 36, -1, 44, 56, 60},
    {24, "Q7MeshStream_Q7MS2_D", "2+D", 28, -1, -1, 12, -1, 20, -1, -1, -1},
    {25, "Q7MeshStream_Q7MS2_W_D", "2+D+Weights", 48, -1, -1, 12, -1, 20, -1, 28, 32},
    {26, "Q7MeshStream_Q7MS2_DC", "2+DC", 32, -1, 12, 16, -1, 24, -1, -1, -1},
    {27, "Q7MeshStream_Q7MS2_W_DC", "2+DC+Weights", 52, -1, 12, 16, -1, 24, -1, 32, 36},
    {28, "Q7MeshStream_Q7MS2_D_N", "2+D+Normal", 40, 12, -1, 24, -1, 32, -1, -1, -1},
    {29, "Q7MeshStream_Q7MS2_W_D_N", "2+D+Normal+Weights", 60, 12, -1, 24, -1, 32, -1, 40, 44},
    {30, "Q7MeshStream_Q7MS2_DC_N", "2+DC+Normal", 44, 12, 24, 28, -1, 36, -1, -1, -1},
    {31, "Q7MeshStream_Q7MS2_W_DC_N", "2+DC+Normal+Weights", 64, 12, 24, 28, -1, 36, -1, 44, 48},
    {32, "Q7MeshStream_Q7MS2_D_BUMP", "2+D+Bump", 52, 12, -1, 24, -1, 32, 40, -1, -1},
    {33, "Q7MeshStream_Q7MS2_W_D_BUMP", "2+D+Bump+Weights", 72, 12, -1, 24, -1, 32, 40, 52, 56},
    {34, "Q7MeshStream_Q7MS2_DC_BUMP", "2+DC+Bump", 56, 12, 24, 28, -1, 36, 44, -1, -1},
    {35, "Q7MeshStream_Q7MS2_W_DC_BUMP", "2+DC+Bump+Weights", 76, 12, 24, 28, -1, 36, 44, 56, 60},
    {36, "Q7MeshStream_Q7MS2_LM", "2+LM", 36, -1, -1, 12, 20, 28, -1, -1, -1},
    {37, "Q7MeshStream_Q7MS2_W_LM", "2+LM+Weights", 56, -1, -1, 12, 20, 28, -1, 36, 40},
    {38, "Q7MeshStream_Q7MS2_LMC", "2+LMC", 40, -1, 12, 16, 24, 32, -1, -1, -1},
    {39, "Q7MeshStream_Q7MS2_W_LMC", "2+LMC+Weights", 60, -1, 12, 16, 24, 32, -1, 40, 44},
    {40, "Q7MeshStream_Q7MS2_LM_N", "2+LM+Normal", 48, 12, -1, 24, 32, 40, -1, -1, -1},
    {41, "Q7MeshStream_Q7MS2_W_LM_N", "2+LM+Normal+Weights", 68, 12, -1, 24, 32, 40, -1, 48, 52},
    {42, "Q7MeshStream_Q7MS2_LMC_N", "2+LMC+Normal", 52, 12, 24, 28, 36, 44, -1, -1, -1},
    {43, "Q7MeshStream_Q7MS2_W_LMC_N", "2+LMC+Normal+Weights", 72, 12, 24, 28, 36, 44, -1, 52, 56},
    {44, "Q7MeshStream_Q7MS2_LM_BUMP", "2+LM+Bump", 60, 12, -1, 24, 32, 40, 48, -1, -1},
    {45, "Q7MeshStream_Q7MS2_W_LM_BUMP", "2+LM+Bump+Weights", 80, 12, -1, 24, 32, 40, 48, 60, 64},
    {46, "Q7MeshStream_Q7MS2_LMC_BUMP", "2+LMC+Bump", 64, 12, 24, 28, 36, 44, 52, -1, -1},
    {47, "Q7MeshStream_Q7MS2_W_LMC_BUMP", "2+LMC+Bump+Weights", 84, 12, 24, 28, 36, 44, 52, 64, 68},
    {48, "Q7MeshStream_Q7MS_TEMP", "TEMP", 24, -1, 12, 16, -1, -1, -1, -1, -1},
};

std::unique_ptr<MemoryStream> memoryStreamOf(const packwriter::Bytes& bytes)
{
    auto stream = std::make_unique<MemoryStream>();
    if (!bytes.empty())
        stream->write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end, so it is set back for the reader to start at the
    // first byte.
    stream->setPosition(0);
    return stream;
}

// Copies the whole content wherever the current position stands, so it can be used right after
// writing.
packwriter::Bytes bytesOf(const MemoryStream& stream)
{
    return packwriter::Bytes(stream.data(), stream.data() + stream.size());
}

// Turns an accessor's pointer into an offset that can be compared with the table. The null of an
// absent attribute becomes -1, the table's own mark.
int offsetOf(Q7MeshStream& stream, uint8_t* at)
{
    return at ? static_cast<int>(at - stream.data()) : -1;
}

// A vertex whose every value tells its vertex and attribute apart.
packwriter::StreamVertex patterned(int i)
{
    // Small whole numbers are exact as floats, so they survive storing unchanged. Vertex 2 has
    // position {3, 4, 5}, base UV {9, 10} and colour 0xA0B0C0D2. Within one vertex the components
    // differ too, so swapped ones show up.
    const float f = static_cast<float>(i);
    packwriter::StreamVertex v;
    v.position = {1 + f, 2 + f, 3 + f};
    v.normal = {4 + f, 5 + f, 6 + f};
    v.colour = 0xA0B0C0D0u + static_cast<uint32_t>(i);
    v.baseUv = {7 + f, 8 + f};
    v.lightmapUv = {9 + f, 10 + f};
    v.base2Uv = {11 + f, 12 + f};
    v.binormal = {13 + f, 14 + f, 15 + f};
    v.blendIndices = {1, 2, 3, static_cast<uint8_t>(i)};
    v.blendWeights = {0.25f, 0.5f, 0.125f, f};
    return v;
}

Vector vec(const std::array<float, 3>& a)
{
    return {a[0], a[1], a[2]};
}

} // namespace

TEST(VertexFormats, EveryClassHasTheLayoutOfItsRow)
{
    for (const FormatRow& row : Formats) {
        SCOPED_TRACE(row.className);
        // With a single vertex the byte size equals the stride, and the offsets taken at vertex 0
        // are offsets within the record.
        auto stream = createMeshStream(row.index, 1);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->formatIndex(), row.index);
        EXPECT_EQ(stream->stride(), row.stride);
        EXPECT_EQ(stream->byteSize(), row.stride);
        EXPECT_EQ(vertexformat::className(row.index), row.className);
        EXPECT_EQ(vertexformat::displayName(row.index), row.displayName);
        EXPECT_EQ(offsetOf(*stream, stream->positionAt(0)), 0);
        EXPECT_EQ(offsetOf(*stream, stream->normalAt(0)), row.normal);
        EXPECT_EQ(offsetOf(*stream, stream->colorAt(0)), row.colour);
        EXPECT_EQ(offsetOf(*stream, stream->baseUvAt(0)), row.baseUv);
        EXPECT_EQ(offsetOf(*stream, stream->lightmapUvAt(0)), row.lightmapUv);
        EXPECT_EQ(offsetOf(*stream, stream->base2UvAt(0)), row.base2Uv);
        EXPECT_EQ(offsetOf(*stream, stream->binormalAt(0)), row.binormal);
        EXPECT_EQ(offsetOf(*stream, stream->blendIndicesAt(0)), row.blendIndices);
        EXPECT_EQ(offsetOf(*stream, stream->blendWeightsAt(0)), row.blendWeights);
        // Position and base UV are present in each row, so they are expected outright. The other
        // attributes follow the sign of their offset.
        EXPECT_TRUE(stream->hasPosition());
        EXPECT_TRUE(stream->hasBaseUv());
        EXPECT_EQ(stream->hasNormal(), row.normal >= 0);
        EXPECT_EQ(stream->hasColor(), row.colour >= 0);
        EXPECT_EQ(stream->hasLightmapUv(), row.lightmapUv >= 0);
        EXPECT_EQ(stream->hasBase2Uv(), row.base2Uv >= 0);
        EXPECT_EQ(stream->hasBinormal(), row.binormal >= 0);
        EXPECT_EQ(stream->hasBlendIndices(), row.blendIndices >= 0);
        EXPECT_EQ(stream->hasBlendWeights(), row.blendWeights >= 0);
    }
}

TEST(VertexFormats, DeclarationsListThePresentAttributesInMemoryOrder)
{
    for (const FormatRow& row : Formats) {
        SCOPED_TRACE(row.className);
        auto elements = vertexformat::elementsOf(row.index);
        ASSERT_FALSE(elements.empty());
        EXPECT_EQ(elements.back(), gfx::kDeclEnd);
        std::vector<int> offsets;
        unsigned bytes = 0;
        // Stops one short of the end, because the last element is the end marker and has no place
        // in the record.
        for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
            EXPECT_EQ(elements[i].stream, 0);
            offsets.push_back(elements[i].offset);
            // Adds up the sizes of the elements. For format 4 that is 12 + 12 + 8 = 32, the
            // stride, so neither a gap nor a missing attribute goes unnoticed.
            bytes += gfx::declTypeSize(elements[i].type);
        }
        EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
        // Every element lies inside the record and together they cover it.
        EXPECT_EQ(static_cast<int>(bytes), row.stride);
        // The leading 2 stands for position and base UV. Blend indices and weights occur together,
        // so one test counts for both. Format 47 comes to 2 + 5 + 2 = 9 elements.
        const int present = 2 + (row.normal >= 0) + (row.colour >= 0) + (row.lightmapUv >= 0) + (row.base2Uv >= 0) +
                            (row.binormal >= 0) + 2 * (row.blendIndices >= 0);
        EXPECT_EQ(static_cast<int>(offsets.size()), present);
    }
}

TEST(VertexFormats, SecondBaseUvIsTexcoordOneWithoutLightmapAndTwoWithIt)
{
    // Finds the usage index of the texture coordinate at an offset, or -1 if none starts there,
    // which matches no expected value.
    auto usageIndexAt = [](int format, int offset) {
        for (const auto& e : vertexformat::elementsOf(format))
            if (e.offset == offset && e.usage == gfx::DeclUsage::TEXCOORD)
                return static_cast<int>(e.usageIndex);
        return -1;
    };
    // Offset 20 holds the second base UV in format 24 but the lightmap UV in format 36. Both are
    // coordinate 1, and in format 36 the second base UV moves on to 2 at offset 28.
    EXPECT_EQ(usageIndexAt(24, 20), 1);
    EXPECT_EQ(usageIndexAt(36, 20), 1);
    EXPECT_EQ(usageIndexAt(36, 28), 2);
    EXPECT_EQ(usageIndexAt(36, 12), 0);
}

TEST(VertexFormats, TempIsFormat48WithTheDcLayoutAndDeclaration)
{
    auto temp = createMeshStream(48, 2);
    auto dc = createMeshStream(2, 2);
    EXPECT_EQ(temp->formatIndex(), 48);
    EXPECT_EQ(temp->stride(), 24);
    // Writes to vertex 1, so the stride of 24 matters as well as the offsets within the record.
    // Vertex 0 stays zero in both streams.
    temp->setColor(1, 0x11223344u);
    dc->setColor(1, 0x11223344u);
    temp->setBaseUv(1, {0.5f, 0.25f});
    dc->setBaseUv(1, {0.5f, 0.25f});
    // 48 is the byte size of two 24 byte records, not the format index. The whole content is
    // compared.
    EXPECT_EQ(std::memcmp(temp->data(), dc->data(), 48), 0);
    auto tempElements = vertexformat::elementsOf(48);
    auto dcElements = vertexformat::elementsOf(2);
    EXPECT_TRUE(std::equal(tempElements.begin(), tempElements.end(), dcElements.begin(), dcElements.end()));
}

TEST(VertexFormats, FactoryRefusesIndicesOutsideTheTable)
{
    // The valid indices are 0 to 48. The first one past the end and a negative one both give no
    // stream.
    EXPECT_FALSE(createMeshStream(49, 1));
    EXPECT_FALSE(createMeshStream(-1, 1));
    auto stream = createMeshStream(0, 3);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->count(), 3);
    EXPECT_EQ(stream->byteSize(), 60);
    // New vertices start as zeros, here 3 * 20 = 60 bytes.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(stream->data()[i], 0);
    // An empty stream is a valid object but has no storage, so callers must look at the count
    // before using data().
    EXPECT_EQ(createMeshStream(5, 0)->data(), nullptr);
}

TEST(VertexFormats, AppendDoublesTheCapacityFromOne)
{
    auto stream = createMeshStream(18, 0);
    // Capacity after each append. It doubles only when full: the third vertex raises it from 2 to
    // 4, the fourth fits, and the fifth raises it to 8.
    const int expected[] = {1, 2, 4, 4, 8};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(stream->append(), i);
        EXPECT_EQ(stream->vertexCapacity(), expected[i]);
    }
    stream->setPosition(4, {1, 2, 3});
    // The sixth vertex fits into the capacity of 8. It must leave vertex 4 as it was and start out
    // as zeros itself.
    EXPECT_EQ(stream->append(), 5);
    Vector kept;
    stream->getPosition(4, kept);
    EXPECT_EQ(kept, (Vector{1, 2, 3}));
    // Filled with nines first, so the zeros compared below must come from the stream and not from
    // the variable's starting value.
    Vector fresh{9, 9, 9};
    stream->getPosition(5, fresh);
    EXPECT_EQ(fresh, Vector{});
}

TEST(VertexFormats, EqualityRules)
{
    auto stream = createMeshStream(47, 1);
    stream->setPosition(0, {1, 1, 1});
    // Positions are compared with a tolerance: a difference of about 0.001 in each component still
    // counts as equal, while 0.01 in one component does not.
    EXPECT_TRUE(stream->equalsPosition(0, {1.001f, 1.001f, 1.001f}));
    EXPECT_FALSE(stream->equalsPosition(0, {1.01f, 1, 1}));
    // Ordered comparisons with NaN are false, so a check written as "no difference is too large"
    // would accept it. The rule is that NaN equals nothing.
    EXPECT_FALSE(stream->equalsPosition(0, {std::numeric_limits<float>::quiet_NaN(), 1, 1}));
    stream->setNormal(0, {0, 1, 0});
    EXPECT_TRUE(stream->equalsNormal(0, {0, 1.001f, 0}));
    stream->setBinormal(0, {0, 0, 1});
    EXPECT_FALSE(stream->equalsBinormal(0, {0, 0, 1.01f}));

    stream->setBaseUv(0, {0.0f, 1.0f});
    // As numbers 0.0f and -0.0f are equal, but their bits differ. Texture coordinates and blend
    // weights are compared exactly by bits, unlike positions and normals.
    EXPECT_FALSE(stream->equalsBaseUv(0, {-0.0f, 1.0f}));
    EXPECT_TRUE(stream->equalsBaseUv(0, {0.0f, 1.0f}));
    stream->setLightmapUv(0, {0.5f, 0.5f});
    // A neighbouring float value is already unequal. The tolerance used for positions does not
    // apply here.
    EXPECT_FALSE(stream->equalsLightmapUv(0, {0.5f, 0.5000001f}));
    stream->setBase2Uv(0, {0.5f, 0.5f});
    EXPECT_TRUE(stream->equalsBase2Uv(0, {0.5f, 0.5f}));
    stream->setBlendWeights(0, {0.0f, 0.5f, 0.5f, 0.0f});
    EXPECT_FALSE(stream->equalsBlendWeights(0, {-0.0f, 0.5f, 0.5f, 0.0f}));
    stream->setColor(0, 0xFF00FF00u);
    EXPECT_TRUE(stream->equalsColor(0, 0xFF00FF00u));
    stream->setBlendIndices(0, 0x01020304u);
    // The four blend indices are compared as one 32 bit value, so a difference in a single byte is
    // enough.
    EXPECT_FALSE(stream->equalsBlendIndices(0, 0x01020305u));
}

TEST(VertexFormats, AbsentAttributesDoNothing)
{
    auto stream = createMeshStream(0, 1);
    EXPECT_FALSE(stream->hasColor());
    EXPECT_EQ(stream->colorAt(0), nullptr);
    // An absent attribute equals nothing, not even zero. Callers can therefore not take a false
    // answer as proof of a different stored value.
    EXPECT_FALSE(stream->equalsColor(0, 0));
    // A recognizable value that the getter has to leave alone, since the format has no colour to
    // deliver.
    uint32_t colour = 0x12345678u;
    stream->getColor(0, colour);
    EXPECT_EQ(colour, 0x12345678u);
    stream->setNormal(0, {1, 2, 3});
    stream->setBlendWeights(0, {1, 1, 1, 1});
    // Format 0 has neither normal nor weights. Both setters must write nothing, or they would land
    // in the position, the base UV or past the record.
    for (int i = 0; i < stream->byteSize(); ++i)
        EXPECT_EQ(stream->data()[i], 0);
}

TEST(StoredStreams, EmptyBodyIsFourZeroBytes)
{
    auto stream = createMeshStream(6, 0);
    MemoryStream out;
    // The body starts with the vertex count, so an empty one is just a zero count of 4 bytes.
    // Magic and format are not part of it.
    EXPECT_EQ(stream->writeBody(out), 4);
    EXPECT_EQ(bytesOf(out), (packwriter::Bytes{0, 0, 0, 0}));
    out.setPosition(0);
    // Starts with two vertices to show that reading an empty body replaces the old content instead
    // of keeping it.
    auto other = createMeshStream(6, 2);
    EXPECT_EQ(other->readBody(out), 4);
    EXPECT_EQ(other->count(), 0);
}

TEST(StoredStreams, EveryFormatReadsItsWrittenVerticesAndWritesTheSameBytes)
{
    for (const FormatRow& row : Formats) {
        SCOPED_TRACE(row.className);
        std::vector<packwriter::StreamVertex> vertices{patterned(0), patterned(1), patterned(2)};
        const packwriter::Bytes stored = packwriter::meshStream(static_cast<uint32_t>(row.index), vertices);
        auto in = memoryStreamOf(stored);
        std::unique_ptr<Q7MeshStream> stream;
        // The answer is the number of bytes consumed, header included. For three vertices of
        // format 0 that is 12 + 3 * 20 = 72.
        ASSERT_EQ(readMeshStream(*in, stream), static_cast<int>(stored.size()));
        ASSERT_TRUE(stream);
        ASSERT_EQ(stream->formatIndex(), row.index);
        ASSERT_EQ(stream->count(), 3);
        for (int i = 0; i < 3; ++i) {
            const packwriter::StreamVertex& v = vertices[static_cast<std::size_t>(i)];
            EXPECT_TRUE(stream->equalsPosition(i, vec(v.position)));
            EXPECT_TRUE(stream->equalsBaseUv(i, {v.baseUv[0], v.baseUv[1]}));
            // equalsNormal is false for a format without normals, so one line checks the value
            // where it is present and its absence elsewhere. The lines below work alike.
            EXPECT_EQ(stream->equalsNormal(i, vec(v.normal)), row.normal >= 0);
            EXPECT_EQ(stream->equalsColor(i, v.colour), row.colour >= 0);
            EXPECT_EQ(stream->equalsLightmapUv(i, {v.lightmapUv[0], v.lightmapUv[1]}), row.lightmapUv >= 0);
            EXPECT_EQ(stream->equalsBase2Uv(i, {v.base2Uv[0], v.base2Uv[1]}), row.base2Uv >= 0);
            EXPECT_EQ(stream->equalsBinormal(i, vec(v.binormal)), row.binormal >= 0);
            uint32_t indices = 0;
            // Copies the four bytes as they lie in memory, which gives the packed value in the
            // same byte order as the stored record.
            std::memcpy(&indices, v.blendIndices.data(), 4);
            EXPECT_EQ(stream->equalsBlendIndices(i, indices), row.blendIndices >= 0);
            EXPECT_EQ(stream->equalsBlendWeights(i, v.blendWeights), row.blendWeights >= 0);
        }
        MemoryStream out;
        // writeBody leaves out the magic and the format index, so these 8 bytes are written by
        // hand before the whole is compared with the stored bytes.
        const uint32_t header[2] = {Q7MeshStream::Magic, static_cast<uint32_t>(row.index)};
        out.write(header, 8);
        EXPECT_EQ(stream->writeBody(out), static_cast<int>(stored.size()) - 8);
        EXPECT_EQ(bytesOf(out), stored);
    }
}

TEST(StoredStreams, WrongMagicOrFormatGivesMinusOneAndNoStream)
{
    const packwriter::Bytes records = packwriter::vertexRecord(4, patterned(0));
    struct Case {
        uint32_t magic, format;
    } cases[] = {{0x89EFA013u, 4}, {0, 4}, {packwriter::MeshStreamMagic, 49}, {packwriter::MeshStreamMagic, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        auto in = memoryStreamOf(packwriter::meshStream(c.magic, c.format, 1, records));
        // Holds a stream beforehand, so that a failed read is seen to clear the caller's pointer
        // rather than leave the old object in it.
        std::unique_ptr<Q7MeshStream> stream = createMeshStream(0, 1);
        EXPECT_EQ(readMeshStream(*in, stream), -1);
        EXPECT_FALSE(stream);
        in->setPosition(0);
        auto existing = createMeshStream(4, 1);
        EXPECT_EQ(existing->read(*in), -1);
    }
}

TEST(StoredStreams, ReadIntoAStreamRefusesAnotherFormatAndKeepsItsVertices)
{
    auto stream = createMeshStream(4, 2);
    stream->setPosition(1, {5, 6, 7});
    auto in = memoryStreamOf(packwriter::meshStream(5, {patterned(0)}));
    // The format is checked before anything is replaced, so a refusal at the header keeps both
    // vertices. Damage found later, in the body, does empty the stream.
    EXPECT_EQ(stream->read(*in), -1);
    EXPECT_EQ(stream->count(), 2);
    EXPECT_TRUE(stream->equalsPosition(1, {5, 6, 7}));

    auto same = memoryStreamOf(packwriter::meshStream(4, {patterned(3)}));
    // 12 bytes of magic, format and count, then one record of 32. The count drops from 2 to 1, as
    // reading replaces the vertices and does not add to them.
    EXPECT_EQ(stream->read(*same), 12 + 32);
    EXPECT_EQ(stream->count(), 1);
    EXPECT_TRUE(stream->equalsPosition(0, vec(patterned(3).position)));
}

TEST(StoredStreams, DamagedBodiesAreRefusedWholeAndLeaveNoVertices)
{
    // Despite its name this is one record of format 12, 28 bytes long. The insert below doubles it
    // to the two records that the cases use.
    const packwriter::Bytes two = packwriter::vertexRecord(12, patterned(0));
    packwriter::Bytes records = two;
    records.insert(records.end(), two.begin(), two.end());
    struct Case {
        const char* what;
        packwriter::Bytes stored;
    } cases[] = {
        {"count past the bytes", packwriter::meshStream(packwriter::MeshStreamMagic, 12, 3, records)},
        {"huge count", packwriter::meshStream(packwriter::MeshStreamMagic, 12, 0xFFFFFFFFu, records)},
        {"last record short", [&] {
             // Both records are announced but one byte is missing, 55 of 56. The complete first
             // record must not be kept either.
             auto b = packwriter::meshStream(packwriter::MeshStreamMagic, 12, 2, records);
             b.pop_back();
             return b;
         }()},
        {"no count", {0x12, 0xA0, 0xEF, 0x89, 12, 0, 0, 0, 1, 0}},
        {"no header", {0x12, 0xA0, 0xEF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = memoryStreamOf(c.stored);
        std::unique_ptr<Q7MeshStream> stream;
        EXPECT_LT(readMeshStream(*in, stream), 0);
        EXPECT_FALSE(stream);
        in->setPosition(0);
        auto existing = createMeshStream(12, 4);
        EXPECT_LT(existing->read(*in), 0);
        // More than 12 bytes means that header and count were whole and the body was reached,
        // which empties the stream. The two shorter cases fail earlier, and for them only the
        // negative answer is checked.
        if (c.stored.size() > 12)
            EXPECT_EQ(existing->count(), 0);
    }
}

TEST(RecordArrays, ReadersTakeTheirRecordSize)
{
    packwriter::ByteWriter out;
    // A count of 2, then 32 bytes numbered from 0. That is exactly enough for two records of 16
    // bytes.
    out.u32(2);
    for (int i = 0; i < 2 * 16; ++i)
        out.u8(static_cast<uint8_t>(i));
    auto in = memoryStreamOf(out.take());
    RecordArray array(0);
    // The reader sets the record size, 0 until now, and returns 4 + 2 * 16 = 36. Record 1 then
    // begins with the byte 16.
    EXPECT_EQ(readRecordArray16(array, *in), 36);
    EXPECT_EQ(array.recordSize(), 16);
    EXPECT_EQ(array.count(), 2);
    EXPECT_EQ(array.record(1)[0], 16);
    in->setPosition(0);
    // Two records of 32 would need 64 bytes and only 32 follow. The failed read also drops the
    // records held from the read before.
    EXPECT_EQ(readRecordArray32(array, *in), -1);
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.data(), nullptr);
    in->setPosition(0);
    EXPECT_EQ(readPosUvArray(array, *in), -1);
    in->setPosition(0);
    // Here two records would need 168 bytes. The position is set back before each attempt, so each
    // reader meets the same count.
    EXPECT_EQ(readRecordArray84(array, *in), -1);
}

TEST(VertexFormats, CopyTakesThePrefixOfEachSourceRecord)
{
    auto in = memoryStreamOf(packwriter::meshStream(47, {patterned(0), patterned(1)}));
    std::unique_ptr<Q7MeshStream> source;
    ASSERT_GT(readMeshStream(*in, source), 0);
    auto target = createMeshStream(vertexformat::fallbackOf(47), 2);
    ASSERT_EQ(target->formatIndex(), 42);
    target->copyVerticesFrom(*source);
    for (int i = 0; i < 2; ++i) {
        // Target records are 52 bytes long and source records 84, so vertex 1 is compared at byte
        // 52 against byte 84.
        EXPECT_EQ(std::memcmp(target->data() + i * 52, source->data() + i * 84, 52), 0);
        // The lightmap UV lies at offset 36 in both formats, within the copied prefix, so the
        // target's accessor finds the original value.
        EXPECT_TRUE(target->equalsLightmapUv(i, {patterned(i).lightmapUv[0], patterned(i).lightmapUv[1]}));
    }
}

TEST(VertexFormats, FallbacksDropBlendDataAndBump)
{
    // The fallback for each index in turn. Weights go first and bump with them: 11
    // (DC+Bump+Weights) becomes 6 (DC+Normal), and 47 becomes 42. The normal stays.
    const int expected[] = {0,  0,  2,  2,  4,  4,  6,  6,  4,  4,  6,  6,  12, 12, 14, 14, 16,
                            16, 18, 18, 16, 16, 18, 18, 24, 24, 26, 26, 28, 28, 30, 30, 28, 28,
                            30, 30, 36, 36, 38, 38, 40, 40, 42, 42, 40, 40, 42, 42, 48};
    for (int i = 0; i < vertexformat::Count; ++i) {
        EXPECT_EQ(vertexformat::fallbackOf(i), expected[i]) << i;
        const int fallback = expected[i];
        // A fallback is its own fallback, so a single lookup is enough and no chain has to be
        // followed.
        EXPECT_EQ(vertexformat::fallbackOf(fallback), fallback);
        // The fallback's elements are the first of the format's.
        auto own = vertexformat::elementsOf(i);
        auto fewer = vertexformat::elementsOf(fallback);
        // Leaves out the end marker of the shorter list, since the fuller format may go on at that
        // place. This prefix rule is what lets vertices be converted by copying the first bytes of
        // each record.
        EXPECT_TRUE(std::equal(fewer.begin(), fewer.end() - 1, own.begin())) << i;
    }
}
