// Vertex and index buffers, the device copy of mesh streams and the vertex
// declarations, on the null graphics backend.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/null/NullGfx.h"
#include "render/RenderStateCache.h"
#include "render/VideoErrors.h"
#include "render/streams/DXIndexStream.h"
#include "render/streams/Q7MeshStream.h"
#include "render/streams/VertexDeclarationTable.h"
#include "tests/support/LogWatch.h"

namespace {

namespace gfx = platform::gfx;
namespace null = platform::gfx::null;

// Checks how device streams allocate, lock, bind and release, how a mesh stream reaches its device
// buffer and how vertex declarations are made, without real graphics hardware. SetUp makes a fresh
// null device for each test. The shared control is both lever and witness: its log holds device
// calls with their arguments, and failCall makes coming calls of one name fail. A test drives a
// stream through streamDevice, then compares the stream's fields, the recorded calls and the
// reported log texts.
class DeviceStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 32;
        params.backBufferFormat = gfx::Format::X8R8G8B8;
        ASSERT_EQ(api->createDevice(0, gfx::DeviceType::HAL, nullptr, gfx::create::HARDWARE_VERTEXPROCESSING, params,
                                    device),
                  gfx::Result::Ok);
        // Empties the record after device creation, so that a test counts calls made by its own
        // streams and nothing from the setup.
        control->clearLog();
    }

    // The defaults describe a device with shaders. Tests of the fixed pipeline pass true and
    // shader level 0. The device pointer is borrowed from the fixture, so the result must not
    // outlive it.
    StreamDevice streamDevice(int vertexProcessing, bool fixedPipeline = false, int shaderLevel = 2)
    {
        return {device.get(), vertexProcessing, fixedPipeline, shaderLevel};
    }

    // The log's records of one call name, in order.
    std::vector<std::string> calls(const std::string& name) const
    {
        std::vector<std::string> out;
        // Matching the name together with its opening bracket at position 0 keeps "Lock" from also
        // picking up "Unlock(" or a longer name that starts the same way.
        for (const std::string& record : control->log())
            if (record.rfind(name + "(", 0) == 0)
                out.push_back(record);
        return out;
    }

    // Declared first because the initializer of api uses it. Members are destroyed in reverse
    // order, so the device goes before the api, and the control goes last.
    std::shared_ptr<null::Control> control = std::make_shared<null::Control>();
    std::unique_ptr<gfx::Api> api = null::createApi(control);
    std::unique_ptr<gfx::Device> device;
};

// Builds the final message of a failed allocation. For 4 vertices of 20 bytes it reads "Can't
// allocate vertex stream [80 bytes]: " followed by the error text.
std::string OutOfMemoryText(const std::string& kind, int bytes)
{
    return "Can't allocate " + kind + " stream [" + std::to_string(bytes) +
           " bytes]: " + d3dErrorText(gfx::Result::OutOfMemory);
}

const std::string Limit = "Vertex stream has OUT of vertex buffer limit [65535] (fixed pipeline support)";

} // namespace

TEST_F(DeviceStreams, AtMost65535VerticesAndARefusalKeepsTheBuffer)
{
    DXVertexStream stream;
    // 65535 is the largest accepted count, and it gives 65535 * 20 = 1310700 bytes.
    ASSERT_TRUE(stream.allocate(streamDevice(2), 65535, 20, 0, 0));
    EXPECT_EQ(stream.sizeInBytes, 65535 * 20);
    gfx::VertexBuffer* kept = stream.buffer.get();
    testsupport::LogWatch log;
    // One vertex more is refused before the old buffer is touched, so the pointer and the count of
    // 65535 must both survive.
    EXPECT_FALSE(stream.allocate(streamDevice(2), 65536, 20, 0, 0));
    EXPECT_TRUE(log.saw(Limit));
    EXPECT_TRUE(log.asError(Limit));
    EXPECT_EQ(stream.buffer.get(), kept);
    EXPECT_EQ(stream.vertexCount, 65535);

    // Allocating again over a buffer releases it first.
    testsupport::LogWatch again;
    EXPECT_TRUE(stream.allocate(streamDevice(2), 10, 20, 0, 0));
    EXPECT_TRUE(again.saw("Vertex stream already allocated. Re-allocate"));
}

