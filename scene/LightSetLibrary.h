#pragma once
// The light sets: named lighting colours for exterior and interior surfaces with
// shadow settings, and the one library that holds them. The library makes three
// built-in sets at start-up and loads every other set on its first request from
// its ".ls" file (one compressed block of the 304-byte record), the "-ffp"
// variant on adapters without shaders. A set it cannot have is null, never a
// default. Records stay until the library is reset or released.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataManager.h"

class DataStream;
class FilePackageSystem;

using LightColor = std::array<float, 3>;

// The colours of one kind of surface (18 floats).
struct LightEnvironment {
    LightColor global{0.0f, 0.0f, 0.0f};
    LightColor main{1.0f, 0.0f, 0.0f};
    LightColor ambient{0.0f, 0.0f, 0.0f};
    LightColor diffuse{1.0f, 0.0f, 0.0f};
    LightColor specular{1.0f, 0.0f, 0.0f};
    LightColor env{1.0f, 1.0f, 1.0f};

    bool operator==(const LightEnvironment&) const = default;
};

struct LightSet {
    static constexpr int NameSize = 128;
    static constexpr int RecordSize = 304;
    // Set when the record was read from a compiled file.
    static constexpr uint32_t LoadedBit = 1u << 1;

    // Keeps at most 127 characters.
    void setName(std::string_view text);
    bool operator==(const LightSet&) const = default;

    // The 304-byte record: bytes moved, or the first negative result. A short
    // record or a value that is not finite fails the read (-1), the set unchanged.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    char name[NameSize] = {};
    uint32_t flags = 0;
    LightEnvironment exterior;
    LightEnvironment interior;
    float shadowPower = 1.0f;
    float shadowDensity = 16.0f;
    float shadowLength = 2.0f;
    float shadowSoft = 0.0f;
    LightColor shadowColor{0.0f, 0.0f, 0.0f};
};

// Reads the keys of a light-set source text into `set` (its other fields as
// they are). Sections and keys are found anywhere in the text, any case; what
// is missing keeps its value. Colours are given from 0 to 255.
void readLightSetText(std::string_view text, LightSet& set);

class LightSetLibrary final : public DataManager {
public:
    // The shader level of the adapter in force: 0 loads the "-ffp" files.
    using ShaderLevel = std::function<int()>;

    LightSetLibrary(FilePackageSystem& packages, ShaderLevel shaderLevel);
    ~LightSetLibrary() override;
    LightSetLibrary(const LightSetLibrary&) = delete;
    LightSetLibrary& operator=(const LightSetLibrary&) = delete;

    const char* sourceExtension() const override { return ".txt"; }
    const char* compiledExtension() const override { return ".ls"; }
    int typeId() const override { return 41; }
    const char* description() const override { return "Lightset DB"; }
    // Light sets load by name only: -1 ("This resource (LSL) loaded at request base only").
    int readResource(DataStream& stream, const char* name, int argument) override;
    // The engine's first initialisation step: reset, which always succeeds.
    bool initialize() override { return reset(); }
    // Deletes every record.
    void release() override;

    // Deletes every record and makes the built-in sets that the packages do not hold.
    bool reset();
    // The set of that name (null means "default"), loaded on its first request;
    // null when it cannot be had: an empty name (a game error), no file (a
    // warning unless `quiet`) or a damaged file ("Invalid data format in [%s]").
    LightSet* getLightSet(const char* name, bool quiet);
    // Converts a light-set source text. The game writes no files: false
    // ("Stream save not possible in release exe"), the destination as it was.
    bool import(const char* sourcePath, const char* destinationPath, const char* name);

    // Reads a compiled file's bytes (one block of the record) into `set` as a
    // request does: loaded, named `name`. False, the set unchanged, when damaged.
    static bool readCompiled(DataStream& file, LightSet& set, std::string_view name);

    // The records in name order.
    std::size_t count() const { return records_.size(); }
    const LightSet& at(std::size_t index) const { return *records_[index].set; }

private:
    // Reads the set's compiled file into `set`, the name then set to `name`.
    bool loadCompiled(LightSet& set, std::string_view name, bool quiet);
    bool hasCompiled(const char* fileName) const;
    // The index where a set of that name is, or would be inserted.
    std::size_t lowerBound(std::string_view name) const;
    LightSet& insert(std::unique_ptr<LightSet> set);

    // A record with its name kept beside it, which the searches compare.
    struct Record {
        std::string name;
        std::unique_ptr<LightSet> set;
    };

    FilePackageSystem& packages_;
    ShaderLevel shaderLevel_;
    std::vector<Record> records_;
};
