/*
 * Stores vertices as packed byte records and reads or writes their attributes through one virtual
 * interface. A call on the base reaches the format class, which passes a compile-time offset to
 * the shared helpers; these find the record in vertices_ and copy bytes, or do nothing when the
 * attribute is absent. Vertices come from append, readBody or copyVerticesFrom, and then
 * allocateDevice or upload carries them to the embedded device stream. The two copies are not kept
 * in step automatically, and upload refuses to run once the vertex count differs from the one the
 * device buffer was made for.
 */
#pragma once
// CPU vertex streams in the 49 vertex formats. Q7MeshStream answers every
// attribute request as for an absent attribute; each format class (one
// instantiation of Q7MeshStreamFormat per format index, named by the aliases
// below) carries its own layout. A stream embeds its device copy, made from
// the CPU records, converted to the fixed-pipeline fallback format when needed.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/Vector.h"
#include "render/streams/DXVertexStream.h"
#include "render/streams/RecordArray.h"
#include "render/streams/VertexFormat.h"

class DataStream;

// A texture coordinate pair.
struct StreamUv {
    // Both floats are copied into the vertex records as raw bytes, so the order and size of these
    // members are part of the record layout.
    float u = 0.0f;
    float v = 0.0f;
};

using BlendWeights = std::array<float, 4>;

// The virtual destructor lets a stream be destroyed through a pointer to this base.
class VertexStreamFormat {
public:
    virtual ~VertexStreamFormat() = default;
};

// Code that does not know the format works through this class. It owns the records and the device
// copy, while the format class supplies the offsets, the stride and the format number. The
// attribute defaults below answer for a format class that does not override them.
class Q7MeshStream : public VertexStreamFormat {
public:
    // The first word of a stored stream.
    static constexpr uint32_t Magic = 0x89EFA012u;

    // Streams cannot be copied as objects. copyVerticesFrom moves vertex bytes between two
    // existing streams and leaves both device copies alone.
    Q7MeshStream(const Q7MeshStream&) = delete;
    Q7MeshStream& operator=(const Q7MeshStream&) = delete;

    // Attribute requests by vertex index; the index is not checked.
    virtual bool hasPosition() const { return false; }
    // Setting an absent attribute is silently ignored, so a caller can write every attribute it
    // has without testing the format first.
    virtual void setPosition(int, const Vector&) {}
    // Getting an absent attribute leaves the output as it was. Give the variable a value
    // beforehand, or ask the matching has method first.
    virtual void getPosition(int, Vector&) const {}
    // The pointer leads straight into the vertex record and is null for an absent attribute.
    // Growing, clearing or reloading the stream frees the old storage, so do not keep it across
    // append, clear or readBody.
    virtual uint8_t* positionAt(int) { return nullptr; }
    // An absent attribute equals nothing, not even a zero value. Code that looks for matching
    // vertices must therefore skip attributes whose has method returns false, or no vertex will
    // ever match.
    virtual bool equalsPosition(int, const Vector&) const { return false; }
    virtual bool hasNormal() const { return false; }
    virtual void setNormal(int, const Vector&) {}
    virtual void getNormal(int, Vector&) const {}
    virtual uint8_t* normalAt(int) { return nullptr; }
    virtual bool equalsNormal(int, const Vector&) const { return false; }
    virtual bool hasBinormal() const { return false; }
    virtual void setBinormal(int, const Vector&) {}
    virtual void getBinormal(int, Vector&) const {}
    virtual uint8_t* binormalAt(int) { return nullptr; }
    virtual bool equalsBinormal(int, const Vector&) const { return false; }
    virtual bool hasBaseUv() const { return false; }
    virtual void setBaseUv(int, const StreamUv&) {}
    virtual void getBaseUv(int, StreamUv&) const {}
    virtual uint8_t* baseUvAt(int) { return nullptr; }
    virtual bool equalsBaseUv(int, const StreamUv&) const { return false; }
    virtual bool hasBase2Uv() const { return false; }
    virtual void setBase2Uv(int, const StreamUv&) {}
    virtual void getBase2Uv(int, StreamUv&) const {}
    virtual uint8_t* base2UvAt(int) { return nullptr; }
    virtual bool equalsBase2Uv(int, const StreamUv&) const { return false; }
    virtual bool hasLightmapUv() const { return false; }
    virtual void setLightmapUv(int, const StreamUv&) {}
    virtual void getLightmapUv(int, StreamUv&) const {}
    virtual uint8_t* lightmapUvAt(int) { return nullptr; }
    virtual bool equalsLightmapUv(int, const StreamUv&) const { return false; }
    virtual bool hasBlendIndices() const { return false; }
    // The indices travel as one 32-bit word that is stored and compared whole; nothing here
    // unpacks it.
    virtual void setBlendIndices(int, const uint32_t&) {}
    virtual void getBlendIndices(int, uint32_t&) const {}
    virtual uint8_t* blendIndicesAt(int) { return nullptr; }
    virtual bool equalsBlendIndices(int, const uint32_t&) const { return false; }
    virtual bool hasBlendWeights() const { return false; }
    // Four floats are written together, 16 bytes in each record.
    virtual void setBlendWeights(int, const BlendWeights&) {}
    virtual void getBlendWeights(int, BlendWeights&) const {}
    virtual uint8_t* blendWeightsAt(int) { return nullptr; }
    virtual bool equalsBlendWeights(int, const BlendWeights&) const { return false; }
    virtual bool hasColor() const { return false; }
    // The colour is one 32-bit word, copied without any change of channel order.
    virtual void setColor(int, const uint32_t&) {}
    virtual void getColor(int, uint32_t&) const {}
    virtual uint8_t* colorAt(int) { return nullptr; }
    virtual bool equalsColor(int, const uint32_t&) const { return false; }

