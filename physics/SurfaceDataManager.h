#pragma once
// Physics surfaces: named materials (friction, restitution, combine modes, an
// optional spring and anisotropy), kept sorted by name and loaded on request
// from their compiled ".mat" files. "default" is always there. Also the ".mat"
// form and the surface text that compiles into it.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataManager.h"

class DataStream;
class FilePackageSystem;

// The material descriptor part of a surface, as the physics scenes hand it on.
struct SurfaceMaterial {
    float dynamicFriction = 1.0f;
    float staticFriction = 1.0f;
    float restitution = 0.0f;
    float dynamicFrictionV = 0.0f;
    float staticFrictionV = 0.0f;
    float dirOfAnisotropy[3] = {1.0f, 0.0f, 0.0f};
    std::uint32_t flags = 0;
    std::uint32_t frictionCombineMode = 0;
    std::uint32_t restitutionCombineMode = 0;
};

namespace surfaceflags {
constexpr std::uint32_t Anisotropic = 1u << 0;
constexpr std::uint32_t Spring = 1u << 2;
} // namespace surfaceflags

struct SurfaceSpring {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};

struct SurfaceData {
    char name[128] = {};
    SurfaceMaterial material;
    // Points at springValues when the spring flag is set.
    const SurfaceSpring* spring = nullptr;
    SurfaceSpring springValues;

    void setName(const char* text);
};

// The ".mat" contents (inside one block): name, then the 60 bytes of the
// material and spring. The number of bytes read or the first negative result.
int readSurface(DataStream& stream, SurfaceData& surface);
int writeSurface(const SurfaceData& surface, DataStream& stream);
// Parses the surface text (lines taken by number); false with its message.
bool parseSurfaceText(DataStream& source, const char* sourceName, SurfaceData& surface);

class SurfaceDataManager final : public DataManager {
public:
    SurfaceDataManager();
    ~SurfaceDataManager() override;

    const char* sourceExtension() const override { return ".txt"; }
    const char* compiledExtension() const override { return ".mat"; }
    int typeId() const override { return 43; }
    const char* description() const override { return "Physics surfaces DB"; }
    int readResource(DataStream&, const char*, int) override { return 0; }
    bool initialize() override { return true; }
    void release() override;

    // Where surfaces are looked up; without packages every new surface keeps the defaults.
    void setPackages(FilePackageSystem* packages) { packages_ = packages; }
    // The surface of that name (null: "default"), loaded when new; null for an empty name.
    SurfaceData* get(const char* name, bool quiet = false);
    // Parses the source into a new surface; the game build saves no files.
    bool compile(DataStream& source, const char* outputPath, const char* surfaceName);

    std::size_t count() const { return surfaces_.size(); }

private:
    void addDefault();

    std::vector<std::unique_ptr<SurfaceData>> surfaces_;  // sorted by name, byte order
    FilePackageSystem* packages_ = nullptr;
};
