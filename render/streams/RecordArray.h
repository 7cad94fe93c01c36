#pragma once
// A growable array of fixed-size records kept as stored: one zero-filled block
// of `capacity` records of which the first `count` are in use, and the readers
// of counted record arrays (a 32-bit count, then the records) that fill it.

#include <cstdint>
#include <vector>

class DataStream;

class RecordArray {
public:
    explicit RecordArray(int recordSize) : recordSize_(recordSize) {}

    int recordSize() const { return recordSize_; }
    int count() const { return count_; }
    int capacity() const { return capacity_; }
    // The first record, null when there is no storage.
    uint8_t* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
    const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint8_t* record(int index) { return bytes_.data() + static_cast<std::size_t>(index) * recordSize_; }
    const uint8_t* record(int index) const { return bytes_.data() + static_cast<std::size_t>(index) * recordSize_; }

    // Frees the storage: no records, capacity 0.
    void clear();
    // Replaces the records with n zeroed ones (count = capacity = n); false, and
    // empty, when the storage cannot be obtained.
    bool assignZeroed(int n);
    // Adds one zeroed record, doubling the capacity from 1 when full; its index,
    // or -1 (nothing changed) when the storage cannot be obtained.
    int append();
    // A new record size for an empty array.
    void setRecordSize(int recordSize);

private:
    std::vector<uint8_t> bytes_;
    int recordSize_;
    int capacity_ = 0;
    int count_ = 0;
};

// Replaces the array's records with a counted array of its record size read from
// the stream: the bytes read, or a negative result with the array left empty.
// A count beyond the bytes the stream has left, or a short read, is refused.
int readRecordArray(RecordArray& array, DataStream& stream);
// Writes the count and the records: the bytes written or the first negative result.
int writeRecordArray(const RecordArray& array, DataStream& stream);

// The readers of each record size; each makes the array one of that size first.
int readPosUvArray(RecordArray& array, DataStream& stream);
int readRecordArray16(RecordArray& array, DataStream& stream);
int readRecordArray24(RecordArray& array, DataStream& stream);
int readRecordArray28(RecordArray& array, DataStream& stream);
int readRecordArray32(RecordArray& array, DataStream& stream);
int readRecordArray36(RecordArray& array, DataStream& stream);
int readRecordArray40(RecordArray& array, DataStream& stream);
int readRecordArray44(RecordArray& array, DataStream& stream);
int readRecordArray48(RecordArray& array, DataStream& stream);
int readRecordArray52(RecordArray& array, DataStream& stream);
int readRecordArray56(RecordArray& array, DataStream& stream);
int readRecordArray60(RecordArray& array, DataStream& stream);
int readRecordArray64(RecordArray& array, DataStream& stream);
int readRecordArray68(RecordArray& array, DataStream& stream);
int readRecordArray72(RecordArray& array, DataStream& stream);
int readRecordArray76(RecordArray& array, DataStream& stream);
int readRecordArray80(RecordArray& array, DataStream& stream);
int readRecordArray84(RecordArray& array, DataStream& stream);