    // Releases the device copy and the vertices.
    ~Q7MeshStream() override;
    // This number selects the layout, is checked against the stored header by read, and is passed
    // to the device stream as its declaration unless a fallback is used.
    virtual int formatIndex() const = 0;
    virtual int byteSize() const = 0;
    virtual int count() const = 0;
    // Bytes from one record to the next in the CPU copy. The device copy can have a smaller stride
    // when it uses the fallback format.
    virtual int stride() const = 0;
    // Adds a zeroed vertex: its index, or -1 (stream unchanged) without storage.
    virtual int append() = 0;
    virtual void clear() = 0;
    // Replaces the vertices with a stored count and records: bytes read or a
    // negative result (then the stream is empty).
    virtual int readBody(DataStream& stream) = 0;
    // The count and the records: bytes written or the first negative result.
    virtual int writeBody(DataStream& stream) const = 0;
    // The first vertex record, null without storage.
    virtual uint8_t* data() = 0;

    // Reads a stored stream of this stream's own format.
    int read(DataStream& stream);
    // Copies the first stride() bytes of each of the source's first count() records.
    void copyVerticesFrom(const Q7MeshStream& source);
    // Read access that also works on a const stream; copyVerticesFrom and upload use it for their
    // source. It points at the same storage as data().
    const uint8_t* records() const { return vertices_.data(); }
    // This can exceed count(), because append grows the storage by doubling: five appends to an
    // empty stream leave room for eight vertices.
    int vertexCapacity() const { return vertices_.capacity(); }

    // Allocates `target` for this stream's vertices, in the fallback format on the fixed pipeline.
    bool createDeviceStream(DXVertexStream& target, const StreamDevice& device, uint32_t flags);
    // Copies the vertices into the device copy, converting to its format; the write's result.
    bool upload(uint32_t lockFlags);
    // Creates the buffer and fills it at once. False means that either step failed, and the
    // failure has been logged.
    bool allocateDevice(const StreamDevice& device, uint32_t flags);
    // Forgets the device copy; false when there was no buffer.
    bool releaseDevice();

    // Set by allocateDevice after a successful upload and reset by releaseDevice. Calling
    // createDeviceStream on deviceStream directly does not set it.
    bool deviceAllocated = false;
    // Its format and stride describe the device buffer and may differ from this stream's own;
    // upload compares the formats to choose between a block copy and a conversion.
    DXVertexStream deviceStream;

protected:
    // An initialCount of zero or less gives an empty stream that still knows its record size.
    Q7MeshStream(int vertexStride, int initialCount);

