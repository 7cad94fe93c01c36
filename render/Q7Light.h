#pragma once
// Light descriptions as the content tools store them: colour, names, the light
// sets of each time of day, surfaces and mode, and the geometry of a point light
// (a sphere) or a direct light (a box along its forward axis). Scene and model
// data embed them in one stream form; light data entries hold copies.

#include <array>
#include <cstdint>
#include <memory>

#include "core/Matrix43.h"
#include "render/TextureHandlerRef.h"
#include "script/Intersection.h"

class DataStream;
class IniFile;
class TextureManager;
class XmlNode;

namespace lightflag {
constexpr uint32_t OnStack = 0x1;
constexpr uint32_t Allocated = 0x2;
constexpr uint32_t RangeLimited = 0x10;
constexpr uint32_t RunTime9 = 0x200;
constexpr uint32_t Shadow = 0x800;
constexpr uint32_t StartsHidden = 0x1000;
constexpr uint32_t Fill = 0x4000;
} // namespace lightflag

// What the effective radius of a point light depends on: [render_ffp]
// ffp_light_touch_radius_mult and whether the adapter draws without shaders.
struct LightRadiusSettings {
    float touchRadiusMult = 3.0f;
    bool fixedPipeline = false;
};
void readLightRadiusConfig(IniFile& config, LightRadiusSettings& out);

class Q7Light {
public:
    static constexpr uint32_t Magic = 0xAD90DA77u;
    static constexpr uint32_t PointKind = 0;
    static constexpr uint32_t DirectKind = 1;
    static constexpr int NameSize = 128;
    static constexpr int ReservedBytes = 60;
    // Morning, day, evening, nighttime.
    static constexpr int TimesOfDay = 4;
    static constexpr const char* TimeOfDayNames[TimesOfDay] = {"morning", "day", "evening", "nighttime"};

    // The light-set entry of one time of day; the two words are carried only.
    struct LightSetName {
        char name[NameSize] = {};
        uint32_t word0 = 0;
        uint32_t word1 = 0;
    };

    // An empty description of kind 0 (point) or 1 (direct); none for any other kind.
    static std::unique_ptr<Q7Light> create(uint32_t kind);
    // One stored description: the bytes read, or a negative result with `out` empty
    // (wrong magic, unknown kind, a name over 127 characters, a short read).
    static int read(DataStream& stream, std::unique_ptr<Q7Light>& out);
    // Light data entries allocate their description's textures through the manager.
    using Owner = TextureManager;

    // The light data entries' header: one stored description.
    static std::unique_ptr<Q7Light> createFromHeader(DataStream& stream, const char* name, int& status,
                                                     TextureManager& textures);
    // The settings every point light's effective radius reads.
    static LightRadiusSettings& radiusSettings();

    virtual ~Q7Light();
    Q7Light(const Q7Light&) = delete;
    Q7Light& operator=(const Q7Light&) = delete;

    int write(DataStream& stream) const;
    // A new description of the same kind with every field copied; when this one
    // has its textures loaded, the copy loads them too and holds them on its own.
    virtual std::unique_ptr<Q7Light> clone() const = 0;
    // 0 point, 1 direct.
    virtual uint32_t kind() const { return 3; }
    // Adds the element "light" with its index under `parent`.
    void writeXml(XmlNode& parent, int index) const;

    // Point: 1 / effective radius; direct: 1 / distance.
    virtual float inverseRange() const = 0;
    Vector position() const { return world.translation(); }
    // Point: straight down; direct: the world matrix's third row.
    virtual Vector direction() const = 0;
    // Loads the texture references in use at that quality; false when one of
    // them fails (the kind tries every one first).
    virtual bool loadTextures(TextureManager& manager, uint32_t quality) = 0;
    virtual void releaseTextures(TextureManager& manager) = 0;
    // The texture reference of that index, none past the kind's references.
    virtual TextureHandlerRef* texture(int index) = 0;
    const Matrix43& inverseWorld() const { return inverseWorld_; }
    // Point: the inverse world matrix again; direct: the projection matrix.
    virtual const Matrix43& secondMatrix() const = 0;
    const Matrix43& worldMatrix() const { return world; }
    // Keeps radius and distance and recomputes the geometry.
    void setWorldMatrix(const Matrix43& matrix);
    virtual const Intersection& bounds() const = 0;
    // Direct: the radius; point: the radius, times the touch multiplier on the fixed pipeline.
    virtual float effectiveRadius() const = 0;
    void setRadius(float value);
    virtual float distance() const { return 0.0f; }
    virtual void setDistance(float) {}

