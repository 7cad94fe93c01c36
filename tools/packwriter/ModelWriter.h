#pragma once
// Model data files written from plain values for fixtures: the ".mh4" header
// (magic, kind, header value, bounds, then the header part of the body: the
// instance properties, element count, lights, particle links, every element
// with its three mesh header records, the action records) and the ".mx4" data
// (every element again with its three mesh data records, then the actions).
// Overrides let a test write damaged files: wrong magics, counts that do not
// match what follows, names longer than the engine takes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace packwriter {

constexpr uint32_t ModelMagic = 0xFA840097u;
constexpr uint32_t ElementMagic = 0x81190FA8u;
constexpr uint32_t MeshMagic = 0x73836505u;
constexpr uint32_t PropertiesMagic = 0x983FFA05u;

struct BoxRecord {
    std::array<float, 3> extents{};
    Matrix12 transform = identityMatrix();
    int32_t bone = -1;
};

struct RangeRecord {
    uint32_t stream = 0;
    uint32_t word4 = 0;
    uint32_t vertexCount = 0;
    uint32_t startIndex = 0;
    uint32_t indexCount = 0;
    uint32_t triangleCount = 0;
    MaterialRecord material;
    BoxRecord box;
};

struct BoneRecord {
    std::string name;
    uint32_t paletteSlot = 0;
    Matrix12 matrix0 = identityMatrix();
    Matrix12 matrix1 = identityMatrix();
    // Rotation x, y, z, w; translation; scale.
    std::array<float, 10> bind{0, 0, 0, 1, 0, 0, 0, 1, 1, 1};
};

struct MeshRecord {
    // Header part.
    uint32_t magic = MeshMagic;
    std::vector<RangeRecord> ranges;
    Matrix12 placement = identityMatrix();
    Matrix12 placement2 = identityMatrix();
    BoxRecord box;
    std::vector<BoneRecord> bones;
    std::vector<std::array<uint8_t, 320>> morphPoses;
    // Written only when the element's flag bit 3 is set.
    uint32_t clothValue0 = 0;
    uint32_t clothValue1 = 0;
    std::vector<std::array<uint8_t, 48>> clothRecords;
    // Data part: each stream a whole stored stream (see meshStream).
    uint32_t dataMagic = MeshMagic;
    std::vector<Bytes> streams;
    std::vector<uint32_t> indices;
    std::optional<uint32_t> rangeCount, boneCount, streamCount, indexCount;
};

struct ElementRecord {
    uint32_t magic = ElementMagic;
    std::string name;
    uint32_t flags = 0;
    std::array<MeshRecord, 3> lods;
    std::array<float, 3> extra{};  // written when flag bit 2 is set
};

struct RuleAnimationRecord {
    std::string name;
    uint32_t flags = 0;
    float speed = 1.0f;
};

struct RuleRecord {
    std::string name;
    std::vector<RuleAnimationRecord> animations;
};

struct PropertiesRecord {
    uint32_t magic = PropertiesMagic;
    int32_t textureSet = 0;
    std::array<std::string, 4> lightRules;
    std::vector<RuleRecord> rules;
};

// 444 raw bytes: three 128-byte name fields, the local matrix and the size.
struct ParticleLinkRecord {
    std::string name;
    std::string particle;
    std::string bone;
    Matrix12 local = identityMatrix();
    std::array<float, 3> size{1.0f, 1.0f, 1.0f};
};

struct ActionRecord {
    std::string name;
    Matrix12 action2parent = identityMatrix();
    std::array<float, 3> size{1.0f, 1.0f, 1.0f};
    std::array<float, 3> spot{};
    std::string bone;
};

struct ModelRecord {
    uint32_t magic = ModelMagic;
    uint32_t kind = 0;
    uint32_t headerValue = 0;
    std::array<float, 12> bounds{};
    PropertiesRecord properties;
    std::vector<ElementRecord> elements;
    std::vector<LightRecord> lights;
    std::vector<ParticleLinkRecord> particles;
    std::vector<ActionRecord> headerActions;
    std::vector<ActionRecord> dataActions;
    std::optional<uint32_t> elementCount, lightCount, particleCount, actionCount;
};

Bytes propertiesRecord(const PropertiesRecord& properties);
Bytes meshHeaderRecord(const MeshRecord& mesh, bool hasCloth);
Bytes meshDataRecord(const MeshRecord& mesh);
Bytes particleLinkRecord(const ParticleLinkRecord& link);
Bytes actionRecord(const ActionRecord& action);
// The ".mh4" file.
Bytes modelHeader(const ModelRecord& model);
// The ".mx4" file.
Bytes modelData(const ModelRecord& model);

} // namespace packwriter