TEST_F(DeviceStreams, PoolAndUsageFollowTheVertexProcessingMode)
{
    // Expected pool and usage bits for a mode and its flags. Mode 0 gives 0x228 whatever the
    // flags. In the other rows flag 2 swaps bit 0x40 for 0x200, turning 0x48 into 0x208. Modes 0
    // and 5 land in system memory, the others in the default pool.
    struct Case {
        int mode;
        uint32_t flags;
        gfx::Pool pool;
        uint32_t usage;
    } cases[] = {
        {0, 0, gfx::Pool::SYSTEMMEM, 0x228}, {0, 2, gfx::Pool::SYSTEMMEM, 0x228},
        {1, 0, gfx::Pool::DEFAULT, 0x48},    {2, 2, gfx::Pool::DEFAULT, 0x208},
        {4, 0, gfx::Pool::DEFAULT, 0x48},    {5, 0, gfx::Pool::SYSTEMMEM, 0x48},
        {5, 2, gfx::Pool::SYSTEMMEM, 0x208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DXVertexStream stream;
        ASSERT_TRUE(stream.allocate(streamDevice(c.mode), 4, 24, 2, c.flags));
        EXPECT_EQ(stream.pool, c.pool);
        EXPECT_EQ(stream.usage, c.usage);
        // Checks the created buffer as well as the stream's own fields, since the two could drift
        // apart.
        EXPECT_EQ(stream.buffer->desc().pool, c.pool);
        EXPECT_EQ(stream.buffer->desc().usage, c.usage);
    }
}

TEST_F(DeviceStreams, DynamicBuffersLockWithNoOverwriteUnlessDiscarding)
{
    DXVertexStream stream;
    ASSERT_TRUE(stream.allocate(streamDevice(0), 4, 20, 0, 0));
    ASSERT_TRUE(stream.lock(0));
    // A stream holds one lock at a time. The refused second call never reaches the device, which
    // is why just two Lock records are expected below.
    EXPECT_FALSE(stream.lock(0));
    stream.unlock();
    ASSERT_TRUE(stream.lock(gfx::lock::DISCARD));
    stream.unlock();
    auto locks = calls("Lock");
    ASSERT_EQ(locks.size(), 2u);
    // The lock flags are the last argument in the record. A plain lock of this dynamic buffer
    // arrives as 4096 (no overwrite), while an explicit discard arrives as 8192 without the 4096
    // bit.
    EXPECT_NE(locks[0].find(",4096)"), std::string::npos) << locks[0];
    EXPECT_NE(locks[1].find(",8192)"), std::string::npos) << locks[1];

    DXVertexStream fixed;
    ASSERT_TRUE(fixed.allocate(streamDevice(2), 4, 20, 0, 0));
    // Without this the first Lock record would still be one from the dynamic stream above.
    control->clearLog();
    ASSERT_TRUE(fixed.lock(0));
    fixed.unlock();
    EXPECT_NE(calls("Lock").at(0).find(",0)"), std::string::npos);
}

TEST_F(DeviceStreams, VertexPoolLadderTriesThreePools)
{
    struct Case {
        int mode;
        std::vector<std::string> messages;
        // Pool numbers in the order they are tried: 0 is DEFAULT, 1 is MANAGED and 2 is SYSTEMMEM.
        // Mode 0 starts in system memory yet walks the same steps, so it meets pool 2 twice.
        std::vector<int> pools;
    } cases[] = {
        {2,
         {"Failed allocate vertex stream. move to MANAGED POOL", "Failed allocate vertex stream. move to SYSMEM POOL",
          OutOfMemoryText("vertex", 80)},
         {0, 1, 2}},
        {0,
         {"Failed allocate vertex stream. move to MANAGED POOL", "Failed allocate vertex stream. move to SYSMEM POOL",
          OutOfMemoryText("vertex", 80)},
         {2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        control->clearLog();
        // Three failures cover all three attempts, so the ladder runs to its end and the out of
        // memory text comes last.
        control->failCall("CreateVertexBuffer", 3, gfx::Result::OutOfMemory);
        testsupport::LogWatch log;
        DXVertexStream stream;
        EXPECT_FALSE(stream.allocate(streamDevice(c.mode), 4, 20, 0, 0));
        EXPECT_EQ(log.texts(), c.messages);
        auto creates = calls("CreateVertexBuffer");
        ASSERT_EQ(creates.size(), 3u);
        // The size stays 4 * 20 = 80 and the usage stays the same on each attempt, 552 (0x228) for
        // mode 0 and 72 (0x48) for mode 2. Only the pool changes.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NE(creates[i].find("(80," + std::to_string(c.mode == 0 ? 552 : 72) + "," +
                                      std::to_string(c.pools[i]) + ")"),
                      std::string::npos)
                << creates[i];
        EXPECT_EQ(stream.sizeInBytes, 0);
        EXPECT_FALSE(stream.buffer);
    }

    // A later pool that works ends the ladder there.
    control->failCall("CreateVertexBuffer", 1);
    // One failure is armed, so the DEFAULT attempt fails and the MANAGED one succeeds. The stream
    // must record the pool that worked, not the one first asked for.
    DXVertexStream stream;
    EXPECT_TRUE(stream.allocate(streamDevice(2), 4, 20, 0, 0));
    EXPECT_EQ(stream.pool, gfx::Pool::MANAGED);
}

TEST_F(DeviceStreams, ManagedIndexBufferTriesTwoPools)
{
    // Arms more failures than this case can use, so the two recorded attempts show that the ladder
    // stopped by itself. Six indices of 2 bytes give the 12 in the message.
    control->failCall("CreateIndexBuffer", 3, gfx::Result::OutOfMemory);
    testsupport::LogWatch log;
    DXIndexStream stream;
    EXPECT_FALSE(stream.allocate(streamDevice(2, true, 0), 6));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Failed allocate index stream. move to SYSMEM POOL",
                                                     OutOfMemoryText("index", 12)}));
    EXPECT_EQ(calls("CreateIndexBuffer").size(), 2u);
    EXPECT_EQ(stream.sizeInBytes, 0);
    EXPECT_EQ(stream.indexCount, 0);

    control->clearLog();
    control->failCall("CreateIndexBuffer", 3, gfx::Result::OutOfMemory);
    testsupport::LogWatch shaders;
    // With shaders the ladder starts one pool earlier, which adds a third attempt and the message
    // about moving to MANAGED.
    EXPECT_FALSE(stream.allocate(streamDevice(2, false, 2), 6));
    EXPECT_EQ(calls("CreateIndexBuffer").size(), 3u);
    EXPECT_TRUE(shaders.saw("Failed allocate index stream. move to MANAGED POOL"));
}

