#pragma once
// Particle effects (".effect"): a few header values and one record per layer,
// each the whole description of an emitter, its curves, its texture material and
// its limits. The record is stored as two fixed blocks of 14616 and 12184 bytes
// and a tail of separate fields; the offsets below are the stored layout, read
// and written field by field. Fields the game does not use (reserved bytes and
// curves, the spare names) are kept as read so a record writes back unchanged.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "core/Vector.h"
#include "render/MaterialData.h"
#include "render/RenderContext.h"
#include "render/RenderResourceRepository.h"

class DataStream;
class RenderCore;

// 100 samples over t in [0, 1].
using ParticleCurve = std::array<double, 100>;

// Where a curve is sampled: two neighbouring samples and the weight of the second.
struct ParticleCurveKeys {
    int32_t keyA = 0;
    int32_t keyB = 1;
    double frac = 0.0;

    // The keys of parameter t: x = 99 t; past the last sample both keys are 99 with weight 1.
    static ParticleCurveKeys at(double t);
};

double sampleCurve(const ParticleCurve& curve, const ParticleCurveKeys& keys);

namespace particledata {
constexpr int Block1Size = 14616;
constexpr int Block2Size = 12184;
constexpr int NameSize = 128;
// The fewest bytes a stored layer record can take: the blocks, the third name's
// length, 40 + 16 + 12 + 80 bytes of fields and the material's header and four slots.
constexpr int MinLayerSize = Block1Size + Block2Size + 2 + 40 + 116 + 4 + 16 + 12 + 80;
} // namespace particledata

enum ParticleDataKind : uint32_t { ParticleStill = 0, ParticleEmitter = 1 };

struct ParticleLayerData {
    // Block 1 (offsets 0 to 14615): the emitter.
    char name[particledata::NameSize] = {};
    Vector boxMin;
    Vector boxMax;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    int32_t emitShape = 0; // 0 box, 1 sphere, other values a point
    std::array<uint8_t, 4> reserved164{};
    Vector emitOffset;
    std::array<uint8_t, 4> reserved180{};
    ParticleCurve velocityX{};
    ParticleCurve velocityY{};
    ParticleCurve velocityZ{};
    Vector velocitySpread;
    std::array<uint8_t, 4> reserved2596{};
    ParticleCurve speedMin{};
    ParticleCurve speedMax{};
    ParticleCurve reservedCurve4200{};
    ParticleCurve lifeMin{};
    ParticleCurve lifeMax{};
    ParticleCurve reservedCurve6600{};
    ParticleCurve cumulativeA{};
    ParticleCurve cumulativeB{};
    ParticleCurve reservedCurve9000{};
    float duration = 0.0f;
    float jitter = 0.0f;
    uint8_t loop = 0;
    std::array<uint8_t, 7> reserved9809{};
    ParticleCurve sizeFactorMin{};
    ParticleCurve sizeFactorMax{};
    ParticleCurve reservedCurve11416{};
    ParticleCurve spinFactorMin{};
    ParticleCurve spinFactorMax{};
    ParticleCurve reservedCurve13816{};

    // Block 2 (offsets 14616 to 26799): the points.
    char nameB[particledata::NameSize] = {};
    float gravity = 0.0f;
    float drag = 0.0f;
    std::array<uint8_t, 8> reserved14752{};
    int32_t dragMode = 0;
    float frameRateMin = 0.0f;
    float frameRateMax = 0.0f;
    uint8_t randomStartFrame = 0;
    uint8_t randomFrameDirection = 0;
    std::array<uint8_t, 2> reserved14774{};
    int32_t frameMode = 0; // 0 over the life, 1 looping at the point's rate
    float angleMin = 0.0f;
    float angleMax = 0.0f;
    uint8_t randomRotation = 0;
    uint8_t randomMirrorU = 0;
    uint8_t randomMirrorV = 0;
    uint8_t reserved14791 = 0;
    ParticleCurve size{};
    ParticleCurve reservedCurve15592{};
    ParticleCurve reservedCurve16392{};
    ParticleCurve rotation{};
    ParticleCurve reservedCurve17992{};
    ParticleCurve reservedCurve18792{};
    ParticleCurve red{};
    ParticleCurve green{};
    ParticleCurve blue{};
    ParticleCurve alpha{};
    ParticleCurve reservedCurve22792{};
    ParticleCurve reservedCurve23592{};
    ParticleCurve stretchCurve{};
    ParticleCurve reservedCurve25192{};
    ParticleCurve reservedCurve25992{};
    uint8_t stretch = 0;
    std::array<uint8_t, 7> reserved26793{};

