#pragma once
// Default model data (kind 0): named elements of three mesh levels each, the
// per-instance defaults, the model's lights and attached particle emitters and
// its action zones. The header file holds the shared part and every mesh's
// header part; the data file every mesh's streams and indices.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Matrix43.h"
#include "model/ModelActionRecord.h"
#include "model/ModelInstanceProperties.h"
#include "model/Q7Mesh.h"
#include "model/Q7Model.h"
#include "render/Q7Light.h"

class RenderCore;
class XmlNode;

namespace elementflag {
constexpr uint32_t Hidden = 0x1;
constexpr uint32_t NoRootBone = 0x2;
constexpr uint32_t Extra = 0x4;
constexpr uint32_t Cloth = 0x8;
} // namespace elementflag

struct ModelDataElement {
    static constexpr uint32_t Magic = 0x81190FA8u;
    static constexpr int LevelCount = 3;

    char name[128] = {};
    std::array<Q7Mesh, LevelCount> lods;
    std::array<float, 3> extra{};
    uint32_t flags = 0;
};

// An attached particle emitter, stored raw as 444 bytes.
struct ParticleLink {
    char name[128] = {};
    char particle[128] = {};
    char bone[128] = {};
    Matrix43 local;
    Vector size;
};
static_assert(sizeof(ParticleLink) == 444, "a particle link is stored as 444 bytes");

// Adds the element "particle" for one attached emitter.
void writeParticleLinkXml(XmlNode& parent, const ParticleLink& record, int index);

class Q7ModelDefault final : public Q7Model {
public:
    static constexpr uint32_t Kind = 0;

    // `render` reaches the device, the textures and the light data; none keeps
    // the data off the device.
    explicit Q7ModelDefault(RenderCore* render) : render_(render) {}
    ~Q7ModelDefault() override;

    uint32_t kind() const override { return Kind; }
    int readBody(DataStream& stream, bool header) override;
    int writeBody(DataStream& stream, bool header) const override;
    bool allocate(const char* resourceName) override;
    bool deallocate() override;
    bool release(const char* resourceName) override;
    void tick() override;

    // Registers every light as "<resource>.<light>" in the light data; false when
    // one could not be.
    bool loadLights(const char* resourceName);
    bool validateTextures();
    // Size of the box around every non-empty level; -20000 each way without any.
    Vector boxSize() const;
    // The element "model" under `parent`.
    void writeXml(XmlNode& parent) const;
    // A new skinned instance of the level's mesh, none when it has no bones.
    MeshSkinnedInstance* requestSkinnedInstance(int elementIndex, int level);

    std::vector<std::unique_ptr<ModelDataElement>> elements;
    ModelInstanceProperties properties;
    std::vector<std::unique_ptr<Q7Light>> lights;
    std::vector<ParticleLink> particles;
    std::vector<ModelActionRecord> actions;

private:
    int readElement(DataStream& stream, ModelDataElement& element, bool header);
    int writeElement(DataStream& stream, const ModelDataElement& element, bool header) const;

    RenderCore* render_;
};
