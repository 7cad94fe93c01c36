#include "tools/demodata/DemoBanner.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace demodata {

namespace {

constexpr const char* PostTexture = "demo_grey";
constexpr const char* BannerTexture = "demo_banner";
// Lit by the scene's lights.
constexpr int32_t BannerMaterial = 12;
// The post's height and the banner's size: columns along the post's top,
// rows from there outwards, in quads of this side.
constexpr float PostHeight = 2.6f;
constexpr float ClothTop = 2.5f;
constexpr float QuadSide = 0.4f;
constexpr uint32_t ClothColumns = 5;
constexpr uint32_t ClothRows = 4;
// The rigit kind and flag of a cloth; the cloth vertex flag of a vertex held
// where it is made.
constexpr uint32_t ClothKind = 5;
constexpr uint32_t ClothRigit = 1u << 8;
constexpr uint32_t AttachedVertex = 1u << 0;

// An upright rectangle facing -z (the start camera), from `x0` to `x1` and
// from `y0` up to `y1`.
packwriter::MeshRecord uprightMesh(float x0, float x1, float y0, float y1, const char* texture)
{
    std::vector<packwriter::StreamVertex> corners(4);
    const float xs[] = {x0, x1, x1, x0};
    const float ys[] = {y0, y0, y1, y1};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i].position = {xs[i], ys[i], 0.0f};
        corners[i].normal = {0.0f, 0.0f, -1.0f};
        corners[i].colour = 0xFFFFFFFFu;
        corners[i].baseUv = {i == 1 || i == 2 ? 1.0f : 0.0f, i < 2 ? 1.0f : 0.0f};
    }
    packwriter::MeshRecord mesh;
    packwriter::RangeRecord range;
    range.material.type = BannerMaterial;
    range.material.textures[0] = packwriter::textureNamed(texture);
    range.box.extents = {(x1 - x0) / 2.0f, (y1 - y0) / 2.0f, 0.0f};
    range.box.transform[9] = (x0 + x1) / 2.0f;
    range.box.transform[10] = (y0 + y1) / 2.0f;
    range.vertexCount = 4;
    range.indexCount = 6;
    range.triangleCount = 2;
    mesh.ranges.push_back(range);
    mesh.bones.push_back({"root", 1});
    mesh.streams.push_back(packwriter::meshStream(4, corners));
    mesh.indices = {0, 2, 1, 0, 3, 2};
    mesh.box = range.box;
    return mesh;
}

packwriter::ElementRecord element(const char* name, const packwriter::MeshRecord& mesh)
{
    packwriter::ElementRecord record;
    record.name = name;
    record.flags = 0x2; // the empty levels have no root bone
    record.lods[0] = mesh;
    return record;
}

// The post, and the cloth's element: where the cloth is drawn, the rectangle
// it hangs as once it has come to rest.
packwriter::ModelRecord bannerModel()
{
    packwriter::ModelRecord model;
    model.elements.push_back(element("post", uprightMesh(-0.05f, 0.05f, 0.0f, PostHeight, PostTexture)));
    const float width = QuadSide * (ClothColumns - 1);
    const float height = QuadSide * (ClothRows - 1);
    model.elements.push_back(
        element(BannerCloth, uprightMesh(0.0f, width, ClothTop - height, ClothTop, BannerTexture)));
    return model;
}

// The cloth: a level sheet of quads reaching from the top of the post towards
// the start camera, its row along the post's top held there. Each vertex carries its picture coordinates (and an unused
// second pair) as its render attributes.
packwriter::PhysicsRigit clothRigit()
{
    packwriter::PhysicsRigit cloth;
    cloth.name = BannerCloth;
    cloth.kind = ClothKind;
    cloth.flags = ClothRigit;
    cloth.materials = {"default"};
    for (uint32_t row = 0; row < ClothRows; ++row) {
        for (uint32_t column = 0; column < ClothColumns; ++column) {
            std::array<uint8_t, 48> vertex{};
            const float position[3] = {QuadSide * static_cast<float>(column), ClothTop,
                                       -QuadSide * static_cast<float>(row)};
            std::memcpy(vertex.data(), position, sizeof position);
            const float uv[4] = {static_cast<float>(column) / (ClothColumns - 1),
                                 static_cast<float>(row) / (ClothRows - 1), 0.0f, 0.0f};
            std::memcpy(vertex.data() + 24, uv, sizeof uv);
            const uint32_t flags = row == 0 ? AttachedVertex : 0u;
            std::memcpy(vertex.data() + 40, &flags, sizeof flags);
            cloth.clothVertices.push_back(vertex);
        }
    }
    for (uint32_t row = 0; row + 1 < ClothRows; ++row) {
        for (uint32_t column = 0; column + 1 < ClothColumns; ++column) {
            const uint32_t a = row * ClothColumns + column;
            cloth.clothTriangles.push_back({a, a + 1, a + ClothColumns});
            cloth.clothTriangles.push_back({a + 1, a + ClothColumns + 1, a + ClothColumns});
        }
    }
    return cloth;
}

} // namespace

std::vector<packwriter::ModelPlacementSpec> bannerModels()
{
    packwriter::ModelPlacementSpec banner;
    banner.instance = BannerName;
    banner.model = BannerName;
    banner.world = packwriter::identityMatrix();
    banner.world[9] = BannerPlace[0];
    banner.world[10] = BannerPlace[1];
    banner.world[11] = BannerPlace[2];
    return {banner};
}

std::vector<File> bannerFiles()
{
    const std::string banner = BannerName;
    packwriter::DdsImage picture{packwriter::DdsFormat::A8R8G8B8, 8, 8};
    picture.levels.push_back(
        packwriter::ddsLevel(picture.format, std::vector<uint32_t>(std::size_t{8} * 8, 0xFFB02020u), 8, 8));
    return {
        {banner + ".mh4", packwriter::modelHeader(bannerModel())},
        {banner + ".mx4", packwriter::modelData(bannerModel())},
        {banner + ".fh4", packwriter::physicsModelHeader({clothRigit()}, {})},
        {banner + ".fx4", packwriter::physicsModelData({clothRigit()})},
        {std::string(BannerTexture) + ".dds", packwriter::ddsFile(picture)},
    };
}

} // namespace demodata
