/*
 * Holds bytes in memory behind a stream interface and moves them to and from other streams as
 * blocks. A compressed block is a mode byte, the stored size and the raw size, then zlib data; an
 * uncompressed one is written with no header at all. Writes grow the buffer through
 * ensureCapacity(), while block operations build a complete new buffer and hand it to adopt().
 * data_ points either at owned_ or at a caller's memory; owns_ tells which, and borrowed memory is
 * not grown or freed.
 */
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "core/DataStream.h"
#include "core/FilePath.h"
#include "core/Logger.h"

namespace {

constexpr int PageSize = 4096;
constexpr int BlockHeaderSize = 9;
// Deflate never shrinks data by more than about 1032:1; a header that claims
// more is damaged, and believing it would mean a huge allocation.
constexpr uint64_t MaxInflateRatio = 1032;

struct DecompressorRelease {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Whole blocks are inflated in one call with libdeflate, whose output size is
// known from the block header; each thread keeps its own decompressor.
libdeflate_decompressor* decompressor()
{
    // Made on the thread's first call and freed when the thread ends. If the allocation fails, the
    // pointer stays null for that thread and inflateWhole() answers Z_MEM_ERROR.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorRelease> instance(
        libdeflate_alloc_decompressor());
    return instance.get();
}

// Spare bytes after an inflated block: libdeflate's fast loop runs only while this
// much output space is left, so without them a block's last few hundred bytes,
// and the whole of a small one, take its slow loop.
constexpr std::size_t InflateSlack = 320;

// Inflates a zlib stream into exactly `rawSize` bytes of `output`, which has
// InflateSlack bytes more; the result is a zlib code, as the failure message
// reports it.
int inflateWhole(const uint8_t* input, std::size_t inputSize, uint8_t* output, std::size_t rawSize)
{
    libdeflate_decompressor* inflater = decompressor();
    if (!inflater)
        return Z_MEM_ERROR;
    std::size_t produced = 0;
    switch (libdeflate_zlib_decompress(inflater, input, inputSize, output, rawSize + InflateSlack, &produced)) {
    case LIBDEFLATE_SUCCESS:
        // A stream longer than its header claims does not fit, as without the slack.
        if (produced > rawSize)
            return Z_BUF_ERROR;
        // As the produced count is asked for, libdeflate counts short output as success, so it is
        // checked here. With rawSize 100, a stream of 90 bytes gives Z_DATA_ERROR and one of 150,
        // which fits the slack, Z_BUF_ERROR.
        return produced == rawSize ? Z_OK : Z_DATA_ERROR;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return Z_BUF_ERROR;
    default:
        return Z_DATA_ERROR;
    }
}

std::unique_ptr<uint8_t[]> allocateBuffer(std::size_t count)
{
    try {
        // At least one byte is requested, so null means failure and not an empty buffer. The
        // contents are left uninitialised.
        return std::make_unique_for_overwrite<uint8_t[]>(std::max<std::size_t>(count, 1));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void putUint32(uint8_t* out, uint32_t value)
{
    // Lowest byte first, whatever the machine's order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getUint32(const uint8_t* in)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

// Reads until `count` bytes arrived or the source has no more; the count read,
// or the source's negative result when nothing could be read.
int readFully(DataStream& source, uint8_t* buffer, int count)
{
    int done = 0;
    while (done < count) {
        int result = source.read(buffer + done, count - done);
        // An error after some bytes arrived shows up as a short count, so callers must compare the
        // result with the count they asked for.
        if (result < 0)
            return done > 0 ? done : result;
        if (result == 0)
            break;
        done += result;
    }
    return done;
}

void reportTruncated(int64_t needed, int64_t left)
{
    engineLog().error("Memory stream block is truncated: %lli bytes needed, %lli left", static_cast<long long>(needed),
                      static_cast<long long>(left));
}

void reportAllocation(int64_t capacity)
{
    engineLog().systemError("Can't allocate reserved memory stream buffer up to %i",
                            static_cast<int>(std::min<int64_t>(capacity, INT_MAX)));
}

} // namespace

MemoryStream::MemoryStream(bool doubleOnGrow) : doubleOnGrow_(doubleOnGrow) {}

// Borrows the caller's memory, which must outlive its use here. All of it counts as content from
// the start; a null pointer or negative size gives an empty stream.
MemoryStream::MemoryStream(void* data, int size)
    : capacity_(data ? std::max(size, 0) : 0), owns_(false), data_(static_cast<uint8_t*>(data)),
      size_(data ? std::max(size, 0) : 0)
{
}

MemoryStream::~MemoryStream() = default;

// Makes room for `extra` bytes beyond size_, not beyond the position. Borrowed memory cannot grow,
// so for it this only tells whether they fit.
bool MemoryStream::ensureCapacity(int extra)
{
    const int64_t wanted = static_cast<int64_t>(size_) + std::max(extra, 0);
    if (!owns_)
        return wanted <= capacity_;
    // Rounds up to whole pages in 64 bits: size 4000 plus 200 needs 4200, which becomes 8192, or
    // 16384 when doubling. A result above INT_MAX leaves the buffer null and fails like a refused
    // allocation.
    int64_t capacity = (wanted + PageSize - 1) / PageSize * PageSize;
    if (doubleOnGrow_)
        capacity *= 2;
    std::unique_ptr<uint8_t[]> buffer;
    if (capacity <= INT_MAX)
        buffer = allocateBuffer(static_cast<std::size_t>(capacity));
    if (!buffer) {
        reportAllocation(capacity);
        return false;
    }
    if (size_ > 0)
        std::memcpy(buffer.get(), data_, static_cast<std::size_t>(size_));
    // The move frees the old buffer, so it has to follow the copy. Until here a failure leaves the
    // stream's contents intact.
    owned_ = std::move(buffer);
    data_ = owned_.get();
    capacity_ = static_cast<int>(capacity);
    return true;
}

int MemoryStream::write(const void* data, int length)
{
    if (!data || length <= 0)
        return 0;
    if (position_ < 0)
        return -1;
    const int64_t end = static_cast<int64_t>(position_) + length;
    if (owns_) {
        if (static_cast<int64_t>(size_) + length > capacity_ || end > capacity_) {
            // The extra room is measured from size_, so a gap before the position counts too: with
            // size 10, position 100 and length 5, end is 105 and 95 bytes are requested.
            if (!ensureCapacity(static_cast<int>(std::min<int64_t>(std::max<int64_t>(length, end - size_), INT_MAX))))
                return -1;
        }
        // Bytes skipped by a position set beyond the size read as zero.
        if (position_ > size_)
            std::memset(data_ + size_, 0, static_cast<std::size_t>(position_ - size_));
    } else {
        // Borrowed memory keeps its size, so a write is cut at the end: at position 96 of 100
        // bytes, a write of 10 stores 4 and returns 4.
        length = std::min(length, size_ - position_);
        if (length <= 0)
            return 0;
    }
    std::memcpy(data_ + position_, data, static_cast<std::size_t>(length));
    position_ += length;
    size_ = std::max(size_, position_);
    return length;
}

// At or past the end the result is -1, not 0; 0 comes back only for a length of zero or less while
// data remains.
int MemoryStream::read(void* data, int length)
{
    if (!data || position_ < 0 || position_ >= size_)
        return -1;
    const int count = std::min(length, size_ - position_);
    if (count <= 0)
        return 0;
    std::memcpy(data, data_ + position_, static_cast<std::size_t>(count));
    position_ += count;
    return count;
}

// owns_ is left as it is: an owning stream allocates again at its next write, while one on
// borrowed memory lets go of it and then accepts no bytes.
void MemoryStream::clear()
{
    owned_.reset();
    data_ = nullptr;
    size_ = 0;
    position_ = 0;
    capacity_ = 0;
}

// Replaces the contents and rewinds. The stream owns its memory from now on, even if it was
// borrowing before, so later writes can grow it.
void MemoryStream::adopt(std::unique_ptr<uint8_t[]> buffer, int size, int capacity)
{
    owned_ = std::move(buffer);
    data_ = owned_.get();
    size_ = size;
    capacity_ = capacity;
    position_ = 0;
    owns_ = true;
}

int MemoryStream::writeBlock(bool compress, int level, DataStream& target)
{
    int expected = 0;
    return writeBlockCounted(compress, level, target, expected);
}

// `expected` receives the number of bytes a complete write comes to, so that the caller can tell a
// short write from a full one.
int MemoryStream::writeBlockCounted(bool compress, int level, DataStream& target, int& expected)
{
    // A stream cannot be its own target, since its buffer is both read and replaced below.
    if (&target == this)
        return -1;
    const int rawSize = size_;
    bool compressed = false;
    if (compress) {
        const uLong raw = static_cast<uLong>(rawSize);
        const uLong bound = std::max<uLong>(compressBound(raw), raw + raw / 4096 + raw / 16384 + 27);
        std::unique_ptr<uint8_t[]> buffer;
        if (bound <= INT_MAX)
            buffer = allocateBuffer(bound);
        uLongf packedSize = bound;
        // An empty stream has a null data_, so compress2 is given a valid address to read zero
        // bytes from.
        static const uint8_t empty = 0;
        int code = buffer ? compress2(buffer.get(), &packedSize, data_ ? data_ : &empty, raw, level) : Z_MEM_ERROR;
        if (code == Z_OK) {
            // The stream itself now holds the packed bytes, and size_ is their count; that is why
            // rawSize was saved first. Writing with compression again would pack the packed data.
            adopt(std::move(buffer), static_cast<int>(packedSize), static_cast<int>(bound));
            compressed = true;
        } else {
            engineLog().systemError("Failed compress memory stream (%i)", code);
            engineLog().systemError("Can't compress memory data");
        }
    }

    // If compression failed, the data still goes out, raw and without a header, and only those
    // bytes are expected.
    expected = size_;
    int total = 0;
    if (compressed) {
        expected += BlockHeaderSize;
        const uint8_t mode = 1;
        uint8_t sizes[8];
        // For 1000 bytes packed into 300 the header is 1, 300, 1000 and the whole block takes 309
        // bytes.
        putUint32(sizes, static_cast<uint32_t>(size_));
        putUint32(sizes + 4, static_cast<uint32_t>(rawSize));
        for (auto [bytes, length] : {std::pair<const uint8_t*, int>{&mode, 1}, {sizes, 4}, {sizes + 4, 4}}) {
            int result = target.write(bytes, length);
            if (result < 0)
                return result;
            total += result;
        }
    }
    int result = target.write(data_, size_);
    if (result < 0)
        return result;
    return total + result;
}

// Replaces this stream's contents with one block from the source and returns the bytes it used, or
// a negative value. A negative blockSize stands for the source's whole size; zero means unknown,
// so the header alone decides.
int MemoryStream::readBlock(int blockSize, bool inflateFromSource, DataStream& source)
{
    if (blockSize < 0)
        blockSize = source.size();
    const bool sizeGiven = blockSize > 0;
    const int start = source.tell();
    // File positions past 2 GiB arrive as their unsigned 32-bit pattern.
    const uint32_t end = static_cast<uint32_t>(source.size());
    const uint32_t at = static_cast<uint32_t>(start);
    const int64_t remaining = at <= end ? end - at : 0;

    // Failures leave this stream as it was and put the source back where it started.
    auto refuse = [&](int result) {
        source.setPosition(start);
        return result;
    };
    auto readRaw = [&](int64_t length) {
        if (length > remaining) {
            reportTruncated(length, remaining);
            return refuse(-1);
        }
        // The bytes go into a separate buffer that is adopted only when complete, which keeps the
        // old contents through a failure.
        auto buffer = allocateBuffer(static_cast<std::size_t>(length));
        if (!buffer) {
            reportAllocation(length);
            return refuse(-1);
        }
        const int count = static_cast<int>(length);
        int got = readFully(source, buffer.get(), count);
        if (got != count) {
            reportTruncated(length, got < 0 ? 0 : got);
            return refuse(got < 0 ? got : -1);
        }
        adopt(std::move(buffer), count, count);
        return count;
    };

    // A given size of nine bytes or fewer has no room for a header with data behind it, so it is
    // raw.
    if (sizeGiven && blockSize <= BlockHeaderSize)
        return readRaw(blockSize);

    uint8_t header[BlockHeaderSize];
    int got = readFully(source, header, BlockHeaderSize);
    if (got < 0)
        return refuse(got);
    if (got != BlockHeaderSize) {
        reportTruncated(BlockHeaderSize, got);
        return refuse(-1);
    }
    const uint8_t mode = header[0];
    const uint32_t stored = getUint32(header + 1);
    const uint32_t raw = getUint32(header + 5);
    // A header is believed only if its mode is 0 or 1 and, with a given size, its stored size
    // agrees: 309 bytes must announce 300. Otherwise the nine bytes already read belong to the
    // data.
    if (mode > 1 || (sizeGiven && static_cast<int64_t>(stored) + BlockHeaderSize != blockSize)) {
        // Not a header: the bytes are raw data, and without a given size they
        // reach to the end of the source.
        source.setPosition(start);
        return readRaw(sizeGiven ? blockSize : remaining);
    }
    if (stored > remaining - BlockHeaderSize) {
        reportTruncated(static_cast<int64_t>(stored) + BlockHeaderSize, remaining);
        return refuse(-1);
    }
    const int storedSize = static_cast<int>(stored);

    if (mode == 0) {
        auto buffer = allocateBuffer(stored);
        if (!buffer) {
            reportAllocation(stored);
            return refuse(-1);
        }
        if (storedSize > 0 && readFully(source, buffer.get(), storedSize) != storedSize) {
            reportTruncated(stored, 0);
            return refuse(-1);
        }
        adopt(std::move(buffer), storedSize, storedSize);
        return BlockHeaderSize + storedSize;
    }

    // One hundred stored bytes may claim at most 103200. A stored size of zero may claim nothing,
    // as the product is zero.
    if (raw > INT_MAX || static_cast<uint64_t>(raw) > static_cast<uint64_t>(stored) * MaxInflateRatio) {
        engineLog().error("Memory stream block claims %u bytes from %u compressed bytes", raw, stored);
        return refuse(-1);
    }
    // Inflating straight from the source's buffer saves a copy, but works only if the source is a
    // MemoryStream; another kind is read into `packed` instead.
    auto* memorySource = inflateFromSource ? dynamic_cast<MemoryStream*>(&source) : nullptr;
    std::unique_ptr<uint8_t[]> packed;
    const uint8_t* input = nullptr;
    if (memorySource) {
        // tell() is just past the header here. The source is not advanced over the packed bytes on
        // this path.
        input = memorySource->data() + memorySource->tell();
    } else {
        packed = allocateBuffer(stored);
        if (!packed) {
            reportAllocation(stored);
            return refuse(-1);
        }
        if (readFully(source, packed.get(), storedSize) != storedSize) {
            reportTruncated(stored, 0);
            return refuse(-1);
        }
        input = packed.get();
    }
    auto output = allocateBuffer(static_cast<std::size_t>(raw) + InflateSlack);
    if (!output) {
        reportAllocation(raw);
        return refuse(-1);
    }
    const int code = inflateWhole(input, stored, output.get(), raw);
    if (code != Z_OK) {
        engineLog().systemError("Failed decompress memory stream (%i)", code);
        engineLog().error("Can't decompress memory stream data");
        return refuse(-1);
    }
    // The capacity leaves out the slack bytes, so it equals the size.
    adopt(std::move(output), static_cast<int>(raw), static_cast<int>(raw));
    // The result matches how far the source moved: after direct inflation that is only the nine
    // header bytes, and the caller has to step over the packed data itself.
    return memorySource ? BlockHeaderSize : BlockHeaderSize + storedSize;
}

bool MemoryStream::saveToFile(const char* path, bool compress, int level)
{
    if (!path || !*path)
        return false;
    // The folders have to exist before the file can be opened for writing.
    createDirectoriesFor(path);
    auto file = WinFileStream::openWrite(path);
    if (!file)
        return false;
    int expected = 0;
    // A short write or a negative result differs from `expected` and gives false. After a
    // compressed save this stream holds the packed bytes, not the original ones.
    return writeBlockCounted(compress, level, *file, expected) == expected;
}
