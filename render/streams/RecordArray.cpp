// Record storage and the counted record-array readers.

#include "render/streams/RecordArray.h"

#include <cstring>
#include <new>

#include "core/DataStream.h"
#include "core/StreamIO.h"

// Keeps fixed-size records in one byte block and moves them to and from a data stream as a count
// followed by raw bytes. Growing and sizing report failed allocations through their results
// instead of exceptions. Loading clears the array, checks the stored count against the bytes left,
// allocates and then reads, so a failed load leaves no records behind. The record size is not
// stored, so it must be right before a load; the sized readers at the end set it first.
void RecordArray::clear()
{
    std::vector<uint8_t>().swap(bytes_);
    capacity_ = 0;
    count_ = 0;
}

bool RecordArray::assignZeroed(int n)
{
    clear();
    // Both cases leave the array empty, but only a request for zero records counts as success.
    if (n <= 0 || recordSize_ <= 0)
        return n == 0;
    try {
        bytes_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(recordSize_), 0);
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    } catch (const std::length_error&) {
        // A size beyond what a vector can hold raises length_error rather than bad_alloc, so both
        // are turned into false.
        clear();
        return false;
    }
    capacity_ = n;
    count_ = n;
    return true;
}

// Uses a spare record if there is one, otherwise doubles the capacity. A full array of 3 grows to
// 6 and returns index 3; an empty one grows through 1, 2, 4 and 8.
int RecordArray::append()
{
    const int index = count_;
    if (index + 1 <= capacity_) {
        count_ = index + 1;
        return index;
    }
    int grown = capacity_ == 0 ? 1 : capacity_;
    while (grown < index + 1)
        grown *= 2;
    try {
        // The larger block is complete before the swap, so a failed allocation leaves the old
        // records and counts as they were. Its zero fill is what makes later appended records
        // start at zero.
        std::vector<uint8_t> larger(static_cast<std::size_t>(grown) * static_cast<std::size_t>(recordSize_), 0);
        if (!bytes_.empty())
            std::memcpy(larger.data(), bytes_.data(), static_cast<std::size_t>(index) * recordSize_);
        bytes_.swap(larger);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    capacity_ = grown;
    count_ = index + 1;
    return index;
}

// The old bytes have no meaning under another record size, so they are dropped, even if the size
// is the same.
void RecordArray::setRecordSize(int recordSize)
{
    clear();
    recordSize_ = recordSize;
}

int readRecordArray(RecordArray& array, DataStream& stream)
{
    array.clear();
    uint32_t stored = 0;
    const int countRead = streamio::read(stream, stored);
    if (countRead < 0)
        return countRead;
    // The product is taken in 64 bits: 268435456 records of 32 bytes would wrap to 0 in 32 bits
    // and pass the check. Testing before allocating also stops a damaged count from claiming a
    // huge block.
    const int64_t bytes = static_cast<int64_t>(stored) * array.recordSize();
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    if (bytes > left || bytes > INT32_MAX)
        return -1;
    if (stored == 0)
        return countRead;
    if (!array.assignZeroed(static_cast<int>(stored)))
        return -1;
    const int recordsRead = stream.read(array.data(), static_cast<int>(bytes));
    // A short read counts as a failure, and the partly filled array is emptied.
    if (recordsRead != static_cast<int>(bytes)) {
        array.clear();
        return recordsRead < 0 ? recordsRead : -1;
    }
    return countRead + recordsRead;
}

int writeRecordArray(const RecordArray& array, DataStream& stream)
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(array.count()))))
        return total;
    const int bytes = array.count() * array.recordSize();
    // An empty array is stored as its count alone, which the reader accepts.
    if (bytes == 0)
        return total;
    const int written = stream.write(array.data(), bytes);
    if (written != bytes)
        return written < 0 ? written : -1;
    return total + written;
}

namespace {

int readSized(RecordArray& array, int recordSize, DataStream& stream)
{
    array.setRecordSize(recordSize);
    return readRecordArray(array, stream);
}

} // namespace

// These readers differ only in record size, and the caller must pick the one that fits the data.
// Here 100 records take 2000 bytes after the count.
int readPosUvArray(RecordArray& array, DataStream& stream) { return readSized(array, 20, stream); }
int readRecordArray16(RecordArray& array, DataStream& stream) { return readSized(array, 16, stream); }
int readRecordArray24(RecordArray& array, DataStream& stream) { return readSized(array, 24, stream); }
int readRecordArray28(RecordArray& array, DataStream& stream) { return readSized(array, 28, stream); }
int readRecordArray32(RecordArray& array, DataStream& stream) { return readSized(array, 32, stream); }
int readRecordArray36(RecordArray& array, DataStream& stream) { return readSized(array, 36, stream); }
int readRecordArray40(RecordArray& array, DataStream& stream) { return readSized(array, 40, stream); }
int readRecordArray44(RecordArray& array, DataStream& stream) { return readSized(array, 44, stream); }
int readRecordArray48(RecordArray& array, DataStream& stream) { return readSized(array, 48, stream); }
int readRecordArray52(RecordArray& array, DataStream& stream) { return readSized(array, 52, stream); }
int readRecordArray56(RecordArray& array, DataStream& stream) { return readSized(array, 56, stream); }
int readRecordArray60(RecordArray& array, DataStream& stream) { return readSized(array, 60, stream); }
int readRecordArray64(RecordArray& array, DataStream& stream) { return readSized(array, 64, stream); }
int readRecordArray68(RecordArray& array, DataStream& stream) { return readSized(array, 68, stream); }
int readRecordArray72(RecordArray& array, DataStream& stream) { return readSized(array, 72, stream); }
int readRecordArray76(RecordArray& array, DataStream& stream) { return readSized(array, 76, stream); }
int readRecordArray80(RecordArray& array, DataStream& stream) { return readSized(array, 80, stream); }
int readRecordArray84(RecordArray& array, DataStream& stream) { return readSized(array, 84, stream); }
