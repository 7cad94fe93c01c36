#pragma once
// Model data: what every kind of model resource shares, its stored header (magic,
// kind, a model field and 48 bytes of bounds) and the creation of the right kind
// from a stream. The caller names the kinds it accepts through a factory (the
// path-grid repository makes kind 2, the grid; the model data repository kind 0).
// The resource operations default to what a kind without device objects does.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/Vector.h"

class DataStream;

class Q7Model {
public:
    static constexpr uint32_t Magic = 0xFA840097u;
    static constexpr int ModelDataSize = 48;

    // The data object for a stored kind, or null for a kind the caller does not take.
    using KindFactory = std::function<std::unique_ptr<Q7Model>(uint32_t kind)>;

    Q7Model() = default;
    virtual ~Q7Model() = default;
    Q7Model(const Q7Model&) = delete;
    Q7Model& operator=(const Q7Model&) = delete;

    // The kind names of text output, by kind.
    static constexpr const char* KindNames[3] = {"default", "sprite", "grid"};

    virtual uint32_t kind() const = 0;
    // Frees the data the body holds; `name` is the resource's name for messages.
    virtual void releaseData(const char* name) {}
    // The body's part in the header file (`header`) or in the data file. Bytes
    // moved or the first negative stream result.
    virtual int readBody(DataStream& stream, bool header) { return 0; }
    virtual int writeBody(DataStream& stream, bool header) const { return 0; }
    // Runs after a successful read.
    virtual bool postLoad() { return true; }

    // Device objects of the data; false when some could not be made.
    virtual bool allocate(const char* resourceName) { return allocated = true; }
    virtual bool deallocate()
    {
        allocated = false;
        return true;
    }
    virtual bool isReady() const { return true; }
    // The device went: nothing of it is held any more.
    virtual bool discardDeviceState()
    {
        allocated = false;
        return true;
    }
    // Frees everything read from the model files; false when something had to
    // be reported first.
    virtual bool release(const char* resourceName) { return true; }
    // Periodic idle release.
    virtual void tick() {}

    // Bounds floats 9 to 11.
    Vector sourcePosition() const;

    // Reads the header, makes the data by kind and reads its body. Bytes read, or -1
    // for a wrong magic or an unknown kind, or the first negative read result; `out`
    // holds the data only on success.
    static int createFromStream(DataStream& stream, KindFactory make, std::unique_ptr<Q7Model>& out);
    // The header and the body; bytes written or the first negative result.
    int writeToStream(DataStream& stream) const;

    bool allocated = false;
    // The value after the kind, held as read.
    uint32_t modelField = 0;
    // The bounds block: 12 floats as stored.
    std::array<uint8_t, ModelDataSize> modelData{};
};