    // Loads the textures at the texture quality of the manager's adapter and
    // marks the light allocated; a light allocated already, or one whose
    // textures fail, is refused (logged) and holds no texture afterwards.
    bool allocate(TextureManager& manager);
    // Releases the textures of an allocated light; refused (logged) otherwise.
    bool deallocate(TextureManager& manager);

    uint32_t flags = 0;
    std::array<float, 3> colour{};
    char name[NameSize] = {};
    char boneName[NameSize] = {};
    Matrix43 local;
    std::array<LightSetName, TimesOfDay> lightSets{};
    // 0 "Exterior", 1 "Interior", 2 "Both".
    uint32_t material = 2;
    // 0 "none", 1 "hollywood".
    uint32_t mode = 0;
    Matrix43 world = Matrix43::identity();
    float radius = 0.0f;

protected:
    Q7Light() = default;
    // The fields every kind shares, copied into `target`.
    void copyTo(Q7Light& target) const;
    virtual int writeBody(DataStream& stream) const = 0;
    virtual int readBody(DataStream& stream) = 0;
    virtual void writeXmlData(XmlNode& data) const = 0;
    virtual void updateGeometry() = 0;

    Matrix43 inverseWorld_ = Matrix43::identity();
};

class Q7Light_POINT final : public Q7Light {
public:
    std::unique_ptr<Q7Light> clone() const override;
    uint32_t kind() const override { return PointKind; }
    float inverseRange() const override { return inverseRadius; }
    Vector direction() const override { return {0.0f, -1.0f, 0.0f}; }
    bool loadTextures(TextureManager& manager, uint32_t quality) override;
    void releaseTextures(TextureManager& manager) override;
    TextureHandlerRef* texture(int) override { return &textureRef; }
    const Matrix43& secondMatrix() const override { return inverseWorld_; }
    const Intersection& bounds() const override { return sphere; }
    float effectiveRadius() const override;
    float distance() const override { return effectiveRadius(); }

    TextureHandlerRef textureRef;
    IntersectionSphere sphere;
    float inverseRadius = 0.0f;

protected:
    int writeBody(DataStream& stream) const override;
    int readBody(DataStream& stream) override;
    void writeXmlData(XmlNode& data) const override;
    void updateGeometry() override;
};

class Q7Light_DIRECT final : public Q7Light {
public:
    std::unique_ptr<Q7Light> clone() const override;
    uint32_t kind() const override { return DirectKind; }
    float inverseRange() const override { return inverseDistance; }
    Vector direction() const override { return world.axis(2); }
    bool loadTextures(TextureManager& manager, uint32_t quality) override;
    void releaseTextures(TextureManager& manager) override;
    TextureHandlerRef* texture(int index) override;
    const Matrix43& secondMatrix() const override { return projection; }
    const Intersection& bounds() const override { return box; }
    float effectiveRadius() const override { return radius; }
    float distance() const override { return depth; }
    void setDistance(float value) override;

    // The box's depth along the forward axis.
    float depth = 0.0f;
    std::array<TextureHandlerRef, 2> textures;
    Matrix43 projection = Matrix43::identity();
    IntersectionOBBox box;
    float inverseDistance = 0.0f;

protected:
    int writeBody(DataStream& stream) const override;
    int readBody(DataStream& stream) override;
    void writeXmlData(XmlNode& data) const override;
    void updateGeometry() override;
};