    // The separately stored part (offsets 26800 to 28375).
    MaterialData material;
    std::array<float, 4> colour{};
    uint32_t renderSetting2 = 0;
    uint32_t renderSetting1 = 0;
    uint32_t renderSetting3 = 0;
    char nameC[particledata::NameSize] = {};
    float timeScale = 0.0f;
    std::array<uint8_t, 4> reserved28260{};
    int32_t renderOrder = 0;
    int32_t minDetail = 0;
    float scaleFactor = 0.0f;
    std::array<uint8_t, 8> reserved28276{};
    int32_t maxPoints = 0;
    int32_t replaceMethod = 0;
    int32_t killBoxMode = 0;
    std::array<uint8_t, 4> reserved28296{};
    Vector killMin;
    Vector killMax;
    std::array<uint8_t, 8> reserved28324{};
    uint8_t worldSpace = 0;
    std::array<uint8_t, 3> reserved28333{};
    int32_t billboardMode = 0;
    std::array<uint8_t, 4> reserved28340{1, 0, 0, 0};
    int32_t frameCount = 1;
    int32_t reserved28348 = 1;
    float cellHeight = 0.0f;
    int32_t columns = 1;
    int32_t reserved28360 = 1;
    float cellWidth = 0.0f;
    float cameraOffset = 0.0f;
    std::array<uint8_t, 4> reserved28372{};

    // The layer's name up to its terminator (at most 128 characters as stored).
    std::string_view layerName() const;
    // True when every value the game uses is finite.
    bool usedValuesFinite() const;

    // The stored record: bytes moved or the first negative result. A third name
    // longer than 127 characters, a broken material or a used value that is not
    // finite fails the read.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
};

class Q7ParticleData {
public:
    Q7ParticleData() = default;
    ~Q7ParticleData() { releaseData(); }
    Q7ParticleData(const Q7ParticleData&) = delete;
    Q7ParticleData& operator=(const Q7ParticleData&) = delete;

    // The repository's header reader: the whole effect, or null with `status`
    // negative (logged) when the file is cut, a name is over 127 characters, the
    // layer count is more than the bytes left can hold or a value is not finite.
    static std::unique_ptr<Q7ParticleData> createFromHeader(DataStream& stream, const char* name, int& status);

    // The stored effect: bytes moved or the first negative result. A failed read
    // leaves no layers.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
    // Frees every layer record.
    void releaseData() { layers.clear(); }

    int32_t layerCount() const { return static_cast<int32_t>(layers.size()); }
    const ParticleLayerData& layer(int32_t index) const { return *layers[static_cast<std::size_t>(index)]; }

    uint32_t value0 = 0;
    uint32_t kind = ParticleEmitter;
    char name[particledata::NameSize] = {};
    // Played when the effect first emits; empty for none.
    char sound[particledata::NameSize] = {};
    std::vector<std::unique_ptr<ParticleLayerData>> layers;
};

// A slot of the particle data repository, with the render-context entry the
// particles of this data draw through while pushed.
class ParticleDataSlot : public ResourceSlot<Q7ParticleData> {
public:
    ParticleDataSlot(std::string_view name, const ResourceDescriptor& descriptor, const ResourceServices& services)
        : ResourceSlot(name, descriptor, services)
    {
        renderEntry.name = entry.name;
    }

    // The data with its header loaded, or null when it cannot be had.
    Q7ParticleData* data();

    ObjectContextEntry renderEntry;
};

class ParticleDataManager final : public Q7ResourceManager<Q7ParticleData, 17, 17, ParticleDataSlot>,
                                  public RenderResourceRepository,
                                  public DataManager {
public:
    using Slot = ParticleDataSlot;

    explicit ParticleDataManager(const ResourceServices& services);
    ~ParticleDataManager() override;

    void tickAllocated() override { Q7ResourceManager::tickAllocated(); }
    void collectGarbage() override { Q7ResourceManager::collectGarbage(); }
    bool allocateAll() override { return Q7ResourceManager::allocateAll(); }
    void deallocateAll() override { Q7ResourceManager::deallocateAll(); }
    void releaseUnreferenced() override { Q7ResourceManager::releaseUnreferenced(); }
    void releaseAll() override { Q7ResourceManager::releaseAll(); }

    const char* sourceExtension() const override { return ".xls"; }
    const char* compiledExtension() const override { return ".xls-effect"; }
    int typeId() const override { return 8; }
    const char* description() const override { return "Particles Database"; }
    // Effects load when a particle asks for them, not at start-up.
    int readResource(DataStream&, const char*, int) override { return 0; }
    void release() override { releaseAll(); }

    // Effects are made outside the game: the import writes nothing and ends false
    // ("Stream save not possible in release exe"), the compiled file as it was.
    bool import(const char* sourcePath, const char* compiledPath);
};

// The render core's particle effects; none before the game made them.
ParticleDataManager* particleDataManager(RenderCore& render);