TEST_F(DeviceStreams, IndicesKeepTheirLow16Bits)
{
    DXIndexStream stream;
    ASSERT_TRUE(stream.allocate(streamDevice(2), 3));
    EXPECT_EQ(stream.pool, gfx::Pool::DEFAULT);
    // Indices come in as 32 bits and are stored as 16. 65537 becomes 65537 - 65536 = 1, and 70000
    // becomes 4464.
    const uint32_t indices[] = {1, 65537, 70000};
    ASSERT_TRUE(stream.write(indices, 0));
    const uint16_t* stored = stream.lock(gfx::lock::READONLY);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[1], 1);
    EXPECT_EQ(stored[2], 4464);
    stream.unlock();

    RenderStateCache cache;
    EXPECT_TRUE(stream.bind(cache));
    EXPECT_EQ(cache.requestedIndices, stream.buffer.get());
    // Release answers whether there was a buffer to give up, so the second call returns false and
    // a later bind is refused too.
    EXPECT_TRUE(stream.release());
    EXPECT_FALSE(stream.release());
    EXPECT_FALSE(stream.bind(cache));
}

TEST_F(DeviceStreams, BindWithoutABufferIsReportedAndChangesNothing)
{
    RenderStateCache cache;
    DXVertexStream stream;
    testsupport::LogWatch log;
    EXPECT_FALSE(stream.bind(cache));
    EXPECT_TRUE(log.saw(" DX Vertex stream not allocated"));
    EXPECT_EQ(cache.requestedStream, nullptr);
    EXPECT_EQ(cache.requestedDeclaration, RenderStateCache::NoDeclaration);

    // Stride 44 and format 18 are given at allocation. Bind later hands them to the cache together
    // with the buffer, the format serving as the declaration index.
    ASSERT_TRUE(stream.allocate(streamDevice(2), 3, 44, 18, 2));
    EXPECT_TRUE(stream.bind(cache));
    EXPECT_EQ(cache.requestedStream, stream.buffer.get());
    EXPECT_EQ(cache.requestedStride, 44u);
    EXPECT_EQ(cache.requestedDeclaration, 18);
}