    // Address of the attribute at byte `offset` in record `i`, or null when the offset is Absent.
    uint8_t* field(int i, int offset);
    const uint8_t* field(int i, int offset) const;
    template <class T>
    void put(int i, int offset, const T& value);
    template <class T>
    void take(int i, int offset, T& value) const;
    // Squared distance below 1e-5.
    bool nearVector(int i, int offset, const Vector& value) const;
    // Bit-for-bit equality of `size` bytes.
    bool sameBits(int i, int offset, const void* value, std::size_t size) const;

    // The record size is set once by the constructor and must remain the format's stride, because
    // the offsets are meaningful only within records of that size.
    RecordArray vertices_;
};

// Copying bytes avoids any need for the attribute to be aligned for T inside the record. sizeof(T)
// bytes are written, so T must be exactly as wide as the attribute or the write spills into its
// neighbour.
template <class T>
void Q7MeshStream::put(int i, int offset, const T& value)
{
    if (uint8_t* at = field(i, offset))
        std::memcpy(at, &value, sizeof value);
}

// The reverse of put, with the same demand on the width of T. `value` is written only if the
// attribute exists.
template <class T>
void Q7MeshStream::take(int i, int offset, T& value) const
{
    if (const uint8_t* at = field(i, offset))
        std::memcpy(&value, at, sizeof value);
}

// One class per format number. Each accessor hands its offset from L to a shared helper, so a
// format without normals needs no code of its own: hasNormal is false, setNormal does nothing and
// normalAt returns null.
template <int Index>
class Q7MeshStreamFormat final : public Q7MeshStream {
    static constexpr vertexformat::VertexLayout L = vertexformat::layoutOf(Index);
    // A format number the table does not accept stops the build here instead of producing a class
    // with meaningless offsets.
    static_assert(vertexformat::valid(Index));

public:
    explicit Q7MeshStreamFormat(int initialCount = 0) : Q7MeshStream(L.stride, initialCount) {}

    // Position sits at offset 0 in every format, so it has no entry to look up and keeps its place
    // when upload shortens records to the fallback format.
    bool hasPosition() const override { return true; }
    void setPosition(int i, const Vector& v) override { put(i, 0, v); }
    void getPosition(int i, Vector& v) const override { take(i, 0, v); }
    uint8_t* positionAt(int i) override { return field(i, 0); }
    // Positions, normals and binormals are compared with a tolerance; the other attributes must
    // match bit for bit.
    bool equalsPosition(int i, const Vector& v) const override { return nearVector(i, 0, v); }
    bool hasNormal() const override { return L.normal != vertexformat::Absent; }
    void setNormal(int i, const Vector& v) override { put(i, L.normal, v); }
    void getNormal(int i, Vector& v) const override { take(i, L.normal, v); }
    uint8_t* normalAt(int i) override { return field(i, L.normal); }
    bool equalsNormal(int i, const Vector& v) const override { return nearVector(i, L.normal, v); }
    bool hasBinormal() const override { return L.binormal != vertexformat::Absent; }
    void setBinormal(int i, const Vector& v) override { put(i, L.binormal, v); }
    void getBinormal(int i, Vector& v) const override { take(i, L.binormal, v); }
    uint8_t* binormalAt(int i) override { return field(i, L.binormal); }
    bool equalsBinormal(int i, const Vector& v) const override { return nearVector(i, L.binormal, v); }
    // Each format has a base coordinate pair, so this is a constant rather than a test for Absent.
    bool hasBaseUv() const override { return true; }
    void setBaseUv(int i, const StreamUv& v) override { put(i, L.baseUv, v); }
    void getBaseUv(int i, StreamUv& v) const override { take(i, L.baseUv, v); }
    uint8_t* baseUvAt(int i) override { return field(i, L.baseUv); }
    // Bitwise comparison is stricter than comparing floats: 0.0f and -0.0f differ here, and so do
    // two values that are one rounding step apart.
    bool equalsBaseUv(int i, const StreamUv& v) const override { return sameBits(i, L.baseUv, &v, sizeof v); }
    bool hasBase2Uv() const override { return L.base2Uv != vertexformat::Absent; }
    void setBase2Uv(int i, const StreamUv& v) override { put(i, L.base2Uv, v); }
    void getBase2Uv(int i, StreamUv& v) const override { take(i, L.base2Uv, v); }
    uint8_t* base2UvAt(int i) override { return field(i, L.base2Uv); }
    bool equalsBase2Uv(int i, const StreamUv& v) const override { return sameBits(i, L.base2Uv, &v, sizeof v); }
    bool hasLightmapUv() const override { return L.lightmapUv != vertexformat::Absent; }
    void setLightmapUv(int i, const StreamUv& v) override { put(i, L.lightmapUv, v); }
    void getLightmapUv(int i, StreamUv& v) const override { take(i, L.lightmapUv, v); }
    uint8_t* lightmapUvAt(int i) override { return field(i, L.lightmapUv); }
    bool equalsLightmapUv(int i, const StreamUv& v) const override
    {
        return sameBits(i, L.lightmapUv, &v, sizeof v);
    }
    bool hasBlendIndices() const override { return L.blendIndices != vertexformat::Absent; }
    void setBlendIndices(int i, const uint32_t& v) override { put(i, L.blendIndices, v); }
    void getBlendIndices(int i, uint32_t& v) const override { take(i, L.blendIndices, v); }
    uint8_t* blendIndicesAt(int i) override { return field(i, L.blendIndices); }
    bool equalsBlendIndices(int i, const uint32_t& v) const override
    {
        return sameBits(i, L.blendIndices, &v, sizeof v);
    }
    bool hasBlendWeights() const override { return L.blendWeights != vertexformat::Absent; }
    void setBlendWeights(int i, const BlendWeights& v) override { put(i, L.blendWeights, v); }
    void getBlendWeights(int i, BlendWeights& v) const override { take(i, L.blendWeights, v); }
    uint8_t* blendWeightsAt(int i) override { return field(i, L.blendWeights); }
    bool equalsBlendWeights(int i, const BlendWeights& v) const override
    {
        return sameBits(i, L.blendWeights, &v, sizeof v);
    }
    bool hasColor() const override { return L.colour != vertexformat::Absent; }
    void setColor(int i, const uint32_t& v) override { put(i, L.colour, v); }
    void getColor(int i, uint32_t& v) const override { take(i, L.colour, v); }
    uint8_t* colorAt(int i) override { return field(i, L.colour); }
    bool equalsColor(int i, const uint32_t& v) const override { return sameBits(i, L.colour, &v, sizeof v); }

