#pragma once
// Particle effect files (".effect"): a name and a sound (16-bit length and bytes),
// two 32-bit values, the layer count and the layer records. A record is laid out
// by its offsets into a 28376-byte image (used fields where the format puts
// them, anything else as patched in) and stored as its two blocks, the third
// name, the look fields, the material, the colour and render settings and the
// limits. Values are written as given (NaNs, wrong counts, long names), and a
// file can be cut short, so tests build damaged files as easily as good ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace packwriter {

constexpr std::size_t ParticleRecordSize = 28376;
using ParticleCurveValues = std::array<double, 100>;

// A curve of one value everywhere.
ParticleCurveValues particleConstant(double value);
// A straight line from `first` (t = 0) to `last` (t = 1).
ParticleCurveValues particleRamp(double first, double last);

struct ParticleLayerSpec {
    std::string name = "layer";
    std::array<float, 3> boxMin{};
    std::array<float, 3> boxMax{};
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    int32_t emitShape = 2;
    std::array<float, 3> emitOffset{};
    ParticleCurveValues velocityX = particleConstant(0.0);
    ParticleCurveValues velocityY = particleConstant(1.0);
    ParticleCurveValues velocityZ = particleConstant(0.0);
    std::array<float, 3> velocitySpread{};
    ParticleCurveValues speedMin = particleConstant(0.0);
    ParticleCurveValues speedMax = particleConstant(0.0);
    ParticleCurveValues lifeMin = particleConstant(1.0);
    ParticleCurveValues lifeMax = particleConstant(1.0);
    // Ten points over the cycle by default.
    ParticleCurveValues cumulativeA = particleRamp(0.0, 10.0);
    ParticleCurveValues cumulativeB = particleRamp(0.0, 10.0);
    float duration = 1.0f;
    float jitter = 0.0f;
    uint8_t loop = 1;
    ParticleCurveValues sizeFactorMin = particleConstant(1.0);
    ParticleCurveValues sizeFactorMax = particleConstant(1.0);
    ParticleCurveValues spinFactorMin = particleConstant(1.0);
    ParticleCurveValues spinFactorMax = particleConstant(1.0);

    std::string nameB;
    float gravity = 0.0f;
    float drag = 0.0f;
    int32_t dragMode = 0;
    float frameRateMin = 0.0f;
    float frameRateMax = 0.0f;
    uint8_t randomStartFrame = 0;
    uint8_t randomFrameDirection = 0;
    int32_t frameMode = 0;
    float angleMin = 0.0f;
    float angleMax = 0.0f;
    uint8_t randomRotation = 0;
    uint8_t randomMirrorU = 0;
    uint8_t randomMirrorV = 0;
    ParticleCurveValues size = particleConstant(1.0);
    ParticleCurveValues rotation = particleConstant(0.0);
    ParticleCurveValues red = particleConstant(1.0);
    ParticleCurveValues green = particleConstant(1.0);
    ParticleCurveValues blue = particleConstant(1.0);
    ParticleCurveValues alpha = particleConstant(1.0);
    ParticleCurveValues stretchCurve = particleConstant(0.0);
    uint8_t stretch = 0;

    MaterialRecord material;
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t renderSetting2 = 0;
    uint32_t renderSetting1 = 0;
    uint32_t renderSetting3 = 0;
    std::string nameC;
    float timeScale = 1.0f;
    int32_t renderOrder = 0;
    int32_t minDetail = 0;
    float scaleFactor = 1.0f;
    int32_t maxPoints = 100;
    int32_t replaceMethod = 0;
    int32_t killBoxMode = 0;
    std::array<float, 3> killMin{};
    std::array<float, 3> killMax{};
    uint8_t worldSpace = 0;
    int32_t billboardMode = 0;
    int32_t frameCount = 1;
    float cellHeight = 1.0f;
    int32_t columns = 1;
    float cellWidth = 1.0f;
    float cameraOffset = 0.0f;

    // Bytes placed at record offsets after the fields (reserved bytes and curves,
    // or damage); offsets 26800 to 28099 hold the material and take none.
    std::vector<std::pair<std::size_t, Bytes>> patches;
    // A 16-bit length to store for the third name instead of its size.
    std::optional<uint16_t> nameCLength;
};

