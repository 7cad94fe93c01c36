#pragma once
// Model data: what every kind of model resource shares, its stored header (magic,
// kind, a model field and 48 bytes of model data) and the creation of the right
// kind from a stream. So far the caller names the kinds it accepts through a
// factory (the path-grid repository makes kind 2, the grid).

#include <array>
#include <cstdint>
#include <memory>

class DataStream;

class Q7Model {
public:
    static constexpr uint32_t Magic = 0xFA840097u;
    static constexpr int ModelDataSize = 48;

    // The data object for a stored kind, or null for a kind the caller does not take.
    using KindFactory = std::unique_ptr<Q7Model> (*)(uint32_t kind);

    Q7Model() = default;
    virtual ~Q7Model() = default;
    Q7Model(const Q7Model&) = delete;
    Q7Model& operator=(const Q7Model&) = delete;

    virtual uint32_t kind() const = 0;
    // Frees the data the body holds; `name` is the resource's name for messages.
    virtual void releaseData(const char* name) {}
    // Read or write the body when `body` is true; 0 otherwise. Bytes moved or the
    // first negative stream result.
    virtual int readBody(DataStream& stream, bool body) { return 0; }
    virtual int writeBody(DataStream& stream, bool body) const { return 0; }
    // Runs after a successful read.
    virtual bool postLoad() { return true; }

    // Reads the header, makes the data by kind and reads its body. Bytes read, or -1
    // for a wrong magic or an unknown kind, or the first negative read result; `out`
    // holds the data only on success.
    static int createFromStream(DataStream& stream, KindFactory make, std::unique_ptr<Q7Model>& out);
    // The header and the body; bytes written or the first negative result.
    int writeToStream(DataStream& stream) const;

    uint32_t modelField = 0;
    std::array<uint8_t, ModelDataSize> modelData{};
};
