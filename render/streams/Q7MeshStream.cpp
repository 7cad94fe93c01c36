// Vertex streams: attribute access, the factory, stored streams and the device copy.

#include "render/streams/Q7MeshStream.h"

#include <new>
#include <utility>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"

// Implements what the vertex formats share: attribute access by byte offset, creation by format
// number, loading, and the device copy. createMeshStream turns a runtime format number into the
// matching class, and readMeshStream uses it to build a stream from a stored header before handing
// over to readBody. allocateDevice creates the device buffer through createDeviceStream, then
// fills it through upload, which copies in one block or record by record depending on the buffer's
// format. The CPU records remain the source, so changes to them reach the device only after
// another upload.
Q7MeshStream::Q7MeshStream(int vertexStride, int initialCount) : vertices_(vertexStride)
{
    if (initialCount > 0)
        vertices_.assignZeroed(initialCount);
}

// The format class is already destroyed here, so only base members are used and none of the
// stream's virtual methods is called.
Q7MeshStream::~Q7MeshStream()
{
    if (deviceAllocated) {
        deviceAllocated = false;
        deviceStream.release();
    }
    vertices_.clear();
    deviceStream.release();
}

// The null for an absent attribute is what put, take, nearVector and sameBits test, so one
// accessor body serves formats with and without the attribute.
uint8_t* Q7MeshStream::field(int i, int offset)
{
    return offset == vertexformat::Absent ? nullptr : vertices_.record(i) + offset;
}

const uint8_t* Q7MeshStream::field(int i, int offset) const
{
    return offset == vertexformat::Absent ? nullptr : vertices_.record(i) + offset;
}

// The sum is compared without a square root. A difference of 0.003 on one axis gives 0.000009 and
// counts as equal; 0.004 gives 0.000016 and does not.
bool Q7MeshStream::nearVector(int i, int offset, const Vector& value) const
{
    const uint8_t* at = field(i, offset);
    if (!at)
        return false;
    Vector stored;
    std::memcpy(&stored, at, sizeof stored);
    const double dx = static_cast<double>(stored.x) - value.x;
    const double dy = static_cast<double>(stored.y) - value.y;
    const double dz = static_cast<double>(stored.z) - value.z;
    return dx * dx + dy * dy + dz * dz < 0.00001;
}

bool Q7MeshStream::sameBits(int i, int offset, const void* value, std::size_t size) const
{
    const uint8_t* at = field(i, offset);
    return at && std::memcmp(at, value, size) == 0;
}