    int formatIndex() const override { return Index; }
    // Counts used vertices only, not spare capacity: 100 vertices with a stride of 32 give 3200
    // bytes.
    int byteSize() const override { return count() * L.stride; }
    int count() const override { return vertices_.count(); }
    int stride() const override { return L.stride; }
    // Growth moves the records to new storage, so pointers taken earlier from data, records or the
    // attribute accessors become invalid.
    int append() override { return vertices_.append(); }
    // Frees the CPU records but leaves the device copy and its deviceAllocated flag alone.
    void clear() override { vertices_.clear(); }
    // The record size is not part of the stored body: this format's stride decides how many bytes
    // each vertex takes, so the format must be settled before the call. The device copy is not
    // refreshed.
    int readBody(DataStream& stream) override { return readRecordArray(vertices_, stream); }
    // Writes neither the magic nor the format number. Whoever stores a stream must write those two
    // words first, since read and readMeshStream expect them ahead of the body.
    int writeBody(DataStream& stream) const override { return writeRecordArray(vertices_, stream); }
    uint8_t* data() override { return vertices_.data(); }
};

using Q7MeshStream_Q7MS_D = Q7MeshStreamFormat<0>;
using Q7MeshStream_Q7MS_W_D = Q7MeshStreamFormat<1>;
using Q7MeshStream_Q7MS_DC = Q7MeshStreamFormat<2>;
using Q7MeshStream_Q7MS_W_DC = Q7MeshStreamFormat<3>;
using Q7MeshStream_Q7MS_D_N = Q7MeshStreamFormat<4>;
using Q7MeshStream_Q7MS_W_D_N = Q7MeshStreamFormat<5>;
using Q7MeshStream_Q7MS_DC_N = Q7MeshStreamFormat<6>;
using Q7MeshStream_Q7MS_W_DC_N = Q7MeshStreamFormat<7>;
using Q7MeshStream_Q7MS_D_BUMP = Q7MeshStreamFormat<8>;
using Q7MeshStream_Q7MS_W_D_BUMP = Q7MeshStreamFormat<9>;
using Q7MeshStream_Q7MS_DC_BUMP = Q7MeshStreamFormat<10>;
using Q7MeshStream_Q7MS_W_DC_BUMP = Q7MeshStreamFormat<11>;
using Q7MeshStream_Q7MS_LM = Q7MeshStreamFormat<12>;
using Q7MeshStream_Q7MS_W_LM = Q7MeshStreamFormat<13>;
using Q7MeshStream_Q7MS_LMC = Q7MeshStreamFormat<14>;
using Q7MeshStream_Q7MS_W_LMC = Q7MeshStreamFormat<15>;
using Q7MeshStream_Q7MS_LM_N = Q7MeshStreamFormat<16>;
using Q7MeshStream_Q7MS_W_LM_N = Q7MeshStreamFormat<17>;
using Q7MeshStream_Q7MS_LMC_N = Q7MeshStreamFormat<18>;
using Q7MeshStream_Q7MS_W_LMC_N = Q7MeshStreamFormat<19>;
using Q7MeshStream_Q7MS_LM_BUMP = Q7MeshStreamFormat<20>;
using Q7MeshStream_Q7MS_W_LM_BUMP = Q7MeshStreamFormat<21>;
using Q7MeshStream_Q7MS_LMC_BUMP = Q7MeshStreamFormat<22>;
using Q7MeshStream_Q7MS_W_LMC_BUMP = Q7MeshStreamFormat<23>;
using Q7MeshStream_Q7MS2_D = Q7MeshStreamFormat<24>;
using Q7MeshStream_Q7MS2_W_D = Q7MeshStreamFormat<25>;
using Q7MeshStream_Q7MS2_DC = Q7MeshStreamFormat<26>;
using Q7MeshStream_Q7MS2_W_DC = Q7MeshStreamFormat<27>;
using Q7MeshStream_Q7MS2_D_N = Q7MeshStreamFormat<28>;
using Q7MeshStream_Q7MS2_W_D_N = Q7MeshStreamFormat<29>;
using Q7MeshStream_Q7MS2_DC_N = Q7MeshStreamFormat<30>;
using Q7MeshStream_Q7MS2_W_DC_N = Q7MeshStreamFormat<31>;
using Q7MeshStream_Q7MS2_D_BUMP = Q7MeshStreamFormat<32>;
using Q7MeshStream_Q7MS2_W_D_BUMP = Q7MeshStreamFormat<33>;
using Q7MeshStream_Q7MS2_DC_BUMP = Q7MeshStreamFormat<34>;
using Q7MeshStream_Q7MS2_W_DC_BUMP = Q7MeshStreamFormat<35>;
using Q7MeshStream_Q7MS2_LM = Q7MeshStreamFormat<36>;
using Q7MeshStream_Q7MS2_W_LM = Q7MeshStreamFormat<37>;
using Q7MeshStream_Q7MS2_LMC = Q7MeshStreamFormat<38>;
using Q7MeshStream_Q7MS2_W_LMC = Q7MeshStreamFormat<39>;
using Q7MeshStream_Q7MS2_LM_N = Q7MeshStreamFormat<40>;
using Q7MeshStream_Q7MS2_W_LM_N = Q7MeshStreamFormat<41>;
using Q7MeshStream_Q7MS2_LMC_N = Q7MeshStreamFormat<42>;
using Q7MeshStream_Q7MS2_W_LMC_N = Q7MeshStreamFormat<43>;
using Q7MeshStream_Q7MS2_LM_BUMP = Q7MeshStreamFormat<44>;
using Q7MeshStream_Q7MS2_W_LM_BUMP = Q7MeshStreamFormat<45>;
using Q7MeshStream_Q7MS2_LMC_BUMP = Q7MeshStreamFormat<46>;
using Q7MeshStream_Q7MS2_W_LMC_BUMP = Q7MeshStreamFormat<47>;
using Q7MeshStream_Q7MS_TEMP = Q7MeshStreamFormat<48>;

// A new stream of the format with `count` zeroed vertices; none for an index
// outside 0..48 or when it cannot be made.
std::unique_ptr<Q7MeshStream> createMeshStream(int format, int count);
// Reads a stored stream (magic, format, body) into a new stream: the bytes read,
// or a negative result with `out` empty.
int readMeshStream(DataStream& stream, std::unique_ptr<Q7MeshStream>& out);