// The record's image at its offsets (the material's place left zero).
Bytes particleLayerImage(const ParticleLayerSpec& layer);
// The record as stored.
Bytes particleLayerRecord(const ParticleLayerSpec& layer);

struct ParticleEffectSpec {
    std::string name = "effect";
    std::string sound;
    uint32_t value0 = 0;
    uint32_t kind = 1;
    std::vector<ParticleLayerSpec> layers;
    // Damage: a stored count other than the layers', stored name lengths other
    // than the texts', and only the first this many bytes of the file.
    std::optional<uint32_t> layerCount;
    std::optional<uint16_t> nameLength;
    std::optional<uint16_t> soundLength;
    std::optional<std::size_t> cut;
};

Bytes particleEffectFile(const ParticleEffectSpec& effect);
// Where the file's first layer record starts.
std::size_t particleFirstLayerOffset(const ParticleEffectSpec& effect);

// One saved point: 272 bytes, each field at its offset, the rest zero.
struct ParticlePointSpec {
    uint8_t visible = 1;
    std::array<float, 4> cell{0.0f, 0.0f, 1.0f, 1.0f}; // uStart, vStart, du, dv
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 3> position{};
    float width = 1.0f;
    std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    float height = 1.0f;
    float invLife = 1.0f;
    float age = 0.0f;
    std::array<float, 3> localPosition{};
    std::array<float, 3> gravityDirection{0.0f, -1.0f, 0.0f};
    std::array<float, 3> velocity{};
    float frame = 0.0f;
    float startFrame = 0.0f;
    float frameDirection = 1.0f;
    float frameRate = 0.0f;
    uint8_t flipV = 0;
    float startAngle = 0.0f;
    float rotationDirection = 1.0f;
    int32_t keyA = 0;
    int32_t keyB = 1;
    double frac = 0.0;
    std::array<float, 12> emitMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::array<float, 3> boundsPosition{};
    std::array<float, 3> worldVelocity{};
    double ageSeconds = 0.0;
    float scaleAverage = 0.9999f;
    float sizeFactor = 1.0f;
    float spinFactor = 1.0f;
};

Bytes particlePoint(const ParticlePointSpec& point);

// One saved layer: counts and flags, its box (frame, half sizes, sphere frame
// and radius), the 72 bytes of emitter state, the points, index, reserved
// values and scales.
struct ParticleLayerSaveSpec {
    int32_t liveCount = 0;
    uint32_t flags = 0x9;
    std::array<float, 12> boxFrame{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::array<float, 3> boxExtents{0.5f, 0.5f, 0.5f};
    std::array<float, 12> sphereFrame{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float sphereRadius = 0.866f;
    uint8_t emitting = 1;
    double phase = 0.0;
    double invPeriod = 0.0;
    double pending = 0.0;
    double lastCumulative = 0.0;
    float blend = 0.0f;
    double period = -1.0;
    int32_t keyA = 0;
    int32_t keyB = 1;
    double frac = 0.0;
    std::vector<ParticlePointSpec> points;
    std::optional<uint32_t> pointCount;
    int32_t index = 0;
    std::array<double, 2> reserved{};
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    std::array<float, 3> baseScale{1.0f, 1.0f, 1.0f};
};

Bytes particleLayerSave(const ParticleLayerSaveSpec& layer);

// A saved particle: name, position, matrix and inverse, the spare name, the
// PVS index, the flags and the layers.
struct ParticleSaveSpec {
    std::string name = "smoke";
    std::array<float, 3> position{};
    std::array<float, 12> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::array<float, 12> inverse{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::string spareName;
    int32_t pvsIndex = -1;
    uint32_t flags = 0x4601;
    std::vector<ParticleLayerSaveSpec> layers;
    std::optional<uint32_t> layerCount;
    std::optional<uint16_t> nameLength;
    std::optional<std::size_t> cut;
};

Bytes particleSave(const ParticleSaveSpec& particle);

} // namespace packwriter