namespace {

// The stored header: magic and format index.
int readMeshHeader(DataStream& stream, uint32_t& magic, uint32_t& format)
{
    return streamio::readAll(stream, magic, format);
}

// The pack expansion makes one function per format, so makers[5] builds Q7MeshStreamFormat<5>. The
// table is indexed without a check, which leaves the range test to createMeshStream.
template <std::size_t... Index>
std::unique_ptr<Q7MeshStream> makeStream(int format, int count, std::index_sequence<Index...>)
{
    using Make = std::unique_ptr<Q7MeshStream> (*)(int);
    static constexpr Make makers[] = {[](int n) -> std::unique_ptr<Q7MeshStream> {
        return std::make_unique<Q7MeshStreamFormat<static_cast<int>(Index)>>(n);
    }...};
    try {
        return makers[format](count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Q7MeshStream> createMeshStream(int format, int count)
{
    // The unsigned cast lets one comparison refuse both ends, since -1 becomes the largest
    // unsigned value.
    if (static_cast<unsigned>(format) > static_cast<unsigned>(vertexformat::Temp))
        return nullptr;
    return makeStream(format, count, std::make_index_sequence<vertexformat::Count>());
}

int readMeshStream(DataStream& stream, std::unique_ptr<Q7MeshStream>& out)
{
    out.reset();
    uint32_t magic = 0;
    uint32_t format = 0;
    const int header = readMeshHeader(stream, magic, format);
    if (header < 0)
        return header;
    if (magic != Q7MeshStream::Magic)
        return -1;
    // It starts with no vertices because readBody replaces them anyway. `out` receives the stream
    // only after the body has been read, so a caller does not see a half-loaded one.
    std::unique_ptr<Q7MeshStream> created = createMeshStream(static_cast<int>(format), 0);
    if (!created)
        return -1;
    const int body = created->readBody(stream);
    if (body < 0)
        return body;
    out = std::move(created);
    return header + body;
}

// A wrong magic or format is refused before readBody, so the current vertices survive it; a
// failure inside the body leaves the stream empty.
int Q7MeshStream::read(DataStream& stream)
{
    uint32_t magic = 0;
    uint32_t format = 0;
    const int header = readMeshHeader(stream, magic, format);
    if (header < 0)
        return header;
    if (magic != Magic || format != static_cast<uint32_t>(formatIndex()))
        return -1;
    const int body = readBody(stream);
    return body < 0 ? body : header + body;
}

// Nothing is copied when the source has fewer vertices or shorter records. Bytes move without
// regard to attributes: from 32-byte to 24-byte records, bytes 0 to 23 of each are kept, which
// makes sense only if both layouts agree over that part.
void Q7MeshStream::copyVerticesFrom(const Q7MeshStream& source)
{
    const int bytes = stride();
    const int sourceStride = source.stride();
    uint8_t* target = data();
    const uint8_t* from = source.records();
    if (!target || !from || source.count() < count() || sourceStride < bytes)
        return;
    for (int i = 0; i < count(); ++i)
        std::memcpy(target + static_cast<std::size_t>(i) * bytes, from + static_cast<std::size_t>(i) * sourceStride,
                    static_cast<std::size_t>(bytes));
}

bool Q7MeshStream::createDeviceStream(DXVertexStream& target, const StreamDevice& device, uint32_t flags)
{
    int format = formatIndex();
    int bytes = stride();
    if (device.fixedPipeline) {
        const int fallback = vertexformat::fallbackOf(format);
        if (fallback != format) {
            // This vertexless stream exists only to supply the fallback format's stride; the CPU
            // records keep their own format.
            const std::unique_ptr<Q7MeshStream> temporary = createMeshStream(fallback, 0);
            if (!temporary)
                return false;
            bytes = temporary->stride();
            format = fallback;
        }
    }
    return target.allocate(device, count(), bytes, format, flags);
}

bool Q7MeshStream::upload(uint32_t lockFlags)
{
    // The buffer was made for a vertex count; other counts would read or write past one side.
    if (!deviceStream.buffer || count() != deviceStream.vertexCount)
        return false;
    // Equal formats have equal strides, so the whole block can be copied at once.
    if (formatIndex() == deviceStream.format)
        return deviceStream.write(records(), lockFlags);
    uint8_t* target = deviceStream.lock(lockFlags);
    if (!target)
        return false;
    // Conversion is truncation: each record gives its first targetStride bytes, so the fallback
    // layout must match the start of the source layout. With strides 44 and 24, vertex 2 moves
    // from byte 88 to byte 48.
    const int sourceStride = stride();
    const int targetStride = deviceStream.stride;
    const uint8_t* from = records();
    for (int i = 0; i < count(); ++i)
        std::memcpy(target + static_cast<std::size_t>(i) * targetStride,
                    from + static_cast<std::size_t>(i) * sourceStride, static_cast<std::size_t>(targetStride));
    deviceStream.unlock();
    return true;
}

bool Q7MeshStream::allocateDevice(const StreamDevice& device, uint32_t flags)
{
    if (!createDeviceStream(deviceStream, device, flags))
        return engineLog().systemError("D3DSTREAM: Can't allocate mesh");
    // A buffer that could not be filled is dropped, so deviceAllocated becomes true only when the
    // buffer holds the vertices.
    if (!upload(0)) {
        releaseDevice();
        return engineLog().systemError("D3DSTREAM: Can't update mesh data to GPU");
    }
    deviceAllocated = true;
    return true;
}

bool Q7MeshStream::releaseDevice()
{
    deviceAllocated = false;
    return deviceStream.release();
}
