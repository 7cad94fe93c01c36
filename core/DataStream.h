#pragma once
// Byte streams: the abstract DataStream behind every serialisation, the growable
// in-memory MemoryStream (with the compressed block format) and the file stream.

#include <cstdint>
#include <memory>

class DataStream {
public:
    virtual ~DataStream() = default;

    // Prepares room for `count` more bytes (meaning depends on the stream).
    virtual bool reserve(int count) = 0;
    // Bytes written, or a negative value.
    virtual int write(const void* data, int length) = 0;
    // Bytes read; at the end of data a memory stream returns -1, a file stream 0.
    virtual int read(void* data, int length) = 0;
    virtual int tell() const = 0;
    // Origin 0: base + offset; 1: current + offset; 2: base + length - offset.
    virtual int seekWithin(int offset, int origin, int base, int length);
    // Origin 0: offset; 1: current + offset; 2: size - offset.
    virtual int seek(int offset, int origin);
    virtual void setPosition(int position) = 0;
    virtual int size() const = 0;
    virtual int writeAt(int position, const void* data, int length);
    virtual int readAt(int position, void* data, int length);
    virtual void option(int value);

    // Formats into a 2048-character buffer (cut to fit) and writes it without
    // terminator; returns the text's length, or the write's negative result.
    static int printf(DataStream& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Text lines read so far by readTextLine.
    uint32_t lineNumber = 0;
};

// Size of the caller's buffer for readTextLine.
constexpr int TextLineBufferSize = 2048;

// Reads one text line into `buffer` (TextLineBufferSize bytes) without its line
// break; a longer line is cut and the rest of it consumed. The end of data ends
// the last line. Returns the bytes taken from the stream, or the stream's
// negative read result when nothing could be read.
int readTextLine(DataStream& stream, char* buffer);

// Logs "[source] line N: message" for the stream's current line through the
// resource error entry; returns false.
bool reportTextLineError(const char* sourceName, const DataStream& stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Reads the next "field value" line. Results: 0 found, -2 end or unexpected empty
// line, -3 another field, -4 the stop field (stream moved back to its line), or
// the line reader's negative result.
int readValidData(DataStream& stream, const char* field, const char* stopField, int* bytesOut, char* value,
                  int valueSize, const char* sourceName, bool allowEmpty);

class MemoryStream : public DataStream {
public:
    // An empty stream that owns (allocates, grows and frees) its buffer.
    explicit MemoryStream(bool doubleOnGrow = false);
    // A stream over bytes it does not own: it never grows or frees them.
    MemoryStream(void* data, int size);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    bool reserve(int count) override { return ensureCapacity(count); }
    int write(const void* data, int length) override;
    int read(void* data, int length) override;
    int tell() const override { return position_; }
    void setPosition(int position) override { position_ = position; }
    int size() const override { return size_; }

    // Grows the buffer to size + extra, rounded up to whole 4096-byte pages.
    bool ensureCapacity(int extra);
    // Frees an owned buffer; everything becomes zero.
    void clear();

    // Writes the stream's bytes to `target` as a compressed block (or raw bytes
    // when not compressing); returns the bytes written or the first negative result.
    int writeBlock(bool compress, int level, DataStream& target);
    // Replaces this stream's contents with a block read from `source`.
    // blockSize 0: not given; negative: the source's whole size. A damaged block
    // is refused (logged, negative result) and leaves this stream as it was.
    int readBlock(int blockSize, bool inflateFromSource, DataStream& source);
    // Writes the stream as a block into a new file, creating missing folders.
    bool saveToFile(const char* path, bool compress, int level);

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    int capacity() const { return capacity_; }
    bool owns() const { return owns_; }

private:
    // Takes `buffer` as the stream's own: size and capacity as given, position 0.
    void adopt(std::unique_ptr<uint8_t[]> buffer, int size, int capacity);
    int writeBlockCounted(bool compress, int level, DataStream& target, int& expected);

    int position_ = 0;
    int capacity_ = 0;
    bool owns_ = true;
    bool doubleOnGrow_ = false;
    uint8_t* data_ = nullptr;
    int size_ = 0;
    std::unique_ptr<uint8_t[]> owned_;
};

class WinFileStream : public DataStream {
public:
    enum Access : unsigned { AccessRead = 1, AccessWrite = 2 };
    enum Creation { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };

    ~WinFileStream() override;
    WinFileStream(const WinFileStream&) = delete;
    WinFileStream& operator=(const WinFileStream&) = delete;

    // Opens a file with the given access and creation mode; nothing when it cannot be opened.
    static std::unique_ptr<WinFileStream> open(const char* path, unsigned access, unsigned flags, Creation creation);
    // An existing file for reading.
    static std::unique_ptr<WinFileStream> openRead(const char* path);
    // A new file for writing (replacing an existing one); the attributes have no
    // meaning on this platform and are accepted for the callers' sake.
    static std::unique_ptr<WinFileStream> openWrite(const char* path, unsigned attributes = 0);

    // Moves to the start and writes `count` zero bytes in 4096-byte blocks.
    bool reserve(int count) override;
    int write(const void* data, int length) override;
    int read(void* data, int length) override;
    // Positions and the size past 2 GiB travel through the int interface as their
    // unsigned 32-bit pattern; length and seekTo give them whole.
    int tell() const override;
    void setPosition(int position) override;
    int size() const override;

    // The file's size in bytes.
    int64_t length() const;
    // Moves to a byte position; false when the file cannot be positioned there.
    bool seekTo(int64_t position);

    bool writable() const { return writable_; }
    // The open file's descriptor.
    int handle() const { return handle_; }

private:
    WinFileStream(int handle, bool writable) : handle_(handle), writable_(writable) {}

    int handle_ = -1;
    bool writable_ = false;
};