TEST_F(DeviceStreams, FixedPipelineUploadsTheFallbackPrefix)
{
    // Format, the fallback it is uploaded as, and the fallback's stride in bytes. Formats 0 and 48
    // are their own fallback, so their records are copied whole.
    struct Case {
        int format, fallback, stride;
    } cases[] = {{47, 42, 52}, {23, 18, 44}, {0, 0, 20}, {48, 48, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto stream = createMeshStream(c.format, 3);
        // The largest case has 3 * 84 = 252 bytes. Steps of 7 repeat only after 256 bytes, so each
        // byte is distinct and a shifted copy cannot match by chance.
        for (int i = 0; i < stream->byteSize(); ++i)
            stream->data()[i] = static_cast<uint8_t>(i * 7 + 1);
        ASSERT_TRUE(stream->allocateDevice(streamDevice(2, true, 0), 0));
        EXPECT_TRUE(stream->deviceAllocated);
        EXPECT_EQ(stream->deviceStream.format, c.fallback);
        EXPECT_EQ(stream->deviceStream.stride, c.stride);
        const uint8_t* gpu = stream->deviceStream.lock(gfx::lock::READONLY);
        ASSERT_TRUE(gpu);
        // The two sides advance by different strides. For format 47, vertex 1 lies at byte 52 in
        // the buffer but at byte 84 in the source.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::memcmp(gpu + i * c.stride, stream->data() + i * stream->stride(), c.stride), 0);
        stream->deviceStream.unlock();
    }

    // With shaders the stream keeps its own format.
    auto own = createMeshStream(47, 2);
    ASSERT_TRUE(own->allocateDevice(streamDevice(2), 0));
    EXPECT_EQ(own->deviceStream.format, 47);
    EXPECT_EQ(own->deviceStream.stride, 84);
}

TEST_F(DeviceStreams, FailedFirstUploadReleasesTheNewBuffer)
{
    auto stream = createMeshStream(4, 2);
    // Creation succeeds and the lock for the first copy fails, so the new buffer has to be given
    // back rather than kept without data.
    control->failCall("Lock", 1);
    testsupport::LogWatch log;
    EXPECT_FALSE(stream->allocateDevice(streamDevice(2), 0));
    EXPECT_TRUE(log.saw("D3DSTREAM: Can't update mesh data to GPU"));
    EXPECT_FALSE(stream->deviceAllocated);
    EXPECT_FALSE(stream->deviceStream.buffer);
    EXPECT_EQ(stream->deviceStream.sizeInBytes, 0);

    // Three failures use up the whole pool ladder, which reaches the other error path: no buffer
    // was made, and the message speaks of allocation.
    control->failCall("CreateVertexBuffer", 3);
    testsupport::LogWatch creation;
    EXPECT_FALSE(stream->allocateDevice(streamDevice(2), 0));
    EXPECT_TRUE(creation.saw("D3DSTREAM: Can't allocate mesh"));
    EXPECT_FALSE(stream->deviceAllocated);
}

TEST_F(DeviceStreams, UploadAnswersWhatTheWriteDid)
{
    auto stream = createMeshStream(4, 2);
    ASSERT_TRUE(stream->allocateDevice(streamDevice(2), 0));
    // Only the next lock fails, so the second upload succeeds on the same buffer. A failed upload
    // after a good allocation does not spoil the stream.
    control->failCall("Lock", 1);
    EXPECT_FALSE(stream->upload(0));
    EXPECT_TRUE(stream->upload(0));
    // A stream grown since its buffer was made is not copied past the buffer.
    stream->append();
    EXPECT_FALSE(stream->upload(0));
    EXPECT_TRUE(stream->releaseDevice());
    EXPECT_FALSE(stream->deviceAllocated);
    EXPECT_FALSE(stream->releaseDevice());
}

TEST_F(DeviceStreams, DeclarationTableHoldsEveryFormatAndItsFallbackOnTheFixedPipeline)
{
    RenderStateCache cache;
    VertexDeclarationTable table(cache);
    table.initialize();
    EXPECT_EQ(table.row(11).fallback, 6);
    EXPECT_FALSE(table.createDeclarations(nullptr, false));

    ASSERT_TRUE(table.createDeclarations(device.get(), true));
    // Each of the 49 formats gets a declaration of its own, even where several share a fallback
    // and so have equal elements.
    EXPECT_EQ(calls("CreateVertexDeclaration").size(), 49u);
    auto row11 = table.row(11).declaration->elements();
    auto row6 = table.row(6).declaration->elements();
    // elementsOf ends with the end marker, while elements() of a declaration leaves it out. That
    // explains the "- 1" in these comparisons.
    auto expected = vertexformat::elementsOf(6);
    EXPECT_TRUE(std::equal(row11.begin(), row11.end(), expected.begin(), expected.end() - 1));
    EXPECT_TRUE(std::equal(row6.begin(), row6.end(), expected.begin(), expected.end() - 1));
    EXPECT_EQ(cache.declarations[11], table.row(11).declaration.get());

    // Created again without a release in between. Row 11 now has to describe its own elements
    // instead of those of format 6.
    ASSERT_TRUE(table.createDeclarations(device.get(), false));
    auto own = table.row(11).declaration->elements();
    EXPECT_EQ(own.size(), vertexformat::elementsOf(11).size() - 1);
    auto temp = table.row(48).declaration->elements();
    EXPECT_EQ(temp.size(), 3u);
    EXPECT_EQ(temp.back().offset, 16);

    EXPECT_TRUE(table.releaseDeclarations());
    EXPECT_EQ(cache.declarations[11], nullptr);
}

TEST_F(DeviceStreams, FailedDeclarationIsReportedAndLeavesTheLaterRowsEmpty)
{
    RenderStateCache cache;
    VertexDeclarationTable table(cache);
    table.initialize();
    ASSERT_TRUE(table.createDeclarations(device.get(), false));
    // The call before this one filled the cache. Row 0 now fails and no further failure is armed,
    // so entirely empty entries show that the old declarations were dropped and that the loop
    // stopped at once.
    control->failCall("CreateVertexDeclaration", 1);
    testsupport::LogWatch log;
    EXPECT_FALSE(table.createDeclarations(device.get(), false));
    EXPECT_TRUE(log.saw("Failed to create vertex declaration [0]"));
    EXPECT_TRUE(log.asError("Failed to create vertex declaration [0]"));
    for (int i = 0; i < vertexformat::Count; ++i)
        EXPECT_EQ(cache.declarations[static_cast<std::size_t>(i)], nullptr);
}
